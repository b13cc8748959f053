#include "BusState.h"

#include <QJsonArray>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "BusinessReply.h"
#include "DataList.h"
#include "DataManager.h"
#include "JsonMapper.h"
#include "JsonRead.h"
#include "Protocol.h"
#include "State.h"
#include "User.h"

CBusState::CBusState() = default;

CBusState::~CBusState() {
    leaveBus();
}

void CBusState::subscribe() {
    QJsonObject data;
    data.insert(QStringLiteral("corpId"), toQString(ownCompanyIds()));
    sendRequest(AT_listOnline, data);
}

void CBusState::unsubscribe() {
    sendRequest(AT_unsubscribe, QJsonObject());
    // Not waiting for the answer: the tree is hidden now.
    if (CDataManager* data = CDataManager::instance()) {
        data->clearStates();
    }
}

bool CBusState::onResponse(QJsonObject message) {
    if (actionOf(message) == AT_listOnline) {
        onOnlineList(message);
    }
    return true;
}

bool CBusState::onServerRequest(QJsonObject message) {
    if (actionOf(message) == AT_status) {
        onStatusPush(message);
    }
    return true;
}

void CBusState::onOnlineList(const QJsonObject& answer) {
    if (!checkResponse(answer).empty()) {
        return;
    }
    const QJsonValue list =
        answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("list"));
    if (!list.isArray()) {
        return;
    }
    CDataManager* data = CDataManager::instance();
    const QJsonArray elements = list.toArray();
    auto states = std::make_unique<CDataList>();
    // A user listed twice keeps the place of the first, with the values of
    // the last; found by id here, as the list's own search is a scan and the
    // answer can list a whole organisation. Each state is parsed straight
    // into the record the windows get.
    // Keyed by a view of the listed record's own id: a repeat copies an
    // equal id over it, which keeps its buffer.
    std::unordered_map<std::wstring_view, CState*> listed;
    listed.reserve(std::size_t(elements.size()));
    if (data) {
        data->reserveStates(std::size_t(elements.size()));
    }
    for (const QJsonValue& element : elements) {
        auto state = std::make_unique<CState>();
        parseStateJson(jsonObject(element), *state);
        if (data) {
            data->saveState(*state);
        }
        CState*& entry = listed[std::wstring_view(state->id)];
        if (entry) {
            entry->copyFrom(*state);
        } else {
            entry = state.get();
            states->elements.push_back(state.release());
        }
    }
    postUiOwned(NT_STATES_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), std::move(states));
}

void CBusState::onStatusPush(const QJsonObject& push) {
    if (!hasData(push)) {
        return;
    }
    CState state;
    parseStateJson(push.value(QStringLiteral("data")).toObject(), state);
    if (CDataManager* data = CDataManager::instance()) {
        data->saveState(state);
    }
    postUi(NT_STATE_CHANGED, NS_SUCCESS, state.id, UnicodeString(), &state);
}

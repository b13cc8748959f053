/*
 * Asks the server for partner companies or for one partner's people, and turns each usable answer
 * into a single notification to the UI. Both requests carry the user's own company ids. Answers
 * come back through onResponse, which picks a handler by the answer's action. The handler reads
 * the list through the shared answerList check, fills a CDataList and posts it whole.
 */
#include "BusPartner.h"

#include "BusinessReply.h"
#include "DataList.h"
#include "DataManager.h"
#include "Entrance.h"
#include "JsonMapper.h"
#include "JsonRead.h"
#include "Protocol.h"
#include "User.h"

namespace {

// The answer's data "list" when the answer is usable and the list is an
// array; false otherwise (nothing is posted then).
bool answerList(const QJsonObject& answer, QJsonArray& list) {
    if (!CBusinessBase::checkResponse(answer).empty()) {
        return false;
    }
    const QJsonValue value = CBusinessBase::dataValue(answer, QStringLiteral("list"));
    // A missing or null list stops here, but an empty array passes: the handlers then post an
    // empty list.
    if (!value.isArray()) {
        return false;
    }
    list = value.toArray();
    return true;
}

}  // namespace

CBusPartner::CBusPartner() = default;

CBusPartner::~CBusPartner() {
    // Left here because this class's onResponse override is already gone once the base destructor
    // runs.
    leaveBus();
}

UnicodeString CBusPartner::ownCorpIds() {
    return ownCompanyIds();
}

void CBusPartner::requestPartners() {
    QJsonObject data;
    data.insert(QStringLiteral("corpId"), toQString(ownCorpIds()));
    sendRequest(AT_socialCorp, data);
}

void CBusPartner::requestPartnerUsers(const UnicodeString& corpId) {
    QJsonObject data;
    data.insert(QStringLiteral("corpId"), toQString(ownCorpIds()));
    data.insert(QStringLiteral("id"), toQString(corpId));
    sendRequest(AT_socialUser, data);
}

bool CBusPartner::onResponse(QJsonObject answer) {
    switch (actionOf(answer)) {
        case AT_socialCorp:
            onPartners(answer);
            break;
        case AT_socialUser:
            onPartnerUsers(answer);
            break;
        default:
            break;
    }
    // True whatever the action, also for an answer that was refused or has no handler here.
    return true;
}

void CBusPartner::onPartners(const QJsonObject& answer) {
    QJsonArray list;
    if (!answerList(answer, list)) {
        return;
    }
    CDataList companies;
    for (const QJsonValue& element : list) {
        const QJsonObject json = jsonObject(element);
        CEntrance company;
        company.id = jsonText(json.value(QStringLiteral("corpId")));
        company.name = jsonText(json.value(QStringLiteral("name")));
        companies.upsert(company);
    }
    postUi(NT_PARTNER_COMPANIES, NS_SUCCESS, UnicodeString(), UnicodeString(), &companies);
}

void CBusPartner::onPartnerUsers(const QJsonObject& answer) {
    QJsonArray list;
    if (!answerList(answer, list)) {
        return;
    }
    CDataManager* data = CDataManager::instance();
    CDataList users;
    for (const QJsonValue& element : list) {
        CUser user;
        parseUserJson(jsonObject(element), user);
        // Without a data manager the people are still listed and posted, just not saved.
        if (data) {
            data->saveUser(user);
        }
        users.upsert(user);
    }
    // The post names no company: both text arguments are empty, so answers for two partners look
    // alike apart from their users.
    postUi(NT_PARTNER_USERS, NS_SUCCESS, UnicodeString(), UnicodeString(), &users);
}

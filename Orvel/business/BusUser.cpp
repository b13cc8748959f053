/*
 * Sends the user requests, applies their answers and the server's pushes to the data manager, and
 * tells the windows. Answers often lack what the handlers need, so the search key, the edited
 * profile fields and the pinned flag are read back from the pending request. A search links three
 * threads: the caller sets the current key, the answer handler compares it and queues the users
 * found, and the worker in run() saves them one by one.
 */
#include "BusUser.h"

#include <chrono>
#include <thread>
#include <vector>

#include "BusPhoto.h"
#include "BusinessManager.h"
#include "BusinessReply.h"
#include "DataManager.h"
#include "Group.h"
#include "JsonMapper.h"
#include "JsonRead.h"
#include "Photo.h"
#include "Protocol.h"
#include "Session.h"
#include "User.h"
#include "Utility.h"

namespace {

// Fixed groups added to a search result at most.
constexpr int kFixedGroupsInSearch = 10;

}  // namespace

CBusUser::CBusUser() = default;

CBusUser::~CBusUser() {
    leaveBus();
    // The saver uses the queue: it must be gone before the queue is.
    stop();
}

void CBusUser::requestUser(const UnicodeString& userId, const UnicodeString& md5) {
    QJsonObject data;
    data.insert(QStringLiteral("userId"), toQString(userId));
    data.insert(QStringLiteral("md5"), toQString(md5));
    sendRequest(AT_getUser, data);
}

void CBusUser::searchUser(const UnicodeString& key) {
    {
        // The key is set before the request goes out, so even a very quick answer finds it in
        // place. The lock is released before sending.
        std::lock_guard<std::mutex> lock(m_keyLock);
        m_searchKey = key;
    }
    QJsonObject data;
    data.insert(QStringLiteral("key"), toQString(key));
    data.insert(QStringLiteral("all"), false);
    data.insert(QStringLiteral("limit"), 50);
    sendRequest(AT_searchUser, data);
}

void CBusUser::modifyUser(const CUser& user) {
    QJsonObject data;
    data.insert(QStringLiteral("name"), toQString(user.name));
    data.insert(QStringLiteral("mobile"), toQString(user.mobile));
    data.insert(QStringLiteral("email"), toQString(user.email));
    data.insert(QStringLiteral("telephone"), toQString(user.telephone));
    data.insert(QStringLiteral("signature"), toQString(user.signature));
    data.insert(QStringLiteral("sex"), user.sex);
    data.insert(QStringLiteral("qq"), toQString(user.qq));
    data.insert(QStringLiteral("weiXin"), toQString(user.weiXin));
    sendRequest(AT_modUser, data);
}

void CBusUser::setUserTop(const UnicodeString& userId, bool top) {
    QJsonObject data;
    data.insert(QStringLiteral("userId"), toQString(userId));
    data.insert(QStringLiteral("top"), top);
    sendRequest(AT_setUser, data);
}

bool CBusUser::onResponse(QJsonObject message) {
    switch (actionOf(message)) {
        case AT_getUser:
            onUser(message);
            break;
        case AT_setUser:
            onSetUser(message);
            break;
        case AT_searchUser:
            onSearchUser(message);
            break;
        case AT_modUser:
            onModifyUser(message);
            break;
        default:
            break;
    }
    return true;
}

// Shares the action names "setUser" and "modUser" with onResponse, but here they report changes
// the server started. There is no pending request to read, so the handlers take everything from
// the push itself.
bool CBusUser::onServerRequest(QJsonObject message) {
    switch (actionOf(message)) {
        case AT_setUser:
            onSetUserPush(message);
            break;
        case AT_modUser:
            onModifyUserPush(message);
            break;
        default:
            break;
    }
    return true;
}

void CBusUser::onUser(const QJsonObject& answer) {
    if (!checkResponse(answer).empty()) {
        return;
    }
    // The server sends back the hash we hold when our copy is current.
    if (matchesRequest(answer, QStringLiteral("md5"))) {
        return;
    }
    CDataManager* data = CDataManager::instance();
    CUser user;
    parseUserJson(answer.value(QStringLiteral("data")).toObject(), user);
    if (data) {
        // Read back as saved even when the store does not show it yet (a
        // mend) or refused it (a full disk): the head module compares the
        // stamps and fetches a new head if needed.
        data->saveUser(user);
        CBusinessManager* registry = CBusinessManager::instance();
        if (registry && registry->busPhoto()) {
            CPhoto unused;
            registry->busPhoto()->requestImage(user.id, CBusPhoto::KindUser, unused);
        }
    }
    // Posted from the parsed record, not from the store, so the windows get the new profile even
    // when it could not be saved.
    postUi(NT_USER_CHANGED, NS_SUCCESS, user.id, UnicodeString(), &user);

    CSession session;
    // Only a user with a stored conversation gets past this. The conversation keeps its own copy
    // of the name and the pinned flag, which would otherwise stay at the old values.
    if (data && data->sessions.getCopy(user.id, session)) {
        session.name = user.name;
        session.top = user.isTop;
        data->sessions.update(session);
        postUi(NT_SESSION_UPDATED, NS_SUCCESS, session.id, UnicodeString(), &session);
    }
}

// Builds one list of conversations in a fixed order: the server's users, stored group
// conversations, fixed groups, then application notices. Without a data manager the list holds the
// server's users only.
void CBusUser::onSearchUser(const QJsonObject& answer) {
    const UnicodeString key = requestText(pendingRequestOf(answer), QStringLiteral("key"));
    // An answer to an older search (or to an empty key) is not shown.
    if (key.empty() || key != currentSearchKey()) {
        return;
    }
    const UnicodeString error = checkResponse(answer);
    if (!error.empty()) {
        postUi(NT_USER_SEARCH, NS_FAILURE, key, error);
        return;
    }

    CDataList result;
    const QJsonValue list =
        answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("list"));
    for (const QJsonValue& element : jsonArray(list)) {
        CUser user;
        parseUserJson(jsonObject(element), user);
        CSession session;
        sessionFromUser(user, session);
        result.upsert(session);
        m_saveQueue.upsert(user);
    }

    CDataManager* data = CDataManager::instance();
    if (data) {
        CDataList local;
        // The local matches are read once and walked twice, to place the fixed groups between the
        // groups and the notices. Entries of other kinds are skipped.
        data->sessions.searchByName(key, local);
        for (const CDataBase* entry : local.elements) {
            const auto* session = static_cast<const CSession*>(entry);
            if (session->belong == ConversationGroup) {
                result.upsert(*session);
            }
        }
        std::vector<CGroup> fixedGroups;
        data->searchFixedGroups(key, fixedGroups, kFixedGroupsInSearch);
        for (const CGroup& group : fixedGroups) {
            // A group already listed keeps the row made from its stored conversation; without this
            // check a row built from the group record would be upserted over it. The limit applies
            // before the check: if 10 fixed groups match and 3 are already listed, 7 are added.
            if (!result.find(group.id)) {
                CSession session;
                sessionFromGroup(group, session);
                result.upsert(session);
            }
        }
        for (const CDataBase* entry : local.elements) {
            const auto* session = static_cast<const CSession*>(entry);
            if (session->belong == ConversationAppRemind) {
                result.upsert(*session);
            }
        }
    }

    postUi(NT_USER_SEARCH, NS_SUCCESS, key, UnicodeString(), &result);
    // Comes last, when the result is posted and every user of this answer is in the queue.
    start();
}

void CBusUser::onModifyUser(const QJsonObject& answer) {
    // A successful edit needs no "data".
    const UnicodeString error = errorText(answer);
    if (!error.empty()) {
        postUi(NT_OWN_PROFILE_CHANGED, NS_FAILURE, UnicodeString(), error);
        return;
    }
    // The new values come from the request that was sent. If it is no longer pending, the stored
    // profile stays as it was, but success is still posted because the server accepted the edit.
    const QJsonObject request = pendingRequestOf(answer);
    CDataManager* data = CDataManager::instance();
    if (!request.isEmpty() && data) {
        CUser user;
        // Loaded first so that the save below writes a whole record, not just the fields copied
        // from the request.
        data->getCurrentUser(user);
        user.name = requestText(request, QStringLiteral("name"));
        user.mobile = requestText(request, QStringLiteral("mobile"));
        user.telephone = requestText(request, QStringLiteral("telephone"));
        user.email = requestText(request, QStringLiteral("email"));
        user.signature = requestText(request, QStringLiteral("signature"));
        user.sex = requestInt(request, QStringLiteral("sex"));
        data->saveUser(user);
    }
    postUi(NT_OWN_PROFILE_CHANGED, NS_SUCCESS, UnicodeString(), UnicodeString());
}

void CBusUser::onSetUser(const QJsonObject& answer) {
    // Read before the error check because the failure event names the user too.
    const QJsonObject request = pendingRequestOf(answer);
    const UnicodeString userId = requestText(request, QStringLiteral("userId"));
    const UnicodeString error = checkResponse(answer);
    if (!error.empty()) {
        postUi(NT_CONTACT_TOP, NS_FAILURE, userId, error);
        return;
    }
    const bool top = requestFlag(request, QStringLiteral("top"));
    if (CDataManager* data = CDataManager::instance()) {
        CUser user;
        // The user and the conversation are updated independently: either may be missing from the
        // store without holding back the other or the final event.
        if (data->getUser(userId, user)) {
            user.isTop = top;
            data->saveUser(user);
        }
        CSession session;
        if (data->sessions.setTopAndDisturb(userId, top, true, session)) {
            postUi(NT_SESSION_UPDATED, NS_SUCCESS, userId, UnicodeString(), &session);
        }
    }
    postUi(NT_CONTACT_TOP, NS_SUCCESS, userId, UnicodeString());
}

void CBusUser::onSetUserPush(const QJsonObject& push) {
    if (!hasData(push)) {
        return;
    }
    const QJsonObject json = push.value(QStringLiteral("data")).toObject();
    CDataManager* data = CDataManager::instance();
    CUser user;
    // Only the id and the flag are read from the push, too little to make a new record, so a user
    // not in the store is left alone.
    if (data && data->getUser(jsonText(json.value(QStringLiteral("userId"))), user)) {
        user.isTop = jsonFlag(json.value(QStringLiteral("top")));
        data->saveUser(user);
    }
}

void CBusUser::onModifyUserPush(const QJsonObject& push) {
    if (!hasData(push)) {
        return;
    }
    const QJsonObject json = push.value(QStringLiteral("data")).toObject();
    CDataManager* data = CDataManager::instance();
    CUser user;
    if (!data || !data->getUser(jsonText(json.value(QStringLiteral("userId"))), user)) {
        return;
    }
    // Pushed companies and posts are the user's whole lists, not additions.
    if (json.value(QStringLiteral("entrance")).isArray()) {
        user.entrances.clear();
    }
    if (json.value(QStringLiteral("position")).isArray()) {
        user.positions.clear();
    }
    parseUserJson(json, user);
    data->saveUser(user);
    postUi(NT_USER_CHANGED, NS_SUCCESS, user.id, UnicodeString(), &user);
}

// Returns a copy made under the lock, so callers can compare it without holding the lock while a
// new search begins.
UnicodeString CBusUser::currentSearchKey() const {
    std::lock_guard<std::mutex> lock(m_keyLock);
    return m_searchKey;
}

// Takes the queue's own lock because it reads the elements directly while the worker may be
// removing them.
int CBusUser::waitingUsers() {
    std::lock_guard<std::mutex> lock(m_saveQueue.lock);
    return int(m_saveQueue.elements.size());
}

// Each user leaves the queue before being saved, and the stop flag is checked between users, so a
// stop waits for one save at most. An empty queue ends the run, and the next successful search
// starts it again. The pause means that 50 queued users take at least 50 ms.
void CBusUser::run() {
    CUser user;
    while (!isStopping() && m_saveQueue.takeFirst(user)) {
        if (CDataManager* data = CDataManager::instance()) {
            data->saveUser(user);
        }
        // Leaves the store to the other threads between rows.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

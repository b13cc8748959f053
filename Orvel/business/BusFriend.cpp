/*
 * Sends friend requests to the server and turns the answers and pushes about friends into stored
 * rows and window events. A call queues a JSON request; its answer comes back later through
 * onResponse, where the handlers read the ids they need from the pending request, while pushes
 * come through onServerRequest with the ids in their own data. An accepted or removed friend leads
 * to a new list request with an empty hash, so the server's list, stored in one transaction by
 * onFriendList, is what the local friends settle on. Both entry points finish with updateLastTime.
 */
#include "BusFriend.h"

#include <QJsonArray>

#include "BusinessReply.h"
#include "DataList.h"
#include "DataManager.h"
#include "Hello.h"
#include "JsonMapper.h"
#include "JsonRead.h"
#include "Protocol.h"
#include "SqlTransaction.h"
#include "User.h"
#include "Utility.h"

namespace {

// Friend request states.
constexpr int kHelloAccepted = 1;
constexpr int kHelloRefused = 2;

}  // namespace

CBusFriend::CBusFriend() = default;

// Done in this destructor because once the base destructor runs, virtual calls no longer reach the
// handlers of this class.
CBusFriend::~CBusFriend() {
    leaveBus();
}

void CBusFriend::requestFriendList(const UnicodeString& md5) {
    QJsonObject data;
    data.insert(QStringLiteral("md5"), toQString(md5));
    sendRequest(AT_listFriend, data);
}

void CBusFriend::addFriend(const UnicodeString& userId, const UnicodeString& /*userName*/,
                           const UnicodeString& message) {
    QJsonObject data;
    data.insert(QStringLiteral("userId"), toQString(userId));
    data.insert(QStringLiteral("message"), toQString(message));
    sendRequest(AT_addFriend, data);
}

void CBusFriend::acceptFriend(const UnicodeString& messageId) {
    QJsonObject data;
    data.insert(QStringLiteral("id"), toQString(messageId));
    sendRequest(AT_acceptFriend, data);
}

void CBusFriend::refuseFriend(const UnicodeString& messageId, const UnicodeString& reason) {
    QJsonObject data;
    data.insert(QStringLiteral("id"), toQString(messageId));
    data.insert(QStringLiteral("reason"), toQString(reason));
    // The refusal is queued before the local record is touched, so a failed local write is only
    // reported to the user and does not hold it back.
    sendRequest(AT_refuseFriend, data);
    if (CDataManager* store = CDataManager::instance()) {
        CHello hello;
        // The lookup turns the server's message id into the record's own id, which the status
        // update is given; a request not stored here is passed over without a notice.
        if (store->getHelloByMessageId(messageId, hello) &&
            !store->setHelloStatus(hello.id, kHelloRefused)) {
            tellNotKept(L"好友请求", L"已拒绝的好友请求未能在本机记下");
        }
    }
}

void CBusFriend::removeFriend(const UnicodeString& userId) {
    QJsonObject data;
    data.insert(QStringLiteral("userId"), toQString(userId));
    sendRequest(AT_removeFriend, data);
}

bool CBusFriend::onResponse(QJsonObject message) {
    switch (actionOf(message)) {
        case AT_listFriend:
            onFriendList(message);
            break;
        case AT_acceptFriend:
            onAcceptFriend(message);
            break;
        case AT_removeFriend:
            onRemoveFriend(message);
            break;
        // Answers to addFriend and refuseFriend have no case of their own and, like those to group
        // actions, go straight on to updateLastTime.
        default:
            break;
    }
    updateLastTime(message);
    return true;
}

bool CBusFriend::onServerRequest(QJsonObject message) {
    switch (actionOf(message)) {
        case AT_addFriend:
            onAddFriendPush(message);
            break;
        case AT_acceptFriend:
            onAcceptFriendPush(message);
            break;
        case AT_removeFriend:
            onRemoveFriendPush(message);
            break;
        case AT_refuseFriend:
            onRefuseFriendPush(message);
            break;
        default:
            break;
    }
    updateLastTime(message);
    return true;
}

void CBusFriend::onFriendList(const QJsonObject& answer) {
    if (!checkResponse(answer).empty()) {
        return;
    }
    // The server sends back the hash we hold when our list is current; a
    // request no longer pending counts as having sent an empty hash.
    if (matchesRequest(answer, QStringLiteral("md5"))) {
        return;
    }
    CDataManager* store = CDataManager::instance();
    if (!store) {
        return;
    }
    const QJsonObject json = answer.value(QStringLiteral("data")).toObject();
    const UnicodeString md5 = jsonText(json.value(QStringLiteral("md5")));

    // The list stands or falls as a whole: after a failed write the stored
    // friends and their hash stay as they were, so the list is fetched again.
    CDataList list;
    bool stored = false;
    {
        CSqlTransaction transaction(store->store);
        stored = transaction.isActive();
        // Fails only when no friend was ever stored (no table): nothing to clear.
        store->clearFriends();
        for (const QJsonValue& element : jsonArray(json.value(QStringLiteral("list")))) {
            if (!stored) {
                break;
            }
            CUser user;
            parseUserJson(jsonObject(element), user);
            if (user.id.empty()) {
                continue;  // nothing is stored without an id
            }
            // The user row goes first; if it fails the relation is not tried, and the next pass
            // ends the loop.
            stored = store->saveUser(user) && store->addFriend(user.id);
            list.upsert(user);
        }
        // After a failed write commit() is not reached, and the transaction's scope closes before
        // the hash is changed or the event posted.
        stored = stored && transaction.commit();
    }
    if (!stored) {
        writeLog(L"好友列表保存失败", md5);
        return;
    }
    // Written only after the commit: a new hash beside the old friends would make the next answer
    // look current, and the missed changes would not be stored.
    store->config.userConfig.update([&](CUserSettings& settings) { settings.friendsMd5 = md5; });
    postUi(NT_FRIEND_LIST, NS_SUCCESS, UnicodeString(), UnicodeString(), &list);
}

void CBusFriend::onAcceptFriend(const QJsonObject& answer) {
    const UnicodeString messageId = requestText(pendingRequestOf(answer), QStringLiteral("id"));
    CDataManager* store = CDataManager::instance();
    CHello hello;
    if (store) {
        store->getHelloByMessageId(messageId, hello);
    }
    const UnicodeString error = errorText(answer);
    if (!error.empty()) {
        postUi(NT_FRIEND_ADDED, NS_FAILURE, hello.id, error, &hello);
        return;
    }
    if (store && !hello.id.empty() && !store->setHelloStatus(hello.id, kHelloAccepted)) {
        tellNotKept(L"好友请求", L"已接受的好友请求未能在本机记下");
    }
    // The record shows the request as it was loaded, before this answer.
    postUi(NT_FRIEND_ADDED, NS_SUCCESS, hello.id, UnicodeString(), &hello);
    // The new friend is not built from the accept answer; the list request brings the user row and
    // the relation together.
    requestFriendList(UnicodeString());
}

void CBusFriend::onRemoveFriend(const QJsonObject& answer) {
    const UnicodeString error = errorText(answer);
    const UnicodeString userId = requestText(pendingRequestOf(answer), QStringLiteral("userId"));
    if (!error.empty()) {
        postUi(NT_FRIEND_REFUSED_OR_REMOVED, NS_FAILURE, userId, error);
        return;
    }
    if (CDataManager* store = CDataManager::instance()) {
        // Dropped before the event is posted, so a window that reads the store on it no longer
        // finds the relation.
        store->removeFriend(userId);
    }
    postUi(NT_FRIEND_REFUSED_OR_REMOVED, NS_SUCCESS, userId, UnicodeString());
    requestFriendList(UnicodeString());
}

void CBusFriend::onAddFriendPush(const QJsonObject& push) {
    if (!hasData(push)) {
        return;
    }
    CHello hello;
    parseHelloJson(push.value(QStringLiteral("data")).toObject(), hello);
    if (CDataManager* store = CDataManager::instance()) {
        if (!store->saveHello(hello)) {
            tellNotKept(L"好友请求", L"收到的好友请求未能在本机保存");
        }
        // Set even when the save failed, as the event below still hands the request itself to the
        // windows.
        store->config.userConfig.update(
            [](CUserSettings& settings) { settings.existNewFriend = true; });
    }
    postUi(NT_FRIEND_REQUEST, NS_SUCCESS, hello.id, UnicodeString(), &hello);
}

void CBusFriend::onAcceptFriendPush(const QJsonObject& push) {
    // The push serves only as a signal: the new friend comes with the list.
    if (hasData(push)) {
        requestFriendList(UnicodeString());
    }
}

void CBusFriend::onRemoveFriendPush(const QJsonObject& push) {
    if (!hasData(push)) {
        return;
    }
    // A push answers no request of ours, so the id comes from its data and not from
    // pendingRequestOf as in onRemoveFriend.
    const UnicodeString userId = jsonText(dataValue(push, QStringLiteral("userId")));
    if (CDataManager* store = CDataManager::instance()) {
        store->removeFriend(userId);
    }
    postUi(NT_FRIEND_REFUSED_OR_REMOVED, NS_SUCCESS, userId, UnicodeString());
    requestFriendList(UnicodeString());
}

void CBusFriend::onRefuseFriendPush(const QJsonObject& push) {
    if (!hasData(push)) {
        return;
    }
    const UnicodeString userId = jsonText(dataValue(push, QStringLiteral("userId")));
    if (CDataManager* store = CDataManager::instance()) {
        if (!store->setHelloStatus(userId, kHelloRefused)) {
            tellNotKept(L"好友请求", L"对方拒绝好友请求的结果未能在本机记下");
        }
    }
}

void CBusFriend::updateLastTime(const QJsonObject& message) {
    // Lower case lets one test cover both spellings: "listFriend" becomes "listfriend", which
    // contains "friend".
    const QString type = message.value(QStringLiteral("type")).toString().toLower();
    if (!type.contains(QLatin1String("group")) && !type.contains(QLatin1String("friend"))) {
        return;
    }
    const QJsonObject data = jsonObject(message.value(QStringLiteral("data")));
    if (data.isEmpty()) {
        return;
    }
    const qint64 time = jsonStamp(data.value(QStringLiteral("time")));
    CDataManager* store = CDataManager::instance();
    // The time only moves forward: with 500 held, a late answer stamped 400 changes nothing and
    // one stamped 600 is kept.
    if (store && time > store->sessions.lastTime()) {
        store->sessions.setLastTime(time);
    }
}

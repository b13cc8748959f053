#pragma once
// The friend module: keeps the friend list ("listFriend", hash-gated), sends,
// accepts and refuses friend requests, removes friends and applies the
// server's friend pushes. It stores friend relations, the friends' user rows
// and the received requests, keeps the per-user "friendsMd5" and
// "existNewFriend", and tells the windows with events 4, 27, 28 and 29.
//
// It also owns one rule of the conversation list: every answer and push whose
// action name contains "group" or "friend" advances the list's last sync time
// with the "time" of its "data".
//
// Requests run on the caller's thread; handlers on the business dispatcher.
// The module keeps no state.
#include <QJsonObject>

#include "BusinessBase.h"
#include "UnicodeString.h"

class CBusFriend : public CBusinessBase {
public:
    CBusFriend();
    ~CBusFriend() override;

    // "listFriend" {"md5"}.
    void requestFriendList(const UnicodeString& md5);
    // "addFriend" {"userId", "message"}; the name is not sent.
    void addFriend(const UnicodeString& userId, const UnicodeString& userName,
                   const UnicodeString& message);
    // "acceptFriend" {"id": the request's message id}.
    void acceptFriend(const UnicodeString& messageId);
    // "refuseFriend" {"id", "reason"}; the stored request is marked refused at
    // once, whatever the answer says.
    void refuseFriend(const UnicodeString& messageId, const UnicodeString& reason);
    // "removeFriend" {"userId"}.
    void removeFriend(const UnicodeString& userId);

    bool onResponse(QJsonObject message) override;
    bool onServerRequest(QJsonObject message) override;

    // Hash-gated: replaces the friend relations, stores the users and
    // "friendsMd5"; event 4.
    void onFriendList(const QJsonObject& answer);
    // Marks the request accepted; event 29; asks for the friend list.
    void onAcceptFriend(const QJsonObject& answer);
    // Drops the relation; event 28; asks for the friend list.
    void onRemoveFriend(const QJsonObject& answer);
    // Stores the received request, sets "existNewFriend"; event 27.
    void onAddFriendPush(const QJsonObject& push);
    // Asks for the friend list.
    void onAcceptFriendPush(const QJsonObject& push);
    // Drops the relation; event 28; asks for the friend list.
    void onRemoveFriendPush(const QJsonObject& push);
    // Marks the stored request of the pushed user refused; no event.
    void onRefuseFriendPush(const QJsonObject& push);
    // The last-sync-time rule above, for any answer or push.
    void updateLastTime(const QJsonObject& message);
};

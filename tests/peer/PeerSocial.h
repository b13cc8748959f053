#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class CPeerActions;
class CPeerData;

// The server's built-in answers about groups (PeerGroups.h), friends,
// presence and user profiles, from its data (registered by CPeerActions'
// constructor), and the pushes they make to the other accounts' sessions:
//   "listFriend" and "getUser" are hash-gated (only the hash when the
//   request's is the current one);
//   "addFriend" holds the request until it is answered and pushes "addFriend"
//   to the asked user now and at each of its logins; "acceptFriend" and
//   "refuseFriend" answer it (pushed to the asker), "removeFriend" ends a
//   friendship (pushed to the other side);
//   "searchUser" finds people by id, name or mobile number; "modUser" changes
//   the profile and pushes "modUser" to every other session; "setUser" pins a
//   contact for the asking user only (pushed to its other sessions);
//   "listOnline" lists every user of the company, online when connected, when
//   the test said so (setPeerOnline) or when it is the asking user, and
//   subscribes the session to "status" pushes until "unsubscribe".
void registerSocialActions(CPeerActions& actions);

// The state the server starts with: no pins, and the friend requests the
// data file holds ("friendRequests": [{"id", "from", "to", "message",
// "time"}]) when `withDataRequests`, else none.
void resetPeerSocial(CPeerData* data, bool withDataRequests);

// Presence the built-in "listOnline" answers for the server of that data.
void setPeerOnline(CPeerData* data, const QStringList& userIds);

// The "data" of a "status" push (and one element of "listOnline"): the user's
// department paths from the company down, "online"/"offline" and the time.
QJsonObject peerStatusData(CPeerData* data, const QString& userId, bool online, qint64 time);
// The friend requests the server holds: [{"id", "from", "to", "message"}].
QList<QJsonObject> peerFriendRequests(CPeerData* data);

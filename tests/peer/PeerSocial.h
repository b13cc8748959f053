#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class CPeerActions;
class CPeerData;

// The server's built-in answers about groups, friends, presence and user
// profiles, from its data (registered by CPeerActions' constructor):
//   "listGroup", "queryGroup", "listFriend" and "getUser" are hash-gated: when
//   the request's hash is the current one the answer carries only the hash
//   ("queryGroup": leaves out each part whose hash the client holds);
//   "queryGroup" of a group the user is not in is refused with "0401", of an
//   unknown group with "0402";
//   "createGroup", "modGroup", "setGroup", "removeGroup", "quitGroup" and the
//   member and administrator requests are accepted with the group id and the
//   server time; a created group can be queried afterwards;
//   "addFriend", "acceptFriend", "refuseFriend", "removeFriend" keep friend
//   requests and friendships; "searchUser" finds users by id or name;
//   "modUser" and "setUser" change what "getUser" answers;
//   "listOnline" lists every user of the company, online when the test said
//   so (setOnline) or when it is the asking user; "unsubscribe" is accepted.
void registerSocialActions(CPeerActions& actions);

// Presence the built-in "listOnline" answers for the server of that data.
void setPeerOnline(CPeerData* data, const QStringList& userIds);

// The "data" of a "status" push (and one element of "listOnline"): the user's
// department paths from the company down, "online"/"offline" and the time.
QJsonObject peerStatusData(CPeerData* data, const QString& userId, bool online, qint64 time);
// The friend requests the server holds: [{"id", "from", "to", "message"}].
QList<QJsonObject> peerFriendRequests(CPeerData* data);

#pragma once

#include <QJsonObject>
#include <QString>

class CPeerActions;

// The server's group actions, applied to its data (CPeerData's groups) and
// pushed to the members' sessions:
//   "listGroup" (hash-gated, the groups the user saved) and "queryGroup"
//   (each part the client holds left out; "0402" unknown group, "0401" not a
//   member) answer the groups as they are now;
//   "createGroup" makes the asking user the owner (role "2") and the invited
//   users members, and pushes "addGroupMember" to them;
//   "modGroup" (owner or administrator) renames and pushes "modGroup";
//   "setGroup" keeps the asking member's own flags (fixed, disturb, top, showName);
//   "addGroupMember"/"removeGroupMember" (owner or administrator) and
//   "addGroupAdmin"/"removeGroupAdmin" change the members and push the action
//   to the members; a removed member gets "quitGroup";
//   "quitGroup" (not the owner) pushes "quitGroup" to the user's other sessions
//   and "removeGroupMember" to the others; "removeGroup" (the owner only)
//   pushes "removeGroup" to every member.
// A request the user's role does not allow is refused with "0403" and a text;
// a system group refuses every change of its members, name and existence.
// A group the server does not hold is accepted as asked and changes nothing,
// so client tests of answers need no group set up on the server.
void registerGroupActions(CPeerActions& actions);

// Role texts of a member object: "0" ordinary member, "1" administrator,
// "2" the owner of a group made here.
bool peerIsGroupAdmin(const QJsonObject& group, const QString& userId);

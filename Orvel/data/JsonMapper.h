#pragma once
// Records of the address book, the groups and the conversation list made from
// the server's JSON objects, by the typed reading rules of JsonRead.h. Each
// parser fills the record it is given: fields its object does not name keep
// their values, and array entries are appended after the ones the record
// already holds. Nothing here fails or keeps state.
#include <QJsonObject>

#include "App.h"
#include "CloudFile.h"
#include "Department.h"
#include "Entrance.h"
#include "Group.h"
#include "GroupMember.h"
#include "Hello.h"
#include "Message.h"
#include "Position.h"
#include "Session.h"
#include "State.h"
#include "User.h"

// "talk", "right", "open" and "group" change only when they are JSON booleans;
// "entrance" and "position" entries are appended. headImg2 is not read.
void parseUserJson(const QJsonObject& json, CUser& user);
// "corpId" and "name".
void parseEntranceJson(const QJsonObject& json, CEntrance& entrance);
// "name" is the department's name, "position" the post title (name).
void parsePositionJson(const QJsonObject& json, CPosition& position);
// The department, and under it every child department (when a child's
// "department" is true) and user, to any depth, appended in order. sort is
// the decimal text "sn" (0 otherwise). A "v-oa" department without "." shows
// no online count.
void parseDepartmentJson(const QJsonObject& json, CDepartment& department);
// "userId", "name" and "role" (a decimal text).
void parseGroupMemberJson(const QJsonObject& json, CGroupMember& member);
// Loads the stored group of the object's "groupId" (the record's own id when
// the object has none) into the record, then takes the basic fields, the head
// members and the members each only when its hash ("md5", "headMd5",
// "memberMd5") differs from the stored one.
void parseGroupJson(const QJsonObject& json, CGroup& group);
// A received friend request: fromType 0, des true.
void parseHelloJson(const QJsonObject& json, CHello& hello);
// "userId"; the paths, status and time only when "path" is an array.
void parseStateJson(const QJsonObject& json, CState& state);
void parseCloudFileJson(const QJsonObject& json, CCloudFile& file);
void parseAppJson(const QJsonObject& json, CApp& app);
// The entry of a recent conversation: its "lastMessage" gives id, name, belong,
// time and the summary; then "unread", "top" and, for a group, "disturb".
void parseSessionJson(const QJsonObject& json, CSession& session);

// The entry of the message's conversation: id, name, belong, time and the
// summary in desc (for a received group message the sender's name and "："
// before it). unread, disturb and top are left alone.
void sessionFromMessage(const CMessage& message, CSession& session);
// id, name, belong 0 and top from the user's isTop.
void sessionFromUser(const CUser& user, CSession& session);
// id, name, belong 1, top, and disturb true when the group's disturb is not 0.
void sessionFromGroup(const CGroup& group, CSession& session);

// The record-mapping object the facade holds: the functions above as its
// operations. It has no state.
class CJsonMapper {
public:
    void parseUserJson(const QJsonObject& json, CUser& user) const { ::parseUserJson(json, user); }
    void parseEntranceJson(const QJsonObject& json, CEntrance& entrance) const {
        ::parseEntranceJson(json, entrance);
    }
    void parsePositionJson(const QJsonObject& json, CPosition& position) const {
        ::parsePositionJson(json, position);
    }
    void parseDepartmentJson(const QJsonObject& json, CDepartment& department) const {
        ::parseDepartmentJson(json, department);
    }
    void parseGroupMemberJson(const QJsonObject& json, CGroupMember& member) const {
        ::parseGroupMemberJson(json, member);
    }
    void parseGroupJson(const QJsonObject& json, CGroup& group) const {
        ::parseGroupJson(json, group);
    }
    void parseHelloJson(const QJsonObject& json, CHello& hello) const {
        ::parseHelloJson(json, hello);
    }
    void parseStateJson(const QJsonObject& json, CState& state) const {
        ::parseStateJson(json, state);
    }
    void parseCloudFileJson(const QJsonObject& json, CCloudFile& file) const {
        ::parseCloudFileJson(json, file);
    }
    void parseAppJson(const QJsonObject& json, CApp& app) const { ::parseAppJson(json, app); }
    void parseSessionJson(const QJsonObject& json, CSession& session) const {
        ::parseSessionJson(json, session);
    }
    void sessionFromMessage(const CMessage& message, CSession& session) const {
        ::sessionFromMessage(message, session);
    }
    void sessionFromUser(const CUser& user, CSession& session) const {
        ::sessionFromUser(user, session);
    }
    void sessionFromGroup(const CGroup& group, CSession& session) const {
        ::sessionFromGroup(group, session);
    }
};

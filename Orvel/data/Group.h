#pragma once
// A chat group with its head members and its members.
#include <vector>

#include "DataBase.h"
#include "GroupMember.h"

class CGroup : public CDataBase {
public:
    CGroup();

    // Deep copy: clears this group's member lists first.
    void copyFrom(const CBasicData& source) override;
    // Deletes the head members and members; every other field stays.
    void clear() override;

    // The role of the first member with the user id; 0 when there is none.
    int memberRole(const UnicodeString& userId) const;

    // Appends a copy of every member whose name, pinyin initials or full
    // pinyin holds the key (letter case ignored; an empty key matches all), in
    // member order, at most max of them. out is not emptied first. True when out
    // is not empty afterwards.
    bool searchMembers(const UnicodeString& key, int max, std::vector<CGroupMember>& out) const;

    // id: JSON "groupId".
    UnicodeString ownerId;
    UnicodeString intro;
    int disturb = 1;  // 1 reminds of new messages, 0 do not disturb
    bool top = false;
    int topTime = 0;
    bool showName = false;
    int joinTime = 0;
    int createTime = 0;
    bool system = false;  // a system group: its member search runs on the server
    bool fixed = false;   // saved in the user's group list
    int count = 0;
    UnicodeString md5;
    UnicodeString headMd5;
    std::vector<CGroupMember> heads;  // whose head images make up the group's
    UnicodeString memberMd5;
    std::vector<CGroupMember> members;
    int sort = 9999;
};

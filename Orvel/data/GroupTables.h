#pragma once
// CGroupTables: the tables of the user's chat groups (Groups), the friend
// requests received (Hello) and the company applications (App), and the
// CGroup, CGroupMember, CHello and CApp records their rows become. It keeps
// no state: every object reaches the same database through the store
// (CSqlStore).
#include <vector>

#include "SqlQuery.h"
#include "SqlStatement.h"
#include "SqlStore.h"
#include "UnicodeString.h"

class CApp;
class CGroup;
class CGroupMember;
class CHello;

// The store is a private base: the bodies run their statements through
// it; callers open, transact and clear through a CSqlStore of their own.
class CGroupTables : private CSqlStore {
public:
    // False, with only id and name read, for a row whose id or name is empty.
    // joinTime reads 0; members and heads are appended.
    static bool readGroupRow(const CSqlQuery& query, CGroup& group);
    // "id@name@role;…" (heads without the role); entries with an empty id are
    // dropped.
    static void parseMembersColumn(const UnicodeString& text, std::vector<CGroupMember>& members);
    static UnicodeString membersColumn(const std::vector<CGroupMember>& members, bool withRole);
    // ":SortName"/":SortValue" become ",sort"/"," + sort, or vanish for -1.
    static void bindSortColumn(CSqlStatement& statement, int sort);
    // sort -1 leaves the column out, so the row's sort becomes 0.
    bool saveGroup(const CGroup& group, int sort);
    bool getGroup(const UnicodeString& groupId, CGroup& group);
    // All groups, or only the fixed ones, by sort, at most count.
    bool getGroups(std::vector<CGroup>& list, bool all, int count);
    // Fixed groups whose name holds the key as written ("%" and "_" match
    // only themselves), by sort, at most count.
    bool searchFixedGroups(const UnicodeString& key, std::vector<CGroup>& list, int count);
    bool deleteGroup(const UnicodeString& groupId);
    bool clearFixedGroups();

    static void readHelloRow(const CSqlQuery& query, CHello& hello);
    // One row per requester.
    bool saveHello(const CHello& hello);
    bool setHelloStatus(const UnicodeString& targetId, int status);
    // Newest first.
    bool getHellos(std::vector<CHello>& list);
    bool getHelloByMessageId(const UnicodeString& mesSvrId, CHello& hello);

    static void readAppRow(const CSqlQuery& query, CApp& app);
    bool saveApp(const CApp& app);
    bool getApp(const UnicodeString& appId, CApp& app);
};

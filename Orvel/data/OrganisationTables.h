#pragma once
// COrganisationTables: the organisation's tables of the user's database:
// Departments (the tree, one level at a time), DepartmentUser (which users a
// department lists, in order), Users (every person the client knows) and
// UserRelation (the friends), and the CDepartment, CUser, CEntrance and
// CPosition records their rows become. It keeps no state: every object
// reaches the same database through the store (CSqlStore).
//
// Writers give true when every statement ran, readers when a row was found
// or the list is not empty. Lists are appended to.
#include <vector>

#include "SqlQuery.h"
#include "SqlStore.h"
#include "UnicodeString.h"

class CDepartment;
class CEntrance;
class CPosition;
class CUser;

// The store is a private base: the bodies run their statements through
// it; callers open, transact and clear through a CSqlStore of their own.
class COrganisationTables : private CSqlStore {
public:
    // id, name, corpId, parentId, md5, userCount (sort stays the record's);
    // a "v-oa" id without "." shows no online count.
    static void readDepartmentRow(const CSqlQuery& query, CDepartment& department);
    // One row, always with an empty md5. Does not create the table.
    bool saveDepartment(const CDepartment& department);
    bool setDepartmentMd5(const UnicodeString& departmentId, const UnicodeString& md5);
    bool saveDepartmentUser(const UnicodeString& departmentId, const UnicodeString& userId,
                            int sort);
    // In one transaction: the department's stored children and user links are
    // replaced by those given (grandchildren stay), each user row saved, and
    // the md5 set. Any failed statement rolls it all back, so the level keeps
    // its earlier rows and md5 and is fetched again.
    bool replaceDepartmentLevel(const CDepartment& department);
    // The roots become the given ids and names, in order (sort 1, 2, ...), each
    // keeping the other columns of the stored root of its id; md5 emptied.
    // Always true.
    bool replaceRootDepartments(const std::vector<CEntrance>& roots);
    bool replaceRootDepartments(const std::vector<CDepartment>& roots);
    // Clears the record, then reads the department with its users (in their
    // department order) and direct children (by sort).
    bool getDepartment(const UnicodeString& departmentId, CDepartment& department);
    // Every root (by sort) with its users and direct children.
    bool getRootDepartments(std::vector<CDepartment>& list);

    // Appends the parsed companies and posts to the record's lists.
    static void readUserRow(const CSqlQuery& query, CUser& user);
    // "corpId@name;…": entries with an empty id are dropped.
    static void parseEntrancesColumn(const UnicodeString& text, std::vector<CEntrance>& entrances);
    // "id@name@corpId@corpName@departmentId@departmentName;…": every entry is
    // kept, so the empty text gives one empty post.
    static void parsePositionsColumn(const UnicodeString& text, std::vector<CPosition>& positions);
    static UnicodeString entrancesColumn(const std::vector<CEntrance>& entrances);
    static UnicodeString positionsColumn(const std::vector<CPosition>& positions);
    // Replaces the row with every field except headImg2, which keeps the
    // stored value (empty for a new row).
    bool saveUser(const CUser& user);
    bool getUser(const UnicodeString& userId, CUser& user);
    bool setUserHeadImg(const UnicodeString& userId, const UnicodeString& headImg);
    bool setUserHeadImg2(const UnicodeString& userId, const UnicodeString& headImg2);
    bool addFriend(const UnicodeString& userId);
    bool removeFriend(const UnicodeString& userId);
    bool clearFriends();
    bool getFriends(std::vector<CUser>& list);
};

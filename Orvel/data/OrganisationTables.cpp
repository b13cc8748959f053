// The organisation's tables: Departments (the tree, one level at a time),
// DepartmentUser (which users a department lists, in order), Users (every
// person the client knows) and UserRelation (the friends).
#include "OrganisationTables.h"

#include <QString>
#include <cmath>
#include <mutex>

#include "Department.h"
#include "Entrance.h"
#include "Position.h"
#include "SqlConnection.h"
#include "SqlStore.h"
#include "SqlTransaction.h"
#include "User.h"
#include "Utility.h"

namespace {

// The join lists a link when its user also has a Users row; a link without one yields nothing. The
// result carries the columns of both tables, and readUserRow picks the user's out by name.
const wchar_t* const kSelectLevelUsers =
    L"select * from Users,DepartmentUser as d where d.departmentId=:departmentId and "
    L"id==d.userId ORDER BY d.sort asc";
// Matches direct children; a grandchild carries its own parent's id and comes with that
// department's level.
const wchar_t* const kSelectLevelChildren =
    L"select * from Departments where parentId=:parentId ORDER BY sort asc";
// A root is a row whose parentId is the empty text. A NULL parentId would not compare equal to ''
// and would be missed.
const wchar_t* const kSelectRoots =
    L"select * from Departments where parentId='' ORDER BY sort asc";

// Pin times are kept as 32-bit values; a stored number outside that range
// reads 0, a fraction is cut toward zero.
int truncatedInt32(const CSqlQuery& query, const char* column) {
    // Cutting before the range test lets 2147483647.5 through as 2147483647, while 2147483648
    // reads 0.
    const double number = std::trunc(query.toDouble(column));
    // The test is written as a negated "in range" so that a NaN, which fails both comparisons,
    // also ends in 0. Converting a NaN or an out-of-range double to int would be undefined
    // behaviour.
    if (!(number >= -2147483648.0 && number <= 2147483647.0)) {
        return 0;
    }
    return int(number);
}

// Appends one user per row of the level's user statement.
void readLevelUsers(CSqlQuery& query, std::vector<CUser>& users) {
    while (query.next()) {
        // The element is added first and filled in place. What the vector already held stays in
        // front of the new rows.
        users.emplace_back();
        COrganisationTables::readUserRow(query, users.back());
    }
}

// Serves root rows as well as child rows, since both have the columns of Departments. The users
// and children of the appended departments stay empty until loadLevel is run on them.
void readLevelChildren(CSqlQuery& query, std::vector<CDepartment>& children) {
    while (query.next()) {
        children.emplace_back();
        COrganisationTables::readDepartmentRow(query, children.back());
    }
}

// The users and direct children of a department just read. With logged set
// the statements run through exec (failures logged), else on the query alone.
void loadLevel(CSqlStore& store, CDepartment& department, bool logged) {
    // department.id must already be read, because both statements are bound to it. The two halves
    // are independent: if the user statement fails, the children are still read. The inner scopes
    // end the first query before the second statement runs.
    CSqlStatement users(kSelectLevelUsers);
    CSqlStore::bindText(users, L"departmentId", department.id);
    {
        CSqlQuery query;
        if (logged ? store.exec(users, &query) : query.run(users)) {
            readLevelUsers(query, department.users);
        }
    }
    CSqlStatement children(kSelectLevelChildren);
    CSqlStore::bindText(children, L"parentId", department.id);
    {
        CSqlQuery query;
        if (logged ? store.exec(children, &query) : query.run(children)) {
            readLevelChildren(query, department.children);
        }
    }
}

// The user link row; the table exists.
bool writeDepartmentUser(CSqlStore& store, const UnicodeString& departmentId,
                         const UnicodeString& userId, int sort) {
    CSqlStatement statement(
        L"replace into DepartmentUser (departmentId,userId,sort) values "
        L"(:departmentId,:userId,:sort)");
    CSqlStore::bindText(statement, L"departmentId", departmentId);
    CSqlStore::bindText(statement, L"userId", userId);
    CSqlStore::bindInt(statement, L"sort", sort);
    return store.exec(statement);
}

// The user row; the table exists. headImg2 belongs to the head-image
// downloader: the stored value is kept by the statement itself (read and
// written in one step), so a download finished on another thread is never
// overwritten with an older stamp; a new row gets the empty text.
bool writeUserRow(CSqlStore& store, const CUser& user) {
    CSqlStatement statement(
        L"replace into Users (id,name,headImg,headImg2,mobile,telephone,email,signature,md5,"
        L"sex,isTop,topTime,qq,weiXin,idNumber,entrances,positions,talk1,right1,open1,group1,"
        L"room) values (:id,:name,:headImg,"
        L"coalesce((select headImg2 from Users where id=:storedId),''),:mobile,:telephone,"
        L":email,:signature,:md5,:sex,:isTop,:topTime,:qq,:weiXin,:idNumber,:entrances,"
        L":positions,:talk1,:right1,:open1,:group1,:room)");
    CSqlStore::bindText(statement, L"idNumber", user.idNumber);
    CSqlStore::bindText(statement, L"id", user.id);
    // The subselect has a parameter name of its own, so the same id is bound twice. It must stay
    // equal to :id, or the row would take over another user's headImg2 or lose its own.
    CSqlStore::bindText(statement, L"storedId", user.id);
    CSqlStore::bindText(statement, L"name", user.name);
    CSqlStore::bindText(statement, L"headImg", user.headImg);
    CSqlStore::bindText(statement, L"mobile", user.mobile);
    CSqlStore::bindText(statement, L"telephone", user.telephone);
    CSqlStore::bindText(statement, L"email", user.email);
    CSqlStore::bindText(statement, L"signature", user.signature);
    CSqlStore::bindText(statement, L"md5", user.md5);
    CSqlStore::bindInt(statement, L"sex", user.sex);
    CSqlStore::bindInt(statement, L"isTop", user.isTop ? 1 : 0);
    CSqlStore::bindLong(statement, L"topTime", user.topTime);
    CSqlStore::bindText(statement, L"qq", user.qq);
    CSqlStore::bindText(statement, L"weiXin", user.weiXin);
    CSqlStore::bindInt(statement, L"talk1", user.talk ? 1 : 0);
    CSqlStore::bindInt(statement, L"right1", user.right ? 1 : 0);
    CSqlStore::bindInt(statement, L"open1", user.open ? 1 : 0);
    CSqlStore::bindInt(statement, L"group1", user.group ? 1 : 0);
    CSqlStore::bindText(statement, L"room", user.room);
    // Both lists are packed into one text column each; readUserRow unpacks them with the matching
    // parse functions.
    CSqlStore::bindText(statement, L"entrances",
                        COrganisationTables::entrancesColumn(user.entrances));
    CSqlStore::bindText(statement, L"positions",
                        COrganisationTables::positionsColumn(user.positions));
    return store.exec(statement);
}

// The part of a root that the caller supplies. Reducing both root types to it lets one
// replaceRoots serve the two public overloads.
struct RootName {
    UnicodeString id;
    UnicodeString name;
};

// Companies and departments alike give a root its id and name.
template <class Root>
std::vector<RootName> rootNames(const std::vector<Root>& roots) {
    std::vector<RootName> names;
    for (const Root& root : roots) {
        names.push_back({root.id, root.name});
    }
    return names;
}

// The root rows alone, without their users or children (all a root
// replacement keeps).
std::vector<CDepartment> storedRootRows(CSqlStore& store) {
    // A failed statement gives the same empty list as a store without roots.
    std::vector<CDepartment> roots;
    CSqlQuery query;
    if (store.exec(kSelectRoots, &query)) {
        readLevelChildren(query, roots);
    }
    return roots;
}

// Makes the given names the complete set of roots, in their order. With roots A and B stored and
// the names B, C given, B is written back with sort 1 and what its old row held, C becomes a new
// row with sort 2, and A is gone. Departments below A keep their rows, since the delete matches an
// empty parentId.
bool replaceRoots(CSqlStore& store, const std::vector<RootName>& names) {
    store.createDepartmentsTable();
    // Read before the delete: the old rows are the source of what the caller's names lack, such as
    // corpId and userCount.
    const std::vector<CDepartment> stored = storedRootRows(store);
    store.exec(L"delete from Departments where parentId=''");
    int position = 0;
    for (const RootName& name : names) {
        // Counted up before use, so the first root gets sort 1.
        ++position;
        CDepartment root;
        for (const CDepartment& old : stored) {
            if (old.id == name.id) {
                root.copyFrom(old);
                break;
            }
        }
        // Set after the copy so the caller's name and position win over the stored ones. For a
        // root that had no row, these are the fields that get filled.
        root.id = name.id;
        root.name = name.name;
        root.sort = position;
        // saveDepartment stores an empty md5, so a root that was kept also counts as not loaded
        // afterwards and its level is due to be fetched again.
        COrganisationTables().saveDepartment(root);
    }
    return true;
}

}  // namespace

// ---- Departments ----

void COrganisationTables::readDepartmentRow(const CSqlQuery& query, CDepartment& department) {
    // The sort column is not read; the order of the rows carries it. A department read here needs
    // its sort set before it is saved again, as replaceRoots does.
    department.id = query.text("id");
    department.name = query.text("name");
    department.corpId = query.text("corpId");
    department.parentId = query.text("parentId");
    department.md5 = query.text("md5");
    department.userCount = query.toInt("userCount");
    // Called last, when the columns above are in the department.
    department.hideOnlineStateIfVirtual();
}

// Writes the department's own row; its users and children are left to replaceDepartmentLevel. The
// md5 of the argument is ignored. The Departments table must exist, so callers create it first.
bool COrganisationTables::saveDepartment(const CDepartment& department) {
    CSqlStatement statement(
        L"replace into Departments (id,name,corpId,parentId,md5,userCount,sort) values "
        L"(:id,:name,:corpId,:parentId,:md5,:userCount,:sort)");
    bindText(statement, L"id", department.id);
    bindText(statement, L"name", department.name);
    bindText(statement, L"corpId", department.corpId);
    bindText(statement, L"parentId", department.parentId);
    // A level counts as loaded only once setDepartmentMd5 has run for it.
    bindText(statement, L"md5", UnicodeString());
    bindInt(statement, L"userCount", department.userCount);
    bindInt(statement, L"sort", department.sort);
    return exec(statement);
}

// Marks a level as loaded, so it belongs after the level's rows are written. It is an update: for
// an id without a row it changes nothing and creates nothing.
bool COrganisationTables::setDepartmentMd5(const UnicodeString& departmentId,
                                           const UnicodeString& md5) {
    CSqlStatement statement(L"update Departments set md5=:md5 where id=:id");
    bindText(statement, L"id", departmentId);
    bindText(statement, L"md5", md5);
    return exec(statement);
}

// Stores the link alone. The user appears in the department once saveUser, or a level that
// contains the user, has written the Users row.
bool COrganisationTables::saveDepartmentUser(const UnicodeString& departmentId,
                                             const UnicodeString& userId, int sort) {
    createDepartmentUserTable();
    return writeDepartmentUser(*this, departmentId, userId, sort);
}

// Rewrites one level in a single transaction: old children and links out, the department's row
// with an empty md5, the new children, the users with their links, and the md5 last. Rows deeper
// than the direct children are not touched.
bool COrganisationTables::replaceDepartmentLevel(const CDepartment& department) {
    // Any failure below rolls the whole level back: it keeps its earlier rows
    // and md5, so it counts as changed and is fetched and written again.
    CSqlTransaction transaction(*this);
    if (!transaction.isActive()) {
        return false;
    }
    // The user links are deleted below before any user is written; without
    // the table that delete would fail on a first level without users, and
    // the level would never count as loaded.
    if (!createDepartmentsTable() || !createDepartmentUserTable()) {
        return false;
    }

    // Replacing rows by id would leave behind a child or user the department no longer lists, so
    // the old ones are deleted before the new ones go in.
    CSqlStatement dropChildren(L"delete from Departments where parentId=:parentId");
    bindText(dropChildren, L"parentId", department.id);
    CSqlStatement dropLinks(L"delete from DepartmentUser where departmentId=:departmentId");
    bindText(dropLinks, L"departmentId", department.id);
    if (!exec(dropChildren) || !exec(dropLinks) || !saveDepartment(department)) {
        return false;
    }

    // The parentId comes from the child itself. It has to equal department.id for the child to be
    // found under this department and to be removed by the next replacement.
    for (const CDepartment& child : department.children) {
        // No md5 column: the child's own level counts as not loaded.
        CSqlStatement statement(
            L"replace into Departments (id,name,corpId,parentId,userCount,sort) values "
            L"(:id,:name,:corpId,:parentId,:userCount,:sort)");
        bindText(statement, L"id", child.id);
        bindText(statement, L"name", child.name);
        bindText(statement, L"corpId", child.corpId);
        bindText(statement, L"parentId", child.parentId);
        bindInt(statement, L"userCount", child.userCount);
        bindInt(statement, L"sort", child.sort);
        if (!exec(statement)) {
            return false;
        }
    }

    if (!department.users.empty()) {
        createUsersTable();
    }
    // Users are numbered from 0 in the order given: for x, y the links get sort 0 and 1, which is
    // the order loadLevel reads them back in. Children bring their own sort.
    int position = 0;
    for (const CUser& user : department.users) {
        // A user listed by several departments has a link in each but shares one Users row, which
        // is rewritten here with the newest data; its stored headImg2 survives.
        if (!writeDepartmentUser(*this, department.id, user.id, position) ||
            !writeUserRow(*this, user)) {
            return false;
        }
        ++position;
    }

    // saveDepartment emptied the md5 above, so it is set when all the rows are in. The commit is
    // reached only if that succeeded; otherwise the transaction ends uncommitted.
    return setDepartmentMd5(department.id, department.md5) && transaction.commit();
}

bool COrganisationTables::replaceRootDepartments(const std::vector<CEntrance>& roots) {
    return replaceRoots(*this, rootNames(roots));
}

bool COrganisationTables::replaceRootDepartments(const std::vector<CDepartment>& roots) {
    return replaceRoots(*this, rootNames(roots));
}

bool COrganisationTables::getDepartment(const UnicodeString& departmentId,
                                        CDepartment& department) {
    // Cleared first, so that an id without a row leaves an empty department and not the caller's
    // earlier one.
    department.clear();
    CSqlStatement statement(L"select * from Departments where id=:id");
    bindText(statement, L"id", departmentId);
    if (!readFirstRow(statement,
                      [&](const CSqlQuery& row) { readDepartmentRow(row, department); })) {
        return false;
    }
    // The department's row decides the result: a level without users or children still returns
    // true. The children come without levels of their own.
    loadLevel(*this, department, false);
    return true;
}

bool COrganisationTables::getRootDepartments(std::vector<CDepartment>& list) {
    // The rows first, then each root's level: one query at a time.
    std::vector<CDepartment> roots = storedRootRows(*this);
    // Each root gets its users and direct children before it is moved into the list. The list is
    // appended to, so entries it held on entry also count for the result.
    for (CDepartment& root : roots) {
        loadLevel(*this, root, true);
        list.push_back(std::move(root));
    }
    return !list.empty();
}

// ---- Users ----

void COrganisationTables::readUserRow(const CSqlQuery& query, CUser& user) {
    // Columns are read by name, so the same code serves a plain select on Users and the join with
    // DepartmentUser.
    user.id = query.text("id");
    user.name = query.text("name");
    user.headImg = query.text("headImg");
    user.headImg2 = query.text("headImg2");
    user.mobile = query.text("mobile");
    user.telephone = query.text("telephone");
    user.email = query.text("email");
    user.signature = query.text("signature");
    user.md5 = query.text("md5");
    user.sex = query.toInt("sex");
    user.isTop = query.toBool("isTop");
    user.topTime = truncatedInt32(query, "topTime");
    user.qq = query.text("qq");
    user.weiXin = query.text("weiXin");
    user.idNumber = query.text("idNumber");
    // Both parsers append to the user's lists, unlike the assignments around them. The user should
    // come in with empty lists, or old entries stay in front of the stored ones.
    parseEntrancesColumn(query.text("entrances"), user.entrances);
    parsePositionsColumn(query.text("positions"), user.positions);
    user.talk = query.isNonZero("talk1");
    user.right = query.isNonZero("right1");
    user.open = query.isNonZero("open1");
    user.group = query.isNonZero("group1");
    user.room = query.text("room");
}

void COrganisationTables::parseEntrancesColumn(const UnicodeString& text,
                                               std::vector<CEntrance>& entrances) {
    for (const std::vector<UnicodeString>& fields : splitListColumn(text)) {
        // An entry without an id is dropped, while one without a name is kept: the fields "7",
        // "Sales" give both values, and "7" alone gives id 7 with an empty name.
        if (fields.empty() || fields[0].empty()) {
            continue;
        }
        CEntrance entrance;
        entrance.id = fields[0];
        if (fields.size() > 1) {
            entrance.name = fields[1];
        }
        entrances.push_back(entrance);
    }
}

void COrganisationTables::parsePositionsColumn(const UnicodeString& text,
                                               std::vector<CPosition>& positions) {
    for (const std::vector<UnicodeString>& fields : splitListColumn(text)) {
        CPosition position;
        // The order of the targets is the stored format and must match positionsColumn. A field
        // inserted in the middle of one of them would shift the values of rows already stored.
        UnicodeString* targets[] = {&position.id,           &position.name,
                                    &position.corpId,       &position.corpName,
                                    &position.departmentId, &position.departmentName};
        // Bounded on both sides: an entry of four fields fills up to corpName and leaves the
        // department fields empty, and fields past the sixth are ignored.
        for (size_t i = 0; i < fields.size() && i < 6; ++i) {
            *targets[i] = fields[i];
        }
        positions.push_back(position);
    }
}

UnicodeString COrganisationTables::entrancesColumn(const std::vector<CEntrance>& entrances) {
    std::vector<std::vector<UnicodeString>> entries;
    for (const CEntrance& entrance : entrances) {
        // Id first, then name, as parseEntrancesColumn expects. An entrance with an empty id is
        // written but skipped when read back.
        entries.push_back({entrance.id, entrance.name});
    }
    return joinListColumn(entries);
}

UnicodeString COrganisationTables::positionsColumn(const std::vector<CPosition>& positions) {
    std::vector<std::vector<UnicodeString>> entries;
    for (const CPosition& position : positions) {
        // The same six fields in the same order as the targets of parsePositionsColumn; change the
        // two together.
        entries.push_back({position.id, position.name, position.corpId, position.corpName,
                           position.departmentId, position.departmentName});
    }
    return joinListColumn(entries);
}

bool COrganisationTables::saveUser(const CUser& user) {
    // The table and the row go in together.
    CStoreHold hold;
    // Without the hold nothing is written, neither table nor row.
    if (!hold.held()) {
        return false;
    }
    createUsersTable();
    return writeUserRow(*this, user);
}

// The user is filled when a row is found and is not cleared beforehand, so after false it still
// has what the caller passed in.
bool COrganisationTables::getUser(const UnicodeString& userId, CUser& user) {
    CSqlStatement statement(L"select * from Users where id=:id");
    bindText(statement, L"id", userId);
    return readFirstRow(statement, [&](const CSqlQuery& row) { readUserRow(row, user); });
}

// Changes this one column and leaves the stored headImg2 as it is. A user without a row stays
// without one.
bool COrganisationTables::setUserHeadImg(const UnicodeString& userId,
                                         const UnicodeString& headImg) {
    CSqlStatement statement(L"update Users set headImg=:headImg where id=:id");
    bindText(statement, L"id", userId);
    bindText(statement, L"headImg", headImg);
    return exec(statement);
}

// The way to change headImg2, since writeUserRow carries the stored value over and ignores the one
// in CUser. The Users row must exist first: an update for a missing user is lost, and the row
// created later starts with the empty text.
bool COrganisationTables::setUserHeadImg2(const UnicodeString& userId,
                                          const UnicodeString& headImg2) {
    CSqlStatement statement(L"update Users set headImg2=:headImg2 where id=:id");
    bindText(statement, L"id", userId);
    bindText(statement, L"headImg2", headImg2);
    return exec(statement);
}

// ---- Friends ----

bool COrganisationTables::addFriend(const UnicodeString& userId) {
    // The first friend may come before the table exists. The relation holds the id alone, so
    // getFriends lists the user once there is a Users row as well.
    createUserRelationTable();
    CSqlStatement statement(L"replace into UserRelation (userId,relation) values (:userId,1)");
    bindText(statement, L"userId", userId);
    return exec(statement);
}

// Rows with another relation value stay, and so does the person's row in Users.
bool COrganisationTables::removeFriend(const UnicodeString& userId) {
    CSqlStatement statement(L"delete from UserRelation where userId=:userId and relation=1");
    bindText(statement, L"userId", userId);
    return exec(statement);
}

bool COrganisationTables::clearFriends() {
    return exec(L"delete from UserRelation where relation=1");
}

// Selecting from Users by membership gives one entry per user row. No order is requested, so
// callers must not rely on one. The friends are appended, and entries already in the list make the
// result true as well.
bool COrganisationTables::getFriends(std::vector<CUser>& list) {
    CSqlQuery query;
    if (exec(L"select * from Users where id in (select userId from UserRelation where "
             L"relation=1)",
             &query)) {
        readLevelUsers(query, list);
    }
    return !list.empty();
}

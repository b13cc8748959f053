// The tables of the user's chat groups (Groups), the friend requests received
// (Hello) and the company applications (App).
#include "GroupTables.h"

#include "App.h"
#include "Group.h"
#include "Hello.h"
#include "SqlStore.h"
#include "Utility.h"

namespace {

// Runs the statement and appends one group per accepted row; rows without id
// or name are skipped. True when the list is not empty afterwards.
bool loadGroups(CSqlStore& store, const CSqlStatement& statement, std::vector<CGroup>& list) {
    CSqlQuery query;
    // A failed statement appends nothing, so the result then depends only on what the list held
    // before the call.
    const bool ran = store.exec(statement, &query);
    while (ran && query.next()) {
        // A fresh group for each row: the member columns are appended to its lists, so a reused
        // one would carry over the previous row's members.
        CGroup group;
        if (CGroupTables::readGroupRow(query, group)) {
            list.push_back(std::move(group));
        }
    }
    return !list.empty();
}

}  // namespace

// ---- Groups ----

bool CGroupTables::readGroupRow(const CSqlQuery& query, CGroup& group) {
    // Id and name are read first because they decide whether the row counts. On refusal the group
    // has already taken these two values, while its other fields are untouched.
    group.id = query.text("id");
    group.name = query.text("name");
    if (group.id.empty() || group.name.empty()) {
        return false;
    }
    group.intro = query.text("intro");
    group.ownerId = query.text("ownerId");
    group.createTime = query.toInt("createTime");
    // Not stored: the join time comes with the server's group answers only.
    group.joinTime = 0;
    group.system = query.toBool("system");
    group.disturb = query.toInt("disturb");
    group.fixed = query.toBool("fixed");
    group.top = query.toBool("top");
    group.count = query.toInt("count");
    group.md5 = query.text("md5");
    group.memberMd5 = query.text("memberMd5");
    group.headMd5 = query.text("headMd5");
    group.sort = query.toInt("sort");
    // The parser appends, so the group has to arrive with empty lists if it is to match the row
    // exactly.
    parseMembersColumn(query.text("members"), group.members);
    parseMembersColumn(query.text("heads"), group.heads);
    return true;
}

// Turns each entry of the column into a member by position: id, name, role. The fields u1, Ann, 1
// give member u1 named Ann with role 1; a lone u1 gives an empty name and role 0. Entries without
// an id are skipped, and members already in the list stay.
void CGroupTables::parseMembersColumn(const UnicodeString& text,
                                      std::vector<CGroupMember>& members) {
    for (const std::vector<UnicodeString>& fields : splitListColumn(text)) {
        if (fields.empty() || fields[0].empty()) {
            continue;
        }
        CGroupMember member;
        member.id = fields[0];
        if (fields.size() > 1) {
            member.name = fields[1];
        }
        // The heads column is written without roles, so its entries end after the name and keep
        // the default role 0.
        if (fields.size() > 2) {
            member.role = textToInt(fields[2]);
        }
        members.push_back(member);
    }
}

// Writes the fields in the order parseMembersColumn reads them; a change to one needs the same
// change in the other. The role comes last so that it can be left out without moving id or name.
UnicodeString CGroupTables::membersColumn(const std::vector<CGroupMember>& members, bool withRole) {
    std::vector<std::vector<UnicodeString>> entries;
    for (const CGroupMember& member : members) {
        entries.push_back({member.id, member.name});
        if (withRole) {
            entries.back().push_back(numberToText(member.role));
        }
    }
    return joinListColumn(entries);
}

// Adds the sort column to the statement, or leaves it out when sort is -1. With 5, the column list
// ends in "heads ,sort" and the values in ":heads ,5". The comma belongs to the replacement, so
// that the statement without the column stays valid SQL. Both markers must change together, or the
// numbers of columns and values differ.
void CGroupTables::bindSortColumn(CSqlStatement& statement, int sort) {
    // A column name cannot be a bound parameter: the markers are replaced in
    // the text. The value is a number, so nothing from outside enters it.
    if (sort == -1) {
        statement.text = replaceAll(statement.text, L":SortName", UnicodeString());
        statement.text = replaceAll(statement.text, L":SortValue", UnicodeString());
    } else {
        statement.text = replaceAll(statement.text, L":SortName", L",sort");
        statement.text = replaceAll(statement.text, L":SortValue", L"," + numberToText(sort));
    }
}

// Writes the whole row with "replace into", so a row being replaced keeps none of its old values.
// The position comes from the sort argument, not from group.sort; with -1 the column is not named
// and the new row gets the column's default.
bool CGroupTables::saveGroup(const CGroup& group, int sort) {
    createGroupsTable();
    CSqlStatement statement(
        L"replace into Groups (id,name,intro,ownerId,createTime,system,disturb,fixed,top,members,"
        L"count,md5,memberMd5,headMd5,heads :SortName) values (:id,:name,:intro,:ownerId,"
        L":createTime,:system,:disturb,:fixed,:top,:members,:count,:md5,:memberMd5,:headMd5,"
        L":heads :SortValue)");
    bindText(statement, L"id", group.id);
    bindText(statement, L"name", group.name);
    bindText(statement, L"intro", group.intro);
    bindText(statement, L"ownerId", group.ownerId);
    bindLong(statement, L"createTime", group.createTime);
    bindInt(statement, L"system", group.system ? 1 : 0);
    bindInt(statement, L"disturb", group.disturb);
    bindInt(statement, L"fixed", group.fixed ? 1 : 0);
    bindInt(statement, L"top", group.top ? 1 : 0);
    bindSortColumn(statement, sort);
    bindText(statement, L"members", membersColumn(group.members, true));
    bindText(statement, L"heads", membersColumn(group.heads, false));
    bindInt(statement, L"count", group.count);
    bindText(statement, L"md5", group.md5);
    bindText(statement, L"memberMd5", group.memberMd5);
    bindText(statement, L"headMd5", group.headMd5);
    return exec(statement);
}

// Fills the group from the row with this id; the lambda hands on readGroupRow's answer, which is
// false for a row without a name.
bool CGroupTables::getGroup(const UnicodeString& groupId, CGroup& group) {
    CSqlStatement statement(L"select * from Groups where id=:id");
    bindText(statement, L"id", groupId);
    return readFirstRow(statement, [&](const CSqlQuery& row) { return readGroupRow(row, group); });
}

// Appends the groups in ascending sort order, only the fixed ones unless all is set. The limit
// applies to the rows fetched, before loadGroups skips those without id or name, so fewer than
// count can arrive although more are stored.
bool CGroupTables::getGroups(std::vector<CGroup>& list, bool all, int count) {
    UnicodeString sql = L"select * from Groups";
    if (!all) {
        sql += L" where fixed=1";
    }
    sql += L" ORDER BY sort asc LIMIT :count";
    CSqlStatement statement(sql);
    bindInt(statement, L"count", count);
    return loadGroups(*this, statement, list);
}

bool CGroupTables::searchFixedGroups(const UnicodeString& key, std::vector<CGroup>& list,
                                     int count) {
    CSqlStatement statement(
        L"select * from Groups where fixed=1 and name LIKE :expression ESCAPE '\\' ORDER BY sort "
        L"asc LIMIT :count");
    bindInt(statement, L"count", count);
    // The surrounding percent signs find the key anywhere in the name, and an empty key matches
    // any name. Escaping keeps wildcards typed in the key literal; escapeLike and the ESCAPE
    // clause must agree on the backslash.
    bindText(statement, L"expression", L"%" + escapeLike(key) + L"%");
    return loadGroups(*this, statement, list);
}

bool CGroupTables::deleteGroup(const UnicodeString& groupId) {
    CSqlStatement statement(L"DELETE from Groups where id=:id");
    bindText(statement, L"id", groupId);
    return exec(statement);
}

// Deletes the rows themselves with their stored members and checksums, rather than resetting the
// flag; groups that are not fixed stay.
bool CGroupTables::clearFixedGroups() {
    return exec(L"delete from Groups where fixed=1");
}

// ---- Friend requests ----

void CGroupTables::readHelloRow(const CSqlQuery& query, CHello& hello) {
    // The record's id and name hold the request's target columns. Unlike readGroupRow, this
    // refuses no row, so an empty id or name comes through.
    hello.id = query.text("targetId");
    hello.name = query.text("targetName");
    hello.mesSvrId = query.text("mesSvrId");
    hello.fromType = query.toInt("fromType");
    hello.sourceType = query.toInt("sourceType");
    hello.status = query.toInt("status");
    hello.time = query.toInt64("time");
    hello.message = query.text("message");
    hello.des = query.isOne("des");
}

// Stores every field anew, the status included, so the record must be complete; setHelloStatus is
// the way to change the status alone.
bool CGroupTables::saveHello(const CHello& hello) {
    createHelloTable();
    CSqlStatement statement(
        L"replace into Hello (targetId,targetName,mesSvrId,fromType,sourceType,status,time,"
        L"message,des) values (:targetId,:targetName,:mesSvrId,:fromType,:sourceType,:status,"
        L":time,:message,:des)");
    bindText(statement, L"targetId", hello.id);
    bindText(statement, L"targetName", hello.name);
    bindText(statement, L"mesSvrId", hello.mesSvrId);
    bindInt(statement, L"fromType", hello.fromType);
    bindInt(statement, L"sourceType", hello.sourceType);
    bindInt(statement, L"status", hello.status);
    bindInt64(statement, L"time", hello.time);
    bindText(statement, L"message", hello.message);
    bindInt(statement, L"des", hello.des ? 1 : 0);
    return exec(statement);
}

// Touches only the status column. A target without a row changes nothing, which SQL does not treat
// as an error.
bool CGroupTables::setHelloStatus(const UnicodeString& targetId, int status) {
    CSqlStatement statement(L"update Hello set status=:status where targetId=:targetId");
    bindText(statement, L"targetId", targetId);
    bindInt(statement, L"status", status);
    return exec(statement);
}

bool CGroupTables::getHellos(std::vector<CHello>& list) {
    CSqlQuery query;
    // Puts the highest time first; SQL ignores letter case in column names, so Time is the time
    // column.
    if (exec(L"select * from Hello ORDER BY Time DESC", &query)) {
        while (query.next()) {
            // The entry can be filled in place because readHelloRow rejects nothing that would
            // have to be removed again.
            list.emplace_back();
            readHelloRow(query, list.back());
        }
    }
    return !list.empty();
}

// Looks the request up by its message id instead of its target. The query has no order, so if
// several rows share the id, which one comes first is not defined.
bool CGroupTables::getHelloByMessageId(const UnicodeString& mesSvrId, CHello& hello) {
    CSqlStatement statement(L"select * from Hello where mesSvrId=:mesSvrId");
    bindText(statement, L"mesSvrId", mesSvrId);
    return readFirstRow(statement, [&](const CSqlQuery& row) { readHelloRow(row, hello); });
}

// ---- Applications ----

void CGroupTables::readAppRow(const CSqlQuery& query, CApp& app) {
    // Columns are fetched by name, so their order in the table does not matter, but a renamed
    // column has to change here and in saveApp alike.
    app.id = query.text("id");
    app.name = query.text("name");
    app.appType = query.text("appType");
    app.desc = query.text("desc");
    app.url = query.text("url");
    app.configUrl = query.text("configUrl");
    app.iconUrl = query.text("iconUrl");
    app.iconMd5 = query.text("iconMd5");
    app.iconSize = query.toInt64("iconSize");
    app.iconId = query.text("iconId");
    app.status = query.toInt("status");
    app.isVisible = query.isOne("isVisible");
    app.iconExt = query.text("iconExt");
    app.md5 = query.text("md5");
}

// Replaces the whole row, so fields left at their defaults overwrite what was stored before.
bool CGroupTables::saveApp(const CApp& app) {
    createAppTable();
    CSqlStatement statement(
        L"replace into App (id,name,appType,desc,url,configUrl,iconUrl,iconMd5,iconSize,iconId,"
        L"status,isVisible,iconExt,md5) values (:id,:name,:appType,:desc,:url,:configUrl,"
        L":iconUrl,:iconMd5,:iconSize,:iconId,:status,:isVisible,:iconExt,:md5)");
    bindText(statement, L"id", app.id);
    bindText(statement, L"name", app.name);
    bindText(statement, L"appType", app.appType);
    bindText(statement, L"desc", app.desc);
    bindText(statement, L"url", app.url);
    bindText(statement, L"configUrl", app.configUrl);
    bindText(statement, L"iconUrl", app.iconUrl);
    bindText(statement, L"iconMd5", app.iconMd5);
    // Bound as 64 bits to match the toInt64 in readAppRow.
    bindInt64(statement, L"iconSize", app.iconSize);
    bindText(statement, L"iconId", app.iconId);
    bindInt(statement, L"status", app.status);
    bindInt(statement, L"isVisible", app.isVisible ? 1 : 0);
    bindText(statement, L"iconExt", app.iconExt);
    bindText(statement, L"md5", app.md5);
    return exec(statement);
}

// Fetches one application by id; readAppRow accepts the row even if its name is empty.
bool CGroupTables::getApp(const UnicodeString& appId, CApp& app) {
    CSqlStatement statement(L"select * from App where id=:id");
    bindText(statement, L"id", appId);
    return readFirstRow(statement, [&](const CSqlQuery& row) { readAppRow(row, app); });
}

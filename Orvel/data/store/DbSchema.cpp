/*
 * Holds the SQL text that lays out the user's SQLite database, as constants that other code runs
 * or joins to a table name. Each create statement says IF NOT EXISTS, so running one again does no
 * harm, but it also leaves an older table as it stands. A new column therefore needs an upgrade
 * step as well as its place here. Where an id is marked ON CONFLICT REPLACE, inserting a known id
 * drops the old row whole, so columns the insert leaves out fall back to their defaults.
 */
#include "DbSchema.h"

namespace DbSchema {

const wchar_t* const createDepartments =
    L"create table IF NOT EXISTS Departments ("
    L"id TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, "
    L"name TEXT, "
    L"corpId TEXT NOT NULL, "
    L"parentId TEXT NOT NULL, "
    L"md5 TEXT, "
    L"userCount INTEGER DEFAULT 0, "
    L"sort INTEGER DEFAULT 0)";

// The columns qq, weiXin, idNumber, talk1, right1, open1, group1 and room are also added by the
// upgrade steps. Keep type and default alike in both places, or old and new databases will differ.
const wchar_t* const createUsers =
    L"create table IF NOT EXISTS Users ("
    L"id TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, "
    L"name TEXT, "
    L"headImg TEXT, "
    L"headImg2 TEXT, "
    L"mobile TEXT, "
    L"telephone TEXT, "
    L"email TEXT, "
    L"signature TEXT, "
    L"md5 TEXT, "
    L"sex INTEGER DEFAULT 0, "
    L"isTop INTEGER DEFAULT 0, "
    L"topTime INTEGER DEFAULT 0, "
    L"qq TEXT, "
    L"weiXin TEXT, "
    L"idNumber TEXT, "
    L"entrances TEXT, "
    L"positions TEXT, "
    L"talk1 INTEGER DEFAULT 1, "
    L"right1 INTEGER DEFAULT 1, "
    L"open1 INTEGER DEFAULT 1, "
    L"group1 INTEGER DEFAULT 1, "
    L"room TEXT)";

// No key: a user can be linked to several departments, and a pair inserted twice gives two rows.
const wchar_t* const createDepartmentUser =
    L"create table IF NOT EXISTS DepartmentUser ("
    L"departmentId TEXT NOT NULL, "
    L"userId TEXT NOT NULL, "
    L"sort INTEGER DEFAULT 0)";

// With sort after parentId, SQLite can read the children of one parent already in order, without a
// separate sorting step.
const wchar_t* const indexDepartmentsParent =
    L"create index IF NOT EXISTS Departments_parentId on Departments (parentId,sort)";

const wchar_t* const indexDepartmentUser =
    L"create index IF NOT EXISTS DepartmentUser_departmentId on DepartmentUser "
    L"(departmentId,sort)";

// No REPLACE here, so a plain insert for a userId already present fails; the writing statement
// must say how to resolve it.
const wchar_t* const createUserRelation =
    L"create table IF NOT EXISTS UserRelation ("
    L"userId TEXT NOT NULL PRIMARY KEY, "
    L"relation INTEGER DEFAULT 0)";

// Unlike the other tables' names, a group's name may not be null and has no default, so an insert
// must supply it.
const wchar_t* const createGroups =
    L"create table IF NOT EXISTS Groups ("
    L"id TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, "
    L"name TEXT NOT NULL, "
    L"intro TEXT, "
    L"ownerId TEXT, "
    L"createTime INTEGER DEFAULT 0, "
    L"disturb INTEGER DEFAULT 1, "
    L"system INTEGER DEFAULT 0, "
    L"fixed INTEGER DEFAULT 0, "
    L"top INTEGER DEFAULT 0, "
    L"members TEXT, "
    L"count INTEGER DEFAULT 0, "
    L"md5 TEXT, "
    L"memberMd5 TEXT, "
    L"headMd5 TEXT, "
    L"heads TEXT, "
    L"sort INTEGER DEFAULT 0)";

const wchar_t* const createHello =
    L"create table IF NOT EXISTS Hello ("
    L"targetId TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, "
    L"targetName TEXT, "
    L"mesSvrId TEXT, "
    L"fromType INTEGER, "
    L"sourceType INTEGER, "
    L"status INTEGER, "
    L"time INTEGER DEFAULT 0, "
    L"message TEXT, "
    L"des INTEGER DEFAULT 0)";

// The column desc shares its name with an SQL keyword, which SQLite accepts here as an identifier.
const wchar_t* const createApp =
    L"create table IF NOT EXISTS App ("
    L"id TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, "
    L"name TEXT, "
    L"appType TEXT, "
    L"desc TEXT, "
    L"url TEXT, "
    L"configUrl TEXT, "
    L"iconUrl TEXT, "
    L"iconMd5 TEXT, "
    L"iconSize INTEGER DEFAULT 0, "
    L"iconId TEXT, "
    L"status INTEGER DEFAULT 1, "
    L"isVisible INTEGER DEFAULT 1, "
    L"iconExt TEXT, "
    L"md5 TEXT)";

const wchar_t* const createDeletedMessages =
    L"create table IF NOT EXISTS DeletedMessages ("
    L"conv TEXT NOT NULL, "
    L"mesSvrId TEXT NOT NULL, "
    L"PRIMARY KEY (conv,mesSvrId))";

// Begins with a space because it is appended directly to a table name. Storing a message again
// replaces its row, so an attachPath that is not passed along becomes null.
const wchar_t* const chatColumns =
    L" (mesSvrId TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, "
    L"time INTEGER DEFAULT 0, "
    L"message TEXT, "
    L"status INTEGER DEFAULT 0, "
    L"type INTEGER DEFAULT 0, "
    L"des INTEGER DEFAULT 0, "
    L"attachPath TEXT, "
    L"isContinuity INTEGER DEFAULT 0)";

}  // namespace DbSchema

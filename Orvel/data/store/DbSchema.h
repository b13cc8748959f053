#pragma once
// The tables of the user's database "Qiro.db", apart from the message table of
// each conversation. A table is created by the first writer that stores a row
// in it, never when the database is opened.

namespace DbSchema {

extern const wchar_t* const createDepartments;
extern const wchar_t* const createUsers;
extern const wchar_t* const createDepartmentUser;
extern const wchar_t* const createUserRelation;
extern const wchar_t* const createGroups;
extern const wchar_t* const createHello;
extern const wchar_t* const createApp;

// The indexes of the organisation's level statements (children by parentId,
// user links by departmentId, both in their sort order). Each is made with
// its table, and an existing database gains it when opened.
extern const wchar_t* const indexDepartmentsParent;
extern const wchar_t* const indexDepartmentUser;

// Messages the user deleted, by conversation id and server message id: a
// fetch that brings one again does not store it. Made by the first delete.
extern const wchar_t* const createDeletedMessages;

// The columns of a conversation's message table, after
// "create table IF NOT EXISTS " and the table's name.
extern const wchar_t* const chatColumns;

}  // namespace DbSchema

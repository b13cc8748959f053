#pragma once
// CSqlStore: reads and writes the user's SQLite database "Qiro.db". It keeps no
// state of its own: every store object reaches the same database, from any
// thread (each thread through a connection of its own, one statement at a
// time; see SqlConnection.h).
//
// A statement is a text with named placeholders (":id") whose values are given
// with the bind functions and bound as parameters when the statement runs.
// Every statement runs through exec, which logs a failure under "sql错误-";
// a failure of the disk (full, an I/O error) is reported to CStorageHealth
// instead, which logs it once an episode. A table is made by its first writer:
// a read, change or removal of one not made yet fails without a log entry
// (there was nothing to find), a row written to it is logged.
#include <QtGlobal>
#include <functional>
#include <map>
#include <type_traits>
#include <vector>

#include "SqlQuery.h"
#include "SqlStatement.h"
#include "UnicodeString.h"

// ---- Records of the organisation, group, friend-request and app tables ----
class CApp;
class CDataList;
class CDepartment;
class CEntrance;
class CGroup;
class CGroupMember;
class CHello;
class CMessage;
class CPosition;
class CUser;

class CSqlStore {
public:
    // Start-up: checks that the SQLite driver is there and registers the
    // calling thread's connection under the toolkit's default connection
    // name, without opening a file. Statements fail (and are logged) until
    // open.
    static bool setup();

    // Makes path the database of every thread and opens it for the calling
    // thread; the file is created when missing. On failure writes
    // "打开数据失败 - " + error + " - " + path to the error log and returns false.
    // A file SQLite finds damaged or not a database (checked whole when it is
    // small, else by its first statements), and a fresh check confirms it,
    // is mended when nothing is lost that way (see setAsideIfDamaged; open
    // does not wait for the mend), else set aside and a new one begun; a new
    // one, or an empty file, starts the store again as well. The writes an
    // earlier version kept beside the store during a mend are written now,
    // or once the store takes writes and its disk has their room, before any
    // other (see CLeftWrites).
    bool open(const UnicodeString& path);
    // Runs when the store begins again without what it held (a damaged file
    // set aside, a missing or empty file at open), with the store's lock
    // held: what claims to be stored is to be fetched again.
    static void setStoreBegunAgainHandler(std::function<void()> handler);
    // Writes reported done are lost (the damaged file of writes an earlier
    // version kept during a mend): as when the store begins again, the caches
    // of the file go and what claims to be stored is fetched again. Call
    // with the store's lock held.
    static void writesLost();
    // Called with the lock held before a statement or a transaction begins:
    // once a statement or a check found the file damaged, and no transaction
    // is open, a mend is started on a thread of its own when CStoreMend can
    // mend the damage with nothing lost (an index built again from its
    // table, the file written anew when only its list of free pages is
    // wrong); the store goes on meanwhile. Else, or when the mend did not
    // mend it, the file is set aside here, and the user told once.
    static void setAsideIfDamaged();
    // Drops what the process keeps of the current file (which tables have
    // their index): called when the store begins again at the same path.
    static void forgetFileCaches();
    // Files larger than this are checked at open by their schema only
    // (tests: 0 leaves every file to its statements).
    static void setWholeCheckLimitForTests(qint64 bytes);
    // No database afterwards: statements fail until the next open.
    void close();

    // Begins a transaction. The calling thread keeps the store to itself until
    // it commits or rolls back: statements of other threads wait for the end.
    // A failed statement inside does not end it. Begin and end nest; the
    // outermost pair makes the transaction. Prefer CSqlTransaction, which
    // rolls back on every path that does not commit.
    bool transaction();
    // Commits the calling thread's transaction. False when it has none, or
    // when the commit fails or an inner level was rolled back (then nothing
    // of it is kept and the next transaction can begin).
    bool commit();
    // Ends the calling thread's transaction, keeping nothing of it (an inner
    // level: the outermost end then rolls back). False when it has none.
    bool rollback();

    // Runs the statement on the query, whose rows the caller then reads, or,
    // without one, on a query discarded at once. A failure is logged with
    // the title "sql错误-" and the error text, and the statement with its
    // values filled in as the text (one of the disk: see above).
    bool exec(const CSqlStatement& statement, CSqlQuery* query = nullptr);

    // Give the placeholder ":name" its value (see CSqlStatement::setValue).
    static void bindText(CSqlStatement& statement, const UnicodeString& name,
                         const UnicodeString& value);
    // Booleans are passed as 0 or 1.
    static void bindInt(CSqlStatement& statement, const UnicodeString& name, int value);
    static void bindLong(CSqlStatement& statement, const UnicodeString& name, int value);
    // Time stamps in milliseconds and sizes.
    static void bindInt64(CSqlStatement& statement, const UnicodeString& name, qint64 value);
    // The same with a name written in the code (see CSqlStatement::setValue).
    static void bindText(CSqlStatement& statement, const wchar_t* name, const UnicodeString& value);
    static void bindInt(CSqlStatement& statement, const wchar_t* name, int value);
    static void bindLong(CSqlStatement& statement, const wchar_t* name, int value);
    static void bindInt64(CSqlStatement& statement, const wchar_t* name, qint64 value);

    // The error text of the calling thread's last failed statement; empty
    // after a statement that ran.
    static UnicodeString lastError();

    // The text with "\\", "%" and "_" escaped by "\\", to be matched as written
    // by LIKE ... ESCAPE '\\'.
    static UnicodeString escapeLike(const UnicodeString& text);

    // A list column: entries separated by ";", fields by "@", empty parts
    // kept (the empty text is one entry with one empty field).
    static std::vector<std::vector<UnicodeString>> splitListColumn(const UnicodeString& text);
    // The list column of the entries (the reverse of splitListColumn; no
    // entries give the empty text).
    static UnicodeString joinListColumn(const std::vector<std::vector<UnicodeString>>& entries);

    // ---- Tables ----
    bool createDepartmentsTable();
    bool createUsersTable();
    bool createDepartmentUserTable();
    bool createUserRelationTable();
    bool createGroupsTable();
    bool createHelloTable();
    bool createAppTable();
    bool createDeletedMessagesTable();

    // "Chat_" + the lower-case hex MD5 of the conversation id's UTF-8 bytes.
    static UnicodeString chatTableName(const UnicodeString& conversationId);
    bool createChatTable(const UnicodeString& table);

    // ==== Organisation tables: Departments, DepartmentUser, Users, UserRelation ====
    // (OrganisationTables.cpp.) Writers give true when every statement ran,
    // readers when a row was found or the list is not empty. Lists are
    // appended to.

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

    // ==== Groups, Hello and App (GroupTables.cpp) ====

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

    // ---- Conversation message tables (MessageTables.cpp) ----
    // conv is a conversation id, id a message id, belong the conversation type
    // put into every message read. List operations add their messages to the
    // list (which owns them), oldest first, and return true when the list is
    // not empty afterwards; the others return whether the statement ran or a
    // row was found.

    // Creates the table of the message's conversation when missing, then
    // replaces the row of the message's id. False for a message without
    // content, and when the row was not written (the message is not stored).
    bool saveMessage(const CMessage& message);
    bool replaceMessageId(const UnicodeString& conv, const UnicodeString& oldId,
                          const UnicodeString& newId, qint64 time, int status);
    bool setMessageAttachPath(const UnicodeString& conv, const UnicodeString& id,
                              const UnicodeString& path);
    bool setMessageContinuity(const UnicodeString& conv, const UnicodeString& id, bool continuity);
    bool setMessageStatus(const UnicodeString& conv, const UnicodeString& id, int status);
    bool deleteMessage(const UnicodeString& conv, const UnicodeString& id);
    // The user's delete: the row goes and the id is remembered, together, so
    // a fetch that brings the message again skips it (isMessageDeleted).
    // False when the id could not be remembered (then the row stays too), or
    // the delete itself failed (a conversation without a table).
    bool deleteLocalMessage(const UnicodeString& conv, const UnicodeString& id);
    // Remembers the id as deleted by the user (the deletions of a store set
    // aside carried over to the new one).
    bool rememberDeletedMessage(const UnicodeString& conv, const UnicodeString& id);
    // Whether the user deleted that message; false for a store that never had
    // a delete.
    bool isMessageDeleted(const UnicodeString& conv, const UnicodeString& id);
    // Empties every conversation's message table, in one transaction that
    // needs a small room whatever the record's size; the tables stay (made
    // again). False when a statement failed (nothing is deleted then). With
    // upTo (not negative), only the messages of that server time and older
    // go, and the own texts not sent yet (stamped with this machine's
    // clock) of ownUpTo and older (negative: upTo). With tables (not null), a
    // table it names has that bound instead of upTo. Before it returns, the
    // pages the texts took go back to the disk in steps (none of them
    // readable in the store's files after), when the disk has room for a
    // step (see CStoreCompaction); else at a later try. Not on the window's
    // thread.
    bool clearChatTables(qint64 upTo = -1, qint64 ownUpTo = -1,
                         const std::map<UnicodeString, qint64>* tables = nullptr);
    // Asks the compaction's worker to give the room of the free pages back
    // when they are a quarter of the file (returns at once; see
    // CStoreCompaction). True.
    bool giveBackFreePages();
    // The time of the newest message of the server's time of each
    // conversation's table that holds one, by table name: own texts not
    // sent yet are left out.
    bool newestChatTimes(std::map<UnicodeString, qint64>& times);

    bool messageExists(const UnicodeString& conv, const UnicodeString& id);
    bool getMessage(const UnicodeString& conv, const UnicodeString& id, int belong,
                    CMessage& message);
    // The newest message with status 2 or 3; with continuousOnly, the newest
    // of those whose isContinuity is 1 (every message before it is stored).
    bool getLastMessage(const UnicodeString& conv, int belong, CMessage& message,
                        bool continuousOnly = false);
    // The limit newest messages before id (the newest of all for an empty id),
    // withdraw markers included.
    bool loadMessagesBefore(const UnicodeString& conv, const UnicodeString& id, int belong,
                            int limit, CDataList& list);
    // The limit newest messages from dayStart (seconds) to 24 hours later, of
    // msgType (0: any), without withdraw markers.
    bool loadMessagesOfDay(CDataList& list, const UnicodeString& conv, int belong, qint64 dayStart,
                           int limit, int msgType);
    // The limit newest text messages holding the keyword, and messages whose
    // file or link title holds it. The keyword is matched as written.
    bool searchMessages(CDataList& list, const UnicodeString& conv, int belong,
                        const UnicodeString& keyword, int limit);
    // The nearest image before (previous) or after id.
    bool getAdjacentImage(const UnicodeString& conv, const UnicodeString& id, int belong,
                          bool previous, CMessage& message);
    // count messages just before id (the count oldest for an empty id), of
    // msgType (0: any), without withdraw markers.
    bool loadOlderMessages(CDataList& list, const UnicodeString& conv, int belong,
                           const UnicodeString& id, int count, int msgType);
    // count messages just after id (the count newest for an empty id).
    bool loadNewerMessages(CDataList& list, const UnicodeString& conv, int belong,
                           const UnicodeString& id, int count, int msgType);
    bool loadMessagesBeside(CDataList& list, const UnicodeString& conv, int belong,
                            const UnicodeString& id, bool before, int count, int msgType);
    // total / 2 older messages, the message itself, total / 2 - 1 newer ones.
    bool loadMessagesAround(CDataList& list, const UnicodeString& conv, int belong,
                            const UnicodeString& id, int total);

    // The name of the Users row of the id; empty when there is none.
    UnicodeString userName(const UnicodeString& userId);
    // A stored message column: the sender of "id@name:{...}" and the content
    // JSON text; no sender for a column that is only the content.
    static void splitStoredMessage(const UnicodeString& column, UnicodeString& senderId,
                                   UnicodeString& senderName, UnicodeString& json);
    // Fills the message (its belong already set) from a row of conv's table.
    static void readMessageRow(const CSqlQuery& query, CMessage& message, const UnicodeString& conv,
                               const UnicodeString& conversationName);
    // The (time, mesSvrId) index of a message table, made once per table.
    bool ensureChatIndex(const UnicodeString& table);

private:
    // Runs the statement and hands its first row to read. False when the
    // statement failed or found no row; else true, or what read returns when
    // it returns a bool (a row it refuses).
    template <typename ReadRow>
    bool readFirstRow(const CSqlStatement& statement, ReadRow&& read);
};

template <typename ReadRow>
bool CSqlStore::readFirstRow(const CSqlStatement& statement, ReadRow&& read) {
    CSqlQuery query;
    if (!exec(statement, &query) || !query.next()) {
        return false;
    }
    const CSqlQuery& row = query;
    if constexpr (std::is_same_v<decltype(read(row)), bool>) {
        return read(row);
    } else {
        read(row);
        return true;
    }
}

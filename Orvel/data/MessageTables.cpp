// The message table of each conversation: "Chat_" + the MD5 of the
// conversation id. One row per message; the message column holds the content
// JSON, after "senderId@senderName:" for a message received in a group.
//
// Pages are anchored on a message and ordered by (time, mesSvrId), so messages
// that share a time stamp are neither skipped nor repeated from one page to
// the next. Every list comes out oldest first.

#include "MessageTables.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "DataList.h"
#include "DataManager.h"
#include "Message.h"
#include "MessageJson.h"
#include "SqlConnection.h"
#include "SqlStore.h"
#include "SqlTransaction.h"
#include "User.h"
#include "Utility.h"

namespace {

const wchar_t* const kNewestFirst = L" order by time desc, mesSvrId desc";
const wchar_t* const kOldestFirst = L" order by time asc, mesSvrId asc";

// Rows before (or after) the anchor message in (time, mesSvrId) order. An id
// no row holds gives no rows: the sub-select yields NULLs.
UnicodeString anchorCondition(const UnicodeString& table, bool before) {
    return UnicodeString(L"(time,mesSvrId) ") + (before ? L"<" : L">") +
           L" (select time,mesSvrId from " + table + L" where mesSvrId=:mesSvrId)";
}

UnicodeString typeCondition(int msgType) {
    return msgType != 0 ? UnicodeString(L" and type=:type") : UnicodeString();
}

struct Reader {
    UnicodeString conv;
    UnicodeString conversationName;
    UnicodeString userId;
    UnicodeString userName;
    int belong = ConversationNone;
};

Reader makeReader(const UnicodeString& conv, const UnicodeString& conversationName, int belong) {
    Reader reader;
    reader.conv = conv;
    reader.conversationName = conversationName;
    reader.belong = belong;
    if (CDataManager* manager = CDataManager::instance()) {
        CUser user;
        manager->getCurrentUser(user);
        reader.userId = user.id;
        reader.userName = user.name;
    }
    return reader;
}

// For readers handed the store alone: the name is a read of the message
// tables, which keep no state, so any object of them reads it.
Reader makeReader(CSqlStore& store, const UnicodeString& conv, int belong) {
    return makeReader(conv, CMessageTables().userName(conv), belong);
}

// The stored message column split into sender and content. The prefix is
// "id@name:" and the content starts at the first ":{" after the "@" whose rest
// parses as a JSON object, so a name holding ":" or "{" stays whole.
struct StoredMessage {
    UnicodeString senderId;
    UnicodeString senderName;
    QJsonObject content;
    bool hasSender = false;
    int contentStart = 0;  // where the content's "{" stands
};

bool parseObject(const QString& text, QJsonObject& object) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    object = document.object();
    return true;
}

StoredMessage splitColumn(const QString& column) {
    StoredMessage stored;
    if (column.startsWith(QLatin1Char('{'))) {
        stored.content = parseJsonObject(column);
        return stored;
    }
    const int at = column.indexOf(QLatin1Char('@'));
    const QLatin1String separator(":{");
    int first = -1;
    int chosen = -1;
    for (int from = at < 0 ? 0 : at + 1;;) {
        const int colon = column.indexOf(separator, from);
        if (colon <= 0) {
            break;
        }
        if (first < 0) {
            first = colon;
        }
        QJsonObject object;
        if (parseObject(column.mid(colon + 1), object)) {
            chosen = colon;
            stored.content = object;
            break;
        }
        from = colon + 1;
    }
    if (chosen < 0) {
        chosen = first;
    }
    if (chosen < 0) {
        // No prefix to be found: the whole column is the content.
        stored.content = parseJsonObject(column);
        return stored;
    }
    stored.contentStart = chosen + 1;
    const QString prefix = column.left(chosen);
    const int split = prefix.indexOf(QLatin1Char('@'));
    stored.senderId = toUnicode(split < 0 ? prefix : prefix.left(split));
    stored.senderName = toUnicode(split < 0 ? prefix : prefix.mid(split + 1));
    stored.hasSender = true;
    return stored;
}

// The text of a column that is exactly {"txt":"…"} with nothing in the text
// a JSON parser would change (no escapes, no control characters): what the
// store writes for most text messages; the column is cut down to it in
// place. False (the column untouched) for anything else.
bool plainTextContent(UnicodeString& column) {
    static const UnicodeString kHead = L"{\"txt\":\"";
    static const UnicodeString kTail = L"\"}";
    if (column.size() < kHead.size() + kTail.size() ||
        column.compare(0, kHead.size(), kHead) != 0 ||
        column.compare(column.size() - kTail.size(), kTail.size(), kTail) != 0) {
        return false;
    }
    const std::size_t begin = kHead.size();
    const std::size_t end = column.size() - kTail.size();
    for (std::size_t i = begin; i < end; ++i) {
        const wchar_t ch = column[i];
        if (ch < 0x20 || ch == L'"' || ch == L'\\') {
            return false;
        }
    }
    column.erase(end);
    column.erase(0, begin);
    return true;
}

void readRow(const CSqlQuery& query, CMessage& message, const Reader& reader) {
    message.belong = reader.belong;
    message.id = query.text("mesSvrId");
    message.time = query.toInt64("time");
    message.status = query.toInt("status");
    message.des = query.isNonZero("des");
    message.isContinuity = query.toInt("isContinuity");

    const int type = query.toInt("type");
    StoredMessage stored;
    CMsgAttachBase* content = nullptr;
    UnicodeString text = type == MsgTypeText ? query.text("message") : UnicodeString();
    // Most rows are plain texts, read without a JSON parser at all.
    if (type == MsgTypeText && plainTextContent(text)) {
        auto* plain = new CMsgText();
        plain->text = std::move(text);
        content = plain;
    } else {
        // Taken as the toolkit's text: the column is split and parsed as such.
        stored = splitColumn(query.value("message").toString());
    }
    if (!message.des) {
        message.sourceId = reader.userId;
        message.sourceName = reader.userName;
        message.targetId = reader.conv;
        message.targetName = reader.conversationName;
    } else if (message.belong == ConversationGroup) {
        message.sourceId = stored.senderId;
        message.sourceName = stored.senderName;
        message.targetId = reader.conv;
        message.targetName = reader.conversationName;
    } else {
        message.sourceId = reader.conv;
        message.sourceName = reader.conversationName;
        message.targetId = reader.userId;
        message.targetName = reader.userName;
    }

    if (!content) {
        content = parseMsgAttachJson(stored.content, type);
    }
    if (content->msgType == MsgTypePosition) {
        // A position's map picture is named after its message.
        content->attachId = message.id;
    }
    content->attachPath = query.text("attachPath");
    deleteMsgAttach(message.attach);
    message.attach = content;
}

// Runs the statement and adds every row to the list: rows a statement yields
// newest first each go to the front, rows yielded oldest first to the back,
// so the list ends up oldest first. True when the list is not empty
// afterwards.
bool loadRows(CSqlStore& store, const CSqlStatement& statement, CDataList& list,
              const Reader& reader, bool newestFirst) {
    CSqlQuery query;
    const bool ran = store.exec(statement, &query);
    std::lock_guard<std::mutex> hold(list.lock);
    while (ran && query.next()) {
        auto* message = new CMessage();
        readRow(query, *message, reader);
        if (newestFirst) {
            list.elements.push_front(message);
        } else {
            list.elements.push_back(message);
        }
    }
    return !list.elements.empty();
}

// Tables that have their time index, by database file; a table is indexed
// once per file and process. The table of deleted texts is made once per
// file and process the same way. Guarded by the store-wide lock.
std::set<QString> g_indexedTables;

// Runs make (a "create ... IF NOT EXISTS") unless it was done on the current
// file under that name. Remembered only when no transaction is open: one
// rolled back takes what it made with it.
bool madeOnce(const QString& name, const std::function<bool()>& make) {
    CStoreHold hold;
    if (!hold.held()) {
        return false;
    }
    const QString key = CSqlConnection::currentFile() + QLatin1Char('|') + name;
    if (g_indexedTables.count(key)) {
        return true;
    }
    if (!make()) {
        return false;
    }
    if (!CSqlConnection::ownsTransaction()) {
        g_indexedTables.insert(key);
    }
    return true;
}

// The table of deleted texts, which a save reads, made once per file.
bool ensureDeletedMessagesTable(CSqlStore& store) {
    return madeOnce(QStringLiteral("DeletedMessages"),
                    [&store] { return store.createDeletedMessagesTable(); });
}

}  // namespace

// ---- Conversation message tables ----

UnicodeString CMessageTables::userName(const UnicodeString& userId) {
    CSqlStatement statement(L"select name from Users where id=:id LIMIT 1");
    bindText(statement, L"id", userId);
    UnicodeString name;
    readFirstRow(statement, [&](const CSqlQuery& row) { name = row.text("name"); });
    return name;
}

void CMessageTables::splitStoredMessage(const UnicodeString& column, UnicodeString& senderId,
                                        UnicodeString& senderName, UnicodeString& json) {
    const QString text = toQString(column);
    const StoredMessage stored = splitColumn(text);
    senderId = stored.senderId;
    senderName = stored.senderName;
    json = toUnicode(text.mid(stored.contentStart));
}

void CMessageTables::readMessageRow(const CSqlQuery& query, CMessage& message,
                                    const UnicodeString& conv,
                                    const UnicodeString& conversationName) {
    readRow(query, message, makeReader(conv, conversationName, message.belong));
}

void CMessageTables::forgetFileCaches() {
    CStoreHold hold(CStoreHold::Wait);
    g_indexedTables.clear();
}

bool CMessageTables::ensureChatIndex(const UnicodeString& table) {
    return madeOnce(toQString(table), [this, &table] {
        return exec(L"create index IF NOT EXISTS " + table + L"_time on " + table +
                    L" (time,mesSvrId)");
    });
}

bool CMessageTables::saveMessage(const CMessage& message) {
    if (!message.attach) {
        return false;
    }
    // The table, its index and the row go in together.
    CStoreHold hold;
    if (!hold.held()) {
        return false;
    }
    const UnicodeString table = chatTableName(message.conversationId());
    if (!createChatTable(table)) {
        return false;
    }
    ensureChatIndex(table);
    if (!ensureDeletedMessagesTable(*this)) {
        return false;
    }
    // A text the user deleted is not stored again, whenever this write lands:
    // a write waiting behind a mend runs after the delete that a read made
    // before it could not see yet.
    CSqlStatement statement(
        L"replace into " + table +
        L" (mesSvrId,time,message,status,type,des,attachPath,isContinuity) select "
        L":mesSvrId,:time,:message,:status,:type,:des,:attachPath,:isContinuity where not exists "
        L"(select 1 from DeletedMessages where conv=:conv and mesSvrId=:mesSvrId)");
    bindText(statement, L"conv", message.conversationId());
    bindText(statement, L"mesSvrId", message.id);
    bindInt64(statement, L"time", message.time);
    bindInt(statement, L"status", message.status);
    bindInt(statement, L"type", message.attach->msgType);
    bindInt(statement, L"des", message.des ? 1 : 0);
    bindText(statement, L"attachPath", message.attach->attachPath);
    bindInt(statement, L"isContinuity", message.isContinuity);
    UnicodeString column;
    if (message.des && message.belong == ConversationGroup) {
        column = message.sourceId + L"@" + message.sourceName + L":";
    }
    column += jsonToText(msgAttachToJson(*message.attach));
    bindText(statement, L"message", column);
    if (!exec(statement)) {
        return false;
    }
    // Outside a transaction the row is committed: the store writes again.
    // Inside one, its commit tells.
    if (!CSqlConnection::ownsTransaction()) {
        CSqlConnection::noteWritten();
    }
    return true;
}

bool CMessageTables::replaceMessageId(const UnicodeString& conv, const UnicodeString& oldId,
                                      const UnicodeString& newId, qint64 time, int status) {
    CSqlStatement statement(L"update " + chatTableName(conv) +
                            L" set mesSvrId=:newId,time=:time,status=:status where "
                            L"mesSvrId=:sourceId");
    bindText(statement, L"sourceId", oldId);
    bindText(statement, L"newId", newId);
    bindInt64(statement, L"time", time);
    bindInt(statement, L"status", status);
    return exec(statement);
}

bool CMessageTables::setMessageAttachPath(const UnicodeString& conv, const UnicodeString& id,
                                          const UnicodeString& path) {
    CSqlStatement statement(L"update " + chatTableName(conv) +
                            L" set attachPath=:attachPath where mesSvrId=:mesSvrId");
    bindText(statement, L"mesSvrId", id);
    bindText(statement, L"attachPath", path);
    return exec(statement);
}

bool CMessageTables::setMessageContinuity(const UnicodeString& conv, const UnicodeString& id,
                                          bool continuity) {
    CSqlStatement statement(L"update " + chatTableName(conv) +
                            L" set isContinuity=:isContinuity where mesSvrId=:mesSvrId");
    bindText(statement, L"mesSvrId", id);
    bindInt(statement, L"isContinuity", continuity ? 1 : 0);
    return exec(statement);
}

bool CMessageTables::setMessageStatus(const UnicodeString& conv, const UnicodeString& id,
                                      int status) {
    CSqlStatement statement(L"update " + chatTableName(conv) +
                            L" set status=:status where mesSvrId=:msgId");
    bindText(statement, L"msgId", id);
    bindInt(statement, L"status", status);
    return exec(statement);
}

bool CMessageTables::deleteMessage(const UnicodeString& conv, const UnicodeString& id) {
    CSqlStatement statement(L"delete from " + chatTableName(conv) + L" where mesSvrId=:mesSvrId");
    bindText(statement, L"mesSvrId", id);
    return exec(statement);
}

bool CMessageTables::deleteLocalMessage(const UnicodeString& conv, const UnicodeString& id) {
    // Both or neither: a row gone without its id remembered comes back with
    // the next fetch over it.
    CSqlTransaction transaction(*this);
    if (!rememberDeletedMessage(conv, id)) {
        return false;
    }
    // A conversation never stored has no table: nothing to delete, the id is
    // still remembered.
    const bool deleted = deleteMessage(conv, id);
    return transaction.commit() && deleted;
}

namespace {

// The user's delete of the text, remembered.
CSqlStatement rememberingDeletion(const UnicodeString& conv, const UnicodeString& id) {
    CSqlStatement statement(
        L"insert or ignore into DeletedMessages (conv,mesSvrId) values (:conv,:mesSvrId)");
    CSqlStore::bindText(statement, L"conv", conv);
    CSqlStore::bindText(statement, L"mesSvrId", id);
    return statement;
}

}  // namespace

bool CMessageTables::rememberDeletedMessage(const UnicodeString& conv, const UnicodeString& id) {
    if (!createDeletedMessagesTable()) {
        return false;
    }
    return exec(rememberingDeletion(conv, id));
}

bool CMessageTables::isMessageDeleted(const UnicodeString& conv, const UnicodeString& id) {
    CSqlStatement statement(
        L"select 1 from DeletedMessages where conv=:conv and mesSvrId=:mesSvrId LIMIT 1");
    bindText(statement, L"conv", conv);
    bindText(statement, L"mesSvrId", id);
    return readFirstRow(statement, [](const CSqlQuery&) {});
}

bool CMessageTables::messageExists(const UnicodeString& conv, const UnicodeString& id) {
    CSqlStatement statement(L"select * from " + chatTableName(conv) +
                            L" where mesSvrId=:mesSvrId LIMIT 1");
    bindText(statement, L"mesSvrId", id);
    return readFirstRow(statement, [](const CSqlQuery&) {});
}

bool CMessageTables::getMessage(const UnicodeString& conv, const UnicodeString& id, int belong,
                                CMessage& message) {
    const Reader reader = makeReader(*this, conv, belong);
    CSqlStatement statement(L"select * from " + chatTableName(conv) +
                            L" where mesSvrId=:mesSvrId LIMIT 1");
    bindText(statement, L"mesSvrId", id);
    return readFirstRow(statement, [&](const CSqlQuery& row) { readRow(row, message, reader); });
}

bool CMessageTables::getLastMessage(const UnicodeString& conv, int belong, CMessage& message,
                                    bool continuousOnly) {
    const Reader reader = makeReader(*this, conv, belong);
    CSqlStatement statement(
        L"select * from " + chatTableName(conv) + L" where (status=:status1 or status=:status2)" +
        (continuousOnly ? L" and isContinuity=1" : L"") + kNewestFirst + L" LIMIT 1");
    bindInt(statement, L"status1", MessageSent);
    bindInt(statement, L"status2", MessageRead);
    return readFirstRow(statement, [&](const CSqlQuery& row) { readRow(row, message, reader); });
}

bool CMessageTables::loadMessagesBefore(const UnicodeString& conv, const UnicodeString& id,
                                        int belong, int limit, CDataList& list) {
    const Reader reader = makeReader(*this, conv, belong);
    const UnicodeString table = chatTableName(conv);
    UnicodeString sql = L"select * from " + table;
    if (!id.empty()) {
        sql += L" where " + anchorCondition(table, true);
    }
    CSqlStatement statement(sql + kNewestFirst + L" LIMIT :limit");
    bindText(statement, L"mesSvrId", id);
    bindInt(statement, L"limit", limit);
    return loadRows(*this, statement, list, reader, true);
}

bool CMessageTables::loadMessagesOfDay(CDataList& list, const UnicodeString& conv, int belong,
                                       qint64 dayStart, int limit, int msgType) {
    const Reader reader = makeReader(*this, conv, belong);
    CSqlStatement statement(L"select * from " + chatTableName(conv) +
                            L" where time >= :Date and time<:Data2 and type!=10" +
                            typeCondition(msgType) + kNewestFirst + L" LIMIT :limit");
    const qint64 from = dayStart * 1000;
    bindInt64(statement, L"Date", from);
    bindInt64(statement, L"Data2", from + 86400000);
    bindInt(statement, L"type", msgType);
    bindInt(statement, L"limit", limit);
    return loadRows(*this, statement, list, reader, true);
}

namespace {

// The keyword as it appears inside a JSON string of the stored content, with
// the LIKE wildcards and the escape character escaped.
QString likeKeyword(const UnicodeString& keyword) {
    QJsonObject holder;
    holder.insert(QStringLiteral("k"), toQString(keyword));
    QString json = toQString(jsonToText(holder));
    // {"k":"…"}
    return toQString(CSqlStore::escapeLike(toUnicode(json.mid(6, json.size() - 8))));
}

}  // namespace

bool CMessageTables::searchMessages(CDataList& list, const UnicodeString& conv, int belong,
                                    const UnicodeString& keyword, int limit) {
    const Reader reader = makeReader(*this, conv, belong);
    CSqlStatement statement(L"select * from " + chatTableName(conv) +
                            L" where message LIKE :txt ESCAPE '\\' or message LIKE :title "
                            L"ESCAPE '\\'" +
                            kNewestFirst + L" LIMIT :limit");
    const QString key = likeKeyword(keyword);
    // The text of a text message, and the title of a file or a link item.
    statement.setValue(L"txt", QStringLiteral("%{\"txt\":\"%") + key + QStringLiteral("%\"}%"));
    statement.setValue(L"title", QStringLiteral("%\"title\":\"%") + key + QStringLiteral("%\"%"));
    bindInt(statement, L"limit", limit);
    return loadRows(*this, statement, list, reader, true);
}

bool CMessageTables::getAdjacentImage(const UnicodeString& conv, const UnicodeString& id,
                                      int belong, bool previous, CMessage& message) {
    const Reader reader = makeReader(*this, conv, belong);
    const UnicodeString table = chatTableName(conv);
    CSqlStatement statement(L"select * from " + table + L" where " +
                            anchorCondition(table, previous) + L" and type=3" +
                            (previous ? kNewestFirst : kOldestFirst) + L" LIMIT 1");
    bindText(statement, L"mesSvrId", id);
    return readFirstRow(statement, [&](const CSqlQuery& row) { readRow(row, message, reader); });
}

namespace {

// count messages on one side of the anchor, of msgType (0: any), without
// withdraw markers; without an anchor the count oldest (older) or newest
// (newer) of the table.
bool loadBesideAnchor(CSqlStore& store, CDataList& list, const UnicodeString& conv, int belong,
                      const UnicodeString& id, int count, int msgType, bool older) {
    const Reader reader = makeReader(store, conv, belong);
    const UnicodeString table = CSqlStore::chatTableName(conv);
    const bool anchored = !id.empty();
    UnicodeString sql = L"select * from " + table + L" where ";
    if (anchored) {
        sql += anchorCondition(table, older) + L" and ";
    }
    sql += L"type!=10" + typeCondition(msgType);
    // Nearest to the anchor first; without one, from the end asked for.
    const bool newestFirst = anchored == older;
    sql += newestFirst ? kNewestFirst : kOldestFirst;
    CSqlStatement statement(sql + L" LIMIT :count");
    CSqlStore::bindInt(statement, L"type", msgType);
    CSqlStore::bindText(statement, L"mesSvrId", id);
    CSqlStore::bindInt(statement, L"count", count);
    return loadRows(store, statement, list, reader, newestFirst);
}

}  // namespace

bool CMessageTables::loadOlderMessages(CDataList& list, const UnicodeString& conv, int belong,
                                       const UnicodeString& id, int count, int msgType) {
    return loadBesideAnchor(*this, list, conv, belong, id, count, msgType, true);
}

bool CMessageTables::loadNewerMessages(CDataList& list, const UnicodeString& conv, int belong,
                                       const UnicodeString& id, int count, int msgType) {
    return loadBesideAnchor(*this, list, conv, belong, id, count, msgType, false);
}

bool CMessageTables::loadMessagesBeside(CDataList& list, const UnicodeString& conv, int belong,
                                        const UnicodeString& id, bool before, int count,
                                        int msgType) {
    return before ? loadOlderMessages(list, conv, belong, id, count, msgType)
                  : loadNewerMessages(list, conv, belong, id, count, msgType);
}

bool CMessageTables::loadMessagesAround(CDataList& list, const UnicodeString& conv, int belong,
                                        const UnicodeString& id, int total) {
    const int half = total / 2;
    // A total below 2 leaves no room for newer messages; a negative LIMIT
    // would mean all of them.
    const int newerCount = half - 1 < 0 ? 0 : half - 1;
    CDataList older;
    CDataList newer;
    auto anchor = std::make_unique<CMessage>();
    {
        // One consistent view of the table for the three reads.
        CStoreHold hold(CStoreHold::Read);
        if (!hold.held()) {
            return false;
        }
        if (half > 0) {
            loadOlderMessages(older, conv, belong, id, half, 0);
        }
        if (!getMessage(conv, id, belong, *anchor)) {
            anchor.reset();
        }
        if (newerCount > 0) {
            loadNewerMessages(newer, conv, belong, id, newerCount, 0);
        }
    }
    std::lock_guard<std::mutex> hold(list.lock);
    for (CDataBase* message : older.elements) {
        list.elements.push_back(message);
    }
    older.elements.clear();
    if (anchor) {
        list.elements.push_back(anchor.release());
    }
    for (CDataBase* message : newer.elements) {
        list.elements.push_back(message);
    }
    newer.elements.clear();
    return !list.elements.empty();
}

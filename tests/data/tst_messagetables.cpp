// The message table of each conversation: table names, the stored columns,
// reading rows back, updates, paging across equal time stamps, day view,
// search, adjacent pictures, last message and the context window.
#include <QTest>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <memory>

#include "DataList.h"
#include "DataManager.h"
#include "MessageJson.h"
#include "SqlStore.h"
#include "MessageTables.h"
#include "StoreTestSupport.h"
#include "Utility.h"

namespace {

// The peer gets a Users row in init() and the group gets none, which decides the names that are
// read back.
const UnicodeString kMe = L"u-me";
const UnicodeString kPeer = L"u-peer";
const UnicodeString kGroup = L"g-team";

// The start values describe a received text in the conversation with the peer, already sent and at
// time 0, so a test sets just the fields it is about.
struct Draft {
    QString id;
    qint64 time = 0;
    int type = MsgTypeText;
    QString text;
    bool des = true;
    int belong = ConversationUser;
    int status = MessageSent;
};

// Builds the content class that fits the type; a type without a case gets a plain base with the
// number written in by hand. The caller owns the result.
CMsgAttachBase* makeContent(int type, const QString& text) {
    CMsgAttachBase* content = nullptr;
    switch (type) {
        case MsgTypeText:
            content = new CMsgText();
            break;
        case MsgTypeImage:
            content = new CMsgImg();
            break;
        case MsgTypePosition:
            content = new CMsgPosition();
            break;
        case MsgTypeFile:
            content = new CMsgFile();
            break;
        case MsgTypeShake:
            content = new CMsgShake();
            break;
        case MsgTypeTurnback:
            content = new CMsgTurnback();
            break;
        default:
            content = new CMsgAttachBase();
            content->msgType = type;
            break;
    }
    content->text = toUnicode(text);
    return content;
}

// A message of the one-to-one conversation with the peer (received when des),
// or of the group when belong is 1.
void fill(CMessage& message, const Draft& draft) {
    // The message must come without content: attach is set at the end of this function without
    // freeing an earlier one.
    message.id = toUnicode(draft.id);
    message.time = draft.time;
    message.des = draft.des;
    message.belong = draft.belong;
    message.status = draft.status;
    // In a group the target is the group in both directions, and des decides only who the writer
    // is.
    if (draft.belong == ConversationGroup) {
        message.sourceId = draft.des ? UnicodeString(L"u-a") : kMe;
        message.sourceName = draft.des ? UnicodeString(L"Alice") : UnicodeString(L"Me");
        message.targetId = kGroup;
        message.targetName = L"Team";
    } else if (draft.des) {
        // One-to-one messages are saved without names, so a name read back later must have come
        // from the current user or the Users row.
        message.sourceId = kPeer;
        message.targetId = kMe;
    } else {
        message.sourceId = kMe;
        message.targetId = kPeer;
    }
    message.attach = makeContent(draft.type, draft.text);
}

// Keeps the list's order, so comparing the result checks the sorting as well as the choice of
// rows.
QStringList ids(const CDataList& list) {
    QStringList out;
    for (const CDataBase* record : list.elements) {
        out << toQString(record->id);
    }
    return out;
}

// The lists in these tests hold messages, which is why the static cast fits. The reference is
// valid as long as the list keeps the record; at() throws for an index outside it.
const CMessage& at(const CDataList& list, int index) {
    return *static_cast<const CMessage*>(list.elements.at(size_t(index)));
}

QString tableOf(const UnicodeString& conv) {
    return toQString(CSqlStore::chatTableName(conv));
}

}  // namespace

// The manager, the store and the message tables are not handed to one another, yet all work on the
// database that m_store opened last. Opening a new file in init() therefore moves all three to it.
class TestMessageTables : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void tableNames_data();
    void tableNames();
    void storedColumns_data();
    void storedColumns();
    void rowsReadBack_data();
    void rowsReadBack();
    void textsReadBack_data();
    void textsReadBack();
    void splitStoredMessage_data();
    void splitStoredMessage();
    void senderNamesComeBackWhole_data();
    void senderNamesComeBackWhole();
    void sameIdReplacesTheRow();
    void saveNeedsContent();
    void updatesAndDelete();
    void updatesOfMissingTableFail();
    void userDeletesAreRemembered();
    void saveAfterARolledBackFirstSave();
    void pagingAcrossEqualTimes_data();
    void pagingAcrossEqualTimes();
    void earlierMessagesKeepMarkers();
    void oldestAndNewest();
    void dayQueries();
    void search_data();
    void search();
    void adjacentImages();
    void lastMessage();
    void contextWindow();
    void unknownAnchorFindsNothing();
    void timeIndex();

private:
    bool save(const Draft& draft);
    // The raw message column of a row.
    QString column(const UnicodeString& conv, const QString& id);

    QTemporaryDir m_dir;
    std::unique_ptr<CDataManager> m_manager;
    CSqlStore m_store;
    CMessageTables m_messageTables;
    // Raised before use, so the first test gets Qiro1.db. The value stays until the next init(),
    // which lets a test work out the name of its own file and open it again.
    int m_databases = 0;
};

void TestMessageTables::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(CSqlStore::setup());
    // The manager is made once for all tests and is reached through the global instance; what
    // changes from test to test is the database.
    m_manager = std::make_unique<CDataManager>();
    CDataManager::setInstance(m_manager.get());
}

void TestMessageTables::init() {
    // Every test starts from a database of its own.
    const QString file = m_dir.filePath(QStringLiteral("Qiro%1.db").arg(++m_databases));
    // The store has to be open before the users are set, since saveUser writes the peer's row into
    // the new database.
    QVERIFY(m_store.open(toUnicode(file)));
    CUser me;
    me.id = kMe;
    me.name = L"Me";
    QVERIFY(m_manager->setCurrentUser(me));
    CUser peer;
    peer.id = kPeer;
    peer.name = L"Peer";
    QVERIFY(m_manager->saveUser(peer));
}

// Closes the last database before the temporary directory is removed with the test object.
void TestMessageTables::cleanupTestCase() {
    m_store.close();
    CDataManager::setInstance(nullptr);
    m_manager.reset();
}

// The message and its content end with this function, so what a test reads afterwards comes from
// the database.
bool TestMessageTables::save(const Draft& draft) {
    CMessage message;
    fill(message, draft);
    return m_messageTables.saveMessage(message);
}

// Reads the column without going through the parser, so a test sees the text as it is stored. A
// missing row gives "<no row>", which a failed comparison then shows plainly.
QString TestMessageTables::column(const UnicodeString& conv, const QString& id) {
    // A table name cannot be bound as a value and is put into the text. It consists of "Chat_" and
    // hex digits, so it needs no quoting whatever the conversation id holds; the message id is
    // bound.
    CSqlStatement statement(L"select message from " + CSqlStore::chatTableName(conv) +
                            L" where mesSvrId=:id");
    CSqlStore::bindText(statement, L"id", toUnicode(id));
    CSqlQuery query;
    if (!m_store.exec(statement, &query) || !query.next()) {
        return QStringLiteral("<no row>");
    }
    return toQString(query.text("message"));
}

// Conversation ids may hold characters that a plain table name cannot, such as a quote or Chinese.
// Hashing turns them, and the empty id too, into a name of one fixed form.
void TestMessageTables::tableNames_data() {
    QTest::addColumn<QString>("conversation");
    QTest::newRow("user id") << "u-peer";
    QTest::newRow("chinese") << "群组一";
    QTest::newRow("quote") << "it's";
    QTest::newRow("empty") << "";
}

void TestMessageTables::tableNames() {
    QFETCH(QString, conversation);
    const QString expected =
        "Chat_" + QCryptographicHash::hash(conversation.toUtf8(), QCryptographicHash::Md5).toHex();
    QCOMPARE(tableOf(toUnicode(conversation)), expected);
    // Five characters of "Chat_" and 32 hex digits of the MD5 sum. The sum is taken over the UTF-8
    // bytes of the id, so another encoding would look for other tables.
    QCOMPARE(expected.size(), 37);
}

// The table has no column for the sender. A received group message therefore carries its writer in
// front of the JSON as "id@name:", here "u-a@Alice:". The other kinds need no prefix: des, the
// conversation and the current user tell who wrote.
void TestMessageTables::storedColumns_data() {
    QTest::addColumn<int>("belong");
    QTest::addColumn<bool>("des");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("conversation");
    QTest::addColumn<QString>("stored");

    QTest::newRow("group received") << 1 << true << "hi"
                                    << "g-team"
                                    << R"(u-a@Alice:{"txt":"hi"})";
    QTest::newRow("group sent") << 1 << false << "hi"
                                << "g-team"
                                << R"({"txt":"hi"})";
    QTest::newRow("user received") << 0 << true << "hi"
                                   << "u-peer"
                                   << R"({"txt":"hi"})";
    // Double quotes are escaped by the JSON text, while the single quote is stored as it is and
    // must not break the statement.
    QTest::newRow("user sent, quotes") << 0 << false << R"(it's "x")"
                                       << "u-peer"
                                       << R"({"txt":"it's \"x\""})";
}

void TestMessageTables::storedColumns() {
    QFETCH(int, belong);
    QFETCH(bool, des);
    QFETCH(QString, text);
    QFETCH(QString, conversation);
    QFETCH(QString, stored);

    Draft draft;
    draft.id = "m1";
    draft.time = 1700000000123;
    draft.belong = belong;
    draft.des = des;
    draft.text = text;
    // Differs from the draft's usual MessageSent, so a status that is not stored but filled in
    // would show.
    draft.status = MessageSending;
    CMessage message;
    fill(message, draft);
    message.isContinuity = 1;
    // The quote in the path tests that this column, too, is passed as a value and not pasted into
    // the statement.
    message.attach->attachPath = L"/tmp/it's";
    QVERIFY(m_messageTables.saveMessage(message));

    QCOMPARE(column(toUnicode(conversation), "m1"), stored);
    CSqlQuery query;
    QVERIFY(m_store.exec(L"select * from " + CSqlStore::chatTableName(toUnicode(conversation)),
                         &query));
    QVERIFY(query.next());
    // Read as 64 bits, since the milliseconds do not fit into 32.
    QCOMPARE(query.toInt64("time"), Q_INT64_C(1700000000123));
    QCOMPARE(query.toInt("status"), int(MessageSending));
    QCOMPARE(query.toInt("type"), int(MsgTypeText));
    QCOMPARE(query.toInt("des"), des ? 1 : 0);
    QCOMPARE(toQString(query.text("attachPath")), QStringLiteral("/tmp/it's"));
    QCOMPARE(query.toInt("isContinuity"), 1);
}

void TestMessageTables::rowsReadBack_data() {
    QTest::addColumn<int>("belong");
    QTest::addColumn<bool>("des");
    QTest::addColumn<QString>("conversation");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");

    // Names: the current user is "Me", the peer's Users row says "Peer", a
    // group has no Users row.
    QTest::newRow("group received") << 1 << true << "g-team"
                                    << "u-a/Alice"
                                    << "g-team/";
    QTest::newRow("group sent") << 1 << false << "g-team"
                                << "u-me/Me"
                                << "g-team/";
    QTest::newRow("user received") << 0 << true << "u-peer"
                                   << "u-peer/Peer"
                                   << "u-me/Me";
    QTest::newRow("user sent") << 0 << false << "u-peer"
                               << "u-me/Me"
                               << "u-peer/Peer";
}

void TestMessageTables::rowsReadBack() {
    QFETCH(int, belong);
    QFETCH(bool, des);
    QFETCH(QString, conversation);
    QFETCH(QString, source);
    QFETCH(QString, target);

    Draft draft;
    draft.id = "m1";
    draft.time = 42;
    draft.belong = belong;
    draft.des = des;
    draft.text = "it's";
    QVERIFY(save(draft));

    CMessage message;
    // belong is handed in because the table does not store it; it also tells the reader whether a
    // sender prefix may be expected.
    QVERIFY(m_messageTables.getMessage(toUnicode(conversation), L"m1", belong, message));
    QCOMPARE(toQString(message.sourceId + L"/" + message.sourceName), source);
    QCOMPARE(toQString(message.targetId + L"/" + message.targetName), target);
    QCOMPARE(message.des, des);
    QCOMPARE(message.belong, belong);
    QCOMPARE(message.time, Q_INT64_C(42));
    QCOMPARE(message.status, int(MessageSent));
    // The class of the content is rebuilt from the stored type.
    QVERIFY(dynamic_cast<CMsgText*>(message.attach));
    QCOMPARE(toQString(message.attach->text), QStringLiteral("it's"));
}

// Each text has to survive the JSON escapes on the way in and out, and for the group also the
// split that takes the sender off the front.
void TestMessageTables::textsReadBack_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "hello";
    QTest::newRow("empty") << "";
    QTest::newRow("Chinese") << QString::fromUtf8("今天的进度 合同");
    QTest::newRow("outside the basic plane") << QString::fromUtf8("笑\xf0\x9f\x98\x80");
    QTest::newRow("quotes") << "say \"hi\" now";
    QTest::newRow("backslash") << "C:\\tmp\\a";
    QTest::newRow("escaped-looking") << "\\u0041 and \\n";
    QTest::newRow("line breaks and tab") << "a\nb\r\n\tc";
    // In the stored text the quote is escaped, so the quote and brace inside it must not be taken
    // for the end of the object.
    QTest::newRow("closing brace and quote") << "x\"}";
    // Put in without escaping, this text would close the string and add a second key "b".
    QTest::newRow("looks like a second key") << "a\",\"b\":\"c";
}

void TestMessageTables::textsReadBack() {
    QFETCH(QString, text);
    // Run for both kinds of conversation, since the group's row has the sender prefix in front of
    // the JSON. The two share the id "t1" but lie in tables of their own.
    for (const int belong : {int(ConversationUser), int(ConversationGroup)}) {
        Draft draft;
        draft.id = "t1";
        draft.time = 7;
        draft.belong = belong;
        draft.des = true;
        draft.text = text;
        QVERIFY(save(draft));
        const UnicodeString conversation = belong == ConversationGroup ? kGroup : kPeer;
        CMessage message;
        QVERIFY(m_messageTables.getMessage(conversation, L"t1", belong, message));
        QVERIFY(dynamic_cast<CMsgText*>(message.attach));
        QCOMPARE(toQString(message.attach->text), text);
        CDataList page;
        // Pages are read by another call than single messages, and both have to decode the text in
        // the same way.
        QVERIFY(
            m_messageTables.loadMessagesBefore(conversation, UnicodeString(), belong, 10, page));
        QCOMPARE(page.elements.size(), size_t(1));
        QCOMPARE(toQString(static_cast<CMessage*>(page.elements.front())->attach->text), text);
    }
}

// Neither the first nor the last ":{" marks the border in every row. In u1@A:{B:{"txt":"x"} the
// first one belongs to the name, and in u1@Al:{"txt":"q:{r"} the last one belongs to the text.
void TestMessageTables::splitStoredMessage_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("senderId");
    QTest::addColumn<QString>("senderName");
    QTest::addColumn<QString>("json");

    // The text begins with the object itself, so there is no prefix, although ":{" occurs further
    // on.
    QTest::newRow("no prefix") << R"({"txt":"a:{b"})"
                               << ""
                               << ""
                               << R"({"txt":"a:{b"})";
    QTest::newRow("prefix") << R"(u1@Al:{"txt":"x"})"
                            << "u1"
                            << "Al"
                            << R"({"txt":"x"})";
    QTest::newRow("name with colon") << R"(u1@A:B:{"txt":"x"})"
                                     << "u1"
                                     << "A:B"
                                     << R"({"txt":"x"})";
    QTest::newRow("name with brace") << R"(u1@A{B:{"txt":"x"})"
                                     << "u1"
                                     << "A{B"
                                     << R"({"txt":"x"})";
    QTest::newRow("name with colon brace") << R"(u1@A:{B:{"txt":"x"})"
                                           << "u1"
                                           << "A:{B"
                                           << R"({"txt":"x"})";
    QTest::newRow("text with colon brace") << R"(u1@Al:{"txt":"q:{r"})"
                                           << "u1"
                                           << "Al"
                                           << R"({"txt":"q:{r"})";
    // The id ends at the first "@"; a later one belongs to the name, so "u1@a@b" gives "u1" and
    // "a@b".
    QTest::newRow("name with at") << R"(u1@a@b:{"txt":"x"})"
                                  << "u1"
                                  << "a@b"
                                  << R"({"txt":"x"})";
    // Without an "@" the whole prefix serves as the id and as the name.
    QTest::newRow("prefix without at") << R"(u1:{"txt":"x"})"
                                       << "u1"
                                       << "u1"
                                       << R"({"txt":"x"})";
    // With no object to be found, the input is handed back whole as the JSON part and the sender
    // stays empty.
    QTest::newRow("no content") << "garbage"
                                << ""
                                << ""
                                << "garbage";
}

void TestMessageTables::splitStoredMessage() {
    QFETCH(QString, stored);
    // Filled beforehand, so that the rows without a prefix show that the function empties both
    // values and does not leave the old ones.
    UnicodeString senderId = L"x";
    UnicodeString senderName = L"x";
    UnicodeString json;
    CMessageTables::splitStoredMessage(toUnicode(stored), senderId, senderName, json);
    // QTEST compares with the column of that name in the current row, so the expected values need
    // no QFETCH.
    QTEST(toQString(senderId), "senderId");
    QTEST(toQString(senderName), "senderName");
    QTEST(toQString(json), "json");
}

// The same awkward names as in the split test, but written by saveMessage itself, so the writing
// and the reading side must agree on the format.
void TestMessageTables::senderNamesComeBackWhole_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("colon") << "A:B";
    QTest::newRow("brace before colon") << "A{B:C";
    QTest::newRow("colon brace") << "A:{B";
    QTest::newRow("at") << "a@b";
    QTest::newRow("chinese") << "张三：";
}

void TestMessageTables::senderNamesComeBackWhole() {
    QFETCH(QString, name);
    CMessage message;
    Draft draft;
    draft.id = "m1";
    draft.belong = ConversationGroup;
    // The text has a ":{" of its own, so the stored string holds the border's characters both
    // before and after the real border.
    draft.text = "text :{ with } braces";
    fill(message, draft);
    // Replaces the "Alice" that fill() has set, before the row is written.
    message.sourceName = toUnicode(name);
    QVERIFY(m_messageTables.saveMessage(message));

    CMessage back;
    QVERIFY(m_messageTables.getMessage(kGroup, L"m1", ConversationGroup, back));
    QCOMPARE(toQString(back.sourceId), QStringLiteral("u-a"));
    QCOMPARE(toQString(back.sourceName), name);
    QCOMPARE(toQString(back.attach->text), draft.text);
}

// The id identifies a row within its table: saving it again overwrites time, status and type and
// adds no second row. The class read back follows the new type, an image where there was a text.
void TestMessageTables::sameIdReplacesTheRow() {
    Draft first;
    first.id = "m1";
    first.time = 10;
    first.text = "first";
    QVERIFY(save(first));
    Draft second = first;
    second.time = 20;
    second.type = MsgTypeImage;
    second.status = MessageRead;
    QVERIFY(save(second));

    CDataList list;
    // An empty anchor starts from the newest message.
    QVERIFY(m_messageTables.loadMessagesBefore(kPeer, UnicodeString(), ConversationUser, 10, list));
    QCOMPARE(ids(list), QStringList{"m1"});
    QCOMPARE(at(list, 0).time, Q_INT64_C(20));
    QCOMPARE(at(list, 0).status, int(MessageRead));
    QVERIFY(dynamic_cast<CMsgImg*>(at(list, 0).attach));
}

// Without a content there is neither a type nor a text to store. The save reports false, and no
// row is left for the id.
void TestMessageTables::saveNeedsContent() {
    CMessage message;
    message.id = L"m1";
    message.targetId = kPeer;
    QVERIFY(!m_messageTables.saveMessage(message));
    QVERIFY(!m_messageTables.messageExists(kPeer, L"m1"));
}

// Follows a sent message through its life: saved under a local id, renamed to the server's id,
// then changed column by column. The later calls use the new id, since the old one no longer finds
// a row.
void TestMessageTables::updatesAndDelete() {
    Draft draft;
    draft.id = "q0123";
    draft.time = 5;
    draft.des = false;
    draft.status = MessageSending;
    draft.type = MsgTypePosition;
    draft.text = "Somewhere";
    QVERIFY(save(draft));

    // Id, time and status change in one call: "q0123" becomes "s-77", the time goes from 5 to 99
    // and the status from sending to sent.
    QVERIFY(m_messageTables.replaceMessageId(kPeer, L"q0123", L"s-77", 99, MessageSent));
    QVERIFY(!m_messageTables.messageExists(kPeer, L"q0123"));
    QVERIFY(m_messageTables.setMessageAttachPath(kPeer, L"s-77", L"/maps/s-77.png"));
    QVERIFY(m_messageTables.setMessageContinuity(kPeer, L"s-77", true));
    // Comes after the renaming, which sets a status too; the later value, read, is the one
    // expected below.
    QVERIFY(m_messageTables.setMessageStatus(kPeer, L"s-77", MessageRead));

    CMessage message;
    QVERIFY(m_messageTables.getMessage(kPeer, L"s-77", ConversationUser, message));
    QCOMPARE(message.time, Q_INT64_C(99));
    QCOMPARE(message.status, int(MessageRead));
    QCOMPARE(message.isContinuity, 1);
    // Renaming must not touch the direction; the message is still one of the user's own.
    QVERIFY(!message.des);
    // A position's id is its message's id, for its map picture.
    QCOMPARE(toQString(message.attach->attachId), QStringLiteral("s-77"));
    QCOMPARE(toQString(message.attach->attachPath), QStringLiteral("/maps/s-77.png"));
    QCOMPARE(toQString(message.attach->text), QStringLiteral("Somewhere"));

    QVERIFY(m_messageTables.setMessageContinuity(kPeer, L"s-77", false));
    // The same message object is filled a second time, so the content from the first read has to
    // be replaced.
    QVERIFY(m_messageTables.getMessage(kPeer, L"s-77", ConversationUser, message));
    QCOMPARE(message.isContinuity, 0);

    QVERIFY(m_messageTables.deleteMessage(kPeer, L"s-77"));
    QVERIFY(!m_messageTables.messageExists(kPeer, L"s-77"));
    QVERIFY(!m_messageTables.getMessage(kPeer, L"s-77", ConversationUser, message));
}

void TestMessageTables::updatesOfMissingTableFail() {
    // Has to exist before the calls, so that whatever they log is caught.
    LogCapture log;
    // A conversation gets its table with its first saved message. Until then updates, deletes and
    // reads all answer false, which a caller may meet in normal use.
    QVERIFY(!m_messageTables.setMessageStatus(L"nobody", L"m1", 2));
    QVERIFY(!m_messageTables.deleteMessage(L"nobody", L"m1"));
    QVERIFY(!m_messageTables.messageExists(L"nobody", L"m1"));
    CDataList list;
    QVERIFY(
        !m_messageTables.loadMessagesBefore(L"nobody", UnicodeString(), ConversationUser, 5, list));
    // Nothing was stored in it yet: no failure to log.
    QCOMPARE(log.text("info.log"), QString());
}

// The user's delete removes the row and remembers the id in its
// conversation alone, bound as a value, across a close and open of the file;
// a store that never had a delete answers without a logged failure.
void TestMessageTables::userDeletesAreRemembered() {
    // Uses the counter without raising it, which gives the file that init() has just opened.
    const QString file = m_dir.filePath(QStringLiteral("Qiro%1.db").arg(m_databases));
    {
        LogCapture log;
        QVERIFY(!m_messageTables.isMessageDeleted(kPeer, L"m1"));
        QCOMPARE(log.text("info.log"), QString());
    }
    Draft draft;
    draft.text = "hello";
    // The second id holds a quote and the text ":mesSvrId", which looks like a placeholder. Pasted
    // into a statement it would end the string early or be taken for a name to bind.
    for (const QString& id : QStringList{"m1", "it's:mesSvrId"}) {
        draft.id = id;
        // Each id is saved in both conversations, so the checks below can tell a delete in one
        // from a delete by id alone.
        draft.belong = ConversationUser;
        QVERIFY(save(draft));
        draft.belong = ConversationGroup;
        QVERIFY(save(draft));
    }
    QVERIFY(m_manager->deleteLocalMessage(kPeer, L"m1"));
    QVERIFY(m_manager->deleteLocalMessage(kPeer, L"it's:mesSvrId"));
    // Deleted twice: still one remembered id.
    QVERIFY(m_manager->deleteLocalMessage(kPeer, L"m1"));
    // A conversation never stored has no table; its id is remembered still.
    m_manager->deleteLocalMessage(L"nobody", L"m9");

    // Opening the file again shows that the remembered ids are on disk and not just in memory.
    m_store.close();
    QVERIFY(m_store.open(toUnicode(file)));
    for (const UnicodeString& id : {UnicodeString(L"m1"), UnicodeString(L"it's:mesSvrId")}) {
        QVERIFY(!m_messageTables.messageExists(kPeer, id));
        QVERIFY(m_manager->isMessageDeleted(kPeer, id));
        // The same id in another conversation is another message.
        QVERIFY(m_messageTables.messageExists(kGroup, id));
        QVERIFY(!m_manager->isMessageDeleted(kGroup, id));
    }
    QVERIFY(m_manager->isMessageDeleted(L"nobody", L"m9"));
    // "m" is the beginning of the remembered "m1"; only the whole id may match.
    QVERIFY(!m_manager->isMessageDeleted(kPeer, L"m"));
    CSqlQuery query;
    QVERIFY(m_store.exec(CSqlStatement(L"select count(*) as n from DeletedMessages"), &query));
    QVERIFY(query.next());
    // Two ids of the peer and "m9" of the conversation without a table make 3. The second delete
    // of "m1" has added nothing.
    QCOMPARE(query.value("n").toInt(), 3);
}

// The first save of a store makes the table of deleted texts it reads; a
// transaction around it that is rolled back (a commit the disk refused)
// takes the table with it, and the next save still stores its text.
void TestMessageTables::saveAfterARolledBackFirstSave() {
    Draft draft;
    draft.id = "m1";
    draft.text = "rolled back";
    // SQLite undoes the making of tables in a rollback too, so this one removes the conversation's
    // table together with its row.
    QVERIFY(m_store.transaction());
    QVERIFY(save(draft));
    QVERIFY(m_store.rollback());
    QVERIFY(!m_messageTables.messageExists(kPeer, L"m1"));

    draft.id = "m2";
    draft.text = "stored";
    // If the store remembered outside the database that its tables were made, it would not make
    // them again after the rollback, and this save would fail.
    QVERIFY(save(draft));
    QVERIFY(m_messageTables.messageExists(kPeer, L"m2"));
}

// No page size here is as large as the biggest group of equal times, so page borders fall inside
// it. 20 messages make exactly 5 pages of 4, where the sixth call has to report that nothing is
// left; with 3 to a page the last one is short.
void TestMessageTables::pagingAcrossEqualTimes_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("page");
    QTest::newRow("earlier messages, 3") << "before" << 3;
    QTest::newRow("earlier messages, 4") << "before" << 4;
    QTest::newRow("older, 3") << "older" << 3;
    QTest::newRow("older, 5") << "older" << 5;
    QTest::newRow("newer, 3") << "newer" << 3;
    QTest::newRow("newer, 4") << "newer" << 4;
}

void TestMessageTables::pagingAcrossEqualTimes() {
    QFETCH(QString, operation);
    QFETCH(int, page);

    // 20 messages in groups sharing a time stamp, ids not in time order.
    QStringList all;
    // Five messages at 100, two at 200, six at 300, one at 400, four at 500 and two at 600. An
    // anchor that went by time alone would, inside such a group, either skip the rest of it or
    // deliver part of it twice.
    const qint64 times[] = {100, 100, 100, 100, 100, 200, 200, 300, 300, 300,
                            300, 300, 300, 400, 500, 500, 500, 500, 600, 600};
    for (int i = 0; i < 20; ++i) {
        Draft draft;
        // 7 and 20 have no common factor, so the ids run m00, m07, m14, m01 and so on and each
        // comes up once. Order by id thus differs from order by time and cannot stand in for it.
        // The two digits make the later text sort well defined.
        draft.id = QStringLiteral("m%1").arg((i * 7) % 20, 2, 10, QLatin1Char('0'));
        draft.time = times[i];
        QVERIFY(save(draft));
        all << draft.id;
    }

    QStringList seen;
    UnicodeString anchor;
    // Pages of 3 need seven rounds and an eighth that finds nothing, so 30 is never reached by
    // correct paging; it ends a loop whose anchor does not move on.
    for (int round = 0; round < 30; ++round) {
        CDataList list;
        bool any = false;
        if (operation == "before") {
            any = m_messageTables.loadMessagesBefore(kPeer, anchor, ConversationUser, page, list);
        } else if (operation == "older") {
            // Starting from the newest page, then backwards.
            if (round == 0) {
                // With an empty anchor loadNewerMessages gives the newest page, while
                // loadOlderMessages would give the oldest. Walking back therefore starts with the
                // call of the other direction.
                any = m_messageTables.loadNewerMessages(list, kPeer, ConversationUser,
                                                        UnicodeString(), page, 0);
            } else {
                any = m_messageTables.loadOlderMessages(list, kPeer, ConversationUser, anchor, page,
                                                        0);
            }
        } else {
            if (round == 0) {
                // The mirror case: the oldest page comes from loadOlderMessages with an empty
                // anchor, and the walk forward goes on from there.
                any = m_messageTables.loadOlderMessages(list, kPeer, ConversationUser,
                                                        UnicodeString(), page, 0);
            } else {
                any = m_messageTables.loadNewerMessages(list, kPeer, ConversationUser, anchor, page,
                                                        0);
            }
        }
        // False means that no message was found, which is the end of the walk.
        if (!any) {
            break;
        }
        QVERIFY(int(list.elements.size()) <= page);
        for (int i = 1; i < int(list.elements.size()); ++i) {
            // Pages are delivered oldest first in both directions; equal times are allowed within
            // one.
            QVERIFY(at(list, i - 1).time <= at(list, i).time);
        }
        const QStringList pageIds = ids(list);
        // The next anchor is the edge of the page in the walking direction: the last id when going
        // forward, the first when going back. Pages from going back are put in front, so seen
        // grows in the order of time.
        if (operation == "newer") {
            seen += pageIds;
            anchor = toUnicode(pageIds.last());
        } else {
            seen = pageIds + seen;
            anchor = toUnicode(pageIds.first());
        }
    }
    // The count shows a message that was skipped or came twice; the set beside it shows one of
    // each happening together.
    QCOMPARE(seen.size(), 20);
    QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), 20);
    QStringList sortedAll = all;
    sortedAll.sort();
    QStringList sortedSeen = seen;
    sortedSeen.sort();
    QCOMPARE(sortedSeen, sortedAll);
}

void TestMessageTables::earlierMessagesKeepMarkers() {
    for (int i = 0; i < 6; ++i) {
        Draft draft;
        draft.id = QStringLiteral("m%1").arg(i);
        draft.time = 1000 + i;
        draft.type = i == 2 ? MsgTypeTurnback : MsgTypeText;
        QVERIFY(save(draft));
    }
    CDataList list;
    // Turnback markers stay in these pages: m2 is one and is still delivered. loadOlderMessages
    // and loadNewerMessages with type 0 leave them out.
    QVERIFY(m_messageTables.loadMessagesBefore(kPeer, L"m5", ConversationUser, 3, list));
    QCOMPARE(ids(list), (QStringList{"m2", "m3", "m4"}));
    // A further page goes before what the list already holds.
    QVERIFY(m_messageTables.loadMessagesBefore(kPeer, L"m2", ConversationUser, 3, list));
    QCOMPARE(ids(list), (QStringList{"m0", "m1", "m2", "m3", "m4"}));
    CDataList newest;
    QVERIFY(
        m_messageTables.loadMessagesBefore(kPeer, UnicodeString(), ConversationUser, 2, newest));
    QCOMPARE(ids(newest), (QStringList{"m4", "m5"}));
    // belong is no column of the table; the record gets it from the argument.
    QCOMPARE(at(newest, 0).belong, int(ConversationUser));
}

void TestMessageTables::oldestAndNewest() {
    for (int i = 0; i < 8; ++i) {
        Draft draft;
        draft.id = QStringLiteral("m%1").arg(i);
        draft.time = 1000 + i * 10;
        // Gives markers at m0 and m7, images at m1, m3 and m5 and texts at m2, m4 and m6.
        draft.type = i == 0 || i == 7 ? MsgTypeTurnback : (i % 2 ? MsgTypeImage : MsgTypeText);
        QVERIFY(save(draft));
    }
    CDataList oldest;
    // An empty anchor means the oldest page here. The marker m0 is passed over and does not count
    // towards the three, so the page runs from m1 to m3.
    QVERIFY(
        m_messageTables.loadOlderMessages(oldest, kPeer, ConversationUser, UnicodeString(), 3, 0));
    QCOMPARE(ids(oldest), (QStringList{"m1", "m2", "m3"}));
    CDataList newest;
    QVERIFY(
        m_messageTables.loadNewerMessages(newest, kPeer, ConversationUser, UnicodeString(), 3, 0));
    QCOMPARE(ids(newest), (QStringList{"m4", "m5", "m6"}));
    // The flag chooses the side, true for before the anchor and false for after it, and the last
    // argument limits the result to one type. Fewer than the five asked for are found, and they
    // come oldest first on both sides.
    CDataList images;
    QVERIFY(m_messageTables.loadMessagesBeside(images, kPeer, ConversationUser, L"m6", true, 5,
                                               MsgTypeImage));
    QCOMPARE(ids(images), (QStringList{"m1", "m3", "m5"}));
    CDataList after;
    QVERIFY(m_messageTables.loadMessagesBeside(after, kPeer, ConversationUser, L"m2", false, 5,
                                               MsgTypeText));
    QCOMPARE(ids(after), (QStringList{"m4", "m6"}));
}

void TestMessageTables::dayQueries() {
    const qint64 day = 1700006400;  // a UTC midnight, in seconds
    // The day is given in seconds and the messages carry milliseconds, so the border is multiplied
    // by 1000. Times in the wrong unit would match no day.
    const qint64 start = day * 1000;
    // The rows sit on the borders: one millisecond before the day, its first millisecond, its last
    // at start + 86399999 and the first of the next day. The first and the last belong to the day,
    // the two outside do not.
    struct Row {
        const char* id;
        qint64 time;
        int type;
    } rows[] = {{"before", start - 1, MsgTypeText},     {"first", start, MsgTypeText},
                {"image", start + 5000, MsgTypeImage},  {"marker", start + 6000, MsgTypeTurnback},
                {"text", start + 7000, MsgTypeText},    {"last", start + 86399999, MsgTypeText},
                {"next", start + 86400000, MsgTypeText}};
    for (const Row& row : rows) {
        Draft draft;
        draft.id = row.id;
        draft.time = row.time;
        draft.type = row.type;
        QVERIFY(save(draft));
    }
    CDataList list;
    // Type 0 takes all kinds except the turnback marker, so "marker" is missing although it lies
    // within the day.
    QVERIFY(m_messageTables.loadMessagesOfDay(list, kPeer, ConversationUser, day, 100, 0));
    QCOMPARE(ids(list), (QStringList{"first", "image", "text", "last"}));
    CDataList newest;
    // The limit cuts off the older end: of the four messages the two newest remain, still oldest
    // first.
    QVERIFY(m_messageTables.loadMessagesOfDay(newest, kPeer, ConversationUser, day, 2, 0));
    QCOMPARE(ids(newest), (QStringList{"text", "last"}));
    CDataList texts;
    QVERIFY(
        m_messageTables.loadMessagesOfDay(texts, kPeer, ConversationUser, day, 100, MsgTypeText));
    QCOMPARE(ids(texts), (QStringList{"first", "text", "last"}));
    CDataList nextDay;
    // The first millisecond of the next day is found there, so the two days neither overlap nor
    // leave a gap.
    QVERIFY(
        m_messageTables.loadMessagesOfDay(nextDay, kPeer, ConversationUser, day + 86400, 100, 0));
    QCOMPARE(ids(nextDay), QStringList{"next"});
}

void TestMessageTables::search_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("found");

    // Case is ignored, so "lunch" finds "Lunch at noon?". File names and rich link titles are
    // searched as well as texts.
    QTest::newRow("plain") << "lunch" << QStringList{"t-lunch", "file", "link"};
    QTest::newRow("single quote") << "it's" << QStringList{"t-quote"};
    // % and _ are wildcards in an SQL like pattern. Taken literally, "50%" must not find "500 off"
    // and "a_b" must not find "axb"; both of those rows are stored to catch it.
    QTest::newRow("percent") << "50%" << QStringList{"t-percent"};
    QTest::newRow("underscore") << "a_b" << QStringList{"t-under"};
    // The stored JSON escapes double quotes and backslashes, so this keyword and the next do not
    // occur in the column as the user types them.
    QTest::newRow("double quote") << R"(say "hi")" << QStringList{"t-dquote"};
    QTest::newRow("backslash") << R"(c:\dir)" << QStringList{"t-backslash"};
    QTest::newRow("chinese") << "午饭" << QStringList{"t-chinese"};
    // Every stored text has the key "txt" in its column, so a plain search of the column would
    // find them all.
    QTest::newRow("key name is no match") << "txt" << QStringList{};
    // The image's id is part of its stored content but not something a user reads, so it gives no
    // match.
    QTest::newRow("image id is no match") << "img-lunch" << QStringList{};
}

void TestMessageTables::search() {
    QFETCH(QString, keyword);
    QFETCH(QStringList, found);

    struct Row {
        const char* id;
        int type;
        const char* text;
    } rows[] = {{"t-lunch", MsgTypeText, "Lunch at noon?"},
                {"t-quote", MsgTypeText, "it's fine"},
                {"t-percent", MsgTypeText, "50% off"},
                {"t-500", MsgTypeText, "500 off"},
                {"t-under", MsgTypeText, "a_b"},
                {"t-axb", MsgTypeText, "axb"},
                {"t-dquote", MsgTypeText, R"(they say "hi")"},
                {"t-backslash", MsgTypeText, R"(open c:\dir now)"},
                {"t-chinese", MsgTypeText, "一起吃午饭"},
                {"file", MsgTypeFile, "lunch-menu.pdf"},
                {"image", MsgTypeImage, ""},
                {"link", MsgTypeText, ""}};
    qint64 time = 1000;
    for (const Row& row : rows) {
        CMessage message;
        Draft draft;
        draft.id = row.id;
        // The times rise with the rows, so the results are expected in the order of the table
        // above.
        draft.time = time++;
        draft.type = row.type;
        draft.text = QString::fromUtf8(row.text);
        if (QByteArray(row.id) == "link") {
            fill(message, draft);
            // fill() has already made a text content. It is freed before the rich link takes its
            // place, or nobody would own it any more.
            deleteMsgAttach(message.attach);
            auto* link = new CMsgRichTextLink();
            CRichLinkItem item;
            item.title = L"Team lunch";
            link->items.push_back(item);
            message.attach = link;
        } else {
            fill(message, draft);
            if (row.type == MsgTypeImage) {
                message.attach->attachId = L"img-lunch";
            }
        }
        QVERIFY(m_messageTables.saveMessage(message));
    }

    CDataList list;
    const bool any =
        m_messageTables.searchMessages(list, kPeer, ConversationUser, toUnicode(keyword), 10);
    // The return value says whether anything was found, so the keywords without a match have to
    // give false.
    QCOMPARE(any, !found.isEmpty());
    QCOMPARE(ids(list), found);

    // The limit keeps the newest ones, delivered oldest first.
    if (found.size() > 1) {
        CDataList newest;
        QVERIFY(
            m_messageTables.searchMessages(newest, kPeer, ConversationUser, toUnicode(keyword), 1));
        // Cut to one result, the search has to keep the last of the expected ids, which is the
        // newest.
        QCOMPARE(ids(newest), QStringList{found.last()});
    }
}

void TestMessageTables::adjacentImages() {
    const char* rows[][2] = {{"i1", "img"}, {"t1", "txt"}, {"i2", "img"},
                             {"i3", "img"}, {"t2", "txt"}, {"i4", "img"}};
    // i2 and i3 share the time 30, and the texts lie between the pictures.
    const qint64 times[] = {10, 20, 30, 30, 40, 50};
    for (int i = 0; i < 6; ++i) {
        Draft draft;
        draft.id = rows[i][0];
        draft.time = times[i];
        draft.type = QByteArray(rows[i][1]) == "img" ? MsgTypeImage : MsgTypeText;
        QVERIFY(save(draft));
    }
    CMessage message;
    // True looks for an earlier picture, false for a later one. i1 is the first, so there is
    // nothing before it.
    QVERIFY(!m_messageTables.getAdjacentImage(kPeer, L"i1", ConversationUser, true, message));
    // The text t1 lies between i1 and i2 and is stepped over.
    QVERIFY(m_messageTables.getAdjacentImage(kPeer, L"i1", ConversationUser, false, message));
    QCOMPARE(toQString(message.id), QStringLiteral("i2"));
    // Pictures sharing a time stamp are each other's neighbours.
    QVERIFY(m_messageTables.getAdjacentImage(kPeer, L"i2", ConversationUser, false, message));
    QCOMPARE(toQString(message.id), QStringLiteral("i3"));
    QVERIFY(m_messageTables.getAdjacentImage(kPeer, L"i3", ConversationUser, true, message));
    QCOMPARE(toQString(message.id), QStringLiteral("i2"));
    // The anchor need not be a picture itself: from the text t2 the nearest earlier one is i3.
    QVERIFY(m_messageTables.getAdjacentImage(kPeer, L"t2", ConversationUser, true, message));
    QCOMPARE(toQString(message.id), QStringLiteral("i3"));
    QVERIFY(!m_messageTables.getAdjacentImage(kPeer, L"i4", ConversationUser, false, message));
    // The call before found nothing, and the message still holds a picture's content from the
    // earlier calls; so the return value and not the message tells whether there was a neighbour.
    QVERIFY(dynamic_cast<CMsgImg*>(message.attach));
}

void TestMessageTables::lastMessage() {
    CMessage message;
    Draft failed;
    failed.id = "failed";
    failed.time = 10;
    failed.status = MessageFailed;
    QVERIFY(save(failed));
    // A failed message does not count, and with no other in the table there is no last message.
    QVERIFY(!m_messageTables.getLastMessage(kPeer, ConversationUser, message));

    Draft sent = failed;
    sent.id = "sent";
    sent.time = 20;
    sent.status = MessageSent;
    QVERIFY(save(sent));
    Draft read = sent;
    read.id = "read";
    read.time = 30;
    read.status = MessageRead;
    QVERIFY(save(read));
    Draft sending = sent;
    sending.id = "sending";
    sending.time = 40;
    sending.status = MessageSending;
    QVERIFY(save(sending));
    Draft unopened = sent;
    unopened.id = "unopened";
    unopened.time = 50;
    unopened.status = MessageUnopened;
    QVERIFY(save(unopened));

    // "sending" at 40 and "unopened" at 50 are newer, but their status keeps them out, so the
    // answer is "read" at 30 and not the row with the highest time.
    QVERIFY(m_messageTables.getLastMessage(kPeer, ConversationUser, message));
    QCOMPARE(toQString(message.id), QStringLiteral("read"));
}

void TestMessageTables::contextWindow() {
    for (int i = 0; i < 30; ++i) {
        Draft draft;
        draft.id = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
        draft.time = 1000 + i;
        draft.type = i == 15 || i == 3 ? MsgTypeTurnback : MsgTypeText;
        QVERIFY(save(draft));
    }
    CDataList list;
    // The count includes the anchor. Half of it goes to older messages and what is left after the
    // anchor to newer ones: 20 gives 10, 1 and 9. The anchor is delivered even when it is a
    // marker, as m15 is.
    QVERIFY(m_messageTables.loadMessagesAround(list, kPeer, ConversationUser, L"m15", 20));
    // 10 older ones (the marker m03 is no neighbour, so they reach back to
    // m05), the marker m15 itself, 9 newer ones.
    QStringList want;
    for (int i = 5; i <= 24; ++i) {
        want << QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    QCOMPARE(ids(list), want);
    QCOMPARE(list.elements.size(), size_t(20));

    // Half of 1 is 0, so just the anchor remains.
    CDataList single;
    QVERIFY(m_messageTables.loadMessagesAround(single, kPeer, ConversationUser, L"m20", 1));
    QCOMPARE(ids(single), QStringList{"m20"});
    // With 2 the one neighbour is the older message, m19; the newer side gets 2 - 1 - 1 = 0.
    CDataList two;
    QVERIFY(m_messageTables.loadMessagesAround(two, kPeer, ConversationUser, L"m20", 2));
    QCOMPARE(ids(two), (QStringList{"m19", "m20"}));
}

// An unknown anchor must not be treated like an empty one, which would start from an end of the
// conversation. One message is stored, so a call that ignored the anchor would have something to
// find.
void TestMessageTables::unknownAnchorFindsNothing() {
    Draft draft;
    draft.id = "m1";
    // Makes the stored message a picture, so that getAdjacentImage too could return it by mistake.
    draft.type = MsgTypeImage;
    QVERIFY(save(draft));
    CDataList list;
    CMessage message;
    QVERIFY(!m_messageTables.loadMessagesBefore(kPeer, L"nope", ConversationUser, 5, list));
    QVERIFY(!m_messageTables.loadOlderMessages(list, kPeer, ConversationUser, L"nope", 5, 0));
    QVERIFY(!m_messageTables.loadNewerMessages(list, kPeer, ConversationUser, L"nope", 5, 0));
    QVERIFY(!m_messageTables.loadMessagesAround(list, kPeer, ConversationUser, L"nope", 10));
    QVERIFY(!m_messageTables.getAdjacentImage(kPeer, L"nope", ConversationUser, true, message));
    QVERIFY(!m_messageTables.getAdjacentImage(kPeer, L"nope", ConversationUser, false, message));
}

void TestMessageTables::timeIndex() {
    Draft draft;
    draft.id = "m1";
    QVERIFY(save(draft));
    CSqlQuery query;
    // SQLite makes indexes of its own for keys and lists them without an sql text; the last
    // condition leaves those out, so just an index made by a statement is found.
    QVERIFY(m_store.exec(L"select name from sqlite_master where type='index' and tbl_name='" +
                             CSqlStore::chatTableName(kPeer) + L"' and sql is not null",
                         &query));
    QVERIFY(query.next());
    // The name is built from the table's name, as index names have to be unique within the whole
    // database.
    QCOMPARE(toQString(query.text("name")), tableOf(kPeer) + "_time");
    // The columns stay as they were.
    CSqlQuery columns;
    QVERIFY(m_store.exec(L"pragma table_info(" + CSqlStore::chatTableName(kPeer) + L")", &columns));
    QStringList names;
    while (columns.next()) {
        names << toQString(columns.text("name"));
    }
    QCOMPARE(names, (QStringList{"mesSvrId", "time", "message", "status", "type", "des",
                                 "attachPath", "isContinuity"}));
}

QTEST_GUILESS_MAIN(TestMessageTables)
#include "tst_messagetables.moc"

// The user's writes that the store refuses and that nothing else holds (the
// delete of a text, the withdrawal of one's own text, a friend request and
// the user's answer to it, the path of a downloaded file) are kept until the
// store takes them. While the disk is full a chat opened again does not show
// the deleted or withdrawn text, the request is listed with its answer and
// the file with its path; after a quit or a kill while it is full and a
// start with room, each is done in the store and its record is gone. Also
// with the disk full to its last byte, where no other file of the user can
// be written: only the kept records' own file, whose room was taken at the
// login, takes its writes in place. Deletes past that room are refused to the
// user (the texts stay), and after a quit or a kill none of those shown
// deleted comes back.
//
// The client runs as a child process (ClientProcessSupport.h), each row on a
// data root of its own. The store refuses every write (it may not grow and
// every commit fails); the last byte of the disk is DiskFull.h's.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <vector>

#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"
#include "fixtures/DiskFull.h"
#include "Orvel/business/BusinessManager.h"
#include "Orvel/data/store/KeptWrites.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/store/SqlConnection.h"
#include "Orvel/data/store/SqlStore.h"
#include "Orvel/transfer/TransferObserver.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"
#include "UIObservable.h"
#include "Utility.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
const QString kFileName = QStringLiteral("kept.txt");

// The child's ears: says when a withdrawal's answer, a friend request, the
// answer of an acceptance, a history page and a download have been handled.
class KeptProbe : public CUIObservable, public CTransferObserver {
public:
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString,
                CDataBase* data) override {
        if (type == NT_MESSAGE_STATE && data) {
            const auto* marker = static_cast<const CMessage*>(data);
            if (marker->attach && marker->attach->msgType == MsgTypeTurnback) {
                sayLine(
                    QStringLiteral("withdrawn %1 %2").arg(int(status)).arg(toQString(marker->id)));
            }
        } else if (type == NT_FRIEND_REQUEST && data) {
            const auto* hello = static_cast<const CHello*>(data);
            requests[toQString(hello->id)] = hello->mesSvrId;
            sayLine(QStringLiteral("hello ") + toQString(hello->id));
        } else if (type == NT_FRIEND_ADDED) {
            sayLine(QStringLiteral("accepted %1").arg(int(status)));
        } else if (type == NT_EARLIER_MESSAGES) {
            QStringList ids;
            if (const auto* list = dynamic_cast<const CDataList*>(data)) {
                for (const CDataBase* element : list->elements) {
                    ids << toQString(element->id);
                }
            }
            sayLine(QStringLiteral("page %1 %2").arg(toQString(text1), ids.join(QLatin1Char(','))));
        }
    }
    void onTransferFinished(const UnicodeString& transferId, int code) override {
        sayLine(QStringLiteral("downloaded %1 %2").arg(toQString(transferId)).arg(code));
    }

    // The message id of each requester's request.
    std::map<QString, UnicodeString> requests;
};

KeptProbe* g_probe = nullptr;

// The child's own commands: "probe" (the ears above from now on), "refuse"
// (the store refuses every write), "fill" (the disk is full to its last
// byte, but for a download's temporary file), "send <conversation> <tag>",
// "withdraw <conversation> <id>", "delete <conversation> <id>", "download
// <conversation> <id> <target>", "accept <requester>", "page
// <conversation>" (the newest page, as a chat opened again asks for it),
// "shown <conversation> <id>" (whether a read gives the text, with its
// file's path), "last <conversation>", "hellos" and "kept" (the records
// the kept writes' file holds).
QString seededId(int number) {
    return QStringLiteral("seeded-%1").arg(number, 5, 10, QLatin1Char('0'));
}

bool childCommand(const QString& line) {
    const QStringList words = line.split(QLatin1Char(' '));
    const QString verb = words.value(0);
    const UnicodeString conversation = toUnicode(words.value(1));
    const UnicodeString id = toUnicode(words.value(2));
    CDataManager* data = CDataManager::instance();
    if (verb == QLatin1String("probe")) {
        if (!g_probe) {
            g_probe = new KeptProbe;
        }
        sayLine(QStringLiteral("probe"));
    } else if (verb == QLatin1String("refuse")) {
        CSqlConnection::setStoreFaultsForTests(true, true);
        sayLine(QStringLiteral("faults set"));
    } else if (verb == QLatin1String("fill")) {
        // The store refuses through its own switch above.
        DiskFull::fill(qgetenv("QIRO_TEST_ROOT"), ".qirotemp", "/db/");
        sayLine(QStringLiteral("filled"));
    } else if (verb == QLatin1String("send")) {
        childSendText(conversation, toUnicode(words.value(2)));
    } else if (verb == QLatin1String("withdraw")) {
        CMessage marker;
        orvel()->withdrawMessage(conversation, ConversationUser, id, marker);
    } else if (verb == QLatin1String("delete")) {
        sayLine(QStringLiteral("deleted %1").arg(orvel()->deleteLocalMessage(conversation, id)));
    } else if (verb == QLatin1String("download")) {
        CMessage message;
        if (data->getMessage(conversation, id, ConversationUser, message)) {
            orvel()->downloadMessageAttachment(message, toUnicode(words.value(3)), false);
        } else {
            sayLine(QStringLiteral("downloaded none"));
        }
    } else if (verb == QLatin1String("accept")) {
        orvel()->acceptFriend(g_probe ? g_probe->requests[words.value(1)] : UnicodeString());
    } else if (verb == QLatin1String("page")) {
        orvel()->loadEarlierMessages(conversation, UnicodeString(), ConversationUser);
    } else if (verb == QLatin1String("shown")) {
        CMessage message;
        const bool shown = data->getMessage(conversation, id, ConversationUser, message);
        sayLine(
            QStringLiteral("shown %1 %2")
                .arg(shown)
                .arg(shown && message.attach ? toQString(message.attach->attachPath) : QString()));
    } else if (verb == QLatin1String("last")) {
        CMessage message;
        const bool found = data->getLastMessage(conversation, ConversationUser, message);
        sayLine(QStringLiteral("last ") + (found ? toQString(message.id) : QString()));
    } else if (verb == QLatin1String("hellos")) {
        std::vector<CHello> list;
        orvel()->getHelloList(list);
        QStringList out;
        for (const CHello& hello : list) {
            out << QStringLiteral("%1/%2").arg(toQString(hello.id)).arg(hello.status);
        }
        sayLine(QStringLiteral("hellos ") + out.join(QLatin1Char(',')));
    } else if (verb == QLatin1String("seed")) {
        // count texts of test's, stored at once.
        const int count = words.value(2).toInt();
        bool saved = data->beginTransaction();
        for (int i = 1; i <= count; ++i) {
            CMessage text;
            text.id = toUnicode(seededId(i));
            text.time = 1700000000000 + i;
            text.des = true;
            text.belong = ConversationUser;
            text.status = MessageSent;
            text.isContinuity = 1;
            text.sourceId = conversation;
            text.targetId = toUnicode(kDemo);
            auto* content = new CMsgText;
            content->text = L"seeded";
            text.attach = content;
            saved = data->saveMessage(text) && saved;
        }
        sayLine(QStringLiteral("seeded %1").arg(data->commitTransaction() && saved));
    } else if (verb == QLatin1String("deleteall")) {
        // As the history box deletes a selection: one after another, until
        // one is refused.
        const int count = words.value(2).toInt();
        int held = 0;
        while (held < count &&
               orvel()->deleteLocalMessage(conversation, toUnicode(seededId(held + 1)))) {
            ++held;
        }
        sayLine(QStringLiteral("deleteall %1").arg(held));
    } else if (verb == QLatin1String("shownall")) {
        // Which of the seeded texts reads give: "shownall <first> <count>".
        const int count = words.value(2).toInt();
        int first = 0;
        int shown = 0;
        for (int i = 1; i <= count; ++i) {
            if (data->messageExists(conversation, toUnicode(seededId(i)))) {
                first = first == 0 ? i : first;
                ++shown;
            }
        }
        sayLine(QStringLiteral("shownall %1 %2").arg(first).arg(shown));
    } else if (verb == QLatin1String("kept")) {
        sayLine(QStringLiteral("kept %1").arg(data->keptWrites.count()));
    } else {
        return false;
    }
    return true;
}

// What the user did while the disk was full.
struct Writes {
    QString deleted;
    QString withdrawn;
    QString marker;
    QString file;
    QString target;
};

}  // namespace

class TestKeptWrites : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }

    // test and demo are not friends, so test can ask.
    void init() {
        m_c.sender.request(QStringLiteral("removeFriend"),
                           QJsonObject{{QStringLiteral("userId"), kDemo}});
    }

    void cleanup() { m_c.endCase(); }

    void writesKeptUntilTheStoreTakesThem_data() {
        QTest::addColumn<bool>("lastByte");
        QTest::addColumn<bool>("kill");
        QTest::newRow("the store refuses, then a quit") << false << false;
        QTest::newRow("the store refuses, then a kill") << false << true;
        QTest::newRow("the disk full to its last byte, then a quit") << true << false;
        QTest::newRow("the disk full to its last byte, then a kill") << true << true;
    }
    void writesKeptUntilTheStoreTakesThem() {
        QFETCH(bool, lastByte);
        QFETCH(bool, kill);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path()));

        // With room: a file and a text of test's, and a text of demo's own.
        Writes w;
        const QString fileId = m_c.peer.addFile(QByteArray(3000, 'k'), kFileName);
        w.file = pushFile(*client, fileId);
        w.deleted = push(*client, QStringLiteral("to be deleted"));
        w.withdrawn = client->sendAnswered(QStringLiteral("send %1 own").arg(kTest)).second;
        QVERIFY(!w.file.isEmpty() && !w.deleted.isEmpty() && !w.withdrawn.isEmpty());
        w.target = root.filePath(kFileName);

        QVERIFY(!client->ask(QStringLiteral("refuse"), QStringLiteral("faults set")).isEmpty());
        if (lastByte) {
            QVERIFY(!client->ask(QStringLiteral("fill"), QStringLiteral("filled")).isEmpty());
        }
        // The withdrawal first: the friend request's time then moves the
        // list's last-sync time past its marker, as later texts would.
        const QStringList withdrawn =
            client
                ->ask(QStringLiteral("withdraw %1 %2").arg(kTest, w.withdrawn),
                      QStringLiteral("withdrawn"))
                .split(QLatin1Char(' '));
        QCOMPARE(withdrawn.value(1), QStringLiteral("2"));
        w.marker = withdrawn.value(2);
        QVERIFY(!w.marker.isEmpty());
        QCOMPARE(client->ask(QStringLiteral("delete %1 %2").arg(kTest, w.deleted),
                             QStringLiteral("deleted")),
                 QStringLiteral("deleted 1"));
        QCOMPARE(client->ask(QStringLiteral("download %1 %2 %3").arg(kTest, w.file, w.target),
                             QStringLiteral("downloaded ") + w.file),
                 QStringLiteral("downloaded %1 200").arg(w.file));
        m_c.sender.request(QStringLiteral("addFriend"),
                           QJsonObject{{QStringLiteral("userId"), kDemo},
                                       {QStringLiteral("message"), QStringLiteral("你好")}});
        QVERIFY(!client->next(QStringLiteral("hello ") + kTest, 30000).isEmpty());
        QCOMPARE(client->ask(QStringLiteral("accept ") + kTest, QStringLiteral("accepted")),
                 QStringLiteral("accepted 2"));

        // What the user sees while the disk is full: a chat opened again.
        QStringList lost = lostOf(*client, w, QStringLiteral("while full: "), false);

        QVERIFY(client->killOrExit(kill));
        client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path()));
        lost << lostOf(*client, w, QStringLiteral("after the start: "), true);
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QStringLiteral("; "))));

        // The store holds them all: their file does not any more.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return client->ask(QStringLiteral("kept"), QStringLiteral("kept")) ==
                       QLatin1String("kept 0");
            },
            60000));
        QVERIFY(client->exit());
    }

    // Another client of the store (the same user on another entry server)
    // holds its write lock past the time-out while the user deletes a text
    // and withdraws an own one: both are refused, kept, and shown done.
    // Once the other client lets go the refusal ends by itself, without a
    // login and without a further write of the user's: the store holds the
    // delete and the withdrawal's marker, and their records leave the file.
    void keptWritesAreDoneOnceWritesGetThrough() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        QVERIFY(start(client, root.path()));
        Writes w;
        w.deleted = push(client, QStringLiteral("to be deleted while locked out"));
        w.withdrawn = client.sendAnswered(QStringLiteral("send %1 own-locked").arg(kTest)).second;
        QVERIFY(!w.deleted.isEmpty() && !w.withdrawn.isEmpty());
        const QString storePath = fileUnder(root.path(), QStringLiteral("Qiro.db"));
        QVERIFY(!storePath.isEmpty());

        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(storePath).constData(), &other), SQLITE_OK);
        const std::shared_ptr<sqlite3> closing(other, sqlite3_close);
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

        const QStringList withdrawn =
            client
                .ask(QStringLiteral("withdraw %1 %2").arg(kTest, w.withdrawn),
                     QStringLiteral("withdrawn"))
                .split(QLatin1Char(' '));
        QCOMPARE(withdrawn.value(1), QStringLiteral("2"));
        w.marker = withdrawn.value(2);
        QVERIFY(!w.marker.isEmpty());
        QCOMPARE(client.ask(QStringLiteral("delete %1 %2").arg(kTest, w.deleted),
                            QStringLiteral("deleted")),
                 QStringLiteral("deleted 1"));
        QCOMPARE(client.ask(QStringLiteral("kept"), QStringLiteral("kept")),
                 QStringLiteral("kept 2"));
        QVERIFY(rowsOf(storePath, {w.deleted}) == 1);

        // The other client lets go; the user does nothing more.
        QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return client.ask(QStringLiteral("kept"), QStringLiteral("kept")) ==
                       QLatin1String("kept 0");
            },
            60000));
        QCOMPARE(rowsOf(storePath, {w.deleted, w.withdrawn}), 0);
        QCOMPARE(rowsOf(storePath, {w.marker}), 1);
        const QString page = client.ask(QStringLiteral("page ") + kTest, QStringLiteral("page"));
        QVERIFY2(page.section(QLatin1Char(' '), 2).split(QLatin1Char(',')).contains(w.marker),
                 qPrintable(page));
        QVERIFY(client.exit());
    }

    // The history box's delete of a long chat while the disk is full to its
    // last byte: the kept writes' file takes what its room holds, the rest
    // is refused (the user is told, the rows stay). After a quit or a kill
    // none of the texts shown deleted comes back and every refused one is
    // there; the store takes the deletes.
    void deletesPastTheFilesRoom_data() {
        QTest::addColumn<bool>("kill");
        QTest::newRow("then a quit") << false;
        QTest::newRow("then a kill") << true;
    }
    void deletesPastTheFilesRoom() {
        QFETCH(bool, kill);
        constexpr int kTexts = 2000;
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path()));
        QCOMPARE(client->ask(QStringLiteral("seed %1 %2").arg(kTest).arg(kTexts),
                             QStringLiteral("seeded")),
                 QStringLiteral("seeded 1"));
        QVERIFY(!client->ask(QStringLiteral("refuse"), QStringLiteral("faults set")).isEmpty());
        QVERIFY(!client->ask(QStringLiteral("fill"), QStringLiteral("filled")).isEmpty());

        client->tell(QStringLiteral("deleteall %1 %2").arg(kTest).arg(kTexts));
        const QString held = client->next(QStringLiteral("deleteall"), 120000);
        const int deleted = held.section(QLatin1Char(' '), 1).toInt();
        // At least the room a login leaves; less than all.
        QVERIFY2(deleted >= CKeptWrites::kRoomMargin && deleted < kTexts, qPrintable(held));
        const QString shown =
            QStringLiteral("shownall %1 %2").arg(deleted + 1).arg(kTexts - deleted);
        const QString ask = QStringLiteral("shownall %1 %2").arg(kTest).arg(kTexts);
        QCOMPARE(client->ask(ask, QStringLiteral("shownall")), shown);

        QVERIFY(client->killOrExit(kill));
        // A start with room: the store takes them, and their file lets
        // them go.
        client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path()));
        QCOMPARE(client->ask(ask, QStringLiteral("shownall")), shown);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return client->ask(QStringLiteral("kept"), QStringLiteral("kept")) ==
                       QLatin1String("kept 0");
            },
            60000));
        int stored = 0;
        for (const StoredRow& row : client->stored(kTest)) {
            stored += row.id.startsWith(QLatin1String("seeded-")) ? 1 : 0;
        }
        QCOMPARE(stored, kTexts - deleted);
        QVERIFY(client->exit());
    }

private:
    // The rows of test's conversation with one of the ids, as another
    // client reads the store's file.
    static int rowsOf(const QString& storePath, const QStringList& ids) {
        sqlite3* db = nullptr;
        int rows = -1;
        if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            const QByteArray text = "select count(*) from " +
                                    toQString(CSqlStore::chatTableName(toUnicode(kTest))).toUtf8() +
                                    " where mesSvrId in ('" +
                                    ids.join(QStringLiteral("','")).toUtf8() + "')";
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, text.constData(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                rows = sqlite3_column_int(statement, 0);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return rows;
    }

    bool start(ClientProcess& client, const QString& root) {
        return client.start(root, m_c.peer.httpPort(), m_c.clientLog) &&
               !client.ask(QStringLiteral("probe"), QStringLiteral("probe")).isEmpty();
    }

    // What of the writes the client does not show as the user made them.
    // With done, the store holds them too: the withdrawn text's marker
    // stands in its place.
    static QStringList lostOf(ClientProcess& client, const Writes& w, const QString& when,
                              bool done) {
        QStringList lost;
        const QString page = client.ask(QStringLiteral("page ") + kTest, QStringLiteral("page"));
        const QStringList shown = page.section(QLatin1Char(' '), 2).split(QLatin1Char(','));
        const QList<StoredRow> rows = client.stored(kTest);
        if (shown.contains(w.deleted) || countOf(rows, w.deleted) != 0) {
            lost << when + QStringLiteral("the deleted text is shown");
        }
        if (shown.contains(w.withdrawn) || countOf(rows, w.withdrawn) != 0) {
            lost << when + QStringLiteral("the withdrawn text is shown");
        }
        if (done && countOf(rows, w.marker) != 1) {
            lost << when + QStringLiteral("the withdrawal's marker is not stored");
        }
        const QString last = client.ask(QStringLiteral("last ") + kTest, QStringLiteral("last"));
        if (last.endsWith(w.deleted) || last.endsWith(w.withdrawn)) {
            lost << when + QStringLiteral("the last text is ") + last.mid(5);
        }
        const QString hellos = client.ask(QStringLiteral("hellos"), QStringLiteral("hellos"));
        if (!hellos.section(QLatin1Char(' '), 1).split(QLatin1Char(',')).contains(kTest + "/1")) {
            lost << when + QStringLiteral("the accepted request is not listed: ") + hellos;
        }
        if (client.ask(QStringLiteral("shown %1 %2").arg(kTest, w.file), QStringLiteral("shown")) !=
            QStringLiteral("shown 1 ") + w.target) {
            lost << when + QStringLiteral("the downloaded file has no path");
        }
        return lost;
    }

    // test's file to demo while demo is online; its id once demo has it.
    QString pushFile(ClientProcess& client, const QString& fileId) {
        const QJsonObject answer = m_c.sender.request(
            QStringLiteral("message"),
            QJsonObject{{QStringLiteral("targetId"), kDemo},
                        {QStringLiteral("type"), QStringLiteral("user")},
                        {QStringLiteral("msgType"), MsgTypeFile},
                        {QStringLiteral("message"),
                         QJsonObject{{QStringLiteral("attachId"), fileId},
                                     {QStringLiteral("attachExt"), QStringLiteral("txt")},
                                     {QStringLiteral("length"), 3000},
                                     {QStringLiteral("title"), kFileName},
                                     {QStringLiteral("md5"), QString()}}}});
        return client.pushed(
            answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toString());
    }

    QString push(ClientProcess& client, const QString& text) {
        return client.pushed(
            sendTextTo(m_c.sender, kDemo, text).value(QStringLiteral("id")).toString());
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestKeptWrites test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keptwrites.moc"

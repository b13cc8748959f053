// What the user does while the disk is full and the store refuses writes is
// not lost by a quit or a kill and a start with room: an own text that the
// server refused or a file whose upload failed (it exists nowhere else) is
// back, failed, with its resend;
// a conversation read with nothing new since is still read (the server
// lists it no more, so only the list's file could bring its old count
// back); the chat record cleared stays cleared. Each is kept until the store
// (or the list's file) takes it, and is done there at the start.
//
// The client runs as a child process (ClientProcessSupport.h), each row on a
// data root of its own. The store refuses every write through its switch;
// the rest of the disk is full to its last byte (DiskFull.h).
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"
#include "fixtures/DiskFull.h"
#include "Orvel/business/BusinessManager.h"
#include "Orvel/data/store/SqlConnection.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"
#include "UIObservable.h"
#include "Utility.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
const QString kOther = QStringLiteral("u1003");
// A group of demo and test.
const QString kGroup = QStringLiteral("g-all");

// The child's ears: a text whose sending failed, with what the user is told.
class FailureProbe : public CUIObservable {
public:
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase*) override {
        if (type == NT_MESSAGE_STATE && status == NS_FAILURE) {
            sayLine(QStringLiteral("failed %1 %2").arg(toQString(text1), toQString(text2)));
        }
    }
};

FailureProbe* g_probe = nullptr;

// The child's own commands: "probe", "refuse" (the store refuses every
// write and the disk is full to its last byte, but for the store's folder,
// whose refusal is the store's switch), "send <conversation> <tag>",
// "sendfile <conversation> <path>", "sendlong <conversation> <characters>",
// "read
// <conversation>" (opened: its count set to 0), "unread <conversation>",
// "clear" (the chat record, as the clear-cache dialog does it), "page
// <conversation>" (the newest texts shown, "!" after a failed one) and
// "kept" (the records the store does not hold yet).
bool childCommand(const QString& line) {
    const QStringList words = line.split(QLatin1Char(' '));
    const QString verb = words.value(0);
    const UnicodeString conversation = toUnicode(words.value(1));
    CDataManager* data = CDataManager::instance();
    if (verb == QLatin1String("probe")) {
        if (!g_probe) {
            g_probe = new FailureProbe;
        }
        sayLine(QStringLiteral("probe"));
    } else if (verb == QLatin1String("refuse")) {
        CSqlConnection::setStoreFaultsForTests(true, true);
        DiskFull::fill(qgetenv("QIRO_TEST_ROOT"), QByteArray(), "/db/");
        sayLine(QStringLiteral("refusing"));
    } else if (verb == QLatin1String("send")) {
        childSendText(conversation, toUnicode(words.value(2)));
    } else if (verb == QLatin1String("sendfile")) {
        CMessage message;
        CBusinessManager::instance()->busMessage()->sendFile(conversation, ConversationUser,
                                                             toUnicode(words.value(2)), message);
        sayLine(QStringLiteral("sending ") + toQString(message.id));
    } else if (verb == QLatin1String("sendlong")) {
        // Longer than any record the kept writes' file takes.
        childSendText(conversation, toUnicode(QString(words.value(2).toInt(), QChar(0x6587))));
    } else if (verb == QLatin1String("read")) {
        const bool read = orvel()->setSessionUnread(conversation, 0);
        sayLine(QStringLiteral("read %1").arg(read));
    } else if (verb == QLatin1String("unread")) {
        CSession entry;
        sayLine(QStringLiteral("unread %1")
                    .arg(data->sessions.getCopy(conversation, entry) ? entry.unread : -1));
    } else if (verb == QLatin1String("clear")) {
        sayLine(QStringLiteral("cleared %1").arg(orvel()->clearLocalCache(false, false, true)));
    } else if (verb == QLatin1String("page")) {
        CDataList list;
        data->loadMessagesBefore(conversation, UnicodeString(), ConversationUser, 20, list);
        QStringList ids;
        for (const CDataBase* element : list.elements) {
            const auto* text = static_cast<const CMessage*>(element);
            ids << toQString(text->id) + (text->status == MessageFailed ? "!" : "");
        }
        sayLine(QStringLiteral("page ") + ids.join(QLatin1Char(',')));
    } else if (verb == QLatin1String("kept")) {
        sayLine(QStringLiteral("kept %1").arg(data->keptWrites.waiting().size()));
    } else {
        return false;
    }
    return true;
}

}  // namespace

class TestKeptUserActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }

    // Each row's client starts on an empty server.
    void init() { m_c.peer.messages()->clearHistory(); }

    void cleanup() { m_c.endCase(); }

    void actionOutlivesTheEnd_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("kill");
        for (const char* action :
             {"an own text the server refused", "an own file whose upload failed",
              "a conversation read", "the chat record cleared"}) {
            QTest::addRow("%s, then a quit", action) << QString::fromLatin1(action) << false;
            QTest::addRow("%s, then a kill", action) << QString::fromLatin1(action) << true;
        }
    }
    void actionOutlivesTheEnd() {
        QFETCH(QString, action);
        QFETCH(bool, kill);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path()));

        // With room: three texts of test's, unread.
        QStringList received;
        qint64 lastReceived = 0;
        for (int i = 0; i < 3; ++i) {
            const QJsonObject text =
                sendTextTo(m_c.sender, kDemo, QStringLiteral("来信 %1").arg(i));
            const QString id = text.value(QStringLiteral("id")).toString();
            QVERIFY(!id.isEmpty() && client->waitPushed(id));
            received << id;
            lastReceived = qint64(text.value(QStringLiteral("time")).toDouble());
        }
        QCOMPARE(client->ask(QStringLiteral("unread ") + kTest, QStringLiteral("unread")),
                 QStringLiteral("unread 3"));
        // Later texts elsewhere, until the list's file is synced past test's
        // chat: the next sync lists that chat no more, so its count and its
        // texts are the client's own.
        QVERIFY(QTest::qWaitFor(
            [&] {
                client->sendAnswered(QStringLiteral("send %1 later").arg(kOther));
                const QString time =
                    client->ask(QStringLiteral("filetime"), QStringLiteral("filetime"));
                return time.section(QLatin1Char(' '), 1).toLongLong() > lastReceived + 1;
            },
            60000));

        QVERIFY(!client->ask(QStringLiteral("refuse"), QStringLiteral("refusing")).isEmpty());
        QString shown = received.join(QLatin1Char(','));
        if (action.startsWith(QLatin1String("an own text"))) {
            m_c.peer.messages()->failNext(QStringLiteral("message"), QStringLiteral("0401"),
                                          QStringLiteral("发送失败"));
            const QString sending =
                client->ask(QStringLiteral("send %1 mine").arg(kTest), QStringLiteral("sending"));
            const QString own = sending.section(QLatin1Char(' '), 1);
            QVERIFY(!own.isEmpty());
            QVERIFY(!client->next(QStringLiteral("failed ") + own, 30000).isEmpty());
            shown += QLatin1Char(',') + own + QLatin1Char('!');
        } else if (action.startsWith(QLatin1String("an own file"))) {
            // A file gone before its upload: the server never hears of it.
            const QString sending =
                client->ask(QStringLiteral("sendfile %1 %2").arg(kTest, root.filePath("gone.txt")),
                            QStringLiteral("sending"));
            const QString own = sending.section(QLatin1Char(' '), 1);
            QVERIFY(!own.isEmpty());
            QVERIFY(!client->next(QStringLiteral("failed ") + own, 60000).isEmpty());
            shown += QLatin1Char(',') + own + QLatin1Char('!');
        } else if (action.startsWith(QLatin1String("a conversation read"))) {
            QCOMPARE(client->ask(QStringLiteral("read ") + kTest, QStringLiteral("read")),
                     QStringLiteral("read 1"));
        } else {
            QCOMPARE(client->ask(QStringLiteral("clear"), QStringLiteral("cleared")),
                     QStringLiteral("cleared 1"));
            shown.clear();
        }
        // As the user sees it while the disk is full.
        const QString unread = action.startsWith(QLatin1String("an own"))
                                   ? QStringLiteral("unread 3")
                                   : QStringLiteral("unread 0");
        QCOMPARE(client->ask(QStringLiteral("page ") + kTest, QStringLiteral("page")),
                 QStringLiteral("page ") + shown);
        if (!action.startsWith(QLatin1String("the chat record"))) {
            QCOMPARE(client->ask(QStringLiteral("unread ") + kTest, QStringLiteral("unread")),
                     unread);
        }

        QVERIFY(client->killOrExit(kill));
        // A start with room: the same, and the store holds it.
        client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path()));
        QCOMPARE(client->ask(QStringLiteral("page ") + kTest, QStringLiteral("page")),
                 QStringLiteral("page ") + shown);
        if (!action.startsWith(QLatin1String("the chat record"))) {
            QCOMPARE(client->ask(QStringLiteral("unread ") + kTest, QStringLiteral("unread")),
                     unread);
        }
        QStringList stored;
        for (const StoredRow& row : client->stored(kTest)) {
            stored << row.id;
        }
        QCOMPARE(stored.join(QLatin1Char(',')), QString(shown).remove(QLatin1Char('!')));
        QCOMPARE(client->ask(QStringLiteral("kept"), QStringLiteral("kept")),
                 QStringLiteral("kept 0"));
        QVERIFY(client->exit());
    }

    // The chat record cleared with room, in a chat and a group, then a quit
    // (or a kill): a text arrives in each while the client is away. The
    // next start's sync fetches each conversation, whose table the clear
    // left empty, from its newest text down: the cleared texts stay gone,
    // the new ones come.
    void clearWithRoomOutlivesAStart_data() {
        QTest::addColumn<bool>("kill");
        QTest::newRow("quit") << false;
        QTest::newRow("kill") << true;
    }
    void clearWithRoomOutlivesAStart() {
        QFETCH(bool, kill);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path()));
        const QStringList conversations{kTest, kGroup};
        const auto sendTo = [this](const QString& conversation, const QString& text) {
            const bool group = conversation == kGroup;
            return sendTextTo(m_c.sender, group ? kGroup : kDemo, text,
                              group ? QStringLiteral("group") : QStringLiteral("user"))
                .value(QStringLiteral("id"))
                .toString();
        };
        QMap<QString, QStringList> cleared;
        for (const QString& conversation : conversations) {
            for (int i = 0; i < 3; ++i) {
                const QString id = sendTo(conversation, QStringLiteral("清除前 %1").arg(i));
                QVERIFY(!id.isEmpty() && client->waitPushed(id));
                cleared[conversation] << id;
            }
            QCOMPARE(client->stored(conversation).size(), 3);
        }
        QCOMPARE(client->ask(QStringLiteral("clear"), QStringLiteral("cleared")),
                 QStringLiteral("cleared 1"));
        for (const QString& conversation : conversations) {
            QVERIFY(client->stored(conversation).isEmpty());
        }
        QVERIFY(client->killOrExit(kill));

        QMap<QString, QString> arrived;
        for (const QString& conversation : conversations) {
            arrived[conversation] = sendTo(conversation, QStringLiteral("离开时"));
            QVERIFY(!arrived[conversation].isEmpty());
        }
        client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path()));
        for (const QString& conversation : conversations) {
            QStringList stored;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    stored.clear();
                    for (const StoredRow& row : client->stored(conversation)) {
                        stored << row.id;
                    }
                    return stored.contains(arrived[conversation]);
                },
                30000));
            // A text the start fetched after the sync: none comes.
            QCOMPARE(stored, QStringList{arrived[conversation]});
            QCOMPARE(client->ask(QStringLiteral("page ") + conversation, QStringLiteral("page")),
                     QStringLiteral("page ") + arrived[conversation]);
        }
        QVERIFY(client->exit());
    }

    // An own text the server refused that not even the kept writes' file
    // can hold: the user is told at once that it will be gone after a start.
    void ownTextThatCannotBeKeptIsTold() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        QVERIFY(start(client, root.path()));
        QVERIFY(!client.ask(QStringLiteral("refuse"), QStringLiteral("refusing")).isEmpty());
        m_c.peer.messages()->failNext(QStringLiteral("message"), QStringLiteral("0401"),
                                      QStringLiteral("发送失败"));
        const QString own =
            client.ask(QStringLiteral("sendlong %1 20000").arg(kTest), QStringLiteral("sending"))
                .section(QLatin1Char(' '), 1);
        QVERIFY(!own.isEmpty());
        const QString failed = client.next(QStringLiteral("failed ") + own, 30000);
        QCOMPARE(
            failed.section(QLatin1Char(' '), 2),
            QStringLiteral("发送失败；磁盘已满，这条消息未能保存在本机，重新启动后将不再显示"));
        QCOMPARE(client.ask(QStringLiteral("kept"), QStringLiteral("kept")),
                 QStringLiteral("kept 0"));
        QVERIFY(client.exit());
    }

private:
    bool start(ClientProcess& client, const QString& root) {
        return client.start(root, m_c.peer.httpPort(), m_c.clientLog) &&
               !client.ask(QStringLiteral("probe"), QStringLiteral("probe")).isEmpty();
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestKeptUserActions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keptuseractions.moc"

// A disk full to its last byte: the store refuses every text that arrives,
// and nothing can record that it did, as the conversation list's file cannot
// be written either (no mark, no unread count, no last-sync time). The user
// reads conversations meanwhile and quits while the disk is full. The next
// start, with room, still ends with every text stored once, the unread
// counts and the group's read mark as the server has them, and the server
// asked only for the pages the missing texts take.
//
// The store refuses for real (SQLite's page limit set to the file's size,
// every text longer than a page). The list's file is put back as it was when
// the disk filled once the client has quit: that is all a full disk leaves
// of it.
//
// The client runs as a child process (ClientProcessSupport.h), each row on a
// data root of its own.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ChildTexts.h"
#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"
#include "Orvel/data/store/SqlConnection.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
const QString kGroup = QStringLiteral("g-all");

// The texts one sync page holds beyond a conversation's unread count.
constexpr int kPageExtra = 100;

// The child's own commands: "refuse" and "allow" (the store's writes,
// answered once every connection acts on it), "read <conversation>" (the
// user opens it, as the chat window reports it read) and "unread
// <conversation>" (its unread count in the list, -1 when not listed).
bool childCommand(const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1, 1);
    if (verb == QLatin1String("refuse") || verb == QLatin1String("allow")) {
        CSqlConnection::setStoreFaultsForTests(verb == QLatin1String("refuse"));
        sayLine(QStringLiteral("faults set"));
    } else if (verb == QLatin1String("read")) {
        orvel()->setSessionUnread(toUnicode(argument), 0);
        sayLine(QStringLiteral("read"));
    } else if (verb == QLatin1String("unread")) {
        CSession entry;
        const bool listed = CDataManager::instance()->sessions.getCopy(toUnicode(argument), entry);
        sayLine(QStringLiteral("unread %1").arg(listed ? entry.unread : -1));
    } else {
        return false;
    }
    return true;
}

// The requests a sync makes for texts after its anchor when the server
// holds missing of them and the first page takes firstLimit: pages while
// they are full, the last one short (or empty).
int pagesFor(int missing, int firstLimit) {
    if (missing == 0) {
        return 0;
    }
    return missing < firstLimit ? 1 : 2 + (missing - firstLimit) / kPageExtra;
}

}  // namespace

class TestUnrecordedRefusal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }

    void init() { m_c.peer.messages()->clearHistory(); }

    void cleanup() { m_c.endCase(); }

    // While the disk is full: refused texts from test (read by the user
    // after all but the last unreadAfter of them), texts of the group (after
    // texts the client stored, or new to it, the server holding older ones
    // the client never fetched), and the group read (or not).
    void everyRefusedTextIsFetchedAtTheNextStart_data() {
        QTest::addColumn<int>("refused");
        QTest::addColumn<int>("unreadAfter");
        QTest::addColumn<int>("groupBefore");
        QTest::addColumn<int>("groupOlder");
        QTest::addColumn<int>("groupRefused");
        QTest::addColumn<bool>("groupRead");
        QTest::newRow("500 texts, the last 20 unread; the group's 3 read")
            << 500 << 20 << 2 << 0 << 3 << true;
        // The group's fetch back ends at the list's last-sync time: older
        // texts are left to history pages.
        QTest::newRow("one more than the first page; a new group's 150 read, 250 older")
            << 101 << 0 << 0 << 250 << 150 << true;
        QTest::newRow("250 texts read; the group's 40 unread") << 250 << 0 << 3 << 0 << 40 << false;
        // The group has nothing new: it is not listed, and not asked for.
        QTest::newRow("120 texts, 5 unread; the group's 3 before unread")
            << 120 << 5 << 3 << 0 << 0 << false;
    }
    void everyRefusedTextIsFetchedAtTheNextStart() {
        QFETCH(int, refused);
        QFETCH(int, unreadAfter);
        QFETCH(int, groupBefore);
        QFETCH(int, groupOlder);
        QFETCH(int, groupRefused);
        QFETCH(bool, groupRead);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));

        QStringList texts;
        QStringList groupTexts;
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < groupOlder; ++i) {
            m_c.peer.messages()->addHistory(textObject(
                QStringLiteral("g-old-%1-%2").arg(started).arg(i), started - groupOlder + i, kTest,
                kGroup, QStringLiteral("旧"), QStringLiteral("group")));
        }
        for (int i = 0; i < groupBefore; ++i) {
            groupTexts << push(*client, kGroup, QStringLiteral("g-before-%1").arg(i));
        }
        // The list's file takes a last-sync time past the group's texts: a
        // group with nothing new is not listed by the next sync.
        const qint64 groupLast = lastTimeOf(kGroup);
        do {
            texts << push(*client, kTest, QStringLiteral("before-%1").arg(texts.size()));
        } while (fileTime(*client) <= groupLast + 1 && texts.size() < 1000);
        QVERIFY(texts.size() < 1000);
        QVERIFY(!texts.contains(QString()) && !groupTexts.contains(QString()));
        QCOMPARE(client->stored(kTest).size(), texts.size());

        // The disk fills: the list's file stays as it is now.
        QVERIFY(!client->ask(QStringLiteral("refuse"), QStringLiteral("faults set")).isEmpty());
        const QString list = fileUnder(root.path(), QStringLiteral("sessions.db"));
        QVERIFY(!list.isEmpty());
        const QByteArray listAsFilled = readBytes(list);
        QVERIFY(!listAsFilled.isEmpty());

        for (int i = 0; i < refused; ++i) {
            texts << send(kTest, QStringLiteral("r%1").arg(i));
            if (i == refused - unreadAfter - 1) {
                QVERIFY(client->waitPushed(texts.last()));
                QVERIFY(!client->ask(QStringLiteral("read ") + kTest, QStringLiteral("read"))
                             .isEmpty());
                QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.messages()->unreadOf(kDemo, kTest), 0, 30000);
            }
        }
        for (int i = 0; i < groupRefused; ++i) {
            groupTexts << send(kGroup, QStringLiteral("g-r%1").arg(i));
        }
        QVERIFY(!texts.contains(QString()) && !groupTexts.contains(QString()));
        QVERIFY(client->waitPushed(groupRefused > 0 ? groupTexts.last() : texts.last()));
        QCOMPARE(countOf(client->stored(kTest), texts.last()), 0);
        if (groupRead) {
            QVERIFY(
                !client->ask(QStringLiteral("read ") + kGroup, QStringLiteral("read")).isEmpty());
            QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.messages()->unreadOf(kDemo, kGroup), 0, 30000);
        }
        QCOMPARE(m_c.peer.messages()->unreadOf(kDemo, kTest), unreadAfter);

        // A quit while the disk is full; the list's file as the disk left it.
        QVERIFY(client->exit());
        QVERIFY(writeBytes(list, listAsFilled));

        // A start with room.
        const int from = m_c.peer.receivedCount();
        client = std::make_unique<ClientProcess>();
        QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));

        const QList<StoredRow> rows = client->stored(kTest);
        QStringList wrong;
        for (const QString& id : texts) {
            if (countOf(rows, id) != 1 || rowOf(rows, id)->continuity != 1) {
                wrong << id;
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 texts not stored once in "
                                                            "order, from %3; the store ends %4")
                                                 .arg(wrong.size())
                                                 .arg(texts.size())
                                                 .arg(wrong.value(0), describe(rows, 3))));
        QCOMPARE(rows.size(), texts.size());
        const QList<StoredRow> groupRows = client->stored(kGroup);
        for (const QString& id : groupTexts) {
            QVERIFY2(countOf(groupRows, id) == 1, qPrintable(id + ": " + describe(groupRows, 3)));
        }
        // Of the older texts, at most what the last page held; the oldest
        // of them follows a gap.
        QVERIFY2(groupRows.size() <= groupTexts.size() + (groupOlder > 0 ? kPageExtra : 0),
                 qPrintable(QString::number(groupRows.size())));
        if (groupRows.size() > groupTexts.size()) {
            QCOMPARE(groupRows.front().continuity, 0);
        }

        QCOMPARE(unreadOf(*client, kTest), m_c.peer.messages()->unreadOf(kDemo, kTest));
        QCOMPARE(unreadOf(*client, kGroup), m_c.peer.messages()->unreadOf(kDemo, kGroup));
        QCOMPARE(unreadOf(*client, kGroup), groupRead ? 0 : groupBefore + groupRefused);

        // The server asked for the pages the missing texts take, no more:
        // the first sized by the server's unread count.
        const int testPages = fetchesOf(m_c.peer, kTest, from);
        const int groupPages = fetchesOf(m_c.peer, kGroup, from);
        qInfo("history requests: %d for %d texts of test's, %d for %d of the group's", testPages,
              refused, groupPages, groupRefused);
        QVERIFY2(testPages <= pagesFor(refused, unreadAfter + kPageExtra),
                 qPrintable(QString::number(testPages)));
        QVERIFY2(groupPages <= pagesFor(groupRefused,
                                        m_c.peer.messages()->unreadOf(kDemo, kGroup) + kPageExtra),
                 qPrintable(QString::number(groupPages)));
        QVERIFY(client->exit());
    }

private:
    // A text from test to the conversation (demo, or a group of both); the
    // server's id.
    QString send(const QString& conversation, const QString& tag) {
        return sendBigText(m_c, conversation, tag);
    }

    // The same, once demo's client has handled the push (empty when not).
    QString push(ClientProcess& client, const QString& conversation, const QString& tag) {
        return pushBigText(m_c, client, conversation, tag);
    }

    // The time of the server's last text of demo's conversation.
    qint64 lastTimeOf(const QString& conversation) {
        const QJsonArray history = m_c.peer.messages()->history(kDemo, conversation);
        return history.isEmpty()
                   ? 0
                   : qint64(history.last().toObject().value(QStringLiteral("time")).toDouble());
    }

    // The last-sync time the list's file holds once synced to disk.
    static qint64 fileTime(ClientProcess& client) {
        return client.ask(QStringLiteral("filetime"), QStringLiteral("filetime"))
            .section(QLatin1Char(' '), 1, 1)
            .toLongLong();
    }

    int unreadOf(ClientProcess& client, const QString& conversation) {
        const QString line =
            client.ask(QStringLiteral("unread ") + conversation, QStringLiteral("unread "));
        return line.isEmpty() ? -2 : line.section(QLatin1Char(' '), 1, 1).toInt();
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestUnrecordedRefusal test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_unrecordedrefusal.moc"

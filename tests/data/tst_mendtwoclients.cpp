// Two clients of one store (the same user through another entry server or
// login name): this process mends the damaged store while another process,
// this test's own program started as a child, opens it, writes into it and
// reads it. The other client opens it during the mend, writes after the
// mend's copy was taken, or holds it open when the copy is to take the
// store's place. Every write of both clients ends in the store once, each
// delete stays, and each client reads its writes back in its session.
#include <QProcess>
#include <QTest>

#include <iostream>
#include <memory>
#include <string>

#include "ConversationType.h"
#include "Message.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlQuery.h"
#include "SqlStatement.h"
#include "SqlStore.h"
#include "StorageHealth.h"
#include "PeerChatSupport.h"
#include "StoreTestSupport.h"
#include "fixtures/ChildProgram.h"
#include "fixtures/TestFiles.h"

namespace {

const char* const kChild = "QIRO_TWO_CLIENTS_CHILD";
constexpr int kStored = 3000;
constexpr int kWaitMs = 60000;

// New texts get ids and times among those deleted from the store before it
// was damaged: the damaged store has room for them on its pages (it gives no
// page, see damagedStore) unless they are long.
std::unique_ptr<CMessage> text(const QString& id, bool received, int length = 40) {
    return peerText(kPeer, id, kStored + id.mid(2, 4).toInt() % 1000, received, length);
}

// -1 when the text is not there.
int statusOf(CSqlStore& store, const QString& id) {
    CSqlStatement statement(L"select status from " + kChat + L" where mesSvrId=:id");
    CSqlStore::bindText(statement, L"id", toUnicode(id));
    CSqlQuery query;
    return store.exec(statement, &query) && query.next() ? query.toInt("status") : -1;
}

// kStored texts, the table of deleted texts, and, when marked, the table a
// replay marks its progress in (a store mended before); 1000 more texts were
// deleted, and the header counts 100 free pages more than the file has: the
// store gives no page to a write that needs one.
bool damagedStore(const QString& path, bool marked) {
    CSqlStore store;
    if (!store.open(toUnicode(path)) || !store.createChatTable(kChat) ||
        !store.ensureChatIndex(kChat) || !store.createDeletedMessagesTable() ||
        (marked && !store.exec(L"create table PendingWritesDone "
                               L"(journal TEXT PRIMARY KEY, last INTEGER)")) ||
        !store.exec(L"with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                    std::to_wstring(kStored + 1000) + L") insert into " + kChat +
                    L" (mesSvrId,time,message,status,isContinuity) "
                    L"select 'id'||i, i, printf('%0100d', i), 2, 1 from n") ||
        !store.exec(L"delete from " + kChat + L" where time>" + std::to_wstring(kStored))) {
        return false;
    }
    return overcountFreePages(store, path);
}

// ---- The other client: one command a line, one answer a line ----

// "<checks> <path>": checks 1 when this client checks the whole store at its
// open (and finds the damage there), 0 when the store is too large for that.
int runChild(const QString& spec, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!CSqlStore::setup()) {
        return 2;
    }
    const QString path = spec.section(' ', 1);
    if (spec.section(' ', 0, 0) != "1") {
        CSqlStore::setWholeCheckLimitForTests(0);
    }
    LogCapture log;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    CSqlStore store;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(' ');
        const QString command = words.value(0);
        const QString id = words.value(1);
        if (command == "open") {
            sayLine(store.open(toUnicode(path)) ? "opened 1" : "opened 0");
        } else if (command == "save") {
            sayLine(QStringLiteral("saved %1").arg(store.saveMessage(*text(id, true))));
        } else if (command == "read") {
            sayLine(QStringLiteral("marked %1")
                        .arg(store.setMessageStatus(kPeer, toUnicode(id), MessageRead)));
        } else if (command == "ids") {
            sayLine("ids " + storedIds(store).join(','));
        } else if (command == "status") {
            sayLine(QStringLiteral("status %1").arg(statusOf(store, id)));
        } else if (command == "close") {
            store.close();
            sayLine("closed 1");
        }
    }
    return 0;
}

// The child's answer to the command (its line that starts with the
// command's answer word).
QString ask(QProcess& child, QByteArray& pending, const QString& command, const QString& answer) {
    child.write(command.toUtf8() + '\n');
    return nextLineOf(child, pending, answer + ' ', 30000).section(' ', 1);
}

}  // namespace

class TestMendTwoClients : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"two"};
    CSqlStore m_store;

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
    }

    void cleanup() {
        m_store.close();
        CSqlDamage::setMendHookForTests(nullptr);
        CStorageHealth::instance().resetForTests();
    }

    // This client writes during the mend (into its journal): a text, a text
    // longer than a page (the damaged store gives it none), a delete and a
    // read mark. The other client opens the store while the mend is held at
    // the step (finding the damage itself when it checks the whole store: it
    // leaves the mend to this client), writes a text and a read mark and
    // reads them back; it lets the store go before the switch, or holds it
    // through it. Then this client writes a text and deletes one, and reads
    // both back; the other client, still open, reads this one's writes and
    // writes once more. At the end, the store opened again by this client
    // alone (mended there when it was not before), every write is there
    // once.
    void bothClientsKeepEveryWrite_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("holdsAtSwitch");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("otherChecks");
        QTest::newRow("opens during the mend") << "VACUUM" << false << true << false;
        QTest::newRow("opens during it and finds the damage") << "VACUUM" << false << true << true;
        QTest::newRow("writes after the copy")
            << "PRAGMA integrity_check" << false << true << false;
        QTest::newRow("holds the store at the switch") << "VACUUM" << true << true << false;
        QTest::newRow("holds it, no replay mark yet") << "VACUUM" << true << false << false;
    }
    void bothClientsKeepEveryWrite() {
        QFETCH(QString, step);
        QFETCH(bool, holdsAtSwitch);
        QFETCH(bool, marked);
        QFETCH(bool, otherChecks);
        const QString path = m_files.next();
        QVERIFY(damagedStore(path, marked));
        LogCapture log;
        MendHold hold;
        hold.install(step);
        QVERIFY(m_store.open(toUnicode(path)));
        QTRY_VERIFY_WITH_TIMEOUT(hold.isHeld(), kWaitMs);
        QVERIFY(CSqlConnection::mendRunning());

        QVERIFY(m_store.saveMessage(*text("id3100-a1", true)));
        QVERIFY(m_store.deleteMessage(kPeer, L"id10"));
        QVERIFY(m_store.setMessageStatus(kPeer, L"id20", MessageRead));
        QVERIFY(m_store.saveMessage(*text("id3200-a2", false, 6000)));

        QProcess child;
        QVERIFY(startChildProgram(child, kChild, QString("%1 %2").arg(otherChecks).arg(path),
                                  QProcess::ForwardedErrorChannel));
        QByteArray pending;
        std::shared_ptr<void> ending(nullptr, [&](void*) {
            hold.release();
            child.closeWriteChannel();
            if (!child.waitForFinished(30000)) {
                child.kill();
                child.waitForFinished();
            }
        });
        QCOMPARE(ask(child, pending, "open", "opened"), QString("1"));
        QCOMPARE(ask(child, pending, "save id3400-b1", "saved"), QString("1"));
        QCOMPARE(ask(child, pending, "read id30", "marked"), QString("1"));
        QVERIFY(ask(child, pending, "ids", "ids").split(',').contains("id3400-b1"));
        QCOMPARE(ask(child, pending, "status id30", "status"), QString::number(MessageRead));
        if (!holdsAtSwitch) {
            QCOMPARE(ask(child, pending, "close", "closed"), QString("1"));
        }
        QVERIFY(CSqlConnection::mendRunning());
        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::writesWaitForMend(), 10000);

        // This client's session: its writes during the mend and the other
        // client's are read; new writes are read back at once.
        QStringList ids = storedIds(m_store);
        QVERIFY(ids.contains("id3100-a1"));
        QVERIFY(ids.contains("id3400-b1"));
        QVERIFY(!ids.contains("id10"));
        QCOMPARE(statusOf(m_store, "id20"), int(MessageRead));
        QCOMPARE(statusOf(m_store, "id30"), int(MessageRead));
        QVERIFY(m_store.saveMessage(*text("id3300-a3", false)));
        QVERIFY(m_store.deleteMessage(kPeer, L"id40"));
        ids = storedIds(m_store);
        QVERIFY(ids.contains("id3300-a3"));
        QVERIFY(!ids.contains("id40"));

        QStringList expected;
        for (int i = 1; i <= kStored; ++i) {
            if (i != 10 && i != 40) {
                expected << QStringLiteral("id%1").arg(i);
            }
        }
        expected << "id3100-a1"
                 << "id3200-a2"
                 << "id3300-a3"
                 << "id3400-b1";
        if (holdsAtSwitch) {
            // The other client's session: this one's writes are there.
            const QStringList seen = ask(child, pending, "ids", "ids").split(',');
            QVERIFY(seen.contains("id3100-a1"));
            QVERIFY(seen.contains("id3300-a3"));
            QVERIFY(!seen.contains("id10"));
            QVERIFY(!seen.contains("id40"));
            QCOMPARE(ask(child, pending, "status id20", "status"), QString::number(MessageRead));
            QCOMPARE(ask(child, pending, "save id3500-b2", "saved"), QString("1"));
            QVERIFY(storedIds(m_store).contains("id3500-b2"));
            expected << "id3500-b2";
            QCOMPARE(ask(child, pending, "close", "closed"), QString("1"));
        }
        expected.sort();
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);

        // Alone: a store still damaged is mended now, and what it refused
        // meanwhile is replayed into the mended file.
        m_store.close();
        QVERIFY(m_store.open(toUnicode(path)));
        QTRY_VERIFY_WITH_TIMEOUT(
            !CSqlConnection::mendRunning() && !CSqlConnection::writesWaitForMend(), kWaitMs);
        QVERIFY(!CSqlConnection::damageNoted());
        QCOMPARE(storedIds(m_store), expected);
        QCOMPARE(statusOf(m_store, "id20"), int(MessageRead));
        QCOMPARE(statusOf(m_store, "id30"), int(MessageRead));
        QVERIFY(countRows(m_store, L"select length(message) as n from " + kChat +
                                       L" where mesSvrId='id3200-a2'") > 6000);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(asideOf(path), QStringList());
    }
};

QIRO_TEST_MAIN_WITH_CHILD(TestMendTwoClients, kChild, runChild)

#include "tst_mendtwoclients.moc"

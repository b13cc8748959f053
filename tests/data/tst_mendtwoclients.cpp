// Two clients of one store (the same user through another entry server or
// login name): this process finds the store damaged while another process,
// this test's own program started as a child, has it open or opens it, writes
// into it and reads it.
//
// A mend refuses this client's writes while it runs (its writers do them
// again once the store says writes get through), never the other client's,
// which writes into the store as it is. So no mend starts while the other
// client has the store open; a copy the other client wrote past is taken
// again, three times at most; a copy the other client holds open at the
// switch, and a rebuild in place its write lock keeps out three times, are
// given up and the store used as it is, its damage looked at again at its
// next open. Each way the refusal ends, every write of both clients ends in
// the store once, each delete stays, and each client reads its writes back
// in its session.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConversationType.h"
#include "Message.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlQuery.h"
#include "SqlStatement.h"
#include "SqlStore.h"
#include "MessageTables.h"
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

// kStored texts and the table of deleted texts; 1000 more texts were
// deleted, and the header counts 100 free pages more than the file has: the
// store gives no page to a write that needs one. Small enough to be checked
// whole at its open.
bool damagedStore(const QString& path) {
    CSqlStore store;
    if (!store.open(toUnicode(path)) || !store.createChatTable(kChat) ||
        !CMessageTables().ensureChatIndex(kChat) || !store.createDeletedMessagesTable() ||
        !store.exec(L"with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                    std::to_wstring(kStored + 1000) + L") insert into " + kChat +
                    L" (mesSvrId,time,message,status,isContinuity) "
                    L"select 'id'||i, i, printf('%0100d', i), 2, 1 from n") ||
        !store.exec(L"delete from " + kChat + L" where time>" + std::to_wstring(kStored))) {
        return false;
    }
    return overcountFreePages(store, path);
}

// The copies of mends left beside the store.
QStringList copiesBeside(const QString& path) {
    const QFileInfo store(path);
    return store.dir().entryList({store.fileName() + ".mending-*"}, QDir::Files | QDir::Hidden);
}

// ---- The other client: one command a line, one answer a line ----

// "<checks> <path>": checks 1 when this client checks the whole store at its
// open (and finds the damage there), 0 when it reads only its schema then.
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
            sayLine(QStringLiteral("saved %1").arg(CMessageTables().saveMessage(*text(id, true))));
        } else if (command == "read") {
            sayLine(QStringLiteral("marked %1")
                        .arg(CMessageTables().setMessageStatus(kPeer, toUnicode(id), MessageRead)));
        } else if (command == "ids") {
            sayLine("ids " + storedIds(store).join(','));
        } else if (command == "status") {
            sayLine(QStringLiteral("status %1").arg(statusOf(store, id)));
        } else if (command == "begin") {
            // Its first write takes the store's write lock until the commit.
            sayLine(QStringLiteral("begun %1").arg(store.transaction()));
        } else if (command == "commit") {
            sayLine(QStringLiteral("committed %1").arg(store.commit()));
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

// Ends the other client when it goes, also when a check fails: every mend
// held is let go first.
std::shared_ptr<void> endingOf(QProcess& child, MendSteps& steps) {
    return std::shared_ptr<void>(nullptr, [&child, &steps](void*) {
        steps.letAllGo();
        child.closeWriteChannel();
        if (!child.waitForFinished(30000)) {
            child.kill();
            child.waitForFinished();
        }
    });
}

// A write of this client, and whether it was done.
using Write = std::pair<QString, std::function<bool()>>;

}  // namespace

class TestMendTwoClients : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"two"};
    CSqlStore m_store;
    CMessageTables m_messageTables;

    // Runs the writes; those not done are returned, to be done again.
    static std::vector<Write> notDone(const std::vector<Write>& writes) {
        std::vector<Write> left;
        for (const Write& write : writes) {
            if (!write.second()) {
                left.push_back(write);
            }
        }
        return left;
    }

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

    // The store damaged so that only a copy mends it (its list of free pages
    // miscounted), found at this client's open. The other client is open
    // before it (no mend, nothing refused, this client's writes go in at
    // once), or opens it during the mend, held after its copy was taken,
    // and then writes and lets it go (a copy again), writes after each copy
    // (given up after the third), or holds it open, or holds its write lock,
    // at the switch (given up). Meanwhile this client writes a text, a text
    // longer than a page (the damaged store gives it none), a delete and a
    // read mark: refused while a mend runs, done again once the refusal
    // ended (and, what the damage still refuses, after the next open). At
    // the end, the store opened again by this client alone (mended there
    // when it was not before), every write is there once.
    void bothClientsKeepEveryWrite_data() {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("otherChecks");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("mended");
        QTest::newRow("open at the start") << "first" << false << 0 << false;
        QTest::newRow("writes after the first copy") << "once" << false << 2 << true;
        QTest::newRow("writes after the first copy, finding the damage too")
            << "once" << true << 2 << true;
        QTest::newRow("writes after every copy") << "always" << false << 3 << false;
        QTest::newRow("holds the store open at the switch") << "open" << false << 1 << false;
        QTest::newRow("holds its write lock at the switch") << "lock" << false << 1 << false;
    }
    void bothClientsKeepEveryWrite() {
        QFETCH(QString, other);
        QFETCH(bool, otherChecks);
        QFETCH(int, copies);
        QFETCH(bool, mended);
        const QString path = m_files.next();
        QVERIFY(damagedStore(path));
        LogCapture log;
        RecoveryCalls recovery;
        // Each copy held once it is taken, before its check.
        MendSteps steps("PRAGMA integrity_check");

        QProcess child;
        QVERIFY(startChildProgram(child, kChild, QString("%1 %2").arg(otherChecks).arg(path),
                                  QProcess::ForwardedErrorChannel));
        QByteArray pending;
        const std::shared_ptr<void> ending = endingOf(child, steps);
        const bool first = other == "first";
        if (first) {
            QCOMPARE(ask(child, pending, "open", "opened"), QString("1"));
        }
        QVERIFY(m_store.open(toUnicode(path)));
        // A store whose mend was given up (or not started) is used as it is:
        // its damage is looked at again at its next open, not at the next
        // write that meets it.
        int checks = CSqlDamage::fileChecksForTests();
        if (first) {
            // No mend, no refusal.
            QVERIFY(!CSqlConnection::writesWaitForMend());
            QVERIFY(!CSqlConnection::damageNoted());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(steps.arrivals() == 1, kWaitMs);
            QVERIFY(CSqlConnection::writesWaitForMend());
        }

        const std::vector<Write> writes{
            {"save a1", [this] { return m_messageTables.saveMessage(*text("id3100-a1", true)); }},
            {"delete id10", [this] { return m_messageTables.deleteMessage(kPeer, L"id10"); }},
            {"read id20",
             [this] { return m_messageTables.setMessageStatus(kPeer, L"id20", MessageRead); }},
            {"save a2",
             [this] { return m_messageTables.saveMessage(*text("id3200-a2", false, 6000)); }}};
        std::vector<Write> left;
        for (const Write& write : writes) {
            const bool done = write.second();
            if (first) {
                // The damage refuses the long text alone.
                QVERIFY2(done == (write.first != "save a2"), qPrintable(write.first));
            } else {
                QVERIFY2(refusedAsOnAFullDisk(done), qPrintable(write.first));
            }
            if (!done) {
                left.push_back(write);
            }
        }

        // The other client writes into the store as it is, whatever this
        // one does, and reads its writes back.
        QStringList expectedOther{"id3400-b1"};
        if (!first) {
            QCOMPARE(ask(child, pending, "open", "opened"), QString("1"));
        }
        if (other == "lock") {
            QCOMPARE(ask(child, pending, "begin", "begun"), QString("1"));
        }
        QCOMPARE(ask(child, pending, "save id3400-b1", "saved"), QString("1"));
        QCOMPARE(ask(child, pending, "read id30", "marked"), QString("1"));
        QVERIFY(ask(child, pending, "ids", "ids").split(',').contains("id3400-b1"));
        QCOMPARE(ask(child, pending, "status id30", "status"), QString::number(MessageRead));
        if (other == "once" || other == "always") {
            QCOMPARE(ask(child, pending, "close", "closed"), QString("1"));
        }
        if (other == "always") {
            // Once more after each of the next two copies.
            for (int copy = 2; copy <= 3; ++copy) {
                steps.letOneGo();
                QTRY_VERIFY_WITH_TIMEOUT(steps.arrivals() == copy, kWaitMs);
                const QString id =
                    QStringLiteral("id%1-b%2").arg(3000 + 100 * (copy + 3)).arg(copy);
                QCOMPARE(ask(child, pending, "open", "opened"), QString("1"));
                QCOMPARE(ask(child, pending, "save " + id, "saved"), QString("1"));
                QCOMPARE(ask(child, pending, "close", "closed"), QString("1"));
                expectedOther << id;
            }
        }
        // Any further copy goes on unheld.
        steps.letAllGo();
        QTRY_VERIFY_WITH_TIMEOUT(
            !CSqlConnection::mendRunning() && !CSqlConnection::writesWaitForMend(), kWaitMs);
        QCOMPARE(steps.ran("VACUUM"), copies);
        // The mend's thread removes its copy, and tells the writers, after
        // the refusal has ended.
        QTRY_COMPARE_WITH_TIMEOUT(copiesBeside(path), QStringList(), kWaitMs);
        if (!first) {
            // Each end of the refusal asks for the refused writes again,
            // once nothing refuses them.
            QTRY_VERIFY_WITH_TIMEOUT(recovery.count() >= 1, kWaitMs);
            QCOMPARE(recovery.whileRefused(), 0);
            checks = CSqlDamage::fileChecksForTests();
        }
        if (other == "lock") {
            QCOMPARE(ask(child, pending, "commit", "committed"), QString("1"));
        }
        // Done again as the writers do: what the damage of a store used as
        // it is still refuses, after the next open.
        left = notDone(left);
        if (mended) {
            QCOMPARE(int(left.size()), 0);
        }

        // This client's session reads both clients' writes; the other, still
        // open, reads this one's and writes once more.
        QStringList ids = storedIds(m_store);
        for (const QString& id : expectedOther) {
            QVERIFY2(ids.contains(id), qPrintable(id));
        }
        QVERIFY(ids.contains("id3100-a1"));
        QVERIFY(!ids.contains("id10"));
        QCOMPARE(statusOf(m_store, "id20"), int(MessageRead));
        QCOMPARE(statusOf(m_store, "id30"), int(MessageRead));
        if (other == "first" || other == "open" || other == "lock") {
            const QStringList seen = ask(child, pending, "ids", "ids").split(',');
            QVERIFY(seen.contains("id3100-a1"));
            QVERIFY(!seen.contains("id10"));
            QCOMPARE(ask(child, pending, "status id20", "status"), QString::number(MessageRead));
            QCOMPARE(ask(child, pending, "save id3800-b4", "saved"), QString("1"));
            QVERIFY(storedIds(m_store).contains("id3800-b4"));
            expectedOther << "id3800-b4";
            QCOMPARE(ask(child, pending, "close", "closed"), QString("1"));
        }
        QCOMPARE(CSqlDamage::fileChecksForTests(), checks);
        QVERIFY(!CSqlConnection::mendRunning());
        QString found;
        QCOMPARE(CSqlDamage::checkFile(path, found) == CSqlDamage::Verdict::Damaged, !mended);
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);

        // Alone: a store still damaged is mended now.
        m_store.close();
        QVERIFY(m_store.open(toUnicode(path)));
        QTRY_VERIFY_WITH_TIMEOUT(
            !CSqlConnection::mendRunning() && !CSqlConnection::writesWaitForMend(), kWaitMs);
        QVERIFY(!CSqlConnection::damageNoted());
        QCOMPARE(steps.ran("VACUUM"), mended ? copies : copies + 1);
        QCOMPARE(int(notDone(left).size()), 0);

        QStringList expected;
        for (int i = 1; i <= kStored; ++i) {
            if (i != 10) {
                expected << QStringLiteral("id%1").arg(i);
            }
        }
        expected << "id3100-a1"
                 << "id3200-a2" << expectedOther;
        expected.sort();
        QCOMPARE(storedIds(m_store), expected);
        QCOMPARE(statusOf(m_store, "id20"), int(MessageRead));
        QCOMPARE(statusOf(m_store, "id30"), int(MessageRead));
        QVERIFY(countRows(m_store, L"select length(message) as n from " + kChat +
                                       L" where mesSvrId='id3200-a2'") > 6000);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(asideOf(path), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(copiesBeside(path), QStringList(), kWaitMs);
    }

    // The other client has the store open when this one opens it and finds
    // it damaged: no mend starts, the damage is kept, and no write of this
    // client meets it. The login's probe watched from before the open: the
    // kept damage wakes it, and it looks at the damage again once the other
    // client lets go of the store (the wait is longer than the test), or,
    // while the other client keeps it open, each time a wait ends. Each look
    // finds the other client there and starts no mend; the look after it let
    // go mends the store.
    void keptDamageIsLookedAtAgainWithNoWrite_data() {
        QTest::addColumn<bool>("holdsOn");
        QTest::newRow("the other client lets go") << false;
        QTest::newRow("the other client keeps it open past waits") << true;
    }
    void keptDamageIsLookedAtAgainWithNoWrite() {
        QFETCH(bool, holdsOn);
        const QString path = m_files.next();
        QVERIFY(damagedStore(path));
        LogCapture log;
        MendSteps steps;
        QProcess child;
        QVERIFY(startChildProgram(child, kChild, QString("0 %1").arg(path),
                                  QProcess::ForwardedErrorChannel));
        QByteArray pending;
        const std::shared_ptr<void> ending = endingOf(child, steps);
        QCOMPARE(ask(child, pending, "open", "opened"), QString("1"));

        ProbeWatching probe(holdsOn ? std::chrono::milliseconds(200) : std::chrono::minutes(10));
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(CSqlConnection::damageKept());
        const QString notStarted = QStringLiteral("暂不修复");
        QCOMPARE(log.text("warning.log").count(notStarted), 1);
        if (holdsOn) {
            // Looked at again twice, the other client there each time.
            QTRY_VERIFY_WITH_TIMEOUT(log.text("warning.log").count(notStarted) >= 3, kWaitMs);
            QCOMPARE(steps.ran("VACUUM"), 0);
        }
        QCOMPARE(ask(child, pending, "close", "closed"), QString("1"));
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::damageKept() && !CSqlConnection::damageNoted() &&
                                     !CSqlConnection::mendRunning(),
                                 kWaitMs);
        QCOMPARE(steps.ran("VACUUM"), 1);
        QString found;
        QCOMPARE(CSqlDamage::checkFile(path, found, nullptr, true), CSqlDamage::Verdict::Sound);
        QCOMPARE(storedIds(m_store).size(), kStored);
    }

    // An index that disagrees with its table is built again in the store
    // itself, under the store's write lock. The other client opens the store
    // while the rebuild is about to take that lock and holds its own write
    // lock: the rebuild waits for it as any writer does, three times, and is
    // given up; the refusal of this client's writes ends, and each client's
    // write is there. The next open alone looks at the damage again (a
    // statement meets it) and mends it.
    void aWriteLockHeldOverARebuildInPlaceGivesItUp() {
        const QString path = m_files.next();
        QVERIFY(misindexedStore(m_store, path));
        LogCapture log;
        RecoveryCalls recovery;
        MendSteps steps("BEGIN IMMEDIATE");
        QVERIFY(m_store.open(toUnicode(path)));
        const UnicodeString meetsTheDamage = L"delete from T where rowid=205";
        QVERIFY(!m_store.exec(meetsTheDamage));
        QTRY_VERIFY_WITH_TIMEOUT(steps.arrivals() == 1, kWaitMs);

        QProcess child;
        QVERIFY(startChildProgram(child, kChild, QString("1 %1").arg(path),
                                  QProcess::ForwardedErrorChannel));
        QByteArray pending;
        const std::shared_ptr<void> ending = endingOf(child, steps);
        QCOMPARE(ask(child, pending, "open", "opened"), QString("1"));
        QCOMPARE(ask(child, pending, "begin", "begun"), QString("1"));
        QCOMPARE(ask(child, pending, "save id3400-b1", "saved"), QString("1"));
        QVERIFY(refusedAsOnAFullDisk(m_messageTables.saveMessage(*text("id3100-a1", true))));
        steps.letAllGo();
        QTRY_VERIFY_WITH_TIMEOUT(
            !CSqlConnection::mendRunning() && !CSqlConnection::writesWaitForMend(), kWaitMs);
        QCOMPARE(steps.ran("BEGIN IMMEDIATE"), 3);
        QCOMPARE(steps.ran("REINDEX \"T_b\";"), 0);
        // Told by the mend's thread once the refusal has ended.
        QTRY_VERIFY_WITH_TIMEOUT(recovery.count() >= 1, kWaitMs);
        QCOMPARE(recovery.whileRefused(), 0);
        QCOMPARE(ask(child, pending, "commit", "committed"), QString("1"));
        QVERIFY(m_messageTables.saveMessage(*text("id3100-a1", true)));
        QCOMPARE(storedIds(m_store), QStringList({"id3100-a1", "id3400-b1"}));
        QVERIFY(ask(child, pending, "ids", "ids").split(',').contains("id3100-a1"));
        QCOMPARE(ask(child, pending, "close", "closed"), QString("1"));
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(30000));

        m_store.close();
        QVERIFY(m_store.open(toUnicode(path)));
        QTRY_VERIFY_WITH_TIMEOUT(m_store.exec(meetsTheDamage), kWaitMs);
        QCOMPARE(steps.ran("REINDEX \"T_b\";"), 1);
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 219);
        QCOMPARE(storedIds(m_store), QStringList({"id3100-a1", "id3400-b1"}));
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(asideOf(path), QStringList());
    }
};

QIRO_TEST_MAIN_WITH_CHILD(TestMendTwoClients, kChild, runChild)

#include "tst_mendtwoclients.moc"

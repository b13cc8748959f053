// The refusal of writes while a mend of the store runs, and its ends. No
// mend starts without room for its copy, so nothing is refused then. A mend
// of indexes alone builds them again in the store itself, with no copy,
// refusing writes for its length; what it refused, done again, is stored
// once and undoes nothing. Each end of a refusal that leaves the store in use
// (the mended copy in place, the indexes built in place, the mend given up)
// tells the store's recovery observers, once writes get through, so that
// the writers do again what was refused.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <chrono>
#include <memory>

#include "ReadErrorVfs.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlStore.h"
#include "LoginEpoch.h"
#include "StorageHealth.h"
#include "StoreProbe.h"
#include "StoreTestSupport.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/NoFreeBlock.h"
#include "fixtures/TestFiles.h"

namespace {

constexpr int kWaitMs = 30000;

// The copies of mends beside the store.
QStringList copiesBeside(const QString& path) {
    const QFileInfo store(path);
    return store.dir().entryList({store.fileName() + ".mending-*"}, QDir::Files | QDir::Hidden);
}

// A write that needs no page of its own: the damaged store takes it.
const wchar_t* const kChange = L"update T set a='changed' where rowid=5";
const wchar_t* const kChanged = L"select count(*) as n from T where rowid=5 and a='changed'";

}  // namespace

class TestMendRefusal : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"refusal"};
    CSqlStore m_store;

    // The store at path opened, its mend given up after three copies that
    // another writer wrote past (each held at the steps' statement): its
    // damage is kept.
    bool openGivenUp(const QString& path, MendSteps& steps) {
        if (!m_store.open(toUnicode(path)) || !writePastThreeCopies(steps, path, kWaitMs) ||
            !mendEnded(kWaitMs)) {
            return false;
        }
        {
            // The mend's thread keeps the damage within the hold of the
            // store's lock in which its refusal ended.
            CStoreHold hold;
        }
        return CSqlConnection::damageKept();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
        ReadErrorVfs::install();
    }

    void cleanup() {
        m_store.close();
        CStorageHealth::instance().resetForTests();
    }

    // The disk has no room for a mended copy of the store: a limit of the
    // file size below the store's, as the kernel sets it, or a disk that
    // reports no free block. The damage found at the open starts no mend,
    // so no write is refused, not even once; the store is used as it is.
    // The next open with room mends it.
    void aMendWithNoRoomForItsCopyDoesNotStart_data() {
        QTest::addColumn<bool>("sizeLimit");
        QTest::newRow("a limit of the file size") << true;
        QTest::newRow("no free block on the disk") << false;
    }
    void aMendWithNoRoomForItsCopyDoesNotStart() {
        QFETCH(bool, sizeLimit);
        const QString path = m_files.next();
        QVERIFY(freePagesMiscounted(m_store, path));
        LogCapture log;
        // A mend that did start would wait before its copy.
        MendSteps steps("VACUUM");
        {
            std::unique_ptr<FileSizeLimit> noRoom;
            std::unique_ptr<NoFreeBlock::Armed> noBlock;
            if (sizeLimit) {
                noRoom = std::make_unique<FileSizeLimit>(rlim_t(QFileInfo(path).size() / 2));
                QVERIFY(noRoom->isSet());
            } else {
                noBlock = std::make_unique<NoFreeBlock::Armed>(
                    QFile::encodeName(QFileInfo(path).absolutePath()));
            }
            QVERIFY(m_store.open(toUnicode(path)));
            QVERIFY(!CSqlConnection::mendRunning());
            QVERIFY(!CSqlConnection::writesWaitForMend());
            QVERIFY(m_store.exec(kChange));
            QCOMPARE(countRows(m_store, kChanged), 1);
            QCOMPARE(steps.ran(), 0);
            QCOMPARE(copiesBeside(path), QStringList());
            // Written beyond the limit at its close otherwise.
            m_store.close();
        }
        QVERIFY(!CStorageHealth::instance().failing(CStorageHealth::Store));
        QVERIFY(m_store.open(toUnicode(path)));
        QTRY_VERIFY_WITH_TIMEOUT(steps.arrivals() == 1, kWaitMs);
        steps.letAllGo();
        QVERIFY(mendEnded(kWaitMs));
        QCOMPARE(steps.ran("VACUUM"), 1);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(countRows(m_store, kChanged), 1);
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 3000);
    }

    // An index that disagrees with its table is built again in the store
    // itself: no copy is made. A write during the rebuild is refused as on
    // a full disk and is not in the store after it; done again then, it is
    // stored once: an added row is there once, a deleted row does not come
    // back.
    void anIndexOnlyMendIsRebuiltInPlace() {
        const QString path = m_files.next();
        QVERIFY(misindexedStore(m_store, path));
        LogCapture log;
        MendSteps steps("REINDEX \"T_b\";");
        QVERIFY(m_store.open(toUnicode(path)));
        // A delete by the index meets the damage; the whole check finds it.
        const wchar_t* const meetsTheDamage = L"delete from T where rowid=205";
        QVERIFY(!m_store.exec(meetsTheDamage));
        QTRY_VERIFY_WITH_TIMEOUT(steps.arrivals() == 1, kWaitMs);

        const wchar_t* const added = L"insert into T values ('a-new', 'b-new')";
        const wchar_t* const deleted = L"delete from T where rowid=10";
        QVERIFY(refusedAsOnAFullDisk(m_store.exec(added)));
        QVERIFY(refusedAsOnAFullDisk(m_store.exec(deleted)));
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 220);
        QCOMPARE(copiesBeside(path), QStringList());
        steps.letAllGo();
        QVERIFY(mendEnded(kWaitMs));
        QCOMPARE(steps.ran("VACUUM"), 0);
        QCOMPARE(steps.ran("REINDEX \"T_b\";"), 1);
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 220);

        QVERIFY(m_store.exec(meetsTheDamage));
        QVERIFY(m_store.exec(added));
        QVERIFY(m_store.exec(deleted));
        QCOMPARE(countRows(m_store, L"select count(*) as n from T where a='a-new'"), 1);
        QCOMPARE(countRows(m_store, L"select count(*) as n from T where rowid in (10, 205)"), 0);
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 219);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(copiesBeside(path), QStringList());
        QCOMPARE(asideOf(path), QStringList());
    }

    // Each end of a refusal that leaves the store in use tells the recovery
    // observers, after the refusal has ended: the mended copy took the
    // store's place, the indexes were built in place, or the mend was given
    // up after three copies the store was written past (by another writer
    // of the file). The write refused meanwhile, done again then, is stored.
    void everyEndOfARefusalTellsTheRecoveryObservers_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("mended by a copy") << "copy";
        QTest::newRow("mended in place") << "in place";
        QTest::newRow("given up") << "given up";
    }
    void everyEndOfARefusalTellsTheRecoveryObservers() {
        QFETCH(QString, end);
        const QString path = m_files.next();
        LogCapture log;
        std::unique_ptr<MendSteps> steps;
        if (end == "in place") {
            QVERIFY(misindexedStore(m_store, path));
            steps = std::make_unique<MendSteps>("REINDEX \"T_b\";");
            QVERIFY(m_store.open(toUnicode(path)));
            QVERIFY(!m_store.exec(L"delete from T where rowid=205"));
        } else {
            QVERIFY(freePagesMiscounted(m_store, path));
            // After each copy is taken.
            steps = std::make_unique<MendSteps>("PRAGMA integrity_check");
            QVERIFY(m_store.open(toUnicode(path)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(steps->arrivals() == 1, kWaitMs);
        RecoveryCalls recovery;
        QVERIFY(refusedAsOnAFullDisk(m_store.exec(kChange)));
        if (end == "given up") {
            QVERIFY(writePastThreeCopies(*steps, path, kWaitMs));
        }
        steps->letAllGo();
        QVERIFY(mendEnded(kWaitMs));
        QCOMPARE(steps->ran("VACUUM"), end == "copy" ? 1 : end == "given up" ? 3 : 0);
        {
            // Told by the mend's thread right after the refusal ended, within
            // the same hold of the store's lock: once the lock is had here,
            // they were told.
            CStoreHold hold;
        }
        QVERIFY(recovery.count() >= 1);
        QCOMPARE(recovery.whileRefused(), 0);
        QCOMPARE(countRows(m_store, kChanged), 0);
        QVERIFY(m_store.exec(kChange));
        QCOMPARE(countRows(m_store, kChanged), 1);
        QString found;
        QCOMPARE(CSqlDamage::checkFile(path, found, nullptr, true) == CSqlDamage::Verdict::Damaged,
                 end == "given up");
    }

    // A mend given up because another writer of the file kept writing past
    // each of its three copies is logged, and a write that meets the damage
    // meanwhile is refused with a tip that says the record waits for its
    // repair. Once the other writer has let the file go, the mend is tried
    // again within the session (a login's probe of the store): the store is
    // mended, the refusal ends, and the write refused before goes in.
    void aMendGivenUpIsTriedAgainInTheSession() {
        const QString path = m_files.next();
        QVERIFY(freePagesMiscounted(m_store, path));
        LogCapture log;
        MendSteps steps("PRAGMA integrity_check");
        QVERIFY(openGivenUp(path, steps));
        QVERIFY(log.text("warning.log").contains(QStringLiteral("修复暂停")));

        // Needs pages the damaged store does not give.
        const wchar_t* const longRow = L"insert into T select printf('%06000d', 1)";
        QVERIFY(!m_store.exec(longRow));
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
        QCOMPARE(CStorageHealth::instance().tip(),
                 CStorageHealth::tipFor(0, CStorageHealth::MendWaiting));
        QVERIFY(!CStorageHealth::instance().tip().contains(QStringLiteral("读取失败")));

        const quint64 login = CLoginEpoch::begin();
        const std::shared_ptr<void> ending(nullptr, [](void*) {
            CLoginEpoch::end();
            CStoreProbe::setPeriodForTests(std::chrono::milliseconds(0));
        });
        CStoreProbe::setPeriodForTests(std::chrono::milliseconds(50));
        CStoreProbe::instance().watch(login);
        QTRY_VERIFY_WITH_TIMEOUT(steps.arrivals() == 4, kWaitMs);
        steps.letAllGo();
        QVERIFY(mendEnded(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!CStorageHealth::instance().failing(), kWaitMs);
        QCOMPARE(steps.ran("VACUUM"), 4);
        QString found;
        QCOMPARE(CSqlDamage::checkFile(path, found, nullptr, true), CSqlDamage::Verdict::Sound);
        QVERIFY(m_store.exec(longRow));
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 3001);
    }

    // A mend given up (another writer wrote past each of its three copies)
    // is looked at again within the session once the store is alone, one
    // copy a look: when that copy too is written past, no other copy is made
    // until the next wait has passed, however often the store is alone
    // meanwhile (the other writer here never holds it open).
    void aLookAtKeptDamageMakesOneCopyAWait() {
        const QString path = m_files.next();
        QVERIFY(freePagesMiscounted(m_store, path));
        LogCapture log;
        MendSteps steps("PRAGMA integrity_check");
        QVERIFY(openGivenUp(path, steps));

        ProbeWatching probe(std::chrono::minutes(10));
        QTRY_VERIFY_WITH_TIMEOUT(steps.arrivals() == 4, kWaitMs);
        QVERIFY(execOnFile(path, "update T set a='by another 4' where rowid=7"));
        steps.letOneGo();
        QVERIFY(mendEnded(kWaitMs));
        { CStoreHold hold; }
        QVERIFY(CSqlConnection::damageKept());
        const int tries = CStoreProbe::instance().tries();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() >= tries + 20, kWaitMs);
        QCOMPARE(steps.arrivals(), 4);
        QCOMPARE(steps.ran("VACUUM"), 4);
        QVERIFY(CSqlConnection::damageKept());
        QVERIFY(!CSqlConnection::mendRunning());
    }

    // The disk has no room for a mended copy: the damage is kept, and looked
    // at again as soon as the room is there, not when a wait ends.
    void damageKeptForWantOfRoomIsMendedOnceRoomIsBack() {
        const QString path = m_files.next();
        QVERIFY(freePagesMiscounted(m_store, path));
        LogCapture log;
        MendSteps steps;
        auto noRoom =
            std::make_unique<NoFreeBlock::Armed>(QFile::encodeName(QFileInfo(path).absolutePath()));
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(CSqlConnection::damageKept());
        QVERIFY(!CSqlConnection::mendRunning());

        ProbeWatching probe(std::chrono::minutes(10));
        const int tries = CStoreProbe::instance().tries();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() >= tries + 5, kWaitMs);
        QCOMPARE(steps.ran("VACUUM"), 0);
        QVERIFY(CSqlConnection::damageKept());
        noRoom.reset();
        QElapsedTimer sinceRoom;
        sinceRoom.start();
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::damageKept() && !CSqlConnection::damageNoted() &&
                                     !CSqlConnection::mendRunning(),
                                 kWaitMs);
        qInfo("the damage kept for want of room was mended %lld ms after the room came back",
              sinceRoom.elapsed());
        QCOMPARE(steps.ran("VACUUM"), 1);
        QString found;
        QCOMPARE(CSqlDamage::checkFile(path, found, nullptr, true), CSqlDamage::Verdict::Sound);
    }

    // Damage kept for want of room, looked at once the room came, but the
    // disk refused the look's reads: it proved nothing, so the damage is
    // looked at again once the room has gone and come back, and mended.
    void aLookThatProvedNothingIsMadeAgainOnceRoomComesBackAgain() {
        const QString path = m_files.next();
        QVERIFY(freePagesMiscounted(m_store, path));
        MendSteps steps;
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        auto noRoom = std::make_unique<NoFreeBlock::Armed>(folder);
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(CSqlConnection::damageKept());

        ProbeWatching probe(std::chrono::minutes(10));
        const int refused = 1 << 30;
        ReadErrorVfs::failReads(refused);
        const std::shared_ptr<void> readsBack(nullptr, [](void*) { ReadErrorVfs::failReads(0); });
        noRoom.reset();
        // The look read the file, and the disk refused it.
        QTRY_VERIFY_WITH_TIMEOUT(ReadErrorVfs::pending() < refused, kWaitMs);
        noRoom = std::make_unique<NoFreeBlock::Armed>(folder);
        int tries = CStoreProbe::instance().tries();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() >= tries + 3, kWaitMs);
        ReadErrorVfs::failReads(0);
        tries = CStoreProbe::instance().tries();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() >= tries + 3, kWaitMs);
        QVERIFY(CSqlConnection::damageKept());
        QCOMPARE(steps.ran("VACUUM"), 0);

        noRoom.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::damageKept() && !CSqlConnection::damageNoted() &&
                                     !CSqlConnection::mendRunning(),
                                 kWaitMs);
        QCOMPARE(steps.ran("VACUUM"), 1);
        QString found;
        QCOMPARE(CSqlDamage::checkFile(path, found, nullptr, true), CSqlDamage::Verdict::Sound);
    }

    // An index built again in place is checked whole before its
    // transaction commits. When the disk refuses the check's reads, nothing
    // proves the mend: it is not committed and not reported mended (no
    // "已修复" in the log), the store goes on as it is with its damage kept,
    // and the refused read is reported as one.
    void anInPlaceMendWhoseCheckCannotReadIsNoMend() {
        const QString path = m_files.next();
        QVERIFY(misindexedStore(m_store, path));
        // Rows past the cache of the mend's connection, after every page of
        // T: the check reads them from the file.
        const qint64 before = QFileInfo(path).size();
        QVERIFY(execOnFile(path,
                           "create table P (c BLOB);"
                           "with recursive n(i) as (select 1 union all select i+1 from n "
                           "where i<1000) insert into P select randomblob(4000) from n"));
        LogCapture log;
        MendSteps steps("PRAGMA integrity_check");
        QVERIFY(m_store.open(toUnicode(path)));
        const wchar_t* const meetsTheDamage = L"delete from T where rowid=205";
        QVERIFY(!m_store.exec(meetsTheDamage));
        QTRY_VERIFY_WITH_TIMEOUT(steps.arrivals() == 1, kWaitMs);
        CStorageHealth::instance().resetForTests();

        ReadErrorVfs::failReads(1 << 20, before + 2 * 4096);
        steps.letAllGo();
        const bool ended = mendEnded(kWaitMs);
        {
            // The mend's thread keeps the damage within the hold of the
            // store's lock in which its refusal ended.
            CStoreHold hold;
        }
        ReadErrorVfs::failReads(0);
        QVERIFY(ended);
        QCOMPARE(steps.ran("COMMIT"), 0);
        QVERIFY(!log.text("warning.log").contains(QStringLiteral("已修复")));
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
        QVERIFY(CSqlConnection::damageKept());
        QString found;
        QCOMPARE(CSqlDamage::checkFile(path, found, nullptr, true), CSqlDamage::Verdict::Damaged);
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 220);
    }
};

QTEST_GUILESS_MAIN(TestMendRefusal)
#include "tst_mendrefusal.moc"

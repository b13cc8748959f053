// The file of the writes the store refused (CKeptWrites): its room is taken
// whole when it is made, so a disk full to its last byte still takes its
// records; a record cut by a crash in the middle of its write is skipped and
// the others stay; of two records of one key the newer counts; a record the
// store took leaves the file only in a round of syncs after the store's log
// was synced, never before; the file grows while the disk has room, ahead of
// use, and a record it cannot take is refused, never held in memory only.
// Each case opens the file again in a new object, as the next start of the
// program does.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

#include "DeferredFileSync.h"
#include "PowerCutImage.h"
#include "fixtures/DiskFull.h"
#include "fixtures/KeptFileImage.h"
#include "Orvel/data/store/KeptWrites.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "PowerCutImage.h"
#include "Utility.h"

namespace {

using Record = CKeptWrites::Record;

CHello helloFrom(const QString& requester, int status) {
    CHello hello;
    hello.id = toUnicode(requester);
    hello.name = L"请求者";
    hello.mesSvrId = toUnicode(QStringLiteral("fr-") + requester);
    hello.time = 1717300000000;
    hello.message = L"想加你为好友";
    hello.status = status;
    return hello;
}

// The kinds of record as their reads give them: "delete c1/t1", "path
// c1/t2=/f", "hello u1=1", "status u2=2", in the order they were kept.
QStringList described(CKeptWrites& kept) {
    QStringList out;
    for (const Record& record : kept.waiting()) {
        switch (record.kind) {
            case Record::Delete:
                out << QStringLiteral("delete %1/%2")
                           .arg(toQString(record.conversation), toQString(record.messageId));
                break;
            case Record::AttachPath:
                out << QStringLiteral("path %1/%2=%3")
                           .arg(toQString(record.conversation), toQString(record.messageId),
                                toQString(record.path));
                break;
            case Record::Hello:
                out << QStringLiteral("hello %1=%2")
                           .arg(toQString(record.hello.id))
                           .arg(record.hello.status);
                break;
            case Record::HelloStatus:
                out << QStringLiteral("status %1=%2")
                           .arg(toQString(record.hello.id))
                           .arg(record.hello.status);
                break;
            case Record::Withdrawal:
                out << QStringLiteral("withdraw %1/%2")
                           .arg(toQString(record.conversation), toQString(record.messageId));
                break;
            case Record::Clear:
                out << QStringLiteral("clear %1").arg(record.markerTime);
                break;
            case Record::Read:
                out << QStringLiteral("read %1@%2")
                           .arg(toQString(record.conversation))
                           .arg(record.markerTime);
                break;
            case Record::OwnText: {
                CMessage text;
                record.toMessage(text);
                out << QStringLiteral("own %1/%2=%3")
                           .arg(toQString(record.conversation), toQString(record.messageId),
                                text.attach ? toQString(text.attach->text) : QString());
                break;
            }
            case Record::IdChange:
                out << QStringLiteral("id %1/%2=%3@%4#%5")
                           .arg(toQString(record.conversation), toQString(record.messageId),
                                toQString(record.markerId))
                           .arg(record.markerTime)
                           .arg(record.belong);
                break;
        }
    }
    return out;
}

// Called once right after a round of syncs synced the store's log (a plain
// file here), before the round goes on: a write the store takes then is in
// the log but not yet synced.
QString g_storeLog;
std::function<void()> g_afterLogSync;

void watchSyncs(const QString& path) {
    PowerCutImage::synced(path);
    if (path == g_storeLog && g_afterLogSync) {
        const auto now = std::move(g_afterLogSync);
        g_afterLogSync = nullptr;
        now();
    }
}

void appendTo(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::Append)) {
        file.write(bytes);
    }
}

}  // namespace

class TestKeptWritesFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // No round of syncs runs unless a case asks for one: one has run,
        // and the next is due in an hour.
        CDeferredFileSync& sync = CDeferredFileSync::instance();
        sync.setPeriodForTests(std::chrono::hours(1));
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("synced")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        sync.markReplaced(file.fileName());
        sync.syncNow();
        QTRY_COMPARE(sync.pendingCount(), 0);
    }

    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_path = m_folder->filePath(QStringLiteral("keptwrites.db"));
    }

    void cleanup() { DiskFull::makeRoom(); }

    // Records kept, then the program ends (with its last write cut, or the
    // disk full to its last byte from the start) and starts again.
    void recordsOutliveTheProgram_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("left");
        const QStringList all{QStringLiteral("delete c1/t1"), QStringLiteral("path c1/t2=/f"),
                              QStringLiteral("hello u1=1")};
        QTest::newRow("nothing") << "" << all;
        QTest::newRow("the disk full to its last byte") << "full" << all;
        QTest::newRow("the last record's text cut") << "text" << QStringList(all.mid(0, 2));
        QTest::newRow("the last record's header cut") << "header" << QStringList(all.mid(0, 2));
        QTest::newRow("a replaced record not removed yet") << "replaced" << all;
    }
    void recordsOutliveTheProgram() {
        QFETCH(QString, damage);
        QFETCH(QStringList, left);
        const int refused = DiskFull::refusedCount();
        {
            CKeptWrites kept;
            kept.open(toUnicode(m_path));
            QVERIFY(kept.hasRoom());
            QCOMPARE(QFileInfo(m_path).size(), CKeptWrites::kFileSize);
            if (damage == QLatin1String("full")) {
                DiskFull::fill(QFile::encodeName(m_folder->path()));
            }
            kept.keep(Record::deleteOf(L"c1", L"t1"));
            kept.keep(Record::pathOf(L"c1", L"t2", L"/f"));
            if (damage == QLatin1String("replaced")) {
                kept.keep(Record::helloOf(helloFrom(QStringLiteral("u1"), 0)));
            }
            kept.keep(Record::helloOf(helloFrom(QStringLiteral("u1"), 1)));
            // In place: the disk took every write.
            QCOMPARE(DiskFull::refusedCount(), refused);
        }
        DiskFull::makeRoom();
        QCOMPARE(QFileInfo(m_path).size(), CKeptWrites::kFileSize);
        // Each record took one slot, in the order kept.
        const int last = damage == QLatin1String("replaced") ? 3 : 2;
        if (damage == QLatin1String("text")) {
            corrupt(qint64(last) * CKeptWrites::kSlotSize + 40);
        } else if (damage == QLatin1String("header")) {
            corrupt(qint64(last) * CKeptWrites::kSlotSize + 6);
        }

        CKeptWrites again;
        again.open(toUnicode(m_path));
        QCOMPARE(described(again), left);
        QVERIFY(again.hides(L"c1", L"t1"));
        CMessage text;
        text.id = L"t2";
        text.attach = new CMsgFile;
        again.show(L"c1", text);
        QCOMPARE(toQString(text.attach->attachPath), QStringLiteral("/f"));
    }

    // The chat record cleared, a conversation read, the answer of a sent
    // text and a long own text that failed are records too: they outlive a
    // quit and a power cut after
    // their round of syncs, on a disk full to its last byte; a torn last
    // one is skipped.
    void userActionsOutliveTheProgram_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("left");
        QTest::newRow("a quit") << "quit" << 4;
        QTest::newRow("a power cut after a round of syncs") << "cut" << 4;
        QTest::newRow("the long text's record torn") << "torn" << 3;
    }
    void userActionsOutliveTheProgram() {
        QFETCH(QString, end);
        QFETCH(int, left);
        // About the longest text the server takes, in three-byte characters.
        const QString long_ = QString(5000, QChar(0x6587));
        CMessage own;
        own.id = L"m1";
        own.time = 1717300000123;
        own.status = MessageFailed;
        own.belong = ConversationUser;
        own.sourceId = L"me";
        own.targetId = L"c2";
        auto* content = new CMsgText;
        content->text = toUnicode(long_);
        own.attach = content;
        const QStringList all{QStringLiteral("clear 1717300000000"),
                              QStringLiteral("read g1@1717300000001"),
                              QStringLiteral("id c2/local-1=s-9@1717300000200#2"),
                              QStringLiteral("own c2/m1=") + long_};
        CDeferredFileSync& sync = CDeferredFileSync::instance();
        if (end == QLatin1String("cut")) {
            sync.setSyncHookForTests(&PowerCutImage::synced);
        }
        {
            CKeptWrites kept;
            kept.open(toUnicode(m_path));
            PowerCutImage::watch(m_folder->path());
            DiskFull::fill(QFile::encodeName(m_folder->path()));
            QVERIFY(kept.keep(Record::clearUpTo(1717300000000)));
            QVERIFY(kept.keep(Record::readOf(L"g1", 1717300000001)));
            QVERIFY(kept.keep(Record::idChangeOf(L"c2", L"local-1", L"s-9", 1717300000200, 2)));
            QVERIFY(kept.keep(Record::ownTextOf(own)));
            QCOMPARE(described(kept), all);
            sync.syncNow();
            QTRY_COMPARE(sync.pendingCount(), 0);
            DiskFull::makeRoom();
        }
        sync.setSyncHookForTests(nullptr);
        QString path = m_path;
        if (end == QLatin1String("cut")) {
            const QString image = m_folder->filePath(QStringLiteral("image"));
            QVERIFY(PowerCutImage::cutInto(image));
            path = image + QStringLiteral("/keptwrites.db");
        } else if (end == QLatin1String("torn")) {
            // In the middle of the text, past the first of its slots.
            corrupt(3 * CKeptWrites::kSlotSize + 3 * CKeptWrites::kSlotSize);
        }
        CKeptWrites again;
        again.open(toUnicode(path));
        QCOMPARE(described(again), all.mid(0, left));
        QCOMPARE(again.clearedUpTo(L"c2"), 1717300000000);
        QCOMPARE(int(again.ownTexts(L"c2").size()), left - 3);
    }

    // A write the disk cannot take at the login: no file can be had, and a
    // record is refused, not held in memory only (a quit would lose what
    // was shown done); the next open with room takes records again.
    void noRoomAtTheLogin() {
        DiskFull::fill(QFile::encodeName(m_folder->path()));
        {
            CKeptWrites kept;
            kept.open(toUnicode(m_path));
            QVERIFY(!kept.hasRoom());
            QVERIFY(!kept.keep(Record::deleteOf(L"c1", L"t1")));
            QVERIFY(!kept.hides(L"c1", L"t1"));
            DiskFull::makeRoom();
            kept.open(toUnicode(m_path));
            QVERIFY(kept.hasRoom());
            QVERIFY(kept.keep(Record::deleteOf(L"c1", L"t2")));
        }
        CKeptWrites again;
        again.open(toUnicode(m_path));
        QCOMPARE(described(again), QStringList{QStringLiteral("delete c1/t2")});
    }

    // The file grows a round after fewer than the margin of its slots are
    // free, while the disk has room; on a disk full to its last byte the
    // room taken ahead takes records, and once it is used up a record is
    // refused (its text stays shown, an older record of its key stays). A
    // new start finds every record that was taken, and only those.
    void roomIsTakenAheadOfUse() {
        QStringList taken;
        int refusedAt = -1;
        {
            CKeptWrites kept;
            kept.open(toUnicode(m_path));
            QCOMPARE(kept.freeSlots(), int(CKeptWrites::kFileSize / CKeptWrites::kSlotSize));
            QVERIFY(kept.keep(Record::pathOf(L"c1", L"p", L"/old")));
            taken << QStringLiteral("path c1/p=/old");
            // One record past the margin, counted before: the growth the
            // last one asks for may come while they are kept.
            const int toMargin = kept.freeSlots() - CKeptWrites::kRoomMargin + 1;
            int next = 0;
            while (next < toMargin) {
                QVERIFY(kept.keep(Record::deleteOf(L"c1", textId(next))));
                taken << QStringLiteral("delete c1/") + toQString(textId(next++));
            }
            // A round of syncs grows it (the one the keep asked for, or
            // the next: a round under way when the keep came took its
            // change after it looked, as the next change of the file does).
            QTRY_VERIFY_WITH_TIMEOUT((CDeferredFileSync::instance().markReplaced(m_path),
                                      CDeferredFileSync::instance().syncNow(),
                                      QFileInfo(m_path).size() == 2 * CKeptWrites::kFileSize),
                                     30000);
            QVERIFY(kept.freeSlots() >= CKeptWrites::kRoomMargin);

            DiskFull::fill(QFile::encodeName(m_folder->path()));
            int onFullDisk = 0;
            while (kept.keep(Record::deleteOf(L"c1", textId(next)))) {
                taken << QStringLiteral("delete c1/") + toQString(textId(next++));
                ++onFullDisk;
                QVERIFY(onFullDisk <= int(2 * CKeptWrites::kFileSize / CKeptWrites::kSlotSize));
            }
            refusedAt = next;
            QVERIFY2(onFullDisk >= CKeptWrites::kRoomMargin,
                     qPrintable(QString::number(onFullDisk)));
            // Every record went in place; only a growth would need room.
            CDeferredFileSync::instance().syncNow();
            QCOMPARE(QFileInfo(m_path).size(), 2 * CKeptWrites::kFileSize);
            QVERIFY(!kept.hides(L"c1", textId(refusedAt)));
            QVERIFY(!kept.keep(Record::pathOf(L"c1", L"p", L"/new")));
            CMessage text;
            text.id = L"p";
            text.attach = new CMsgFile;
            kept.show(L"c1", text);
            QCOMPARE(toQString(text.attach->attachPath), QStringLiteral("/old"));
        }
        DiskFull::makeRoom();
        CKeptWrites again;
        again.open(toUnicode(m_path));
        QCOMPARE(described(again), taken);
        QVERIFY(again.hides(L"c1", textId(refusedAt - 1)));
        QVERIFY(!again.hides(L"c1", textId(refusedAt)));
    }

    // The disk refuses the growth that fewer free slots than the margin
    // ask for: the file keeps its size and counts only the slots it has,
    // so the growth is tried again, and once the disk has room again the
    // next round takes it (room ahead of use, for a disk that fills again).
    void aGrowthTheDiskRefusedCountsNoSlot() {
        CKeptWrites kept;
        kept.open(toUnicode(m_path));
        const int firstSlots = int(CKeptWrites::kFileSize / CKeptWrites::kSlotSize);
        int next = 0;
        while (kept.freeSlots() > CKeptWrites::kRoomMargin) {
            QVERIFY(kept.keep(Record::deleteOf(L"c1", textId(next++))));
        }
        CDeferredFileSync& sync = CDeferredFileSync::instance();
        sync.syncNow();
        QCOMPARE(kept.freeSlots(), CKeptWrites::kRoomMargin);

        DiskFull::fill(QFile::encodeName(m_folder->path()));
        const int refused = DiskFull::refusedCount();
        // In place; now fewer than the margin are free.
        QVERIFY(kept.keep(Record::deleteOf(L"c1", textId(next++))));
        // A round after this keep tries the growth (one under way when it
        // came may have looked before it).
        sync.markReplaced(m_path);
        sync.syncNow();
        QVERIFY(DiskFull::refusedCount() > refused);
        QCOMPARE(QFileInfo(m_path).size(), CKeptWrites::kFileSize);
        QCOMPARE(kept.freeSlots(), CKeptWrites::kRoomMargin - 1);

        DiskFull::makeRoom();
        QVERIFY(kept.keep(Record::deleteOf(L"c1", textId(next++))));
        sync.markReplaced(m_path);
        sync.syncNow();
        QCOMPARE(QFileInfo(m_path).size(), 2 * CKeptWrites::kFileSize);
        QCOMPARE(kept.freeSlots(), CKeptWrites::kRoomMargin - 2 + firstSlots);
    }

    // A file at its cap, read at a login, and every record then done again
    // by the store: of two records of one key the newer counts, each found
    // by its key, never by comparing it with every other record. What the
    // load and the redo compare grows with the records, not their square:
    // 32,000 no more than six times 8,000 (a count, not a clock).
    void aFileAtItsCapLoadsInTheTimeOfItsRecords() {
        quint64 cost[2] = {};
        const int counts[2] = {8000, 32000};
        for (int size = 0; size < 2; ++size) {
            const int count = counts[size];
            const QString path = m_folder->filePath(QStringLiteral("kept-%1.db").arg(count));
            QVERIFY(KeptFileImage::writeDeletes(path, count));
            const quint64 before = CKeptWrites::keyComparisons();
            CKeptWrites kept;
            kept.open(toUnicode(path));
            const std::vector<Record> waiting = kept.waiting();
            QCOMPARE(int(waiting.size()), count - count / 8);
            QVERIFY(kept.hides(L"c1", KeptFileImage::textId(count - 5)));
            for (const Record& record : waiting) {
                kept.done(record);
            }
            cost[size] = CKeptWrites::keyComparisons() - before;
            QVERIFY(!kept.hides(L"c1", KeptFileImage::textId(count - 5)));
            QVERIFY(kept.waiting().empty());
        }
        qInfo("keys compared: %llu for 8,000 records, %llu for 32,000", cost[0], cost[1]);
        QVERIFY2(cost[1] <= 6 * cost[0],
                 qPrintable(QStringLiteral("%1 against %2").arg(cost[1]).arg(cost[0])));
    }

    // The store took a record's write: reads stop giving what it kept at
    // once, but the record leaves the file only in a round of syncs after
    // the one the write came before (the store's log is synced first in
    // each), so a power cut before cannot lose both.
    // What replaces a record may be written to another file (the list's),
    // which a round syncs in no set order with this one: the record then
    // leaves a round later.
    void recordLeavesTheFileOnlyAfterARound_data() {
        QTest::addColumn<bool>("otherFile");
        QTest::newRow("the store holds it") << false;
        QTest::newRow("another file holds it") << true;
    }
    void recordLeavesTheFileOnlyAfterARound() {
        QFETCH(bool, otherFile);
        const Record deleted = Record::deleteOf(L"c1", L"t1");
        {
            CKeptWrites kept;
            kept.open(toUnicode(m_path));
            kept.keep(deleted);
            kept.keep(Record::statusOf(L"u2", 2));
            kept.done(deleted);
            QVERIFY(!kept.hides(L"c1", L"t1"));
            QCOMPARE(kept.count(), 2);
        }
        {
            CKeptWrites again;
            again.open(toUnicode(m_path));
            QCOMPARE(described(again),
                     (QStringList{QStringLiteral("delete c1/t1"), QStringLiteral("status u2=2")}));
            again.done(deleted, otherFile);
            CDeferredFileSync::instance().syncNow();
            if (otherFile) {
                QCOMPARE(again.count(), 2);
                CDeferredFileSync::instance().syncNow();
            }
            QCOMPARE(again.count(), 1);
            int status = -1;
            QVERIFY(again.statusOf(L"u2", status));
            QCOMPARE(status, 2);
        }
        CKeptWrites last;
        last.open(toUnicode(m_path));
        QCOMPARE(described(last), QStringList{QStringLiteral("status u2=2")});
    }

    // A clear's bounds as the file holds them: one for every table (as an
    // older version wrote it), or one for each table it names (a table it
    // does not name keeps its texts), read back as written.
    void clearBoundsOfTheFile_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("second");
        QTest::addColumn<qint64>("unnamed");
        QTest::newRow("one bound, an older version's")
            << QByteArray(R"({"kind":"clear","time":500})") << qint64(500) << qint64(500)
            << qint64(500);
        QTest::newRow("a bound per table")
            << QByteArray(R"({"kind":"clear","time":500,"ownTime":900,)"
                          R"("tables":{"Chat_a":500,"Chat_b":200}})")
            << qint64(500) << qint64(200) << qint64(0);
        QTest::newRow("no table had a text of the server's")
            << QByteArray(R"({"kind":"clear","time":1,"ownTime":900,"tables":{}})") << qint64(0)
            << qint64(0) << qint64(0);
    }
    void clearBoundsOfTheFile() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, first);
        QFETCH(qint64, second);
        QFETCH(qint64, unnamed);
        Record record;
        QVERIFY(record.decode(text));
        Record again;
        QVERIFY(again.decode(record.encode()));
        for (const Record* read : {&record, &again}) {
            QCOMPARE(read->kind, Record::Clear);
            QCOMPARE(read->clearedUpTo(L"Chat_a"), first);
            QCOMPARE(read->clearedUpTo(L"Chat_b"), second);
            QCOMPARE(read->clearedUpTo(L"Chat_c"), unnamed);
        }
        QCOMPARE(again.markerTime, record.markerTime);
    }

    // The store takes a write in the middle of a round, after the round
    // synced its log: the record of that write stays in the file through
    // the round (a power cut now leaves the record, though the log lost the
    // write), and leaves it in the next round, whose sync of the log covers
    // the write.
    void recordOfAWriteInTheMiddleOfARound() {
        CDeferredFileSync& sync = CDeferredFileSync::instance();
        PowerCutImage::watch(m_folder->path());
        g_storeLog = m_folder->filePath(QStringLiteral("Qiro.db-wal"));
        appendTo(g_storeLog, "commit 1;");
        sync.setStoreJournal(g_storeLog);
        sync.setSyncHookForTests(&watchSyncs);
        const Record deleted = Record::deleteOf(L"c1", L"t1");
        const QString image = m_folder->filePath(QStringLiteral("cut"));
        const QString imageFile = image + QStringLiteral("/keptwrites.db");
        QStringList cut;
        QStringList afterTheNextRound;
        {
            CKeptWrites kept;
            kept.open(toUnicode(m_path));
            QVERIFY(kept.keep(deleted));
            sync.syncNow();
            g_afterLogSync = [&kept, &deleted] {
                appendTo(g_storeLog, "commit 2: delete t1;");
                kept.done(deleted);
            };
            QVERIFY(kept.keep(Record::statusOf(L"u2", 2)));
            sync.syncNow();
            QVERIFY(!g_afterLogSync);
            QVERIFY(PowerCutImage::cutInto(image));
            {
                CKeptWrites fromImage;
                fromImage.open(toUnicode(imageFile));
                cut = described(fromImage);
            }
            QVERIFY(QDir(image).removeRecursively());
            sync.syncNow();
            QVERIFY(PowerCutImage::cutInto(image));
            CKeptWrites fromImage;
            fromImage.open(toUnicode(imageFile));
            afterTheNextRound = described(fromImage);
        }
        sync.setSyncHookForTests(nullptr);
        sync.setStoreJournal(QString());
        QCOMPARE(cut, (QStringList{QStringLiteral("delete c1/t1"), QStringLiteral("status u2=2")}));
        QCOMPARE(afterTheNextRound, QStringList{QStringLiteral("status u2=2")});
    }

private:
    static UnicodeString textId(int number) {
        return toUnicode(QStringLiteral("t%1").arg(number, 5, 10, QLatin1Char('0')));
    }

    void corrupt(qint64 offset) {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(offset));
        const QByteArray byte = file.peek(1);
        QCOMPARE(byte.size(), 1);
        QVERIFY(file.write(QByteArray(1, char(byte.at(0) ^ 0x5a))) == 1);
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestKeptWritesFile)
#include "tst_keptwritesfile.moc"

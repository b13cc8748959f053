// The file of the writes the store refused (CKeptWrites): its room is taken
// whole when it is made, so a disk full to its last byte still takes its
// records; a record cut by a crash in the middle of its write is skipped and
// the others stay; of two records of one key the newer counts; a record the
// store took leaves the file only in a round of syncs after the store's log
// was synced, never before. Each case opens the file again in a new object,
// as the next start of the program does.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

#include "DeferredFileSync.h"
#include "fixtures/DiskFull.h"
#include "Orvel/data/KeptWrites.h"
#include "Orvel/data/Message.h"
#include "Orvel/data/MsgAttach.h"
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
        }
    }
    return out;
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

    // The chat record cleared, a conversation read and a long own text that
    // failed are records too: they outlive a quit and a power cut after
    // their round of syncs, on a disk full to its last byte; a torn last
    // one is skipped.
    void userActionsOutliveTheProgram_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("left");
        QTest::newRow("a quit") << "quit" << 3;
        QTest::newRow("a power cut after a round of syncs") << "cut" << 3;
        QTest::newRow("the long text's record torn") << "torn" << 2;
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
            corrupt(2 * CKeptWrites::kSlotSize + 3 * CKeptWrites::kSlotSize);
        }
        CKeptWrites again;
        again.open(toUnicode(path));
        QCOMPARE(described(again), all.mid(0, left));
        QCOMPARE(again.clearedUpTo(), 1717300000000);
        QCOMPARE(int(again.ownTexts(L"c2").size()), left - 2);
    }

    // A write the disk cannot take at the login: no file can be had, the
    // records are kept in memory and written once one can (the next open).
    void noRoomAtTheLogin() {
        DiskFull::fill(QFile::encodeName(m_folder->path()));
        {
            CKeptWrites kept;
            kept.open(toUnicode(m_path));
            QVERIFY(!kept.hasRoom());
            kept.keep(Record::deleteOf(L"c1", L"t1"));
            QVERIFY(kept.hides(L"c1", L"t1"));
            DiskFull::makeRoom();
            kept.open(toUnicode(m_path));
            QVERIFY(kept.hasRoom());
        }
        CKeptWrites again;
        again.open(toUnicode(m_path));
        QCOMPARE(described(again), QStringList{QStringLiteral("delete c1/t1")});
    }

    // The store took a record's write: reads stop giving what it kept at
    // once, but the record leaves the file only in a round of syncs after
    // the one the write came before (the store's log is synced first in
    // each), so a power cut before cannot lose both.
    void recordLeavesTheFileOnlyAfterARound() {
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
            again.done(deleted);
            CDeferredFileSync::instance().syncNow();
            QCOMPARE(again.count(), 1);
            int status = -1;
            QVERIFY(again.statusOf(L"u2", status));
            QCOMPARE(status, 2);
        }
        CKeptWrites last;
        last.open(toUnicode(m_path));
        QCOMPARE(described(last), QStringList{QStringLiteral("status u2=2")});
    }

private:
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

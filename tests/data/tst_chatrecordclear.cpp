// The clear of the chat record on a disk with little room: it needs a small
// room whatever the record's size, is done at once when that room exists,
// gives the record's room back to the disk, and costs little when it must
// wait. Its bound is the newest text of the server's time the user had in
// front of them: a text that comes after it stays, whatever this machine's
// clock says; and what the conversations' marks would fetch again from
// before it stays gone.
//
// The disk is DiskFull.h's, with a little room left (leaveRoom), and counts
// the bytes written below the user's folder. QIRO_CLEAR_RECORD_MB sets the
// record's size (8 MB by default); the figures are printed.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QUuid>

#include <functional>
#include <memory>

#include "DataManager.h"
#include "MsgAttach.h"
#include "SqlConnection.h"
#include "SqlTransaction.h"
#include "StoreTestSupport.h"
#include "Utility.h"
#include "fixtures/DiskFull.h"

namespace {

const UnicodeString kChats[] = {L"u-peer", L"u-other", L"u-third"};

using Outcome = CDataManager::Outcome;

QString outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Stored:
            return QStringLiteral("stored");
        case Outcome::Kept:
            return QStringLiteral("kept");
        case Outcome::Refused:
            return QStringLiteral("refused");
    }
    return QString();
}

QString described(const CDataList& list) {
    QStringList out;
    for (const CDataBase* element : list.elements) {
        out << toQString(static_cast<const CMessage*>(element)->id);
    }
    return out.join(QLatin1Char(','));
}

qint64 recordBytes() {
    const int mb = qEnvironmentVariableIntValue("QIRO_CLEAR_RECORD_MB");
    return qint64(mb > 0 ? mb : 8) * 1024 * 1024;
}

}  // namespace

class TestChatRecordClear : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(CSqlStore::setup()); }

    void init() {
        m_user =
            toUnicode(QStringLiteral("clear-%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
        QVERIFY(start());
    }

    void cleanup() {
        CSqlConnection::setStoreFaultsForTests(false);
        DiskFull::makeRoom();
        DiskFull::countWrites(QByteArray());
        m_data.reset();
    }

    // A record many times the room left: the clear is done in that room,
    // at once, or, kept while the disk was full to its last byte, by the
    // first refusal's end after the room came; its room goes back to the
    // disk. Texts keep coming (each ends a refusal): the disk is written
    // little in the whole run.
    void clearInLittleRoom_data() {
        QTest::addColumn<bool>("fullFirst");
        QTest::newRow("cleared with 4 MB free") << false;
        QTest::newRow("kept on a full disk, then 4 MB free") << true;
    }
    void clearInLittleRoom() {
        QFETCH(bool, fullFirst);
        const qint64 record = recordBytes();
        fillRecord(record);
        const qint64 room = 4 * 1024 * 1024;
        // The log as a client's is between its checkpoints: small.
        QVERIFY(m_data->store.exec(CSqlStatement(L"PRAGMA wal_checkpoint(TRUNCATE)")));
        const qint64 before = storeBytes();
        QVERIFY2(before >= record, qPrintable(QString::number(before)));
        DiskFull::fill(QFile::encodeName(toQString(m_data->config.paths.userDir)));
        DiskFull::countWrites(QFile::encodeName(toQString(m_data->config.paths.userDir)));
        // The step that clears: the user's clear, or the end of the refusal
        // the first text that gets through brings.
        qint64 clearMs = 0;
        qint64 clearWritten = 0;
        qint64 clearRoom = 0;
        const auto measured = [&](const std::function<void()>& step) {
            const qint64 written = DiskFull::bytesWritten();
            const qint64 roomBefore = DiskFull::roomLeft();
            QElapsedTimer clock;
            clock.start();
            step();
            clearMs = clock.elapsed();
            clearWritten = DiskFull::bytesWritten() - written;
            clearRoom = roomBefore - DiskFull::roomLeft();
        };
        if (fullFirst) {
            QCOMPARE(outcomeName(m_data->clearChatRecords()), QStringLiteral("kept"));
        }
        DiskFull::leaveRoom(room);
        if (!fullFirst) {
            measured([this] {
                QCOMPARE(outcomeName(m_data->clearChatRecords()), QStringLiteral("stored"));
            });
        }
        // Texts keep coming; each that gets through ends the refusal.
        QStringList after;
        for (int i = 0; i < 10; ++i) {
            const QString id = QStringLiteral("n%1").arg(i);
            const auto arrives = [&] {
                QVERIFY(m_data->saveMessage(*peerText(kChats[0], id, nowMs() + i, true)));
                m_data->redoKeptWrites();
            };
            if (fullFirst && i == 0) {
                measured(arrives);
            } else {
                arrives();
            }
            after << id;
        }
        QVERIFY(m_data->keptWrites.waiting().empty());
        CDataList stored;
        m_data->store.loadMessagesBefore(kChats[0], UnicodeString(), ConversationUser, 50, stored);
        QCOMPARE(described(stored), after.join(QLatin1Char(',')));
        for (const UnicodeString& chat : {kChats[1], kChats[2]}) {
            CDataList none;
            QVERIFY(!m_data->store.loadMessagesBefore(chat, UnicodeString(), ConversationUser, 50,
                                                      none));
        }
        const qint64 written = DiskFull::bytesWritten();
        const qint64 left = storeBytes();
        qInfo(
            "record %lld bytes, store %lld bytes before and %lld after; the clear took %lld "
            "bytes of room, wrote %lld bytes (%lld in the whole run) in %lld ms",
            record, before, left, clearRoom, clearWritten, written, clearMs);
        QVERIFY2(written < 3 * 1024 * 1024, qPrintable(QString::number(written)));
        QVERIFY2(left < 1024 * 1024, qPrintable(QString::number(left)));
    }

    // This machine's clock is ten minutes ahead of the server's; an own
    // text failed (stamped with that clock); the store refuses, so the
    // clear is kept. A text the peer sends a minute later (server time) is
    // shown and stays once the clear is done; the own text and the older
    // one are gone from the chat meanwhile and from the store after.
    void boundByServerTime_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("kept") << false;
        QTest::newRow("kept, then a start") << true;
    }
    void boundByServerTime() {
        QFETCH(bool, restart);
        const UnicodeString chat = kChats[0];
        const qint64 server = nowMs() - 10 * 60 * 1000;
        QVERIFY(m_data->saveMessage(*peerText(chat, QStringLiteral("p1"), server - 5000, true)));
        std::unique_ptr<CMessage> own = peerText(chat, QStringLiteral("m1"), nowMs() - 1000, false);
        own->status = MessageFailed;
        QVERIFY(m_data->saveMessage(*own));
        CSqlConnection::setStoreFaultsForTests(true, true);
        QCOMPARE(outcomeName(m_data->clearChatRecords()), QStringLiteral("kept"));
        if (restart) {
            QVERIFY(start());
        }
        QCOMPARE(shown(chat), QString());
        CMessage found;
        QVERIFY(!m_data->getMessage(chat, L"m1", ConversationUser, found));

        CSqlConnection::setStoreFaultsForTests(false);
        QVERIFY(m_data->saveMessage(*peerText(chat, QStringLiteral("p2"), server + 60000, true)));
        QCOMPARE(shown(chat), QStringLiteral("p2"));
        QVERIFY(m_data->getMessage(chat, L"p2", ConversationUser, found));
        m_data->redoKeptWrites();
        QVERIFY(m_data->keptWrites.waiting().empty());
        CDataList stored;
        m_data->store.loadMessagesBefore(chat, UnicodeString(), ConversationUser, 10, stored);
        QCOMPARE(described(stored), QStringLiteral("p2"));
    }

private:
    QString shown(const UnicodeString& chat) {
        CDataList page;
        m_data->loadMessagesBefore(chat, UnicodeString(), ConversationUser, 10, page);
        return described(page);
    }

    bool start() {
        m_data.reset();
        m_data = std::make_unique<CDataManager>();
        if (!m_data->config.switchUser(m_user) ||
            !m_data->store.open(m_data->config.paths.dbFile)) {
            return false;
        }
        m_data->sessions.load(m_data->config.paths.userDir + L"sessions.db");
        m_data->redoKeptWrites();
        return true;
    }

    // Texts of about 500 bytes in three chats, up to bytes in all, a
    // minute of server time ago and older.
    void fillRecord(qint64 bytes) {
        const qint64 newest = nowMs() - 60 * 1000;
        const int count = int(bytes / 500);
        CSqlTransaction transaction(m_data->store);
        for (int i = 0; i < count; ++i) {
            QVERIFY(m_data->saveMessage(*peerText(kChats[i % 3], QStringLiteral("r%1").arg(i),
                                                  newest - count + i, true, 480)));
        }
        QVERIFY(transaction.commit());
    }

    qint64 storeBytes() const {
        const QString path = toQString(m_data->config.paths.dbFile);
        return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    }

    UnicodeString m_user;
    std::unique_ptr<CDataManager> m_data;
};

QTEST_GUILESS_MAIN(TestChatRecordClear)
#include "tst_chatrecordclear.moc"

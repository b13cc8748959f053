// The user's actions that the store (or the conversation list's file)
// refuses are kept until it takes them, and shown done meanwhile, also after
// a start: the chat record cleared, a conversation read, an own text that
// failed and that the server never took. One that cannot even be kept (the
// disk had no room for the kept writes' file) is refused: nothing of it is
// done, and the caller is told (Refused).
//
// The store refuses through its own switch; the rest of the user's folder
// is a disk full to its last byte (DiskFull.h), where the kept writes' file
// takes its records in place in the room it took at the login.
//
// The clear of the chat record on a disk with little room left (leaveRoom)
// needs a small room whatever the record's size, is done at once when that
// room exists, gives the record's room back to the disk, and writes little
// when it must wait (the bytes written below the user's folder are
// counted). QIRO_CLEAR_RECORD_MB sets the record's size (8 MB by default);
// the figures are printed. Its bound is the newest text of the server's
// time the user had in front of them: a text that comes after it stays,
// whatever this machine's clock says.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "MessageTables.h"
#include "DataManager.h"
#include "DeferredFileSync.h"
#include "MsgAttach.h"
#include "SqlConnection.h"
#include "SqlTransaction.h"
#include "StoreTestSupport.h"
#include "Utility.h"
#include "fixtures/DiskFull.h"
#include "fixtures/NoFreeBlock.h"
#include "fixtures/TestFiles.h"

namespace {

const UnicodeString kChat = L"u-peer";
const UnicodeString kOther = L"u-other";
const UnicodeString kGroup = L"g-team";
const UnicodeString kThreeChats[] = {kChat, kOther, kGroup};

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

// "t1,t2!": each text's id, "!" for a failed one.
QString described(const CDataList& list) {
    QStringList out;
    for (const CDataBase* element : list.elements) {
        const auto* text = static_cast<const CMessage*>(element);
        out << toQString(text->id) +
                   (text->status == MessageFailed ? QStringLiteral("!") : QString());
    }
    return out.join(QLatin1Char(','));
}

std::unique_ptr<CMessage> ownText(const QString& id, qint64 time) {
    std::unique_ptr<CMessage> text = peerText(kChat, id, time, false);
    text->status = MessageFailed;
    return text;
}

// The data manager whose clear stores a text once it has read its bounds.
CDataManager* g_clearing = nullptr;

// What the disk holds of a kept clear as each file of the user is synced:
// the clear's record in the kept writes' file, the bounds in the list's; a
// moment with neither (a power cut then fetches the cleared texts back).
CDataManager* g_syncing = nullptr;
std::atomic<bool> g_keptOnDisk{false};
std::atomic<bool> g_boundsOnDisk{false};
std::atomic<int> g_neither{0};
void noteSynced(const QString& path) {
    if (!g_syncing) {
        return;
    }
    if (path.endsWith(QLatin1String("keptwrites.db"))) {
        g_keptOnDisk = g_syncing->keptWrites.count() > 0;
    } else if (path.endsWith(QLatin1String("sessions.db"))) {
        g_boundsOnDisk = readBytes(path).contains("\"cleared\"");
    } else {
        return;
    }
    if (!g_keptOnDisk && !g_boundsOnDisk) {
        ++g_neither;
    }
}

qint64 recordBytes() {
    const int mb = qEnvironmentVariableIntValue("QIRO_CLEAR_RECORD_MB");
    return qint64(mb > 0 ? mb : 8) * 1024 * 1024;
}

}  // namespace

class TestKeptActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(CSqlStore::setup()); }

    // t1 … t3 in one chat (at 10, 20 and 30 ms) and o1 in another, with
    // room; the list has the
    // group with 50 unread texts, its last at 1,000 ms.
    void init() {
        m_user =
            toUnicode(QStringLiteral("acts-%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
        QVERIFY(start());
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(
                m_data->saveMessage(*peerText(kChat, QStringLiteral("t%1").arg(i), i * 10, true)));
        }
        QVERIFY(m_data->saveMessage(*peerText(kOther, QStringLiteral("o1"), 20, true)));
        CSession group;
        group.id = kGroup;
        group.belong = ConversationGroup;
        group.unread = 50;
        group.time = 1000;
        m_data->sessions.addToTop(group);
        QVERIFY(m_data->sessions.holdsLastChange());
    }

    void cleanup() {
        CDeferredFileSync::setSyncHookForTests(nullptr);
        g_syncing = nullptr;
        CDeferredFileSync::instance().setPeriodForTests(std::chrono::seconds(1));
        CSqlConnection::setStoreFaultsForTests(false);
        DiskFull::makeRoom();
        DiskFull::countWrites(QByteArray());
        m_data.reset();
    }

    // Cleared while the store refuses writes: kept, the chats show nothing
    // of what was stored, but for what came after the clear; once the store
    // writes, it holds only that.
    void chatRecordCleared_data() {
        QTest::addColumn<bool>("room");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("other");
        QTest::newRow("kept") << true << false << "kept"
                              << ""
                              << "";
        QTest::newRow("kept, then a start") << true << true << "kept"
                                            << ""
                                            << "";
        QTest::newRow("no room to keep it") << false << false << "refused"
                                            << "t1,t2,t3"
                                            << "o1";
    }
    void chatRecordCleared() {
        QFETCH(bool, room);
        QFETCH(bool, restart);
        QFETCH(QString, outcome);
        QFETCH(QString, shown);
        QFETCH(QString, other);
        refuse(room);
        QCOMPARE(outcomeName(m_data->clearChatRecords()), outcome);
        if (restart) {
            QVERIFY(start());
        }
        QCOMPARE(reads(kChat), QStringList({shown, shown, shown.section(',', -1), shown}));
        QCOMPARE(reads(kOther).value(0), other);
        QCOMPARE(m_data->messageExists(kChat, L"t2"), !shown.isEmpty());

        // The store writes again; a text comes after the clear.
        CSqlConnection::setStoreFaultsForTests(false);
        DiskFull::makeRoom();
        QVERIFY(m_data->saveMessage(*peerText(kChat, QStringLiteral("t9"), 90, true)));
        const QString after = shown.isEmpty() ? QStringLiteral("t9") : shown + ",t9";
        QCOMPARE(reads(kChat).value(0), after);
        QCOMPARE(reads(kChat).value(1), after);
        m_data->redoKeptWrites();
        QVERIFY(m_data->keptWrites.waiting().empty());
        CDataList stored;
        m_data->messageTables.loadMessagesBefore(kChat, UnicodeString(), ConversationUser, 10,
                                                 stored);
        QCOMPARE(described(stored), after);
    }

    // Read while neither the store nor the list's file can be written: the
    // count is 0 and stays 0 after a start until the file takes it. A newer
    // text written to the file later carries the read with it: a start then
    // keeps its count.
    void conversationRead_data() {
        QTest::addColumn<bool>("room");
        QTest::addColumn<bool>("newerText");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("unreadAtStart");
        QTest::addColumn<int>("unreadAfterRoom");
        QTest::newRow("kept, then a start") << true << false << "kept" << 0 << 0;
        QTest::newRow("a newer text written since") << true << true << "kept" << 1 << 1;
        QTest::newRow("no room to keep it") << false << false << "refused" << 50 << 50;
    }
    void conversationRead() {
        QFETCH(bool, room);
        QFETCH(bool, newerText);
        QFETCH(QString, outcome);
        QFETCH(int, unreadAtStart);
        QFETCH(int, unreadAfterRoom);
        refuse(room);
        CSession entry;
        QCOMPARE(outcomeName(m_data->markRead(kGroup, entry)), outcome);
        QCOMPARE(entry.unread, room ? 0 : 50);
        QCOMPARE(unread(), room ? 0 : 50);
        if (newerText) {
            DiskFull::makeRoom();
            CSession newer;
            QVERIFY(m_data->sessions.getCopy(kGroup, newer));
            newer.unread = 1;
            newer.time = 2000;
            m_data->sessions.update(newer);
            QVERIFY(m_data->sessions.holdsLastChange());
            refuse(true);
        }
        QVERIFY(start());
        QCOMPARE(unread(), unreadAtStart);
        CSqlConnection::setStoreFaultsForTests(false);
        DiskFull::makeRoom();
        m_data->redoKeptWrites();
        QVERIFY(m_data->keptWrites.waiting().empty());
        QVERIFY(start());
        QCOMPARE(unread(), unreadAfterRoom);
    }

    // An own text that failed while the store refused its row: shown failed
    // among the others (and by its id) until the store holds it; its delete
    // (a resend replaces it) drops it.
    void ownTextFailed_data() {
        QTest::addColumn<bool>("room");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("shown");
        QTest::newRow("kept, then a start") << true << false << "kept"
                                            << "t1,t2,m1!,t3";
        QTest::newRow("deleted while kept") << true << true << "kept"
                                            << "t1,t2,t3";
        QTest::newRow("no room to keep it") << false << false << "refused"
                                            << "t1,t2,t3";
    }
    void ownTextFailed() {
        QFETCH(bool, room);
        QFETCH(bool, deleted);
        QFETCH(QString, outcome);
        QFETCH(QString, shown);
        refuse(room);
        QCOMPARE(outcomeName(m_data->saveOwnText(*ownText(QStringLiteral("m1"), 25))), outcome);
        if (deleted) {
            m_data->deleteLocalMessage(kChat, L"m1");
        }
        QVERIFY(start());
        QCOMPARE(reads(kChat).value(0), shown);
        CDataList page;
        m_data->loadMessagesBefore(kChat, L"t3", ConversationUser, 2, page);
        QCOMPARE(described(page), shown.contains("m1") ? QStringLiteral("t2,m1!") : "t1,t2");
        CMessage text;
        QCOMPARE(m_data->getMessage(kChat, L"m1", ConversationUser, text), shown.contains("m1"));

        CSqlConnection::setStoreFaultsForTests(false);
        DiskFull::makeRoom();
        m_data->redoKeptWrites();
        QVERIFY(m_data->keptWrites.waiting().empty());
        CDataList stored;
        m_data->messageTables.loadMessagesBefore(kChat, UnicodeString(), ConversationUser, 10,
                                                 stored);
        QCOMPARE(described(stored), shown);
    }

    // An own text sent with room (its row under the local id m1), whose
    // answer (the server's id s1) the store refused: kept, or only with the
    // list's mark. The user deletes it by either id while the store still
    // refuses (after a start the window has the row's id only). Until the
    // answer is written the text has both ids: the server's copy a fetch
    // brings under s1 is the deleted text, shown or stored never again.
    void deletedWhileItsAnswerWaits_data() {
        QTest::addColumn<bool>("answerKept");
        QTest::addColumn<QString>("deletedId");
        QTest::newRow("answer kept, deleted by the local id") << true << "m1";
        QTest::newRow("answer kept, deleted by the server's id") << true << "s1";
        QTest::newRow("answer with the mark, deleted by the local id") << false << "m1";
        QTest::newRow("answer with the mark, deleted by the server's id") << false << "s1";
    }
    void deletedWhileItsAnswerWaits() {
        QFETCH(bool, answerKept);
        QFETCH(QString, deletedId);
        const QStringList none = reads(kChat);
        std::unique_ptr<CMessage> own = peerText(kChat, QStringLiteral("m1"), 25, false);
        own->status = MessageSending;
        QVERIFY(m_data->saveMessage(*own));
        refuse(true);
        QVERIFY(!m_data->applyIdChange(kChat, L"m1", L"s1", 26, MessageSent));
        const CSessionList::IdChange change{L"m1", L"s1", 26, MessageSent};
        m_data->sessions.markRefused(kChat, ConversationUser, L"t3", 26, &change);
        if (answerKept) {
            m_data->keepIdChange(kChat, L"m1", L"s1", 26, MessageSent);
        }
        QVERIFY(m_data->deleteLocalMessage(kChat, toUnicode(deletedId)));

        // As the user sees it meanwhile, and as a fetch or a push asks.
        QCOMPARE(reads(kChat), none);
        QVERIFY(m_data->isMessageDeleted(kChat, L"m1"));
        QVERIFY(m_data->isMessageDeleted(kChat, L"s1"));

        // A start with room: the kept writes done, then the fetch's copy.
        CSqlConnection::setStoreFaultsForTests(false);
        DiskFull::makeRoom();
        QVERIFY(start());
        QVERIFY(m_data->keptWrites.waiting().empty());
        QVERIFY(m_data->isMessageDeleted(kChat, L"s1"));
        QCOMPARE(storedIds(kChat), QStringLiteral("t1,t2,t3"));
        QCOMPARE(reads(kChat), none);
    }

    // The user's own text withdrawn while the store refuses: kept, and its
    // marker written once the store takes writes. Texts refused before it
    // may still be missing, and a start may find no mark that says so (the
    // list's file could not take it): the marker is never the newest text
    // held in order then, unless the store holds it so already.
    void withdrawalKeptThenWritten_data() {
        QTest::addColumn<int>("storedBefore");
        QTest::addColumn<int>("continuity");
        QTest::addColumn<QString>("lastInOrder");
        QTest::newRow("written at a start") << -1 << 0 << "t2";
        QTest::newRow("written not in order at the end, again at a start") << 0 << 0 << "t2";
        QTest::newRow("stored in order by a fetch") << 1 << 1 << "w1";
    }
    void withdrawalKeptThenWritten() {
        QFETCH(int, storedBefore);
        QFETCH(int, continuity);
        QFETCH(QString, lastInOrder);
        std::unique_ptr<CMessage> marker = peerText(kChat, QStringLiteral("w1"), 40, false);
        auto* content = new CMsgTurnback;
        content->id = L"t3";
        deleteMsgAttach(marker->attach);
        marker->attach = content;
        refuse(true);
        QVERIFY(m_data->saveWithdrawal(*marker));
        QCOMPARE(m_data->keptWrites.waiting().size(), std::size_t(1));
        CSqlConnection::setStoreFaultsForTests(false);
        DiskFull::makeRoom();
        if (storedBefore >= 0) {
            // The record still waits in the file (its removal never synced).
            marker->isContinuity = storedBefore;
            QVERIFY(m_data->messageTables.saveMessage(*marker));
        }
        QVERIFY(start());
        QVERIFY(m_data->keptWrites.waiting().empty());
        CMessage stored;
        QVERIFY(m_data->messageTables.getMessage(kChat, L"w1", ConversationUser, stored));
        QCOMPARE(stored.isContinuity, continuity);
        QVERIFY(!m_data->messageTables.messageExists(kChat, L"t3"));
        CMessage last;
        QVERIFY(m_data->getLastMessage(kChat, ConversationUser, last, true));
        QCOMPARE(toQString(last.id), lastInOrder);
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
                QVERIFY(m_data->saveMessage(*peerText(kChat, id, nowMs() + i, true)));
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
        m_data->messageTables.loadMessagesBefore(kChat, UnicodeString(), ConversationUser, 50,
                                                 stored);
        QCOMPARE(described(stored), after.join(QLatin1Char(',')));
        for (const UnicodeString& chat : {kOther, kGroup}) {
            CDataList none;
            QVERIFY(!m_data->messageTables.loadMessagesBefore(chat, UnicodeString(),
                                                              ConversationUser, 50, none));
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

    // Kept, the clear reaches in each conversation up to the newest text
    // the user had there: a text of the other chat newer than its own last
    // one (20 ms) stays, though the first chat had newer ones (30 ms), also
    // after a start. A conversation whose fetch failed keeps its mark (also
    // when a text of it was refused since), and the last-sync time stays at
    // the oldest of their anchors: the texts after them were never had. A
    // mark of refused texts alone (shown) goes.
    void boundPerConversation_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("kept") << false;
        QTest::newRow("kept, then a start") << true;
    }
    void boundPerConversation() {
        QFETCH(bool, restart);
        m_data->sessions.markUnfetched(kOther, ConversationUser, L"o1", true);
        m_data->sessions.markUnfetched(kChat, ConversationUser, L"t3", true);
        m_data->sessions.markRefused(kChat, ConversationUser, L"t3", 600);
        m_data->sessions.markRefused(kGroup, ConversationGroup, UnicodeString(), 500);
        QVERIFY(m_data->sessions.holdsLastChange());
        const qint64 before = m_data->sessions.lastTime();
        QVERIFY(before < 20);
        refuse(true);
        QCOMPARE(outcomeName(m_data->clearChatRecords()), QStringLiteral("kept"));
        QVERIFY(m_data->sessions.isUnfetched(kOther));
        QVERIFY(m_data->sessions.isUnfetched(kChat));
        QVERIFY(!m_data->sessions.isUnfetched(kGroup));
        QCOMPARE(m_data->sessions.lastTime(), qint64(20));
        if (restart) {
            QVERIFY(start());
        }
        QCOMPARE(shown(kChat), QString());
        QCOMPARE(shown(kOther), QString());

        CSqlConnection::setStoreFaultsForTests(false);
        DiskFull::makeRoom();
        QVERIFY(m_data->saveMessage(*peerText(kOther, QStringLiteral("o2"), 25, true)));
        QCOMPARE(reads(kOther), QStringList({"o2", "o2", "o2", "o2"}));
        QCOMPARE(shown(kChat), QString());
        m_data->redoKeptWrites();
        QVERIFY(m_data->keptWrites.waiting().empty());
        for (const UnicodeString& chat : {kChat, kOther}) {
            CDataList stored;
            m_data->messageTables.loadMessagesBefore(chat, UnicodeString(), ConversationUser, 10,
                                                     stored);
            QCOMPARE(described(stored), chat == kOther ? QStringLiteral("o2") : QString());
        }
    }

    // A text stored after the clear read its bounds, before it took the
    // store (newer than its conversation's newest then), stays.
    void aTextStoredDuringTheClearStays() {
        g_clearing = m_data.get();
        CDataManager::setClearHookForTests(
            [] { g_clearing->saveMessage(*peerText(kChat, QStringLiteral("t8"), 80, true)); });
        const Outcome outcome = m_data->clearChatRecords();
        CDataManager::setClearHookForTests(nullptr);
        QCOMPARE(outcomeName(outcome), QStringLiteral("stored"));
        QCOMPARE(reads(kChat).value(0), QStringLiteral("t8"));
        QVERIFY(m_data->messageExists(kChat, L"t8"));
        QVERIFY(!m_data->messageExists(kChat, L"t3"));
        QVERIFY(!m_data->messageExists(kOther, L"o1"));
    }

    // A kept clear done once the store writes again: its record leaves the
    // kept writes' file only in a round after the one whose sync puts the
    // list's file with the bounds on disk (a round syncs its files in no set
    // order): at every sync one of the two holds the clear.
    void aKeptClearLeavesAfterTheListHoldsItsBounds() {
        CDeferredFileSync& sync = CDeferredFileSync::instance();
        // No round runs but those the case asks for.
        sync.setPeriodForTests(std::chrono::hours(1));
        sync.syncNow();
        refuse(true);
        QCOMPARE(outcomeName(m_data->clearChatRecords()), QStringLiteral("kept"));
        sync.syncNow();
        CSqlConnection::setStoreFaultsForTests(false);
        DiskFull::makeRoom();
        g_keptOnDisk = true;
        g_boundsOnDisk = false;
        g_neither = 0;
        g_syncing = m_data.get();
        CDeferredFileSync::setSyncHookForTests(&noteSynced);
        m_data->redoKeptWrites();
        QVERIFY(m_data->keptWrites.waiting().empty());
        for (int round = 0; round < 4 && m_data->keptWrites.count() > 0; ++round) {
            sync.syncNow();
        }
        QCOMPARE(m_data->keptWrites.count(), 0);
        QVERIFY(g_boundsOnDisk);
        QCOMPARE(g_neither.load(), 0);
    }

    // The disk is full but for the store's own room (its files still take
    // writes): the list's file cannot take the clear's bounds, so the kept
    // writes' file (its room taken ahead) holds the clear on disk first, and
    // the store clears at once and gives its room back, as with room. Once
    // the list's file can take them, the clear's record leaves. Without a
    // free block for a compaction's step the pages wait, and go back once
    // room comes, at the refusal's end.
    void aClearOnADiskFullButForTheStore_data() {
        QTest::addColumn<bool>("stepRoom");
        QTest::newRow("room for the compaction's steps") << true;
        QTest::newRow("no free block for a step until room comes") << false;
    }
    void aClearOnADiskFullButForTheStore() {
        QFETCH(bool, stepRoom);
        fillRecord(2 * 1024 * 1024);
        QVERIFY(m_data->store.exec(CSqlStatement(L"PRAGMA wal_checkpoint(TRUNCATE)")));
        const qint64 before = storeBytes();
        DiskFull::fill(QFile::encodeName(toQString(m_data->config.paths.userDir)), QByteArray(),
                       "/db/");
        auto noBlock = stepRoom ? nullptr
                                : std::make_unique<NoFreeBlock::Armed>(
                                      QFile::encodeName(toQString(m_data->config.paths.userDir) +
                                                        QStringLiteral("db")),
                                      16 * 1024);
        QCOMPARE(outcomeName(m_data->clearChatRecords()), QStringLiteral("kept"));
        int rows = 0;
        for (const UnicodeString& chat : kThreeChats) {
            CDataList stored;
            m_data->messageTables.loadMessagesBefore(chat, UnicodeString(), ConversationUser,
                                                     100000, stored);
            rows += int(stored.elements.size());
        }
        const qint64 after = storeBytes();
        qInfo("store %lld bytes before the clear, %lld after; %d rows left", before, after, rows);
        QCOMPARE(rows, 0);
        if (stepRoom) {
            QVERIFY2(after < before / 4, qPrintable(QString::number(after)));
        }
        QCOMPARE(shown(kChat), QString());

        noBlock.reset();
        DiskFull::makeRoom();
        QVERIFY(m_data->saveMessage(*peerText(kChat, QStringLiteral("n1"), nowMs(), true)));
        m_data->redoKeptWrites();
        QVERIFY(m_data->keptWrites.waiting().empty());
        QVERIFY(m_data->sessions.holdsLastChange());
        QCOMPARE(shown(kChat), QStringLiteral("n1"));
        const qint64 left = storeBytes();
        qInfo("once room came: %lld bytes", left);
        QVERIFY2(left < before / 4, qPrintable(QString::number(left)));
    }

    // A stop or a power cut after the list's file took a clear's bounds and
    // before the store's commit of its deletions: the next start does the
    // clear before anything else; a text after its bounds stays, and so
    // does an own text failed after it. Once a sync of the store's log has
    // covered that, the clear leaves the file: a text stored again below
    // its bounds (the user's look at earlier texts) stays at later starts.
    void aClearCutShortIsDoneAtTheNextStart() {
        QVERIFY(m_data->saveMessage(*ownText(QStringLiteral("m1"), 25)));
        QVERIFY(m_data->saveMessage(*peerText(kChat, QStringLiteral("t4"), 40, true)));
        QVERIFY(m_data->sessions.beginClearing(
            {{CSqlStore::chatTableName(kChat), 30}, {CSqlStore::chatTableName(kOther), 20}}, 0,
            26));
        QVERIFY(m_data->saveMessage(*ownText(QStringLiteral("m2"), 27)));
        // The stop: the store never took the clear.
        QVERIFY(start());
        QCOMPARE(storedIds(kChat), QStringLiteral("m2!,t4"));
        QCOMPARE(storedIds(kOther), QString());

        const QString list =
            toQString(m_data->config.paths.userDir) + QStringLiteral("sessions.db");
        QTRY_VERIFY_WITH_TIMEOUT(
            (CDeferredFileSync::instance().syncNow(), !readBytes(list).contains("\"clearing\"")),
            10000);
        QVERIFY(
            m_data->messageTables.saveMessage(*peerText(kChat, QStringLiteral("t2"), 20, true)));
        QVERIFY(start());
        QCOMPARE(storedIds(kChat), QStringLiteral("t2,m2!,t4"));
    }

    // More conversations than a kept record holds bounds for: a clear the
    // store refuses is refused, with nothing of it done, rather than kept
    // with one bound for all (which would clear a conversation's texts
    // fetched later below it, and stand as its floor).
    void aClearTooLargeToKeepIsRefused() {
        QVERIFY(m_data->beginTransaction());
        for (int i = 0; i < 800; ++i) {
            QVERIFY(m_data->saveMessage(*peerText(toUnicode(QStringLiteral("u-many%1").arg(i)),
                                                  QStringLiteral("m%1").arg(i), 100 + i, true)));
        }
        QVERIFY(m_data->commitTransaction());
        refuse(true);
        QCOMPARE(outcomeName(m_data->clearChatRecords()), QStringLiteral("refused"));
        QVERIFY(m_data->keptWrites.waiting().empty());
        QCOMPARE(reads(kChat).value(0), QStringLiteral("t1,t2,t3"));
        QCOMPARE(reads(kOther).value(0), QStringLiteral("o1"));
    }

    // This machine's clock is ten minutes ahead of the server's; an own
    // text failed (stamped with that clock); the store refuses, so the
    // clear is kept. A text the peer sends a minute later (server time) is
    // shown and stays once the clear is done, and so does an own text that
    // fails after the clear (it exists nowhere else); the own text and the
    // older one are gone from the chat meanwhile and from the store after.
    void boundByServerTime_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("kept") << false;
        QTest::newRow("kept, then a start") << true;
    }
    void boundByServerTime() {
        QFETCH(bool, restart);
        const UnicodeString chat = kChat;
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
        QCOMPARE(outcomeName(m_data->saveOwnText(*ownText(QStringLiteral("m2"), nowMs() + 1000))),
                 QStringLiteral("stored"));
        QCOMPARE(shown(chat), QStringLiteral("p2,m2!"));
        m_data->redoKeptWrites();
        QVERIFY(m_data->keptWrites.waiting().empty());
        CDataList stored;
        m_data->messageTables.loadMessagesBefore(chat, UnicodeString(), ConversationUser, 10,
                                                 stored);
        QCOMPARE(described(stored), QStringLiteral("p2,m2!"));
    }

private:
    // A start of the program for the user: the list and the store opened,
    // then the kept writes done again (the kept writes' file made on the
    // first).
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

    // The store refuses, and so does the rest of the user's folder; without
    // room the kept writes' file is made only now, and has no room either.
    void refuse(bool room) {
        CSqlConnection::setStoreFaultsForTests(true, true);
        const QByteArray folder = QFile::encodeName(toQString(m_data->config.paths.userDir));
        if (!room) {
            QFile::remove(toQString(m_data->config.paths.userDir) +
                          QStringLiteral("keptwrites.db"));
        }
        DiskFull::fill(folder, QByteArray(), "/db/");
        if (!room) {
            // As a login on a full disk: no file, no room.
            QVERIFY(start());
            QVERIFY(!m_data->keptWrites.hasRoom());
        }
    }

    // The newest page, the oldest texts, the last text and a search.
    QStringList reads(const UnicodeString& conv) {
        QStringList out;
        CDataList newest;
        m_data->loadMessagesBefore(conv, UnicodeString(), ConversationUser, 10, newest);
        out << described(newest);
        CDataList oldest;
        m_data->loadMessagesBeside(oldest, conv, ConversationUser, UnicodeString(), true, 10, 0);
        out << described(oldest);
        CMessage last;
        out << (m_data->getLastMessage(conv, ConversationUser, last) ? toQString(last.id)
                                                                     : QString());
        CDataList found;
        m_data->searchMessages(found, conv, ConversationUser, L"tt", 10);
        out << described(found);
        return out;
    }

    // The texts the store holds in the conversation, oldest first.
    QString storedIds(const UnicodeString& conv) {
        CDataList stored;
        m_data->messageTables.loadMessagesBefore(conv, UnicodeString(), ConversationUser, 50,
                                                 stored);
        return described(stored);
    }

    int unread() {
        CSession entry;
        return m_data->sessions.getCopy(kGroup, entry) ? entry.unread : -1;
    }

    // Texts of about 500 bytes in three chats, up to bytes in all, a
    // minute of server time ago and older.
    void fillRecord(qint64 bytes) {
        const qint64 newest = nowMs() - 60 * 1000;
        const int count = int(bytes / 500);
        CSqlTransaction transaction(m_data->store);
        for (int i = 0; i < count; ++i) {
            QVERIFY(m_data->saveMessage(*peerText(kThreeChats[i % 3], QStringLiteral("r%1").arg(i),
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

QTEST_GUILESS_MAIN(TestKeptActions)
#include "tst_keptactions.moc"

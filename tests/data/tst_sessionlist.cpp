// The conversation list and its file "sessions.db": loading rules, the JSON it
// writes, order of activity, which changes write the file, one write for the
// changes of a handled push, the newest state last when threads race or one
// write overtakes another, and the start-up clean-up of an interrupted write.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ConfigService.h"
#include "DeferredFileSync.h"
#include "DataList.h"
#include "SessionList.h"
#include "SettingsFile.h"
#include "StorageHealth.h"
#include "Utility.h"
#include "fixtures/ReadFailures.h"
#include "fixtures/ThreadGate.h"
#include "fixtures/TestFiles.h"

namespace {

CSession entry(const UnicodeString& id, const UnicodeString& name, int unread = 0,
               bool disturb = true) {
    CSession session;
    session.id = id;
    session.name = name;
    session.unread = unread;
    session.disturb = disturb;
    return session;
}

QStringList idsOf(CSessionList& list) {
    QStringList ids;
    for (int i = 0; i < list.count(); ++i) {
        CSession session;
        list.copyAt(i, session);
        ids << toQString(session.id);
    }
    return ids;
}

// Files about to replace their old one (the list's writes).
std::atomic<int> g_writes{0};
void countWrite(const QString&) {
    ++g_writes;
}

// Every field of every entry, and lastTime, as one text to compare.
QStringList stateOf(CSessionList& list) {
    QStringList state{QString::number(list.lastTime())};
    for (int i = 0; i < list.count(); ++i) {
        CSession s;
        list.copyAt(i, s);
        state << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                     .arg(toQString(s.id), toQString(s.name))
                     .arg(s.belong)
                     .arg(toQString(s.desc))
                     .arg(s.unread)
                     .arg(s.disturb)
                     .arg(s.top)
                     .arg(s.time);
    }
    return state;
}

QStringList stateInFile(const QString& path) {
    CSessionList reread;
    reread.load(toUnicode(path));
    return stateOf(reread);
}

// Holds the first change that comes while it is armed between the change and
// its write, until released.
ThreadGate g_gate;

void holdFirstWrite() {
    g_gate.pass();
}

// The changes the overtaking tests make, by name, on a list holding a, b, c.
std::function<void(CSessionList&)> changeNamed(const QString& name) {
    if (name == QLatin1String("addToTop")) {
        return [](CSessionList& list) { list.addToTop(entry(L"n1", L"新的", 1)); };
    }
    if (name == QLatin1String("setLastTime")) {
        return [](CSessionList& list) { list.setLastTime(1700000000777); };
    }
    if (name == QLatin1String("update")) {
        return [](CSessionList& list) { list.update(entry(L"b", L"改名", 9)); };
    }
    if (name == QLatin1String("remove")) {
        return [](CSessionList& list) { list.remove(L"c"); };
    }
    if (name == QLatin1String("setUnread")) {
        return [](CSessionList& list) {
            CSession record;
            list.setUnread(L"a", 4, record);
        };
    }
    return [](CSessionList& list) {
        CSession record;
        list.setTopAndDisturb(L"a", true, false, record);
    };
}

// The names of the files beside the one being replaced: the writer's
// temporary names, taken while they exist.
std::mutex g_temporariesLock;
QStringList g_temporaries;
void noteTemporaries(const QString& target) {
    const QFileInfo info(target);
    QStringList beside = QDir(info.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    beside.removeAll(info.fileName());
    std::lock_guard<std::mutex> hold(g_temporariesLock);
    g_temporaries << beside;
}

QStringList idsInFile(const QString& path) {
    QStringList ids;
    const QJsonObject file = QJsonDocument::fromJson(readBytes(path)).object();
    for (const QJsonValue& item : file.value("list").toArray()) {
        ids << item.toObject().value("id").toString();
    }
    return ids;
}

}  // namespace

class TestSessionList : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;

    // A list loaded from a file holding the given entries, in order.
    void loadWith(CSessionList& list, const QStringList& ids) {
        QJsonArray array;
        for (const QString& id : ids) {
            array.append(QJsonObject{{"id", id}, {"name", "name " + id}, {"disturb", true}});
        }
        QVERIFY(writeBytes(m_path, QJsonDocument(QJsonObject{{"lasttime", 5}, {"list", array}})
                                       .toJson(QJsonDocument::Compact)));
        list.load(toUnicode(m_path));
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath("sessions.db");
        // Nor a file held after a read error.
        stopReadFailures();
        releaseSettingsFile(m_path);
        // A case that failed midway may leave a folder in the file's place.
        QDir(m_path).removeRecursively();
        // Copies kept beside an unreadable file go too.
        QDir dir(m_dir.path());
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
            QVERIFY(dir.remove(name));
        }
    }

    // A last-sync time more than a day ahead of the clock, and of the last
    // message of every conversation listed, was not set by a sync: it reads
    // as 0, so the next sync lists every conversation instead of none. A
    // server whose clock runs ahead stamps the conversations as far ahead.
    // The entries stay.
    void lastTimeAheadOfTheClockReadsAsZero_data() {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<qint64>("entryTime");
        QTest::addColumn<bool>("trusted");
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 day = 86400 * 1000LL;
        QTest::newRow("now") << now << now << true;
        QTest::newRow("an hour ahead") << now + 3600 * 1000 << now << true;
        QTest::newRow("two days ahead") << now + 2 * day << now << false;
        QTest::newRow("the year 2100") << qint64(4102444800000) << now << false;
        QTest::newRow("the server's clock two days ahead")
            << now + 2 * day << now + 2 * day - 5 << true;
        // Judged by the clock, not only by the conversations' times.
        QTest::newRow("now, conversations a week old") << now << now - 7 * day << true;
        QTest::newRow("an hour ahead, conversations a week old")
            << now + 3600 * 1000 << now - 7 * day << true;
        QTest::newRow("two days ahead, conversations a week old")
            << now + 2 * day << now - 7 * day << false;
    }
    void lastTimeAheadOfTheClockReadsAsZero() {
        QFETCH(qint64, time);
        QFETCH(qint64, entryTime);
        QFETCH(bool, trusted);
        const QByteArray bytes =
            QJsonDocument(QJsonObject{{"lasttime", double(time)},
                                      {"list", QJsonArray{QJsonObject{
                                                   {"id", "a"}, {"time", double(entryTime)}}}}})
                .toJson(QJsonDocument::Compact);
        QVERIFY(writeBytes(m_path, bytes));
        CSessionList list;
        list.load(toUnicode(m_path));
        QCOMPARE(list.lastTime(), trusted ? time : qint64(0));
        QCOMPARE(list.syncFromTime(), trusted ? time - 1 : qint64(0));
        QCOMPARE(idsOf(list), QStringList{"a"});
        QCOMPARE(readBytes(m_path), bytes);
    }

    // A list file that is there but cannot be read as a list is kept beside
    // before the next change replaces it, and the list starts empty; an
    // empty file holds nothing to keep.
    void unreadableFileIsKeptBeside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("kept");
        QTest::newRow("no JSON") << QByteArray("not json at all") << true;
        QTest::newRow("cut short")
            << QByteArray("{\"lasttime\":17,\"list\":[{\"id\":\"a\",\"na") << true;
        QTest::newRow("no object") << QByteArray("[1,2]") << true;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void unreadableFileIsKeptBeside() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, kept);
        QVERIFY(writeBytes(m_path, bytes));
        CSessionList list;
        list.load(toUnicode(m_path));
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.lastTime(), qint64(0));
        list.addToTop(entry(L"n", L"新的"));
        QCOMPARE(idsInFile(m_path), QStringList{"n"});
        const QStringList beside =
            QDir(m_dir.path()).entryList({"sessions.db.damaged-*"}, QDir::Files);
        QCOMPARE(beside.size(), kept ? 1 : 0);
        if (kept) {
            QCOMPARE(readBytes(m_dir.filePath(beside.first())), bytes);
        }
    }

    // A list file whose bytes the disk fails to give is no damage. Read
    // again whole, it is the list. Unreadable at every read, it is held for
    // the login: the list starts empty with lastTime 0 and its marks unknown
    // (the sync fetches as if every conversation were marked), the read
    // tip shows until the logout, and nothing copies, replaces or
    // overwrites the file. The next load that reads it gives its entries
    // and marks back, with the marks made while it was held, and ends the
    // hold.
    void readErrorHoldsTheFile_data() {
        QTest::addColumn<int>("failures");  // -1: every read
        QTest::addColumn<bool>("partWay");
        QTest::newRow("one read fails") << 1 << false;
        QTest::newRow("one read fails part way") << 1 << true;
        QTest::newRow("every read fails") << -1 << false;
        QTest::newRow("every read fails part way") << -1 << true;
    }
    void readErrorHoldsTheFile() {
        QFETCH(int, failures);
        QFETCH(bool, partWay);
        const QByteArray bytes = R"({"lasttime":5,"list":[{"id":"a","name":"name a"}],)"
                                 R"("unfetched":[{"id":"g1","belong":"group","fromId":"m-7"}]})";
        QVERIFY(writeBytes(m_path, bytes));
        CStorageHealth& health = CStorageHealth::instance();
        health.resetForTests();
        const bool held = failures < 0;

        failReadsOf("sessions.db", failures, partWay);
        CSessionList list;
        list.load(toUnicode(m_path));
        if (!held) {
            stopReadFailures();
        }
        UnicodeString fromId;
        QCOMPARE(idsOf(list), held ? QStringList() : QStringList{"a"});
        QCOMPARE(list.lastTime(), held ? qint64(0) : qint64(5));
        QCOMPARE(list.isUnfetched(L"g1", &fromId), !held);
        QCOMPARE(list.marksUnknown(), held);
        QCOMPARE(health.failing(CStorageHealth::ConversationList), held);
        QCOMPARE(health.tip(),
                 held ? QStringLiteral("本地存储读取失败，消息暂未保存到本地") : QString());
        // What a login does with its list.
        list.beginSync();
        list.addToTop(entry(L"n", L"新的"));
        list.markUnfetched(L"g2", ConversationGroup, L"m-9");
        list.setSyncedTime(900);
        list.endSync();
        list.saveAgain();
        list.restartFromZero();
        list.clear();
        QVERIFY(!health.failing());
        stopReadFailures();
        QCOMPARE(QDir(m_dir.path()).entryList({"sessions.db.damaged-*"}, QDir::Files),
                 QStringList());
        if (!held) {
            QCOMPARE(idsInFile(m_path), (QStringList{"n", "a"}));
            return;
        }
        QCOMPARE(readBytes(m_path), bytes);

        // The next start reads it.
        CSessionList next;
        next.load(toUnicode(m_path));
        QCOMPARE(idsOf(next), QStringList{"a"});
        QCOMPARE(next.lastTime(), qint64(5));
        QVERIFY(next.isUnfetched(L"g1", &fromId));
        QCOMPARE(toQString(fromId), QStringLiteral("m-7"));
        QVERIFY(!next.marksUnknown());

        // The same list at the next login: its own marks stay beside the
        // file's, and the file takes them at the next change.
        list.load(toUnicode(m_path));
        QVERIFY(!list.marksUnknown());
        QVERIFY(list.isUnfetched(L"g1") && list.isUnfetched(L"g2"));
        list.addToTop(entry(L"b", L"b"));
        QCOMPARE(idsInFile(m_path), (QStringList{"b", "a"}));
        const QJsonArray marks =
            QJsonDocument::fromJson(readBytes(m_path)).object().value("unfetched").toArray();
        QCOMPARE(marks.size(), 2);
    }

    // The store began again without its messages: the list claims nothing
    // synced, in memory and in the file, and keeps claiming so (a push
    // counts as following a gap and moves no time) until a sync begun after
    // that has ended; a sync running then, whose pages went to the old
    // store, moves nothing. A marked conversation is fetched from its newest
    // message: the one it named is gone.
    void restartFromZeroHoldsUntilANewSync() {
        CSessionList list;
        loadWith(list, {"a"});
        list.markUnfetched(L"g1", ConversationGroup, L"m-7");
        list.beginSync();
        list.restartFromZero();
        QCOMPARE(list.lastTime(), qint64(0));
        QCOMPARE(QJsonDocument::fromJson(readBytes(m_path)).object().value("lasttime").toDouble(),
                 0.0);
        UnicodeString fromId = L"x";
        QVERIFY(list.isUnfetched(L"g1", &fromId));
        QVERIFY(fromId.empty());
        QCOMPARE(idsOf(list), QStringList{"a"});

        list.setSyncedTime(9);
        list.endSync();
        QCOMPARE(list.lastTime(), qint64(0));
        QVERIFY(list.isSyncing());
        list.setLastTime(10);
        QCOMPARE(list.lastTime(), qint64(0));

        list.beginSync();
        list.setSyncedTime(12);
        list.endSync();
        QCOMPARE(list.lastTime(), qint64(12));
        QVERIFY(!list.isSyncing());
        list.setLastTime(13);
        QCOMPARE(list.lastTime(), qint64(13));
    }

    // After a logout the file says 0 at once, with the entries it had: a
    // list that knows nothing of the restart (a new process) reads 0 too.
    void restartAfterALogoutReachesTheNextLoad() {
        CSessionList list;
        loadWith(list, {"a", "b"});
        list.clear();
        list.restartFromZero();
        CSessionList fresh;
        fresh.load(toUnicode(m_path));
        QCOMPARE(fresh.lastTime(), qint64(0));
        QCOMPARE(idsOf(fresh), QStringList({"a", "b"}));
        list.load(toUnicode(m_path));
        QCOMPARE(list.lastTime(), qint64(0));
        QVERIFY(list.isSyncing());
        list.beginSync();
        list.setSyncedTime(20);
        list.endSync();
        QCOMPARE(list.lastTime(), qint64(20));
    }

    // A list that claims nothing synced (a new user's) has nothing to hold.
    void restartOfAnUnsyncedListChangesNothing() {
        CSessionList list;
        list.load(toUnicode(m_path));
        list.restartFromZero();
        QVERIFY(!list.isSyncing());
        QVERIFY(!QFile::exists(m_path));
        list.setLastTime(3);
        QCOMPARE(list.lastTime(), qint64(3));
    }

    void loadFollowsTheFileRules() {
        QVERIFY(writeBytes(m_path, QString::fromUtf8(R"({"lasttime":1700000000999,"list":[
            {"id":"u1","name":"张三","belong":"user","desc":"[图片]","unread":2,
             "disturb":true,"top":true,"time":1700000000001},
            {"id":"","name":"nobody"},
            {"name":"no id at all"},
            {"id":"g1","name":"项目组","belong":"GROUP","unread":"5","disturb":1,
             "time":1700000000002.9},
            {"id":"s1","belong":""},
            {"id":"x1"}]})")
                                       .toUtf8()));
        CSessionList list;
        list.load(toUnicode(m_path));
        QCOMPARE(list.lastTime(), qint64(1700000000999));
        QCOMPARE(idsOf(list), QStringList({"u1", "g1", "s1", "x1"}));

        CSession u1;
        QVERIFY(list.getCopy(L"u1", u1));
        QVERIFY(u1.name == L"张三" && u1.desc == L"[图片]");
        QCOMPARE(u1.belong, 0);
        QCOMPARE(u1.unread, 2);
        QCOMPARE(u1.disturb, true);
        QCOMPARE(u1.top, true);
        QCOMPARE(u1.time, qint64(1700000000001));

        CSession g1;
        QVERIFY(list.getCopy(L"g1", g1));
        QCOMPARE(g1.belong, 1);
        QCOMPARE(g1.unread, 0);       // a text is no integer
        QCOMPARE(g1.disturb, false);  // a number is no boolean
        QCOMPARE(g1.time, qint64(1700000000002));

        CSession x1;
        QVERIFY(list.getCopy(L"x1", x1));
        QCOMPARE(x1.belong, 4);
        QCOMPARE(x1.disturb, false);  // absent: false, although a new entry starts true
        QVERIFY(x1.name.empty() && x1.desc.empty());

        // Loading does not write.
        QVERIFY(readBytes(m_path).contains("no id at all"));
    }

    void savedFileHasTheExpectedJson() {
        CSessionList list;
        list.load(toUnicode(m_path));
        CSession group = entry(L"g1", L"项目组", 3, false);
        group.belong = 1;
        group.top = true;
        group.desc = L"李四:你好";
        group.time = 1700000000123;
        list.addToTop(group);
        CSession notice = entry(L"n1", L"", 0, true);
        list.addToTop(notice);
        list.setLastTime(1700000000456);

        const QByteArray expected =
            QString::fromUtf8(
                R"({"lasttime":1700000000456,"list":[)"
                R"({"belong":"","desc":"","disturb":true,"id":"n1","name":"","time":0,"top":false,"unread":0},)"
                R"({"belong":"group","desc":"李四:你好","disturb":false,"id":"g1","name":"项目组",)"
                R"("time":1700000000123,"top":true,"unread":3}]})"
                "\r\n")
                .toUtf8();
        QCOMPARE(readBytes(m_path), expected);
    }

    // A read kept while the list's file refused it counts up to its moment:
    // the moment lives in the file ("read", beside the keys older versions
    // read), only a newer one replaces it, a load of the same file keeps the
    // newer of the file's and the one known, and it leaves once dropped.
    // Another user's file brings its own.
    void readMomentsLiveInTheFile() {
        CSessionList list;
        list.load(toUnicode(m_path));
        CSession entry;
        entry.id = L"g1";
        list.addToTop(entry);
        QCOMPARE(list.readMoment(L"g1"), qint64(0));
        list.noteReadMoment(L"g1", 1700000000500);
        list.noteReadMoment(L"g1", 1700000000400);
        list.noteReadMoment(L"u2", 1700000000600);
        QCOMPARE(list.readMoment(L"g1"), qint64(1700000000500));
        const QJsonObject file = QJsonDocument::fromJson(readBytes(m_path)).object();
        QCOMPARE(file.value("read").toArray(),
                 QJsonArray({QJsonObject{{"id", "g1"}, {"time", 1700000000500.0}},
                             QJsonObject{{"id", "u2"}, {"time", 1700000000600.0}}}));
        QCOMPARE(idsInFile(m_path), QStringList({"g1"}));

        CSessionList fresh;
        fresh.load(toUnicode(m_path));
        QCOMPARE(fresh.readMoment(L"g1"), qint64(1700000000500));
        fresh.noteReadMoment(L"g1", 1700000000900);
        list.load(toUnicode(m_path));
        QCOMPARE(list.readMoment(L"g1"), qint64(1700000000900));

        fresh.dropReadMoment(L"g1");
        fresh.dropReadMoment(L"u2");
        QVERIFY(!readBytes(m_path).contains("\"read\""));
        CSessionList none;
        none.load(toUnicode(m_path));
        QCOMPARE(none.readMoment(L"g1"), qint64(0));

        const QString other = m_dir.filePath("other.db");
        QVERIFY(writeBytes(other, R"({"lasttime":0,"list":[],"read":[{"id":"g7","time":42}]})"));
        list.load(toUnicode(other));
        QCOMPARE(list.readMoment(L"g1"), qint64(0));
        QCOMPARE(list.readMoment(L"g7"), qint64(42));
    }

    // The user reads a conversation whose newest text is of 500: its count
    // and its moment go into the file in one text. The server's answer to a
    // report takes the moment away only when the report was made at or
    // after it: an older report's answer leaves a newer read pending.
    void aReadsMomentLeavesWithTheAnswerOfItsReport_data() {
        QTest::addColumn<qint64>("reported");
        QTest::addColumn<qint64>("left");
        QTest::newRow("the read's own report") << qint64(500) << qint64(0);
        QTest::newRow("a later read's report") << qint64(900) << qint64(0);
        QTest::newRow("an earlier read's report") << qint64(400) << qint64(500);
    }
    void aReadsMomentLeavesWithTheAnswerOfItsReport() {
        QFETCH(qint64, reported);
        QFETCH(qint64, left);
        CSessionList list;
        list.load(toUnicode(m_path));
        CSession entry;
        entry.id = L"g1";
        entry.unread = 11;
        entry.time = 500;
        list.addToTop(entry);
        CSession read;
        QVERIFY(list.setReadPending(L"g1", read));
        QCOMPARE(read.unread, 0);
        const QJsonObject file = QJsonDocument::fromJson(readBytes(m_path)).object();
        QCOMPARE(file.value("list").toArray().at(0).toObject().value("unread").toInt(), 0);
        QCOMPARE(file.value("read").toArray(),
                 QJsonArray({QJsonObject{{"id", "g1"}, {"time", 500.0}}}));

        list.dropReadMomentUpTo(L"g1", reported);
        QCOMPARE(list.readMoment(L"g1"), left);
        CSessionList fresh;
        fresh.load(toUnicode(m_path));
        QCOMPARE(fresh.readMoment(L"g1"), left);
    }

    // A conversation whose fetch failed stays marked in the file, beside the
    // keys older versions read, until the mark is cleared: the time moving on
    // or the list being cleared at logout does not drop it, and a second
    // failure keeps where the store was complete the first time.
    void unfetchedMarksLiveInTheFile() {
        CSessionList list;
        loadWith(list, {"a"});
        list.markUnfetched(L"g1", ConversationGroup, L"m-7");
        list.markUnfetched(L"u2", ConversationUser, UnicodeString());
        list.markUnfetched(L"g1", ConversationGroup, L"m-9");
        list.setLastTime(1700000000777);
        list.clear();

        const QByteArray written = readBytes(m_path);
        const QJsonObject file = QJsonDocument::fromJson(written).object();
        const QJsonArray marks{
            QJsonObject{{"id", "g1"}, {"belong", "group"}, {"fromId", "m-7"}},
            QJsonObject{{"id", "u2"}, {"belong", "user"}, {"fromId", ""}},
        };
        QCOMPARE(file.value("unfetched").toArray(), marks);
        // The keys older versions read are as they were; the text is what the
        // whole object gives.
        QCOMPARE(file.value("lasttime").toDouble(), 1700000000777.0);
        QCOMPARE(idsInFile(m_path), QStringList({"a"}));
        QCOMPARE(written, QJsonDocument(file).toJson(QJsonDocument::Compact) + "\r\n");

        CSessionList again;
        again.load(toUnicode(m_path));
        UnicodeString fromId;
        QVERIFY(again.isUnfetched(L"g1", &fromId));
        QVERIFY(fromId == L"m-7");
        QCOMPARE(int(again.unfetched().size()), 2);
        QCOMPARE(again.unfetched().at(1).belong, int(ConversationUser));
        QVERIFY(!again.isUnfetched(L"a"));

        again.clearUnfetched(L"g1");
        again.clearUnfetched(L"u2");
        QVERIFY(!readBytes(m_path).contains("unfetched"));
        CSessionList none;
        none.load(toUnicode(m_path));
        QVERIFY(none.unfetched().empty());
        QCOMPARE(none.lastTime(), qint64(1700000000777));
    }

    // While the file cannot be replaced (here a folder stands where it goes,
    // so every rename fails), each failed write is reported, the list in
    // memory stays whole, and a mark of a text the store refused holds the
    // last-sync time below that text, also across a logout and a load of the
    // same file; the first write that succeeds again puts it all in the file
    // and ends the failure.
    void failedWritesKeepTheListInMemory() {
        CStorageHealth& health = CStorageHealth::instance();
        health.resetForTests();
        CSessionList list;
        loadWith(list, {"a"});
        list.setLastTime(1000);
        QVERIFY(QFile::remove(m_path));
        QVERIFY(QDir().mkpath(m_path + QStringLiteral("/blocked")));

        list.addToTop(entry(L"b", L"b"));
        list.markRefused(L"u9", ConversationUser, L"m-3", 1500);
        QVERIFY(health.failing(CStorageHealth::ConversationList));
        const int failures = health.failureCount();
        QVERIFY(failures >= 2);
        // Past the refused text: held below it.
        list.setLastTime(2000);
        QCOMPARE(list.lastTime(), qint64(1499));
        QCOMPARE(health.failureCount(), failures + 1);

        list.clear();
        QVERIFY(QDir(m_path).removeRecursively());
        QVERIFY(writeBytes(m_path, R"({"lasttime":1000,"list":[{"id":"a"}]})"));
        list.load(toUnicode(m_path));
        UnicodeString fromId;
        QVERIFY(list.isUnfetched(L"u9", &fromId));
        QVERIFY(fromId == L"m-3");
        list.setLastTime(3000);
        QCOMPARE(list.lastTime(), qint64(1499));
        QVERIFY(!health.failing(CStorageHealth::ConversationList));
        const QJsonObject file = QJsonDocument::fromJson(readBytes(m_path)).object();
        QCOMPARE(file.value("unfetched").toArray().size(), 1);
        QCOMPARE(file.value("unfetched").toArray().at(0).toObject().value("id").toString(),
                 QStringLiteral("u9"));

        // Fetched: the time moves on again.
        list.clearUnfetched(L"u9");
        list.setLastTime(3000);
        QCOMPARE(list.lastTime(), qint64(3000));
        health.resetForTests();
    }

    // A mark of a fetch that failed says so in the file (a key older
    // versions ignore), also when it was made by a refusal first, and a new
    // process reads it back; a refusal's mark has none, though the sync's
    // failure to store marks it as not fetched too.
    void failedFetchLivesWithTheMark() {
        CSessionList list;
        loadWith(list, {"a"});
        list.markRefused(L"u1", ConversationUser, L"m-1", 1700000000100);
        list.markUnfetched(L"u1", ConversationUser, L"m-1", true);
        list.markRefused(L"u2", ConversationUser, L"m-2", 1700000000200);
        list.markUnfetched(L"u2", ConversationUser, L"m-2");
        const QJsonArray written =
            QJsonDocument::fromJson(readBytes(m_path)).object().value("unfetched").toArray();
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.at(0).toObject().value("fetchFailed"), QJsonValue(true));
        QVERIFY(!written.at(1).toObject().contains("fetchFailed"));
        CSessionList fresh;
        fresh.load(toUnicode(m_path));
        CSessionList::Unfetched mark;
        QVERIFY(fresh.markOf(L"u1", mark));
        QVERIFY(mark.fetchFailed);
        QVERIFY(fresh.markOf(L"u2", mark));
        QVERIFY(!mark.fetchFailed);
    }

    // A clear's bound lives with the marks it reached, in the file: a mark
    // made after the clear takes it, one made before takes it once the clear
    // is noted, and a new process reads it back. A failed fetch's mark keeps
    // none (its texts never reached the user).
    void aClearsBoundLivesWithTheMark() {
        CSessionList list;
        qint64 bound = 0;
        list.setClearedFloorSource(
            [&bound](const UnicodeString& id) { return id == L"u3" ? qint64(0) : bound; });
        loadWith(list, {"a"});
        list.markRefused(L"u1", ConversationUser, L"m-1", 1700000000100);
        list.markUnfetched(L"u4", ConversationUser, L"m-4", true);
        QCOMPARE(list.clearedUpTo(L"u1"), qint64(0));
        bound = 1700000000050;
        list.noteCleared();
        list.markRefused(L"u2", ConversationUser, L"", 1700000000200);
        list.markRefused(L"u3", ConversationUser, L"m-3", 1700000000300);
        const QJsonArray written =
            QJsonDocument::fromJson(readBytes(m_path)).object().value("unfetched").toArray();
        QCOMPARE(written.size(), 4);
        QCOMPARE(written.at(0).toObject().value("clearedUpTo").toDouble(), 1700000000050.0);
        QVERIFY(!written.at(1).toObject().contains("clearedUpTo"));
        QCOMPARE(written.at(2).toObject().value("clearedUpTo").toDouble(), 1700000000050.0);
        QVERIFY(!written.at(3).toObject().contains("clearedUpTo"));
        CSessionList fresh;
        fresh.load(toUnicode(m_path));
        QCOMPARE(fresh.clearedUpTo(L"u1"), qint64(1700000000050));
        QCOMPARE(fresh.clearedUpTo(L"u2"), qint64(1700000000050));
        QCOMPARE(fresh.clearedUpTo(L"u3"), qint64(0));
        QCOMPARE(fresh.clearedUpTo(L"u4"), qint64(0));
        // Fetched: the bound goes with the mark.
        fresh.clearUnfetched(L"u1");
        QVERIFY(!fresh.isUnfetched(L"u1"));
        QCOMPARE(fresh.clearedUpTo(L"u1"), qint64(0));
    }

    // Where the user's clears of the chat record reached each table lives in
    // the file ("cleared", "clearedAll", beside the keys older versions
    // read), for good: a new process reads it back, a lower bound lowers
    // nothing, and the file of an older version, or another user's, has
    // none. A conversation whose fetch failed takes none.
    void clearsBoundsLiveInTheFile() {
        CSessionList list;
        loadWith(list, {"a"});
        QCOMPARE(list.clearedBound(L"u", L"Chat_1"), qint64(0));
        QVERIFY(!readBytes(m_path).contains("cleared"));
        list.keepCleared({{L"Chat_1", 1700000000100}, {L"Chat_2", 1700000000200}}, 0);
        list.keepCleared({{L"Chat_1", 1700000000050}, {L"Chat_3", 0}}, 0);
        QCOMPARE(list.clearedBound(L"u", L"Chat_1"), qint64(1700000000100));
        const QJsonObject file = QJsonDocument::fromJson(readBytes(m_path)).object();
        QCOMPARE(file.value("cleared").toObject(),
                 QJsonObject({{"Chat_1", 1700000000100.0}, {"Chat_2", 1700000000200.0}}));
        QVERIFY(!file.contains("clearedAll"));
        QCOMPARE(file.value("list").toArray().size(), 1);

        list.clear();
        CSessionList fresh;
        fresh.load(toUnicode(m_path));
        QCOMPARE(fresh.clearedBound(L"u", L"Chat_1"), qint64(1700000000100));
        QCOMPARE(fresh.clearedBound(L"u", L"Chat_2"), qint64(1700000000200));
        QCOMPARE(fresh.clearedBound(L"u", L"Chat_3"), qint64(0));
        fresh.keepCleared({}, 1700000000150);
        QCOMPARE(fresh.clearedBound(L"u", L"Chat_1"), qint64(1700000000150));
        QCOMPARE(fresh.clearedBound(L"u", L"Chat_2"), qint64(1700000000200));
        QCOMPARE(fresh.clearedBound(L"u", L"Chat_3"), qint64(1700000000150));
        // A logout and a login to the same file keep them.
        list.load(toUnicode(m_path));
        QCOMPARE(list.clearedBound(L"u", L"Chat_3"), qint64(1700000000150));

        const QString other = m_dir.filePath("other.db");
        QVERIFY(writeBytes(other, R"({"lasttime":0,"list":[],"cleared":{"Chat_7":42}})"));
        list.load(toUnicode(other));
        QCOMPARE(list.clearedBound(L"u", L"Chat_1"), qint64(0));
        QCOMPARE(list.clearedBound(L"u", L"Chat_7"), qint64(42));
        CSessionList older;
        loadWith(older, {"a"});
        QCOMPARE(older.clearedBound(L"u", L"Chat_1"), qint64(0));
        // A failed fetch's texts never reached the user: no clear took them.
        older.keepCleared({{L"Chat_1", 1700000000100}}, 0);
        older.markUnfetched(L"u", ConversationUser, L"m-1", true);
        QCOMPARE(older.clearedBound(L"u", L"Chat_1"), qint64(0));
        QCOMPARE(older.clearedBound(L"v", L"Chat_1"), qint64(1700000000100));
    }

    // A clear begun puts its bounds in the file and syncs it before it
    // returns (the store's deletions may reach the disk at any sync after),
    // while no fetch goes by them yet. Ended, the bounds it kept stay; a
    // clear not done takes them out of the file again. A file that cannot
    // take them, or no file, begins no clear.
    void aClearsBoundsReachTheDiskFirst() {
        static std::mutex lock;
        static QStringList synced;
        static QString watched;
        {
            std::lock_guard<std::mutex> hold(lock);
            synced.clear();
            watched = QFileInfo(m_path).absoluteFilePath();
        }
        CDeferredFileSync::setSyncHookForTests([](const QString& path) {
            std::lock_guard<std::mutex> hold(lock);
            if (QFileInfo(path).absoluteFilePath() == watched) {
                synced << QString::fromUtf8(readBytes(watched));
            }
        });
        const auto syncedWithBounds = [] {
            std::lock_guard<std::mutex> hold(lock);
            return !synced.filter(QStringLiteral("\"Chat_1\":100")).isEmpty();
        };
        const auto fileBounds = [this] {
            return QJsonDocument::fromJson(readBytes(m_path)).object().value("cleared").toObject();
        };
        CSessionList list;
        loadWith(list, {"a"});
        list.keepCleared({{L"Chat_2", 50}}, 0);

        // Not done: the file keeps the bounds of before.
        QVERIFY(list.beginClearing({{L"Chat_1", 100}, {L"Chat_2", 60}}, 0));
        QVERIFY(syncedWithBounds());
        QCOMPARE(fileBounds(), QJsonObject({{"Chat_1", 100.0}, {"Chat_2", 60.0}}));
        QCOMPARE(list.clearedBound(L"u", L"Chat_1"), qint64(0));
        QCOMPARE(list.clearedBound(L"u", L"Chat_2"), qint64(50));
        list.endClearing();
        QCOMPARE(fileBounds(), QJsonObject({{"Chat_2", 50.0}}));

        // Done: kept, then ended.
        {
            std::lock_guard<std::mutex> hold(lock);
            synced.clear();
        }
        QVERIFY(list.beginClearing({{L"Chat_1", 100}}, 0));
        QVERIFY(syncedWithBounds());
        list.keepCleared({{L"Chat_1", 100}}, 0);
        list.endClearing();
        QCOMPARE(fileBounds(), QJsonObject({{"Chat_1", 100.0}, {"Chat_2", 50.0}}));
        QCOMPARE(list.clearedBound(L"u", L"Chat_1"), qint64(100));
        // Nothing to bound needs no file.
        QVERIFY(list.beginClearing({}, 0));
        list.endClearing();

        // A folder in the file's place: no write gets through.
        QVERIFY(QFile::remove(m_path) && QDir().mkpath(m_path));
        QVERIFY(!list.beginClearing({{L"Chat_3", 300}}, 0));
        list.endClearing();
        QVERIFY(QDir(m_path).removeRecursively());
        // After a logout.
        list.clear();
        QVERIFY(!list.beginClearing({{L"Chat_3", 300}}, 0));
        list.endClearing();
        CDeferredFileSync::setSyncHookForTests(nullptr);
    }

    // The window changes the list (a chat opened) while a clear's bounds
    // are synced on a disk whose syncs take long: the change is written at
    // once, not after the sync (held here until the change has ended). The
    // file it renamed into place during the sync holds the bounds too, and
    // is synced before the clear goes on.
    void aChangeNeverWaitsForTheBoundsSync() {
        static ThreadGate gate;
        static std::atomic<std::thread::id> clearing;
        static std::atomic<int> syncs{0};
        syncs = 0;
        CDeferredFileSync::setSyncHookForTests([](const QString& path) {
            if (std::this_thread::get_id() == clearing.load() &&
                path.endsWith(QLatin1String("sessions.db"))) {
                ++syncs;
                gate.pass();
            }
        });
        CSessionList list;
        loadWith(list, {"a"});
        gate.arm();
        bool begun = false;
        std::thread clear([&] {
            clearing = std::this_thread::get_id();
            begun = list.beginClearing({{L"Chat_1", 100}}, 0);
        });
        QVERIFY(gate.waitHeld());
        QElapsedTimer took;
        took.start();
        std::atomic<bool> changed{false};
        std::thread window([&] {
            list.addToTop(entry(L"w", L"打开的会话"));
            changed = true;
        });
        const bool inTime = QTest::qWaitFor([&] { return changed.load(); }, 5000);
        const qint64 ms = took.elapsed();
        gate.release();
        window.join();
        clear.join();
        CDeferredFileSync::setSyncHookForTests(nullptr);
        qInfo("the window's change took %lld ms while the bounds' sync was held", ms);
        QVERIFY2(inTime, "the window's change waited for the sync of the clear's bounds");
        QVERIFY(begun);
        QCOMPARE(syncs.load(), 2);
        const QJsonObject file = QJsonDocument::fromJson(readBytes(m_path)).object();
        QCOMPARE(file.value("cleared").toObject(), QJsonObject({{"Chat_1", 100.0}}));
        QCOMPARE(idsInFile(m_path), QStringList({"w", "a"}));
        list.endClearing();
    }

    // Marks without an id, or naming a conversation twice, are dropped.
    void unfetchedMarksFollowTheFileRules() {
        QVERIFY(writeBytes(m_path, R"({"lasttime":1,"list":[],"unfetched":[
            {"id":"","belong":"user"},{"belong":"user"},"x",
            {"id":"u1","belong":"USER","fromId":"m1"},{"id":"u1","fromId":"m2"},
            {"id":"s1"}]})"));
        CSessionList list;
        list.load(toUnicode(m_path));
        const std::vector<CSessionList::Unfetched> marks = list.unfetched();
        QCOMPARE(int(marks.size()), 2);
        QVERIFY(marks[0].id == L"u1" && marks[0].fromId == L"m1");
        QCOMPARE(marks[0].belong, int(ConversationUser));
        QVERIFY(marks[1].id == L"s1" && marks[1].fromId.empty());
        QCOMPARE(marks[1].belong, int(ConversationNone));
    }

    // A mark keeps its oldest refused time and the refused id changes of its
    // rows in the file, beside the keys older versions read: a new process
    // reads them back. The mark stays while a change is kept; a store begun
    // again takes the changes' rows with it.
    void refusedTimeAndIdChangesLiveWithTheMark() {
        CSessionList list;
        loadWith(list, {"a"});
        const CSessionList::IdChange first{L"local-1", L"m-21", 1700000000123, 2};
        const CSessionList::IdChange second{L"local-2", L"m-22", 1700000000456, 2};
        list.markRefused(L"u2", ConversationUser, L"m-20", 1700000000123, &first);
        list.markRefused(L"u2", ConversationUser, L"m-20", 1700000000456, &second);
        const QJsonObject written =
            QJsonDocument::fromJson(readBytes(m_path)).object().value("unfetched")[0].toObject();
        QCOMPARE(written.value("fromId").toString(), QStringLiteral("m-20"));
        QCOMPARE(written.value("refusedTime").toDouble(), 1700000000123.0);
        QCOMPARE(written.value("idChanges").toArray(),
                 (QJsonArray{QJsonObject{{"oldId", "local-1"},
                                         {"newId", "m-21"},
                                         {"time", 1700000000123.0},
                                         {"status", 2}},
                             QJsonObject{{"oldId", "local-2"},
                                         {"newId", "m-22"},
                                         {"time", 1700000000456.0},
                                         {"status", 2}}}));

        CSessionList fresh;
        fresh.load(toUnicode(m_path));
        CSessionList::Unfetched mark;
        QVERIFY(fresh.markOf(L"u2", mark));
        QCOMPARE(mark.refusedTime, qint64(1700000000123));
        QCOMPARE(int(mark.idChanges.size()), 2);
        QVERIFY(mark.idChanges[1].oldId == L"local-2" && mark.idChanges[1].newId == L"m-22");
        QCOMPARE(mark.idChanges[1].time, qint64(1700000000456));
        QCOMPARE(mark.idChanges[1].status, 2);
        fresh.setLastTime(1700000009999);
        QCOMPARE(fresh.lastTime(), qint64(1700000000122));

        fresh.clearUnfetched(L"u2");
        QVERIFY(fresh.isUnfetched(L"u2"));
        fresh.dropIdChange(L"u2", L"local-1");
        fresh.dropIdChange(L"u2", L"local-2");
        fresh.clearUnfetched(L"u2");
        QVERIFY(!fresh.isUnfetched(L"u2"));
        QVERIFY(!readBytes(m_path).contains("unfetched"));

        fresh.markRefused(L"u3", ConversationUser, L"m-30", 5, &first);
        fresh.restartFromZero();
        QVERIFY(fresh.markOf(L"u3", mark));
        QVERIFY(mark.idChanges.empty());
        QVERIFY(!readBytes(m_path).contains("idChanges"));

        // Malformed changes in the file are dropped, the rest of the mark kept.
        QVERIFY(writeBytes(m_path, R"({"lasttime":1,"list":[],"unfetched":[
            {"id":"u4","fromId":"m1","refusedTime":"7","idChanges":[{"oldId":"l1"},"x",
            {"oldId":"l2","newId":"m2","time":9,"status":2}]}]})"));
        CSessionList odd;
        odd.load(toUnicode(m_path));
        QVERIFY(odd.markOf(L"u4", mark));
        QCOMPARE(mark.refusedTime, qint64(0));
        QCOMPARE(int(mark.idChanges.size()), 1);
        QVERIFY(mark.idChanges[0].oldId == L"l2");
    }

    void roundTripKeepsEveryField() {
        CSessionList list;
        list.load(toUnicode(m_path));
        for (int type = 0; type <= 4; ++type) {
            CSession session =
                entry(L"id" + std::to_wstring(type), L"名字 \"引号\"", type, type % 2 == 0);
            session.belong = type;
            session.top = type % 2 == 1;
            session.desc = L"[文件]报告.pdf";
            session.time = 1700000000000 + type;
            list.addToTop(session);
        }
        list.setLastTime(42);

        CSessionList again;
        again.load(toUnicode(m_path));
        QCOMPARE(again.lastTime(), qint64(42));
        QCOMPARE(idsOf(again), QStringList({"id4", "id3", "id2", "id1", "id0"}));
        for (int type = 0; type <= 4; ++type) {
            CSession session;
            QVERIFY(again.getCopy(L"id" + std::to_wstring(type), session));
            QCOMPARE(session.belong, type);
            QCOMPARE(session.unread, type);
            QCOMPARE(session.disturb, type % 2 == 0);
            QCOMPARE(session.top, type % 2 == 1);
            QVERIFY(session.name == L"名字 \"引号\"");
            QVERIFY(session.desc == L"[文件]报告.pdf");
            QCOMPARE(session.time, qint64(1700000000000 + type));
        }
    }

    void addToTopMovesAnExistingEntryToTheFront() {
        CSessionList list;
        loadWith(list, {"a", "b", "c", "d"});
        CSession moved = entry(L"c", L"new name");
        list.addToTop(moved);
        QCOMPARE(idsOf(list), QStringList({"c", "a", "b", "d"}));
        QCOMPARE(idsInFile(m_path), QStringList({"c", "a", "b", "d"}));
        CSession stored;
        QVERIFY(list.getCopy(L"c", stored));
        QVERIFY(stored.name == L"new name");
    }

    // A text arrives while the user reads or pins its conversation: the
    // entry the arrival built before holds the count and pin of then, and
    // goes to the top counting on what the list holds now.
    void anArrivalCountsOnTheListAsItIsNow_data() {
        QTest::addColumn<QString>("since");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("top");
        QTest::newRow("read since") << "read" << 1 << 1 << false;
        QTest::newRow("read since, counted before") << "read" << 0 << 0 << false;
        QTest::newRow("pinned since") << "pin" << 1 << 3 << true;
        QTest::newRow("more arrived since") << "count" << 1 << 6 << false;
        QTest::newRow("own text") << "count" << CSessionList::kReadByUser << 0 << false;
        QTest::newRow("not listed") << "none" << 1 << 1 << false;
    }
    void anArrivalCountsOnTheListAsItIsNow() {
        QFETCH(QString, since);
        QFETCH(int, added);
        QFETCH(int, unread);
        QFETCH(bool, top);
        CSessionList list;
        loadWith(list, {"a", "b"});
        CSession record;
        QVERIFY(list.setUnread(L"b", 2, record));
        // The arrival's entry, built from the list as it was.
        CSession built;
        if (since == QLatin1String("none")) {
            built = entry(L"c", L"new");
        } else {
            QVERIFY(list.getCopy(L"b", built));
        }
        built.desc = L"newest";
        if (since == QLatin1String("read")) {
            QVERIFY(list.setReadPending(L"b", record));
        } else if (since == QLatin1String("pin")) {
            QVERIFY(list.setTopAndDisturb(L"b", true, true, record));
        } else if (since == QLatin1String("count")) {
            QVERIFY(list.setUnread(L"b", 5, record));
        }
        CSession listed;
        list.addArrivalToTop(built, added, listed);
        const UnicodeString id = built.id;
        QCOMPARE(idsOf(list).first(), toQString(id));
        CSession stored;
        QVERIFY(list.getCopy(id, stored));
        QCOMPARE(stored.unread, unread);
        QCOMPARE(stored.top, top);
        QVERIFY(stored.desc == L"newest");
        QCOMPARE(listed.unread, unread);
        QCOMPARE(listed.top, top);
    }

    void changesOfUnknownIdsWriteNothing() {
        CSessionList list;
        loadWith(list, {"a", "b"});
        const QByteArray before = readBytes(m_path);

        list.update(entry(L"zz", L"x"));
        QCOMPARE(list.count(), 2);
        QVERIFY(!list.remove(L"zz"));
        CSession record = entry(L"keep", L"keep");
        QVERIFY(!list.setUnread(L"zz", 3, record));
        QVERIFY(!list.setTopAndDisturb(L"zz", true, false, record));
        QVERIFY(!list.getCopy(L"zz", record));
        QVERIFY(record.id == L"keep");
        QCOMPARE(readBytes(m_path), before);
    }

    void changesOfKnownIdsKeepThePlace() {
        CSessionList list;
        loadWith(list, {"a", "b", "c"});
        CSession changed = entry(L"b", L"renamed", 9);
        list.update(changed);
        QCOMPARE(idsOf(list), QStringList({"a", "b", "c"}));

        CSession record;
        QVERIFY(list.setUnread(L"c", 4, record));
        QVERIFY(record.id == L"c");
        QCOMPARE(record.unread, 4);

        QVERIFY(list.setTopAndDisturb(L"b", true, false, record));
        QVERIFY(record.id == L"b" && record.name == L"renamed");
        QCOMPARE(record.top, true);
        QCOMPARE(record.disturb, false);
        QCOMPARE(record.unread, 9);
        QCOMPARE(idsOf(list), QStringList({"a", "b", "c"}));

        CSessionList again;
        again.load(toUnicode(m_path));
        QVERIFY(again.getCopy(L"b", record));
        QCOMPARE(record.top, true);
        QCOMPARE(record.disturb, false);
        QVERIFY(again.getCopy(L"c", record));
        QCOMPARE(record.unread, 4);

        QVERIFY(list.remove(L"a"));
        QCOMPARE(idsInFile(m_path), QStringList({"b", "c"}));
    }

    void totalUnreadCountsOnlyAlertingEntries() {
        CSessionList list;
        list.addToTop(entry(L"a", L"a", 3, true));
        list.addToTop(entry(L"b", L"b", 5, false));
        list.addToTop(entry(L"c", L"c", 2, true));
        QCOMPARE(list.totalUnread(), 5);
    }

    void searchByName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty text finds all") << "" << QStringList({"g2", "g1", "u1"});
        QTest::newRow("part of a name") << "项目" << QStringList({"g2", "g1"});
        QTest::newRow("case matters") << "alice" << QStringList();
        QTest::newRow("exact case") << "Alice" << QStringList({"u1"});
    }

    void searchByName() {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        CSessionList list;
        list.addToTop(entry(L"u1", L"Alice"));
        list.addToTop(entry(L"g1", L"项目组"));
        list.addToTop(entry(L"g2", L"项目二组"));
        CDataList result;
        QCOMPARE(list.searchByName(toUnicode(text), result), !found.isEmpty());
        QStringList ids;
        for (CDataBase* record : result.elements) {
            QVERIFY(dynamic_cast<CSession*>(record));
            ids << toQString(record->id);
        }
        QCOMPARE(ids, found);
    }

    // At logout the list forgets its file: late changes (a sync or a push of
    // the ended login) stay in memory, and the user's file keeps every entry
    // for the next load, which writes again.
    void clearForgetsTheFileUntilTheNextLoad() {
        CSessionList list;
        loadWith(list, {"a", "b"});
        const QByteArray before = readBytes(m_path);
        list.clear();
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.lastTime(), qint64(5));
        QCOMPARE(readBytes(m_path), before);
        list.addToTop(entry(L"c", L"c"));
        list.setLastTime(9);
        QCOMPARE(list.count(), 1);
        QCOMPARE(readBytes(m_path), before);

        list.load(toUnicode(m_path));
        QCOMPARE(list.lastTime(), qint64(5));
        list.addToTop(entry(L"c", L"c"));
        QCOMPARE(idsInFile(m_path), QStringList({"c", "a", "b"}));
    }

    void entriesWithoutIdAreGoneAfterTheNextSave() {
        QVERIFY(writeBytes(m_path, R"({"lasttime":1,"list":[{"id":"","name":"x"},{"id":"a"}]})"));
        CSessionList list;
        list.load(toUnicode(m_path));
        list.setLastTime(2);
        QCOMPARE(idsInFile(m_path), QStringList({"a"}));
    }

    void aMissingFileGivesAnEmptyList() {
        CSessionList list;
        loadWith(list, {"a"});
        list.load(toUnicode(m_dir.filePath("none/sessions.db")));
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.lastTime(), qint64(0));
        QVERIFY(!QFile::exists(m_dir.filePath("none/sessions.db")));

        QVERIFY(writeBytes(m_path, "not json at all"));
        list.load(toUnicode(m_path));
        QCOMPARE(list.count(), 0);
    }

    void nothingIsWrittenBeforeTheFirstLoad() {
        CSessionList list;
        list.addToTop(entry(L"a", L"a"));
        list.setLastTime(3);
        QCOMPARE(list.count(), 1);
        QVERIFY(!QFile::exists(m_path));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).size(), 0);
    }

    // The changes a thread makes under a SaveOnce go to the file in one write
    // when the outermost one ends; another thread's change is written at once.
    void changesUnderSaveOnceWriteOnce() {
        CSessionList list;
        loadWith(list, {"a", "b"});
        setBeforeReplaceHookForTests(countWrite);
        g_writes = 0;
        {
            CSessionList::SaveOnce once(&list);
            list.setLastTime(42);
            {
                CSessionList::SaveOnce inner(&list);
                list.addToTop(entry(L"c", L"c", 1));
            }
            CSession record;
            list.setUnread(L"c", 2, record);
            QCOMPARE(g_writes.load(), 0);
            QCOMPARE(idsInFile(m_path), QStringList({"a", "b"}));
            std::thread other([&] { list.addToTop(entry(L"d", L"d")); });
            other.join();
            QCOMPARE(g_writes.load(), 1);
            QCOMPARE(idsInFile(m_path), QStringList({"d", "c", "a", "b"}));
            list.remove(L"a");
        }
        QCOMPARE(g_writes.load(), 2);
        CSessionList reread;
        reread.load(toUnicode(m_path));
        QCOMPARE(idsOf(reread), QStringList({"d", "c", "b"}));
        QCOMPARE(reread.lastTime(), qint64(42));
        CSession c;
        QVERIFY(reread.getCopy(L"c", c));
        QCOMPARE(c.unread, 2);
        setBeforeReplaceHookForTests(nullptr);
    }

    // Writes run outside the list's lock: when threads change the list at once,
    // the file still ends with the list's last state, never an older one.
    void racingWritersEndWithTheNewestState() {
        CSessionList list;
        loadWith(list, {});
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&list, t] {
                for (int i = 0; i < 150; ++i) {
                    list.addToTop(entry(toUnicode(QString("t%1-%2").arg(t).arg(i % 5)), L"x", i));
                    list.setLastTime(qint64(t) * 1000 + i);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        CSessionList reread;
        reread.load(toUnicode(m_path));
        QCOMPARE(idsOf(reread), idsOf(list));
        QCOMPARE(reread.lastTime(), list.lastTime());
        for (int i = 0; i < list.count(); ++i) {
            CSession mine, read;
            list.copyAt(i, mine);
            reread.copyAt(i, read);
            QCOMPARE(read.unread, mine.unread);
        }
    }

    // A change's write that comes after a newer change's write is dropped:
    // the file keeps the newer state. The first change is held between its
    // change and its write while the second one is made and written.
    void overtakenWriteIsDropped_data() {
        QTest::addColumn<QString>("overtaken");
        QTest::addColumn<QString>("overtaking");
        QTest::newRow("put first, then the sync time") << "addToTop"
                                                       << "setLastTime";
        QTest::newRow("the sync time, then put first") << "setLastTime"
                                                       << "addToTop";
        QTest::newRow("updated, then another removed") << "update"
                                                       << "remove";
        QTest::newRow("read, then pinned") << "setUnread"
                                           << "setTopAndDisturb";
    }
    void overtakenWriteIsDropped() {
        QFETCH(QString, overtaken);
        QFETCH(QString, overtaking);
        CSessionList list;
        loadWith(list, {"a", "b", "c"});
        g_gate.arm();
        CSessionList::setBeforeWriteHookForTests(holdFirstWrite);
        setBeforeReplaceHookForTests(countWrite);
        g_writes = 0;
        std::thread first([&] { changeNamed(overtaken)(list); });
        const bool held = g_gate.waitHeld();
        if (held) {
            changeNamed(overtaking)(list);
        }
        g_gate.release();
        first.join();
        CSessionList::setBeforeWriteHookForTests(nullptr);
        setBeforeReplaceHookForTests(nullptr);
        QVERIFY(held);
        QCOMPARE(stateInFile(m_path), stateOf(list));
        QCOMPARE(g_writes.load(), 1);
    }

    // A change of one field alone through update() is in the file: the text
    // kept for an unchanged entry is not reused for it.
    void updateOfOneFieldReachesTheFile_data() {
        QTest::addColumn<QString>("field");
        for (const char* field : {"name", "desc", "belong", "time", "unread", "disturb", "top"}) {
            QTest::newRow(field) << field;
        }
    }
    void updateOfOneFieldReachesTheFile() {
        QFETCH(QString, field);
        CSessionList list;
        loadWith(list, {"a", "b", "c"});
        CSession changed;
        QVERIFY(list.getCopy(L"b", changed));
        changed.desc = L"[图片]";
        changed.time = 1700000000001;
        list.update(changed);  // every entry's text is kept from here on
        QCOMPARE(stateInFile(m_path), stateOf(list));

        if (field == QLatin1String("name")) {
            changed.name = L"新名字";
        } else if (field == QLatin1String("desc")) {
            changed.desc = L"[文件]";
        } else if (field == QLatin1String("belong")) {
            changed.belong = ConversationGroup;
        } else if (field == QLatin1String("time")) {
            changed.time = 1700000000002;
        } else if (field == QLatin1String("unread")) {
            changed.unread = 3;
        } else if (field == QLatin1String("disturb")) {
            changed.disturb = !changed.disturb;
        } else {
            changed.top = !changed.top;
        }
        const QStringList before = stateOf(list);
        list.update(changed);
        QVERIFY(stateOf(list) != before);
        QCOMPARE(stateInFile(m_path), stateOf(list));
    }

    // Every temporary name the list's writes make is one the start-up
    // clean-up removes: a process killed before the rename leaves nothing
    // behind for good.
    void temporaryNamesAreRemovedAtStart() {
        CConfigService config;
        QVERIFY(config.paths.setUser(L"u-temporaries"));
        const QString folder = toQString(config.paths.userDir);
        const QString path = folder + "sessions.db";
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            QVERIFY(QFile::remove(folder + name));
        }
        CSessionList list;
        list.load(toUnicode(path));
        {
            std::lock_guard<std::mutex> hold(g_temporariesLock);
            g_temporaries.clear();
        }
        setBeforeReplaceHookForTests(noteTemporaries);
        const int writes = 300;
        for (int i = 0; i < writes; ++i) {
            list.addToTop(entry(toUnicode(QString("u%1").arg(i % 4)), L"x", i));
        }
        setBeforeReplaceHookForTests(nullptr);
        QStringList names;
        {
            std::lock_guard<std::mutex> hold(g_temporariesLock);
            names = g_temporaries;
        }
        QCOMPARE(names.size(), writes);
        // What killed writers would have left.
        for (const QString& name : names) {
            QVERIFY2(writeBytes(folder + name, "{}"), qPrintable(name));
        }
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), int(QSet<QString>(names.begin(), names.end()).size()) + 1);

        CConfigService next;
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"sessions.db"});
        QCOMPARE(stateInFile(path), stateOf(list));
    }

    void copyFromTakesCopiesInOrder() {
        CSessionList source;
        loadWith(source, {"a", "b", "c"});
        const QByteArray before = readBytes(m_path);
        CSessionList copy;
        copy.addToTop(entry(L"old", L"old"));
        copy.copyFrom(source);
        QCOMPARE(idsOf(copy), QStringList({"a", "b", "c"}));
        copy.remove(L"a");
        QCOMPARE(idsOf(source), QStringList({"a", "b", "c"}));
        QCOMPARE(readBytes(m_path), before);
    }
};

QTEST_GUILESS_MAIN(TestSessionList)
#include "tst_sessionlist.moc"

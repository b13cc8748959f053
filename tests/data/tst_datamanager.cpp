// The data manager: login data shared between threads, the group cache in
// front of the database, "QuickReply.txt", the address builders, the logout
// reset, the conversation list copy and the cache folders.
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>
#include <QVector>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "GroupTables.h"
#include "MessageTables.h"
#include "DataManager.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "RecordBuilders.h"
#include "StoreTestSupport.h"
#include "fixtures/TestFiles.h"

namespace {

// Returns the file's bytes as they are on disk, so a comparison sees line endings and encoding
// exactly as written. A file that cannot be opened gives the marker "<missing>", which keeps an
// absent file apart from an empty one in a failed comparison.
QByteArray fileBytes(const UnicodeString& path) {
    QFile file(toQString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

CServerInfo server(const QString& ip, int httpPort) {
    CServerInfo info;
    info.ip = toUnicode(ip);
    info.httpPort = httpPort;
    info.socketPort = httpPort + 1;
    return info;
}

// Turns "b=2;a=1" into a map, splitting each part at its first "=". Empty parts are skipped, so an
// empty text gives an empty map. The map sorts by key, so the order in the text is lost:
// "b=2;a=1;appId=app-9" is walked as a, appId, b. Each part needs an "=": without one, indexOf
// gives -1 and the whole part becomes both key and value.
std::map<UnicodeString, UnicodeString> paramsOf(const QString& text) {
    std::map<UnicodeString, UnicodeString> params;
    for (const QString& pair : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int equals = pair.indexOf(QLatin1Char('='));
        params[toUnicode(pair.left(equals))] = toUnicode(pair.mid(equals + 1));
    }
    return params;
}

}  // namespace

// QtTest runs the private slots as tests and feeds a test the rows of the slot with the same name
// plus "_data". The helpers above the slots are plain members, so they are not run as tests. Each
// test, and each row of one, starts from init() with a new manager and a new user, so tests share
// no stored data. The process-wide test switches are put back in cleanup().
class TestDataManager : public QObject {
    Q_OBJECT

private:
    // Some tests replace the manager halfway to act as a restart on the same user's folder.
    // References taken from it, such as those to config.paths, do not survive that.
    std::unique_ptr<CDataManager> m_data;
    int m_userNumber = 0;
    // Kept after login() so that a second manager can be switched to the same user's folder and
    // find what the first one left there.
    QString m_userId;

    // A manager logged in as a new user: the user's folders and database.
    void login() {
        // The data root outlives a run: every login gets a folder of its own.
        m_userId = QString("user%1-%2")
                       .arg(++m_userNumber)
                       .arg(QUuid::createUuid().toString(QUuid::Id128));
        // The user is switched first because the database path on the next line comes from the
        // paths of that user. A failing QVERIFY returns from this helper only; the calling test
        // goes on unless it asks QTest::currentTestFailed().
        QVERIFY(m_data->config.switchUser(toUnicode(m_userId)));
        QVERIFY(m_data->store.open(m_data->config.paths.dbFile));
    }

    // The login's store damaged (its header counts free pages the file has
    // not) and a mend of it started by a write that needs a page, held until
    // endHeldMend: every write is refused meanwhile, as on a full disk.
    void startHeldMend() {
        // Cleared before the hook is installed: a flag left true by an earlier cleanup would let
        // the mend run through at once.
        mendReleased() = false;
        // Polls every 5 ms and lets the mend go on in one of three cases: mends are being stopped,
        // the test released it, or 60 seconds have passed. The time limit keeps a test that ended
        // early from blocking the mend for good. The lambda captures nothing, so it reaches the
        // flag through the static mendReleased().
        CSqlDamage::setMendHookForTests([](const QString&, bool) {
            QElapsedTimer held;
            held.start();
            while (!CSqlDamage::mendsStopped() && !mendReleased() && held.elapsed() < 60000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const QString path = toQString(m_data->config.paths.dbFile);
        QVERIFY(overcountFreePages(m_data->store, path));
        // Lowered before the store is opened again, so that this open already works with the limit
        // of 0. cleanup() sets it to 4 * 1024 * 1024 for the tests that follow.
        CSqlStore::setWholeCheckLimitForTests(0);
        QVERIFY(m_data->store.open(toUnicode(path)));
        {
            LogCapture log;
            // The write that sets off the mend runs on a thread of its own with its own
            // CMessageTables, and is joined before going on. Its result is not looked at: the wait
            // below tells whether the mend has started.
            std::thread([] {
                CMessageTables own;
                own.saveMessage(*peerText(L"u-peer", QStringLiteral("long"), 1, true, 6000));
            }).join();
        }
        // The mend must be running before the caller writes anything. Otherwise the first writes
        // could reach the store, and the test's claim that all of them are refused would not hold.
        QTRY_VERIFY_WITH_TIMEOUT(CSqlConnection::mendRunning(), 30000);
    }
    void endHeldMend() {
        mendReleased() = true;
        // Both conditions are needed: the mend has to be over and writes must no longer be held
        // back for it. A caller that repeats its writes after this call can then expect them to
        // succeed.
        QTRY_VERIFY_WITH_TIMEOUT(
            !CSqlConnection::mendRunning() && !CSqlConnection::writesWaitForMend(), 60000);
    }
    // A function-local static gives one flag for the whole process, which the test and the hook
    // share without either owning it. It is atomic because the hook may read it on another thread
    // while the test sets it.
    static std::atomic<bool>& mendReleased() {
        static std::atomic<bool> released{false};
        return released;
    }

private slots:
    // Runs once, ahead of the first init(). If it fails, QtTest runs none of the tests.
    void initTestCase() { QVERIFY(CSqlStore::setup()); }

    void init() {
        m_data.reset(new CDataManager);
        login();
    }

    // Runs after each test, failed ones included, so it has to undo a state left halfway. The
    // order matters: the mend is released and waited for while its hook is still installed, then
    // the hook and the limit are reset, and the manager goes last. Releasing is harmless when no
    // mend was held.
    void cleanup() {
        CSqlConnection::setStoreFaultsForTests(false);
        mendReleased() = true;
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), 60000);
        CSqlDamage::setMendHookForTests(nullptr);
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        m_data.reset();
    }

    // ---- Login data ----

    void savingTheCurrentUserUpdatesTheCopy() {
        // Setting the current user also stores it, which is why getUser finds "Me" without a
        // saveUser before it.
        QVERIFY(m_data->setCurrentUser(user("Me", "Old name")));
        CUser stored;
        QVERIFY(m_data->getUser(L"Me", stored));
        QCOMPARE(toQString(stored.name), QString("Old name"));

        // Another letter case is another user.
        QVERIFY(m_data->saveUser(user("ME", "Other")));
        CUser current;
        m_data->getCurrentUser(current);
        QCOMPARE(toQString(current.name), QString("Old name"));

        // The same id as the current user, so saving it must replace the copy in memory as well as
        // the stored user. The entrance shows that the copy takes over the whole record and not
        // just the name.
        CUser renamed = user("Me", "New name");
        CEntrance company;
        company.id = L"c1";
        company.name = L"Corp";
        renamed.entrances.push_back(company);
        QVERIFY(m_data->saveUser(renamed));
        m_data->getCurrentUser(current);
        QCOMPARE(toQString(current.name), QString("New name"));
        QCOMPARE(int(current.entrances.size()), 1);
        QCOMPARE(toQString(m_data->currentUserId()), QString("Me"));
    }

    void readersGetWholeCopiesWhileAnotherThreadWrites() {
        // The writer keeps each pair consistent (name follows id, port follows
        // ip, ticket follows the option); a reader must never see half of one.
        std::atomic<bool> done{false};
        std::atomic<int> torn{0};
        std::thread writer([this, &done] {
            for (int i = 0; i < 400; ++i) {
                const QString n = QString::number(i);
                m_data->setCurrentUser(user("id" + n, "name" + n));
                m_data->setServers(server("10.0.0." + n, 1000 + i),
                                   server("10.0.1." + n, 2000 + i));
                CLoginOptions options;
                options.appUrl = toUnicode("http://app" + n + "/");
                options.maxLength = i;
                m_data->setLoginOptions(options);
                m_data->setTicket(toUnicode("t" + n));
            }
            done = true;
        });
        int reads = 0;
        // Runs until the writer is finished and at least 100 reads are made, so a writer that ends
        // quickly still leaves a meaningful number of reads.
        while (!done || reads < 100) {
            CUser current;
            m_data->getCurrentUser(current);
            // Cutting "id" and "name" off leaves the round's number on both sides, so a copy mixed
            // from two rounds shows as two different numbers. The empty id is the state before the
            // first write and is passed over.
            if (!current.id.empty() && current.id.substr(2) != current.name.substr(4)) {
                // Counted here and compared after the join. A QVERIFY at this point would return
                // with the writer still joinable, and destroying a joinable std::thread ends the
                // program.
                ++torn;
            }
            const CServerInfo message = m_data->getMessageServer();
            if (!message.ip.empty() &&
                toQString(message.ip).mid(7).toInt() + 1000 != message.httpPort) {
                ++torn;
            }
            const CLoginOptions options = m_data->getLoginOptions();
            if (!options.appUrl.empty() &&
                toQString(options.appUrl) != QString("http://app%1/").arg(options.maxLength)) {
                ++torn;
            }
            ++reads;
        }
        // Joined before the last checks, so the values are those of the final round, i = 399:
        // ticket "t399" and resource port 2000 + 399 = 2399.
        writer.join();
        QCOMPARE(torn.load(), 0);
        QCOMPARE(toQString(m_data->getTicket()), QString("t399"));
        QCOMPARE(m_data->getResourceServer().httpPort, 2399);
    }

    // ---- Groups with the cache ----

    void savedGroupComesFromTheCache() {
        CGroup g = group("G1", "Team");
        g.ownerId = L"owner-1";
        g.joinTime = 1234;  // not a column: only the cache keeps it
        QVERIFY(m_data->saveGroup(g, 4));

        // Without any database the cache still answers.
        m_data->store.close();
        CGroup read;
        QVERIFY(m_data->getGroup(L"G1", read));
        QCOMPARE(toQString(read.ownerId), QString("owner-1"));
        QCOMPARE(read.joinTime, 1234);
        CGroup missing;
        LogCapture log;
        // "G2" was not saved, so the cache has nothing for it, and the closed store cannot help.
        // The read must report failure instead of handing back an empty group as found.
        QVERIFY(!m_data->getGroup(L"G2", missing));
    }

    void listedGroupsEnterTheCache() {
        // Written behind the manager's back, so only the list read caches them.
        QVERIFY(m_data->groupTables.saveGroup(group("F1", "fixed one"), 1));
        QVERIFY(m_data->groupTables.saveGroup(group("F2", "fixed two"), 2));
        QVERIFY(m_data->groupTables.saveGroup(group("N1", "not fixed", false), 0));
        std::vector<CGroup> list;
        // The list holds the two fixed groups and leaves out "N1". Only what was listed is cached
        // by this call, so "N1" cannot be found once its row is gone.
        QVERIFY(m_data->getGroups(list, false, 9999));
        QCOMPARE(int(list.size()), 2);

        // Empties the table with plain SQL, past the manager, so its cache is not told. A group
        // found after this can only come from the cache.
        QVERIFY(m_data->store.exec(L"delete from Groups"));
        CGroup read;
        QVERIFY(m_data->getGroup(L"F2", read));
        QCOMPARE(toQString(read.name), QString("fixed two"));
        QVERIFY(!m_data->getGroup(L"N1", read));
    }

    void storedGroupIsCachedOnFirstRead() {
        QVERIFY(m_data->groupTables.saveGroup(group("G", "stored"), 1));
        CGroup read;
        // The row was written through groupTables, so this first read misses the cache, takes the
        // group from the store and keeps it. The second read succeeds with the row deleted.
        QVERIFY(m_data->getGroup(L"G", read));
        QVERIFY(m_data->store.exec(L"delete from Groups"));
        CGroup again;
        QVERIFY(m_data->getGroup(L"G", again));
        QCOMPARE(toQString(again.name), QString("stored"));
    }

    void deletedGroupLeavesTheCache() {
        QVERIFY(m_data->saveGroup(group("G", "g"), 1));
        QVERIFY(m_data->deleteGroup(L"G"));
        CGroup read;
        // A cache miss falls back to the store, so a failed read proves that the group is gone
        // from both.
        QVERIFY(!m_data->getGroup(L"G", read));
        // Clearing the fixed groups keeps the cache.
        QVERIFY(m_data->saveGroup(group("F", "f"), 1));
        QVERIFY(m_data->clearFixedGroups());
        QVERIFY(m_data->getGroup(L"F", read));
    }

    // ---- What is written reads back while the store does not show it ----

    // A mend or a full disk refuses every write: what the manager was given
    // of users and groups reads back as given (texts are fetched again, not
    // kept), as from a sound store. A write refused during a mend reports
    // so and is not in the store after it; done again once the refusal has
    // ended (as its writer does), it is stored once, for this login and the
    // next.
    void whatIsWrittenReadsBack_data() {
        QTest::addColumn<QString>("store");
        QTest::newRow("sound") << "sound";
        QTest::newRow("during a mend") << "mend";
        QTest::newRow("on a full disk") << "full";
    }
    void whatIsWrittenReadsBack() {
        QFETCH(QString, store);
        // The stored group starts with the member "m-before" and is later saved with "m-after".
        // Finding exactly one member afterwards shows that a save replaces the member list and
        // does not add to it.
        CGroup kept = group("G", "kept");
        kept.members.emplace_back();
        kept.members.back().id = L"m-before";
        QVERIFY(m_data->saveGroup(kept, 1));
        QVERIFY(m_data->saveGroup(group("D", "deleted"), 2));
        CUser known = user("K", "known");
        QVERIFY(m_data->saveUser(known));
        QVERIFY(m_data->saveMessage(*peerText(L"u-peer", QStringLiteral("before"), 5, true)));
        // Stored before: one to be read, one sent whose answer comes later.
        QVERIFY(m_data->saveMessage(*peerText(L"u-peer", QStringLiteral("to-read"), 6, true)));
        // A text of one's own that is still being sent. Its id "local-0" is exchanged for
        // "server-0" in writeAll, which also moves its time from 7 to 8 and its status to
        // MessageSent.
        std::unique_ptr<CMessage> sending = peerText(L"u-peer", QStringLiteral("local-0"), 7, false);
        sending->status = MessageSending;
        QVERIFY(m_data->saveMessage(*sending));
        const bool mend = store == QLatin1String("mend");
        if (mend) {
            startHeldMend();
            // startHeldMend checks with QVERIFY, which leaves only that helper on a failure.
            // Without this test the writes below would run against a store that is not being
            // mended.
            if (QTest::currentTestFailed()) {
                return;
            }
        } else if (store == QLatin1String("full")) {
            CSqlConnection::setStoreFaultsForTests(true, true);
        }
        // A new login on the same store: nothing cached before the mend.
        m_data.reset(new CDataManager);
        QVERIFY(m_data->config.switchUser(toUnicode(m_userId)));
        // Each write, and whether it was reported done.
        const auto writeAll = [this] {
            LogCapture log;
            QVector<bool> done;
            done << m_data->saveUser(user("U", "fetched"));
            done << m_data->setUserHeadImg2(L"U", L"head-1");
            // A save keeps the stamp of the head downloaded.
            CUser again = user("U", "fetched again");
            again.headImg2 = L"not downloaded";
            done << m_data->saveUser(again);
            done << m_data->setUserHeadImg(L"K", L"new head");
            CDepartment level;
            level.id = L"dep";
            level.users.push_back(user("U", "from the level"));
            // This is the last write of user "U", so its name "from the level" is the one expected
            // later. The head stamp "head-1" set before must outlive it.
            done << m_data->replaceDepartmentLevel(level);
            CGroup changed = group("G", "changed");
            changed.members.emplace_back();
            changed.members.back().id = L"m-after";
            done << m_data->saveGroup(changed, 1);
            done << m_data->deleteGroup(L"D");
            // A text sent, answered and read; one stored before deleted.
            done << m_data->saveMessage(*peerText(L"u-peer", QStringLiteral("local-1"), 10, false));
            // Exchanges the id and gives the message the server's time and state: time 10 becomes
            // 11. Afterwards the old id must not be found any more.
            done << m_data->replaceMessageId(L"u-peer", L"local-1", L"server-1", 11, MessageSent);
            done << m_data->setMessageStatus(L"u-peer", L"server-1", MessageRead);
            done << m_data->deleteMessage(L"u-peer", L"before");
            done << m_data->setMessageStatus(L"u-peer", L"to-read", MessageRead);
            done << m_data->replaceMessageId(L"u-peer", L"local-0", L"server-0", 8, MessageSent);
            return done;
        };
        const QVector<bool> done = writeAll();
        if (mend) {
            // None reported done.
            QCOMPARE(done, QVector<bool>(done.size(), false));
        }
        // A refused text is reported so and fetched again, not kept.
        bool textsKept = store == QLatin1String("sound");
        // A check that fails returns from this lambda only, so the callers ask currentTestFailed()
        // before going on. textsKept is captured by reference: setting it to true later makes the
        // next calls check the messages too. The argument "when" names the stage in the failure
        // message.
        const auto check = [this, &textsKept](const char* when) {
            CUser read;
            QVERIFY2(m_data->getUser(L"U", read), when);
            QCOMPARE(toQString(read.name), QStringLiteral("from the level"));
            QCOMPARE(toQString(read.headImg2), QStringLiteral("head-1"));
            QVERIFY2(m_data->getUser(L"K", read), when);
            QCOMPARE(toQString(read.headImg), QStringLiteral("new head"));
            std::vector<CGroup> groups;
            m_data->getGroups(groups, true, 99);
            // "G" and "D" were both stored, and "D" was deleted, so one group is left. Even if the
            // store still has the row of "D", the list must not show it.
            QCOMPARE(int(groups.size()), 1);
            QCOMPARE(toQString(groups.front().name), QStringLiteral("changed"));
            CGroup read2;
            QVERIFY2(m_data->getGroup(L"G", read2), when);
            QCOMPARE(int(read2.members.size()), 1);
            QCOMPARE(toQString(read2.members.front().id), QStringLiteral("m-after"));
            QVERIFY2(!m_data->getGroup(L"D", read2), when);
            if (textsKept) {
                CMessage text;
                QVERIFY2(m_data->getMessage(L"u-peer", L"server-1", ConversationUser, text), when);
                QCOMPARE(text.time, qint64(11));
                QCOMPARE(text.status, int(MessageRead));
                QVERIFY2(m_data->messageExists(L"u-peer", L"server-1"), when);
                QVERIFY2(!m_data->messageExists(L"u-peer", L"local-1"), when);
                QVERIFY2(!m_data->getMessage(L"u-peer", L"before", ConversationUser, text), when);
                QVERIFY2(m_data->getMessage(L"u-peer", L"to-read", ConversationUser, text), when);
                QCOMPARE(text.status, int(MessageRead));
                QVERIFY2(m_data->getMessage(L"u-peer", L"server-0", ConversationUser, text), when);
                QCOMPARE(toQString(text.id), QStringLiteral("server-0"));
                QCOMPARE(text.time, qint64(8));
                QCOMPARE(text.status, int(MessageSent));
                QVERIFY2(m_data->messageExists(L"u-peer", L"server-0"), when);
                QVERIFY2(!m_data->messageExists(L"u-peer", L"local-0"), when);
                // The chat's newest page, and the page before its newest text.
                QStringList ids;
                CDataList page;
                // An empty id asks for the newest page, here at most 10 messages. The elements
                // come oldest first, which the check on ids.last() relies on.
                m_data->loadMessagesBefore(L"u-peer", UnicodeString(), ConversationUser, 10, page);
                for (const CDataBase* element : page.elements) {
                    ids << toQString(element->id);
                }
                QVERIFY2(ids.contains(QStringLiteral("server-1")), qPrintable(ids.join(',')));
                QVERIFY2(!ids.contains(QStringLiteral("before")), qPrintable(ids.join(',')));
                QVERIFY2(!ids.contains(QStringLiteral("local-1")), qPrintable(ids.join(',')));
                // Counted, where the other ids are just looked up: a message whose id was
                // exchanged must not appear twice, once as stored and once as changed.
                QCOMPARE(ids.count(QStringLiteral("server-0")), 1);
                QVERIFY2(!ids.contains(QStringLiteral("local-0")), qPrintable(ids.join(',')));
                for (const CDataBase* element : page.elements) {
                    const auto* shown = static_cast<const CMessage*>(element);
                    if (shown->id == L"to-read") {
                        QCOMPARE(shown->status, int(MessageRead));
                    }
                }
                QCOMPARE(ids.last(), QStringLiteral("server-1"));
                CDataList older;
                m_data->loadMessagesBefore(L"u-peer", L"server-1", ConversationUser, 10, older);
                // The page before the newest text holds everything but that text. In the sound row
                // the full page is "to-read", "server-0" and "server-1", so 2 are left. The number
                // is taken from the first page and not fixed.
                QCOMPARE(int(older.elements.size()), ids.size() - 1);
                QVERIFY2(m_data->getLastMessage(L"u-peer", ConversationUser, text, true), when);
                QCOMPARE(toQString(text.id), QStringLiteral("server-1"));
            }
        };
        check("while written");
        if (QTest::currentTestFailed()) {
            return;
        }
        if (mend) {
            endHeldMend();
            // Nothing of what was refused reached the store.
            CMessage text;
            // With every write refused, the store must look as it did before them: the deleted
            // message is still there, the sent one still has its local id, "server-1" does not
            // exist and "to-read" was not marked read.
            QVERIFY(m_data->messageExists(L"u-peer", L"before"));
            QVERIFY(m_data->messageExists(L"u-peer", L"local-0"));
            QVERIFY(!m_data->messageExists(L"u-peer", L"server-1"));
            QVERIFY(m_data->getMessage(L"u-peer", L"to-read", ConversationUser, text));
            QCOMPARE(text.status, int(MessageSent));
            // Done again, as the writers do once the refusal has ended: the
            // store has it, the login and a new one read it there.
            QCOMPARE(writeAll(), QVector<bool>(done.size(), true));
            // From here on the texts are in the store, so the remaining checks include them.
            textsKept = true;
            check("after the mend");
            if (QTest::currentTestFailed()) {
                return;
            }
            // A new manager starts with nothing in memory, so this last check passes only if the
            // repeated writes are really in the user's store.
            m_data.reset(new CDataManager);
            QVERIFY(m_data->config.switchUser(toUnicode(m_userId)));
            check("at the next login");
        }
    }

    // ---- Quick replies ----

    void quickRepliesRoundTrip_data() {
        // "saved" is the list handed to the manager, "file" the exact bytes expected on disk, and
        // "read" the list after a restart. The last differs from the first where joining the
        // phrases with "|" cannot be undone.
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("two phrases")
            << QStringList({"好的", "稍后回复"})
            << QByteArray("{\"md5\":\"m1\",\"values\":\"好的|稍后回复\"}\r\n")
            << QStringList({"好的", "稍后回复"});
        // No escaping: an empty list is one empty phrase, a "|" splits.
        QTest::newRow("empty list")
            << QStringList() << QByteArray("{\"md5\":\"m1\",\"values\":\"\"}\r\n")
            << QStringList({""});
        QTest::newRow("bar inside")
            << QStringList({"a|b"}) << QByteArray("{\"md5\":\"m1\",\"values\":\"a|b\"}\r\n")
            << QStringList({"a", "b"});
        // Quotes and backslashes are escaped as JSON asks and come back unchanged: the phrase C:\x
        // has one backslash in memory and two in the file.
        QTest::newRow("quote and backslash")
            << QStringList({"say \"hi\"", "C:\\x"})
            << QByteArray("{\"md5\":\"m1\",\"values\":\"say \\\"hi\\\"|C:\\\\x\"}\r\n")
            << QStringList({"say \"hi\"", "C:\\x"});
    }

    void quickRepliesRoundTrip() {
        QFETCH(QStringList, saved);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, read);
        CQuickReply record;
        record.md5 = L"m1";
        record.values = saved;
        m_data->saveQuickReply(record);
        // The file lies directly in the user's folder, so it must be looked up before the manager
        // is replaced below or through the path kept here.
        const UnicodeString path = m_data->config.paths.userDir + L"QuickReply.txt";
        QCOMPARE(fileBytes(path), file);

        // The cache holds the list as saved.
        CQuickReply cached;
        m_data->getQuickReply(cached);
        QCOMPARE(cached.values, saved);

        // A restart reads the file.
        m_data.reset(new CDataManager);
        QVERIFY(m_data->config.switchUser(toUnicode(m_userId)));
        CQuickReply loaded;
        m_data->getQuickReply(loaded);
        QCOMPARE(toQString(loaded.md5), QString("m1"));
        QCOMPARE(loaded.values, read);
    }

    void missingQuickReplyFileIsReadAgainLater() {
        CQuickReply first;
        m_data->getQuickReply(first);
        QVERIFY(first.md5.empty());
        // A missing file reads like one with empty values: one empty phrase, and here an empty
        // md5. This answer must not be cached, or the file written next would go unnoticed.
        QCOMPARE(first.values, QStringList({""}));

        QVERIFY(writeBytes(toQString(m_data->config.paths.userDir) + "QuickReply.txt",
                           "{\"md5\":\"m2\",\"values\":\"x|y\"}\r\n"));
        CQuickReply second;
        m_data->getQuickReply(second);
        QCOMPARE(toQString(second.md5), QString("m2"));
        QCOMPARE(second.values, QStringList({"x", "y"}));
    }

    void quickRepliesBeforeALoginTouchNoFile() {
        CDataManager fresh;
        CQuickReply record;
        record.md5 = L"m";
        record.values = QStringList({"a"});
        fresh.saveQuickReply(record);
        // The file path is userDir followed by the name. With an empty userDir that would be the
        // bare name in the working directory, so this is where a stray file would turn up. The
        // phrases are still kept in memory and can be read back.
        QVERIFY(!QFile::exists("QuickReply.txt"));
        CQuickReply read;
        fresh.getQuickReply(read);
        QCOMPARE(read.values, QStringList({"a"}));
    }

    // ---- Addresses ----

    void addresses_data() {
        // "builder" picks the method in addresses(), with a trailing "+" asking for the ticket.
        // "first" is the path or template and "second" the department id, used by "api" and
        // "resolve". "params" is read by paramsOf, and {mac} in "expected" is filled in at run
        // time.
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("expected");
        // Has to stay equal to the appUrl that addresses() sets, including the slash at its end.
        const QString app = "http://apps.example.invalid/base/";
        QTest::newRow("resource without ticket") << "resource"
                                                 << "T-1"
                                                 << "base/upload/add.do"
                                                 << ""
                                                 << ""
                                                 << "http://10.1.2.4:9090/base/upload/add.do";
        QTest::newRow("resource with ticket")
            << "resource+"
            << "T-1"
            << "base/download.do"
            << ""
            << ""
            << "http://10.1.2.4:9090/base/download.do?ticket=T-1&mac={mac}";
        QTest::newRow("resource with empty ticket")
            << "resource+"
            << ""
            << "base/head.do"
            << ""
            << ""
            << "http://10.1.2.4:9090/base/head.do?ticket=&mac={mac}";
        QTest::newRow("main without ticket") << "main"
                                             << "T-1"
                                             << "client/location.html?"
                                             << ""
                                             << ""
                                             << "http://10.1.2.3:8080/client/location.html?";
        // The ticket goes into the address exactly as given: "+", "/" and "=" are not
        // percent-encoded, unlike the department id and the parameter values of the app address.
        QTest::newRow("main with ticket as issued")
            << "main+"
            << "a+b/c="
            << "base/ask.do"
            << ""
            << ""
            << "http://10.1.2.3:8080/base/ask.do?ticket=a+b/c=&mac={mac}";
        QTest::newRow("app api") << "api"
                                 << "T-1"
                                 << "api/v2/company_app/mobile_company_app_list"
                                 << "d1"
                                 << ""
                                 << app +
                                        "api/v2/company_app/mobile_company_app_list?ticket=T-1&"
                                        "mac={mac}&from=pc&refDeptId=d1";
        // A path that already has a query is continued with "&" instead of a second "?". The
        // characters "-", ".", "_" and "~" in the department id stay as they are.
        QTest::newRow("app api path with query")
            << "api"
            << "T-1"
            << "x?a=1"
            << "v-oa.2_x~y"
            << "" << app + "x?a=1&ticket=T-1&mac={mac}&from=pc&refDeptId=v-oa.2_x~y";
        // The extra parameters follow the fixed ones in key order, whatever their order in the
        // row: "b=2;a=1;appId=app-9" ends as a, appId, b.
        QTest::newRow("app api parameters by key")
            << "api"
            << "T-1"
            << "get"
            << "d1"
            << "b=2;a=1;appId=app-9"
            << app + "get?ticket=T-1&mac={mac}&from=pc&refDeptId=d1&a=1&appId=app-9&b=2";
        // Values are encoded as UTF-8 bytes in percent form, and a space becomes %20 and not "+".
        // The "&" and "=" in "d&x=1" must be encoded, or x would read as a parameter of its own.
        QTest::newRow("app api encoded values")
            << "api"
            << "T-1"
            << "get"
            << "d&x=1"
            << "name=张三;q=a b#c"
            << app +
                   "get?ticket=T-1&mac={mac}&from=pc&refDeptId=d%26x%3D1&name=%E5%BC%A0%E4%B8%89&"
                   "q=a%20b%23c";
        QTest::newRow("template relative")
            << "resolve"
            << "T-1"
            << "pc-app/v1.0/prod/circle/#auth?ticket=${ticket}&mac=${mac}&rootDeptId=${rootDeptId}"
            << ""
            << "" << app + "pc-app/v1.0/prod/circle/#auth?ticket=T-1&mac={mac}&rootDeptId=";
        // The template starts with a slash and the app address ends with one. One of them is
        // dropped, so the result has "base/u/u1" and not "base//u/u1".
        QTest::newRow("template user and device") << "resolve"
                                                  << "T-1"
                                                  << "/u/${userId}?t=${ticket}&d=${deviceType}"
                                                  << ""
                                                  << "" << app + "u/u1?t=T-1&d=pc";
        // A template with a scheme of its own is not put behind the app address; its placeholders
        // are still filled in.
        QTest::newRow("template absolute") << "resolve"
                                           << "T-1"
                                           << "https://other.invalid/x?u=${userId}&r=${rootDeptId}"
                                           << "r1"
                                           << ""
                                           << "https://other.invalid/x?u=u1&r=r1";
        // Placeholder names are matched with their letter case, so ${Ticket} and ${TICKET} stay in
        // the address untouched.
        QTest::newRow("template other case") << "resolve"
                                             << "T-1"
                                             << "x?${Ticket}&${TICKET}&${ticket}"
                                             << ""
                                             << "" << app + "x?${Ticket}&${TICKET}&T-1";
        // A department id that itself contains ${ticket} must not pull the ticket into the
        // address. It is encoded to %24%7Bticket%7D, which no longer matches a placeholder.
        QTest::newRow("template encoded root") << "resolve"
                                               << "T-1"
                                               << "x?r=${rootDeptId}"
                                               << "a b&c=${ticket}"
                                               << "" << app + "x?r=a%20b%26c%3D%24%7Bticket%7D";
    }

    void addresses() {
        QFETCH(QString, builder);
        QFETCH(QString, ticket);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, params);
        QFETCH(QString, expected);
        // The first server is the main one and the second the resource one. They differ in both
        // address and port, so an address built from the wrong server fails the comparison.
        m_data->setServers(server("10.1.2.3", 8080), server("10.1.2.4", 9090));
        m_data->setTicket(toUnicode(ticket));
        CLoginOptions options;
        options.appUrl = L"http://apps.example.invalid/base/";
        m_data->setLoginOptions(options);
        m_data->setCurrentUser(user("u1", "Me"));

        UnicodeString url;
        if (builder == "resource" || builder == "resource+") {
            url = m_data->resourceServerUrl(toUnicode(first), builder.endsWith('+'));
        } else if (builder == "main" || builder == "main+") {
            url = m_data->mainServerUrl(toUnicode(first), builder.endsWith('+'));
        } else if (builder == "api") {
            url = m_data->buildAppApiUrl(toUnicode(first), toUnicode(second), paramsOf(params));
        } else {
            // Takes every builder name not matched above, so a misspelt name in a new row would
            // end up here and not be reported as unknown.
            url = m_data->resolveAppUrl(toUnicode(first), toUnicode(second));
        }
        // The address of the device depends on the machine running the test, so it is taken from
        // the configuration instead of being written into the rows.
        expected.replace("{mac}", toQString(m_data->config.deviceInfo.mac));
        QCOMPARE(toQString(url), expected);
    }

    void addressesBeforeALogin() {
        CDataManager fresh;
        // Nothing is set yet, so the server part is an empty host with port 0 and the ticket is
        // empty. The builder still returns an address in the usual form and not an empty string.
        QCOMPARE(toQString(fresh.resourceServerUrl(L"p", true)),
                 "http://:0/p?ticket=&mac=" + toQString(fresh.config.deviceInfo.mac));
    }

    // ---- Logout ----

    void logoutForgetsTheSessionData() {
        m_data->setTicket(L"T");
        CLoginOptions options;
        options.appUrl = L"http://a/";
        m_data->setLoginOptions(options);
        m_data->setServers(server("10.0.0.1", 1), server("10.0.0.2", 2));
        QVERIFY(m_data->setCurrentUser(user("Me", "me")));

        m_data->sessions.load(m_data->config.paths.userDir + L"sessions.db");
        CSession entry;
        entry.id = L"peer";
        entry.name = L"Peer";
        m_data->sessions.addToTop(entry);
        // Taken after the entry was added. Logging out must empty the list in memory without
        // writing that empty list to the file, or the user's conversations would be gone at the
        // next login.
        const QByteArray sessionsFile = fileBytes(m_data->config.paths.userDir + L"sessions.db");

        QVERIFY(m_data->saveGroup(group("G", "g"), 1));
        CState online;
        online.id = L"u2";
        online.status = 0;
        online.time = 5;
        m_data->saveState(online);
        CQuickReply replies;
        replies.md5 = L"first user";
        replies.values = QStringList({"one"});
        m_data->saveQuickReply(replies);

        m_data->resetForLogout();

        QVERIFY(m_data->getTicket().empty());
        QCOMPARE(m_data->sessions.count(), 0);
        QCOMPARE(fileBytes(m_data->config.paths.userDir + L"sessions.db"), sessionsFile);
        // With the store closed, a group can only come from the cache, so the failed read below
        // shows that the logout emptied it.
        m_data->store.close();
        CGroup g;
        {
            LogCapture log;
            QVERIFY(!m_data->getGroup(L"G", g));
        }
        CState state;
        QVERIFY(!m_data->getState(L"u2", state));
        // Kept until the next login replaces them.
        QCOMPARE(toQString(m_data->currentUserId()), QString("Me"));
        QCOMPARE(toQString(m_data->getLoginOptions().appUrl), QString("http://a/"));
        QCOMPARE(m_data->getResourceServer().httpPort, 2);

        // The next user's quick replies come from their own file.
        login();
        QVERIFY(writeBytes(toQString(m_data->config.paths.userDir) + "QuickReply.txt",
                           "{\"md5\":\"second user\",\"values\":\"two\"}\r\n"));
        CQuickReply read;
        m_data->getQuickReply(read);
        // The first user's replies were in memory with another md5. Reading "second user" shows
        // that they were dropped at logout and that the path follows the new user's folder.
        QCOMPARE(toQString(read.md5), QString("second user"));
        QCOMPARE(read.values, QStringList({"two"}));
    }

    // ---- Forwarded operations ----

    void statesFollowTheStateList() {
        CState s;
        s.id = L"u1";
        s.status = 0;
        s.time = 10;
        s.paths = {L"1,2,3", L"1,4"};
        m_data->saveState(s);
        // Department 1 is in both paths, yet the user counts once.
        QCOMPARE(m_data->countOnlineInDepartment(L"1"), 1);
        QCOMPARE(m_data->countOnlineInDepartment(L"4"), 1);
        // Parts are compared whole between the commas: "1,2,3" holds the departments 1, 2 and 3,
        // and does not count for 12.
        QCOMPARE(m_data->countOnlineInDepartment(L"12"), 0);
        CState out;
        QVERIFY(m_data->getState(L"u1", out));
        m_data->clearStates();
        QVERIFY(!m_data->getState(L"u1", out));
    }

    // A department named more than once in a user's paths counts the user
    // once, and going offline takes back exactly what was counted.
    void departmentCountsOfRepeatedParts_data() {
        // "count" is what one online user adds to the department. The test puts two users with the
        // same paths online and expects twice that number.
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("department");
        QTest::addColumn<int>("count");
        QTest::newRow("twice in one path") << QStringList{"1,2,1"} << "1" << 1;
        QTest::newRow("in two paths") << QStringList{"1,2", "1,3"} << "1" << 1;
        // Two commas in a row enclose an empty part, which is counted like any other under the
        // empty department id.
        QTest::newRow("empty part") << QStringList{"1,,2"} << "" << 1;
        QTest::newRow("one path") << QStringList{"7"} << "7" << 1;
        QStringList many;
        for (int i = 0; i < 40; ++i) {
            // Gives 40 paths from "r,0,0" to "r,39,39", 120 parts in all. "r" is repeated across
            // the paths and each number within its own path, so both kinds of repetition are met
            // at a size beyond a handful.
            many << QStringLiteral("r,%1,%1").arg(i);
        }
        QTest::newRow("more parts than a few") << many << "r" << 1;
        QTest::newRow("the 40th of many") << many << "39" << 1;
    }
    void departmentCountsOfRepeatedParts() {
        QFETCH(QStringList, paths);
        QFETCH(QString, department);
        QFETCH(int, count);
        m_data->clearStates();
        m_data->reserveStates(4);
        for (const QString& user : {QStringLiteral("a"), QStringLiteral("b")}) {
            CState s;
            s.id = toUnicode(user);
            s.status = 0;
            s.time = 1;
            for (const QString& path : paths) {
                s.paths.push_back(toUnicode(path));
            }
            m_data->saveState(s);
        }
        QCOMPARE(m_data->countOnlineInDepartment(toUnicode(department)), 2 * count);
        // The offline state carries no paths. What is taken back must therefore come from the
        // state saved earlier for the same id, and the other user's count must stay as it is.
        CState offline;
        offline.id = L"a";
        offline.status = 1;
        m_data->saveState(offline);
        QCOMPARE(m_data->countOnlineInDepartment(toUnicode(department)), count);
        offline.id = L"b";
        m_data->saveState(offline);
        QCOMPARE(m_data->countOnlineInDepartment(toUnicode(department)), 0);
        m_data->clearStates();
    }

    void sessionsAreCopiedInListOrder() {
        m_data->sessions.load(m_data->config.paths.userDir + L"sessions.db");
        for (const char* id : {"a", "b", "c"}) {
            CSession entry;
            entry.id = toUnicode(QString(id));
            entry.unread = 2;
            m_data->sessions.addToTop(entry);
        }
        // The list starts with one element to show that getSessions appends: 1 + 3 gives 4, and
        // the copied entries begin at index 1. Each new entry went to the top, so a, b, c come out
        // as c, b, a.
        std::vector<CSession> list(1);
        QVERIFY(m_data->getSessions(list));
        QCOMPARE(int(list.size()), 4);
        QCOMPARE(toQString(list[1].id + list[2].id + list[3].id), QString("cba"));
        QCOMPARE(list[1].unread, 2);
    }

    void emptyDepartmentIdGivesTheRoots() {
        CDepartment root;
        root.id = L"R";
        root.name = L"Corp";
        // The empty parent id makes this department a root, which is what a request for the empty
        // id lists.
        root.parentId = L"";
        root.md5 = L"m";
        CDepartment child;
        child.id = L"C";
        child.parentId = L"R";
        root.children.push_back(child);
        root.users.push_back(user("U", "u"));
        QVERIFY(m_data->replaceDepartmentLevel(root));

        CDepartment out;
        // The empty id stands for no stored department, so the call fills in the children and must
        // leave the id of the passed object alone.
        out.id = L"kept";
        QVERIFY(m_data->getDepartment(L"", out));
        QCOMPARE(toQString(out.id), QString("kept"));
        QCOMPARE(int(out.children.size()), 1);
        QCOMPARE(toQString(out.children[0].id), QString("R"));
        QCOMPARE(int(out.children[0].users.size()), 1);
        QCOMPARE(int(out.children[0].children.size()), 1);

        CDepartment level;
        QVERIFY(m_data->getDepartment(L"R", level));
        QCOMPARE(toQString(level.md5), QString("m"));
    }

    void friendsInOneTransaction() {
        QVERIFY(m_data->beginTransaction());
        // Clearing and refilling lie in one transaction, so the old list is not lost for good
        // unless the new one is committed with it.
        m_data->clearFriends();
        for (const char* id : {"f1", "f2"}) {
            QVERIFY(m_data->saveUser(user(id, id)));
            QVERIFY(m_data->addFriend(toUnicode(QString(id))));
        }
        QVERIFY(m_data->commitTransaction());
        std::vector<CUser> friends;
        QVERIFY(m_data->getFriends(friends));
        QCOMPARE(int(friends.size()), 2);
        QVERIFY(m_data->removeFriend(L"f1"));
        // Emptied first, so the count below does not depend on whether getFriends adds to the
        // vector or replaces it.
        friends.clear();
        QVERIFY(m_data->getFriends(friends));
        QCOMPARE(int(friends.size()), 1);
    }

    void messagesReachTheirConversationTable() {
        QVERIFY(m_data->setCurrentUser(user("me", "Me")));
        for (int i = 1; i <= 3; ++i) {
            CMessage message;
            message.id = toUnicode(QString("m%1").arg(i));
            // The message goes from "peer" to the current user "me", and the calls below find it
            // under "peer": a conversation is addressed by the other side. The current user is
            // therefore set before the first save.
            message.sourceId = L"peer";
            message.targetId = L"me";
            message.des = true;
            message.belong = ConversationUser;
            message.status = MessageSent;
            message.time = 1000 * i;
            message.attach = new CMsgText;
            message.attach->text = toUnicode(QString("text %1").arg(i));
            QVERIFY(m_data->saveMessage(message));
        }
        QVERIFY(m_data->messageExists(L"peer", L"m2"));
        QVERIFY(m_data->setMessageStatus(L"peer", L"m3", MessageRead));
        QVERIFY(m_data->deleteMessage(L"peer", L"m1"));

        CDataList page;
        QVERIFY(m_data->loadMessagesBefore(L"peer", L"", ConversationUser, 10, page));
        // "m1" was deleted, so 2 of the 3 messages are left. The size is checked before front()
        // and back() are used, which an empty page would not allow.
        QCOMPARE(int(page.elements.size()), 2);
        const auto* first = dynamic_cast<const CMessage*>(page.elements.front());
        const auto* last = dynamic_cast<const CMessage*>(page.elements.back());
        // dynamic_cast gives null for an element that is not a CMessage, so both pointers are
        // checked before they are read.
        QVERIFY(first && last);
        QCOMPARE(toQString(first->id + last->id), QString("m2m3"));
        QCOMPARE(last->status, int(MessageRead));
        QCOMPARE(last->belong, int(ConversationUser));
        CMessage newest;
        QVERIFY(m_data->getLastMessage(L"peer", ConversationUser, newest));
        QCOMPARE(toQString(newest.id), QString("m3"));
    }

    // ---- Cache folders ----

    void clearCacheEmptiesTheChosenFolders() {
        // Refers into the manager's configuration, so it is valid only while m_data is not
        // replaced.
        const CAppPaths& paths = m_data->config.paths;
        const QString img = toQString(paths.imgDir);
        const QString thumbs = toQString(paths.imgThumbnailDir);
        const QString files = toQString(paths.filesDir);
        QVERIFY(writeBytes(img + "a.jpg", "a"));
        QVERIFY(writeBytes(img + "sub/b.png", "b"));
        QVERIFY(writeBytes(thumbs + "c.jpg", "c"));
        QVERIFY(writeBytes(files + "d.txt", "d"));

        // The first flag covers the pictures and their thumbnails, the second the received files.
        // Files in subfolders go as well, while the chosen folders themselves must stay, so that
        // later writes find them.
        m_data->clearCache(true, false);
        QVERIFY(!QFile::exists(img + "a.jpg"));
        QVERIFY(!QFile::exists(img + "sub/b.png"));
        QVERIFY(!QFile::exists(thumbs + "c.jpg"));
        QVERIFY(QFile::exists(files + "d.txt"));
        QVERIFY(QDir(img).exists());
        QVERIFY(QDir(thumbs).exists());

        m_data->clearCache(false, true);
        QVERIFY(!QFile::exists(files + "d.txt"));
        QVERIFY(QDir(files).exists());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDataManager)
#include "tst_datamanager.moc"

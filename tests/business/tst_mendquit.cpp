// A stop of the client while a slow mend of its store runs. The store's
// header counts more free pages than the file has; the first pushed text
// that needs a page meets the damage and starts the mend, which a slow disk
// holds (test hooks: in the copy's VACUUM, in its whole check, once the copy
// is done, at each step of its switch into the store's place). Meanwhile the
// store refuses every write as a full disk does and nobody waits for the
// mend: 500 texts arrive, the user sends five and deletes one at once,
// deletes a text that arrived, withdraws one of their own, reads a notice
// and gets a friend request. Then the row's stop: a quit, a kill, a logout
// and another user's login, or a power cut (only what was synced is kept).
// The next start has every text once, each sent text once under the
// server's id, what the user did, and the unread counts the server has.
// Quits are quick: counted (the mend still held when the core has
// stopped), not timed.
//
// The client runs as a child process (ClientProcessSupport.h).
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "ClientProcessSupport.h"
#include "DeferredFileSync.h"
#include "MessageTestSupport.h"
#include "Orvel/business/BusMessage.h"
#include "Orvel/business/BusPhoto.h"
#include "Orvel/core/BusinessObserverManager.h"
#include "Orvel/core/Thread.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/data/records/Hello.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/store/SqlConnection.h"
#include "Orvel/data/store/SqlDamage.h"
#include "Orvel/data/store/SqlStore.h"
#include "Orvel/data/User.h"
#include "PeerMessages.h"
#include "data/PowerCutImage.h"
#include "StorageHealth.h"
#include "data/ReadErrorVfs.h"
#include "fixtures/TableShare.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
// demo withdraws a text of its own in this conversation.
const QString kWithdrawIn = QStringLiteral("u1003");
// The app whose notices demo gets, and the user who asks to be its friend.
const QString kApp = QStringLiteral("app-approval");
const QString kRequester = QStringLiteral("u1020");

// In the data root: where the child's mend is held, and how the row stops
// (see MendHold); the store's damage is left to the first write.
const char* const kHoldFile = "/hold-mends";
// In the data root: what a power cut left of the user's folders.
const char* const kCutImage = "/cut-image";

// ---- The child ----

// The hold file's first line: where the mend is held last. "early": in its
// VACUUM (the copy being written); "late": in the whole check of the copy;
// "before switch": once its copy is closed, checked, before its switch of
// files; "switch N": at step N of the switch (see
// CSqlConnection::setAsideStepHookForTests); "slow": not held, each write
// of the mend takes 20 s. Every mend but "slow" is first held in its VACUUM
// until "release". The second line: how the row stops; "kill" and "cut" at
// a step of the switch end the child there.
struct MendHold {
    QString where;
    QString stop;
    int step = -1;
};

MendHold& mendHold() {
    static MendHold hold;
    return hold;
}

// The VACUUM hold was released.
std::atomic<bool> g_released{false};
// The copy's whole check began: its next close is the last.
std::atomic<bool> g_checked{false};
// A hold holds the mend now.
std::atomic<bool> g_holding{false};
// The user logs out: a hold at the switch ends (a slow rename does end).
std::atomic<bool> g_logoutBegun{false};
// The quit began, and then it waited for a worker or a step: a hold at the
// switch ends (the same).
std::atomic<bool> g_quitBegun{false};
std::atomic<bool> g_quitWaited{false};
void noteQuitWaits() {
    if (g_quitBegun) {
        g_quitWaited = true;
    }
}

// Holds the mend's thread, as a slow disk holds it, saying where, for ten
// minutes at most. The VACUUM hold ends at "release"; the others but the
// switch's when the mends stop (the quit stops them, as SQLite's interrupt
// ends the mend's statement); the switch's once the user logs out or the
// quit waits for a worker (a switch goes on whatever stops it; its slow
// rename ends).
void holdHere(const QString& where) {
    const bool vacuum = where == QLatin1String("mending");
    const bool switching = where == QLatin1String("switching");
    sayLine(where);
    g_holding = true;
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 600000 && !(switching && (g_logoutBegun || g_quitWaited)) &&
           !(vacuum && g_released) && !(!switching && CSqlDamage::mendsStopped())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    g_holding = false;
}

QString testRoot() {
    return qEnvironmentVariable("QIRO_TEST_ROOT");
}

// What a power cut now would leave, then the end, as the cut ends it.
[[noreturn]] void cutNow() {
    PowerCutImage::cutInto(testRoot() + kCutImage);
    std::_Exit(9);
}

void atSwitchStep(int step) {
    const MendHold& hold = mendHold();
    if (step != hold.step) {
        return;
    }
    if (hold.stop == QLatin1String("kill")) {
        std::_Exit(9);
    }
    if (hold.stop == QLatin1String("cut")) {
        cutNow();
    }
    holdHere(QStringLiteral("switching"));
}

// Before the core starts: the holds of the hold file, and the watch of what
// a power cut would leave.
void setUpChild() {
    const QString folder = clientUserFolder(testRoot());
    if (!folder.isEmpty()) {
        PowerCutImage::watch(folder);
        CDeferredFileSync::setSyncHookForTests(&PowerCutImage::synced);
    }
    QFile file(testRoot() + kHoldFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    MendHold& hold = mendHold();
    hold.where = lines.value(0).trimmed();
    hold.stop = lines.value(1).trimmed();
    if (hold.where.startsWith(QLatin1String("switch "))) {
        hold.step = hold.where.mid(7).toInt();
    }
    // Met by a write, not by the check at open.
    CSqlStore::setWholeCheckLimitForTests(0);
    if (hold.stop == QLatin1String("cut")) {
        // The cut comes before the next sync of the client's own files (and
        // of the store's log): nothing written since the login's first one
        // is on the disk.
        CDeferredFileSync::instance().setPeriodForTests(std::chrono::hours(1));
    }
    // "waiting" once a write is refused for the mend.
    static std::atomic<bool> toldWaiting{false};
    CSqlConnection::setMendWaitHookForTests([] {
        if (!toldWaiting.exchange(true)) {
            sayLine(QStringLiteral("waiting"));
        }
    });
    if (hold.where.startsWith(QLatin1String("slow"))) {
        const int delay = hold.where.mid(4).trimmed().toInt();
        ReadErrorVfs::install();
        ReadErrorVfs::slowMendWrites(delay > 0 ? delay : 20000);
        // "mending" once the mend is inside its first write.
        std::thread([] {
            QElapsedTimer waited;
            waited.start();
            while (ReadErrorVfs::slowedWrites() == 0 && waited.elapsed() < 120000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            sayLine(QStringLiteral("mending"));
        }).detach();
        return;
    }
    CSqlDamage::setMendHookForTests([](const QString& statement, bool running) {
        const bool check = statement == QLatin1String("PRAGMA integrity_check");
        if (check) {
            g_checked = true;
        }
        if (!running) {
            return;
        }
        if (statement == QLatin1String("VACUUM") && !g_released) {
            holdHere(QStringLiteral("mending"));
        } else if (check && mendHold().where == QLatin1String("late")) {
            holdHere(QStringLiteral("late"));
        }
    });
    // The mend's copy of the store is closed once it is checked whole.
    ReadErrorVfs::install();
    ReadErrorVfs::setCloseHook([](const char* path) {
        if (g_checked && std::strstr(path, ".mending-") &&
            mendHold().where == QLatin1String("before switch")) {
            holdHere(QStringLiteral("before switch"));
        }
    });
    CSqlConnection::setAsideStepHookForTests(&atSwitchStep);
}

// The longest time the window's thread went without handling its events
// since the watch began (a timer that should fire every 10 ms).
struct WindowWatch {
    QTimer timer;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    WindowWatch() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = std::max(longest, sinceTick.restart());
        });
        sinceTick.start();
        timer.start();
    }
};

// A group chat's member list, as the window shows it: each member's profile
// (asked of the server when the store does not know it) and head; a member
// whose profile changed is read again.
class MemberList : public CUIObservable {
public:
    explicit MemberList(const QStringList& members) : m_members(members) {
        for (const QString& id : members) {
            CUser user;
            orvel()->getUser(user, toUnicode(id), false);
            CPhoto head;
            orvel()->loadHeadImage(toUnicode(id), CBusPhoto::KindUser, head);
        }
    }
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString,
                CDataBase* data) override {
        if (status != NS_SUCCESS || !m_members.contains(toQString(text1))) {
            return;
        }
        if (type == NT_USER_CHANGED && data) {
            CUser user;
            orvel()->getUser(user, text1, false);
        } else if (type == NT_HEAD_IMAGE_READY) {
            m_shown.insert(toQString(text1));
        }
    }
    // Members whose head is shown.
    int shown() const { return m_shown.size(); }

private:
    QStringList m_members;
    QSet<QString> m_shown;
};

// What the window does, each on the window's thread and answered with the
// milliseconds it took: "send <conversation> <text>" ("sent <local id>
// <ms>"), "delete <conversation> <id>", "read <conversation>", "withdraw
// <conversation> <id>", "notice <conversation> <id>" (the user opens a
// notice: "notice <1 when marked>"), "logout", "login <name> <password>".
// Questions: "pending <id>" (the sending status of a text, -1 once its
// answer was taken in), "rows <conversation> <type>" (every stored message
// as id/status), "hellos" (the listed friend requests' users),
// "unread <conversation>" (its listed count), "mendrunning" and "mendover",
// "holding" (a hold holds the mend now),
// "steps" (slowed writes the mend began), "settled" (the store's writes
// land in it and what it refused was fetched again: no mend runs, no store
// write fails, no conversation is marked), "heads" (members of the open
// group chat whose head shows), "longest" (the window's longest wait since
// "watch"). The disk: "round" (a sync round of the client's files, as a
// second later), "release" (the mend held in its VACUUM goes on),
// "fast" (no slow writes), "full 1"/"full 0" (the store's file takes no new
// page, as on a full disk, and takes them again), "refuse 1"/"refuse 0"
// (every write refused). The end: "stop" (the quit, answered "stop <ms>
// <1 when the mend was still held as the core had stopped>"), "cut" (the
// power fails now). "open <member,...>" opens a group chat's member list.
// "clear": the user clears the chat record ("cleared 1": done or kept).
bool childCommand(const QString& line) {
    static std::unique_ptr<WindowWatch> watch;
    // Left to the process's end, as a window would be.
    static MemberList* members = nullptr;
    const QStringList words = line.split(QLatin1Char(' '));
    const QString verb = words.value(0);
    const UnicodeString first = toUnicode(words.value(1));
    const UnicodeString second = toUnicode(words.value(2));
    QElapsedTimer took;
    took.start();
    const auto tell = [&took](const QString& what) {
        sayLine(QStringLiteral("%1 %2").arg(what).arg(took.elapsed()));
    };
    if (verb == QLatin1String("send")) {
        CMessage message;
        orvel()->sendTextMessage(first, ConversationUser,
                                 toUnicode(words.mid(2).join(QLatin1Char(' '))), message);
        tell(QStringLiteral("sent ") + toQString(message.id));
    } else if (verb == QLatin1String("delete")) {
        orvel()->deleteLocalMessage(first, second);
        tell(QStringLiteral("deleted"));
    } else if (verb == QLatin1String("read")) {
        orvel()->setSessionUnread(first, 0);
        tell(QStringLiteral("read"));
    } else if (verb == QLatin1String("page")) {
        orvel()->loadEarlierMessages(first, UnicodeString(), ConversationUser);
        tell(QStringLiteral("paging"));
    } else if (verb == QLatin1String("withdraw")) {
        CMessage marker;
        orvel()->withdrawMessage(first, ConversationUser, second, marker);
        tell(QStringLiteral("withdrawing"));
    } else if (verb == QLatin1String("notice")) {
        sayLine(QStringLiteral("notice %1")
                    .arg(orvel()->setMessageStatus(first, second, MessageRead) ? 1 : 0));
    } else if (verb == QLatin1String("logout")) {
        g_logoutBegun = true;
        orvel()->logout();
        tell(QStringLiteral("logout"));
    } else if (verb == QLatin1String("holding")) {
        sayLine(QStringLiteral("holding %1").arg(g_holding ? 1 : 0));
    } else if (verb == QLatin1String("login")) {
        orvel()->login(first, second, false);
        tell(QStringLiteral("login"));
    } else if (verb == QLatin1String("watch")) {
        watch = std::make_unique<WindowWatch>();
        tell(QStringLiteral("watching"));
    } else if (verb == QLatin1String("pending")) {
        sayLine(QStringLiteral("pending %1 %2")
                    .arg(words.value(1))
                    .arg(CBusinessManager::instance()->busMessage()->pendingStatus(first)));
    } else if (verb == QLatin1String("rows")) {
        CDataList list;
        CDataManager::instance()->loadMessagesBefore(first, UnicodeString(), words.value(2).toInt(),
                                                     1000000, list);
        QStringList rows;
        for (const CDataBase* element : list.elements) {
            const auto* message = static_cast<const CMessage*>(element);
            rows << QStringLiteral("%1/%2").arg(toQString(message->id)).arg(message->status);
        }
        sayLine(QStringLiteral("rows ") + rows.join(QLatin1Char(',')));
    } else if (verb == QLatin1String("hellos")) {
        std::vector<CHello> hellos;
        orvel()->getHelloList(hellos);
        QStringList ids;
        for (const CHello& hello : hellos) {
            ids << toQString(hello.id);
        }
        sayLine(QStringLiteral("hellos ") + ids.join(QLatin1Char(',')));
    } else if (verb == QLatin1String("clear")) {
        sayLine(QStringLiteral("cleared %1").arg(orvel()->clearLocalCache(false, false, true)));
    } else if (verb == QLatin1String("release")) {
        g_released = true;
        tell(QStringLiteral("released"));
    } else if (verb == QLatin1String("round")) {
        // One sync round of the client's files, as the next second brings.
        CDeferredFileSync::instance().syncNow();
        tell(QStringLiteral("synced"));
    } else if (verb == QLatin1String("full")) {
        // As on a full disk: the store's connections add no page.
        CSqlConnection::setStoreFaultsForTests(words.value(1) == QLatin1String("1"));
        tell(QStringLiteral("full"));
    } else if (verb == QLatin1String("refuse")) {
        const bool on = words.value(1) == QLatin1String("1");
        CSqlConnection::setStoreFaultsForTests(on, on);
        tell(QStringLiteral("refused"));
    } else if (verb == QLatin1String("mendover") || verb == QLatin1String("mendrunning")) {
        const bool running = CSqlConnection::mendRunning();
        sayLine(QStringLiteral("%1 %2").arg(verb).arg(running == (verb == "mendrunning") ? 1 : 0));
    } else if (verb == QLatin1String("steps")) {
        sayLine(QStringLiteral("steps %1").arg(ReadErrorVfs::slowedWrites()));
    } else if (verb == QLatin1String("fast")) {
        // The disk as quick as it is.
        ReadErrorVfs::slowMendWrites(0);
        tell(QStringLiteral("fast"));
    } else if (verb == QLatin1String("settled")) {
        // Asked as the window reads the chat's first page: damage a write
        // met inside a transaction is mended from the next statement on.
        CDataList page;
        CDataManager::instance()->loadMessagesBefore(toUnicode(kTest), UnicodeString(),
                                                     ConversationUser, 10, page);
        const bool settled = !CSqlConnection::mendRunning() &&
                             !CSqlConnection::writesWaitForMend() &&
                             !CStorageHealth::instance().failing(CStorageHealth::Store) &&
                             CDataManager::instance()->sessions.unfetched().empty();
        sayLine(QStringLiteral("settled %1").arg(settled ? 1 : 0));
    } else if (verb == QLatin1String("unread")) {
        CSession entry;
        const bool listed = CDataManager::instance()->sessions.getCopy(first, entry);
        sayLine(QStringLiteral("unread %1").arg(listed ? entry.unread : -1));
    } else if (verb == QLatin1String("open")) {
        if (!members) {
            members = new MemberList(words.value(1).split(QLatin1Char(',')));
        }
        tell(QStringLiteral("opened"));
    } else if (verb == QLatin1String("heads")) {
        sayLine(QStringLiteral("heads %1").arg(members ? members->shown() : -1));
    } else if (verb == QLatin1String("longest")) {
        sayLine(QStringLiteral("longest %1").arg(watch ? watch->longest : -1));
    } else if (verb == QLatin1String("stop")) {
        // The program's quit, as the "quit" every child takes.
        g_quitBegun = true;
        CThread::setStopWaitHookForTests(&noteQuitWaits);
        QThreadPool::globalInstance()->waitForDone();
        orvel()->shutdown();
        const bool held = g_holding;
        // The history loader and the business dispatcher, which wait for
        // the store while a switch holds it.
        const int running =
            orvel()->liveThreads() + CBusinessObserverManager::instance()->liveThreads();
        sayLine(QStringLiteral("stop %1 %2 %3").arg(took.elapsed()).arg(held ? 1 : 0).arg(running));
        QCoreApplication::quit();
    } else if (verb == QLatin1String("cut")) {
        cutNow();
    } else {
        return false;
    }
    return true;
}

// ---- The test's side ----

// Whether the child soon answers the question (a command that says its own
// name and a number) with the number.
bool answersSoon(ClientProcess& client, const QString& question, int answer, int timeoutMs) {
    const QString expected = QStringLiteral("%1 %2").arg(question).arg(answer);
    return QTest::qWaitFor(
        [&] { return client.ask(question, question + QLatin1Char(' ')) == expected; }, timeoutMs);
}

// The store of the data root, its pages all in the file, with a header that
// counts 100 free pages more than the file has.
bool miscountFreePages(const QString& root) {
    QDirIterator it(root, {QStringLiteral("Qiro.db")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext()) {
        return false;
    }
    const QString path = it.next();
    sqlite3* db = nullptr;
    int pages = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) ==
            SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            pages = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    const quint32 count = quint32(pages + 100);
    return pages > 0 &&
           overwriteBytes(path, 36,
                          QByteArray(1, char(count >> 24)) + char(count >> 16) +
                              char(count >> 8) + char(count));
}

// The user's folders of the data root become what the power cut left.
bool takeCutImage(const QString& root) {
    const QString folder = clientUserFolder(root);
    const QString image = root + kCutImage;
    if (folder.isEmpty() || !QFileInfo::exists(image)) {
        return false;
    }
    const bool done = PowerCutImage::putInPlace(folder, image);
    return QDir(image).removeRecursively() && done;
}

// Rows of "rows" as id -> status, in the stored order.
QList<QPair<QString, int>> rowsOf(ClientProcess& client, const QString& conversation, int type) {
    QList<QPair<QString, int>> rows;
    const QString line =
        client.ask(QStringLiteral("rows %1 %2").arg(conversation).arg(type), QStringLiteral("rows"));
    for (const QString& item : line.mid(5).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        rows << qMakePair(item.section(QLatin1Char('/'), 0, 0),
                          item.section(QLatin1Char('/'), 1, 1).toInt());
    }
    return rows;
}

}  // namespace

// What the user did during the mend, and what it should leave.
struct UserWork {
    // test's texts to demo, in the order they arrived.
    QStringList arrived;
    // One of them the user deleted.
    QString deletedArrival;
    // demo's texts to test (the last deleted at once), and their local ids.
    QStringList mine;
    QStringList localIds;
    // The server's id of demo's text to kWithdrawIn, withdrawn.
    QString withdrawn;
    // The app's notice, and whether opening it was reported done.
    QString notice;
    bool noticeOpened = false;
    // The row ends in a power cut.
    bool cutLater = false;
};

class TestMendQuit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }
    void init() { m_c.peer.messages()->clearHistory(); }
    void cleanup() { m_c.endCase(); }

    // The table of stops: early, late, just before the switch and at each
    // step of the switch, by a quit, a kill, a logout and another user's
    // login, and a power cut; the quit while the mend's disk is slow; the
    // mend that ends on a full disk (what it refused is kept and lands once
    // the disk takes writes again); the mend that ends while the client goes
    // on, which then asks the server for no more than the refused
    // conversations' pages.
    void whatTheUserDidOutlivesAStopDuringASlowMend_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("stop");
        const QList<QPair<QString, QString>> places = {
            {QStringLiteral("early"), QStringLiteral("early in the mend")},
            {QStringLiteral("late"), QStringLiteral("late in the mend")},
            {QStringLiteral("before switch"), QStringLiteral("just before its switch")},
            {QStringLiteral("switch 0"), QStringLiteral("at step 0 of its switch")},
            {QStringLiteral("switch 1"), QStringLiteral("at step 1 of its switch")},
            {QStringLiteral("switch 2"), QStringLiteral("at step 2 of its switch")},
            {QStringLiteral("switch 3"), QStringLiteral("at step 3 of its switch")},
        };
        const QList<QPair<QString, QString>> stops = {
            {QStringLiteral("quit"), QStringLiteral("a quit")},
            {QStringLiteral("kill"), QStringLiteral("a kill")},
            {QStringLiteral("logout"), QStringLiteral("a logout and another login")},
            {QStringLiteral("cut"), QStringLiteral("a power cut")},
        };
        // The rows are shared out among the program's CTest entries.
        TableShare share;
        for (const auto& place : places) {
            for (const auto& stop : stops) {
                if (share.take()) {
                    QTest::addRow("%s %s", qPrintable(stop.second), qPrintable(place.second))
                        << place.first << stop.first;
                }
            }
        }
        if (share.take()) {
            QTest::newRow("a quit while the mend writes slowly") << "slow" << "quit";
        }
        // A worker waits for the store while the switch holds it: the quit
        // waits for that worker, and so for the switch.
        if (share.take()) {
            QTest::newRow("a quit at step 1 of its switch as the chat's history is read")
                << "switch 1" << "quit reading";
        }
        if (share.take()) {
            QTest::newRow("a quit at step 1 of its switch as a pushed text is stored")
                << "switch 1" << "quit storing";
        }
        if (share.take()) {
            QTest::newRow("the mend ends on a full disk") << "early" << "full";
        }
        if (share.take()) {
            QTest::newRow("the mend ends and the client goes on") << "early" << "on";
        }
    }
    void whatTheUserDidOutlivesAStopDuringASlowMend() {
        QFETCH(QString, where);
        QFETCH(QString, stop);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        UserWork work;
        work.cutLater = stop == QLatin1String("cut");
        prepareStore(root.path(), where + QLatin1Char('\n') + stop, work.arrived, &work);
        if (QTest::currentTestFailed()) {
            return;
        }
        {
            ClientProcess client;
            QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
            doTheUsersWork(client, work);
            if (QTest::currentTestFailed()) {
                return;
            }
            stopTheClient(client, root.path(), where, stop, work);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QVERIFY(QFile::remove(root.path() + kHoldFile));
        verifyTheUsersWork(root.path(), work);
    }

    // A logout during a mend of demo's store stops it at once. What holds it
    // is a slow disk (each write of the mend takes long), which does not
    // itself react to the logout. The store is larger than the copy's cache,
    // so the copy is written as it is made (its last pages, at its commit,
    // no stop ends). demo's next login mends the store again and every text
    // is there once, those the store refused meanwhile too.
    void aLogoutStopsTheMendAtOnce() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QStringList arrived;
        prepareStore(root.path(), QStringLiteral("slow 300"), arrived, nullptr, 1000);
        if (QTest::currentTestFailed()) {
            return;
        }
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        arrived << sendPastAPage();
        QVERIFY(!client.next(QStringLiteral("mending"), 30000).isEmpty());
        for (int i = 0; i < 20; ++i) {
            arrived << push(client, QStringLiteral("during-%1").arg(i));
            QVERIFY(!arrived.last().isEmpty());
        }
        // "At once" is counted, not timed: after the logout the mend begins
        // no second slowed write beyond the one it is in (one more may begin
        // between the count and the logout). Left alone, it writes for
        // minutes. A busy machine only makes each write longer.
        const QString before = client.ask(QStringLiteral("steps"), QStringLiteral("steps "));
        QVERIFY(!before.isEmpty());
        QElapsedTimer stopping;
        stopping.start();
        QVERIFY(!client.ask(QStringLiteral("logout"), QStringLiteral("logout ")).isEmpty());
        QVERIFY(answersSoon(client, QStringLiteral("mendover"), 1, 60000));
        qInfo("over %lld ms after the logout began", stopping.elapsed());
        const QString after = client.ask(QStringLiteral("steps"), QStringLiteral("steps "));
        const qint64 taken = after.mid(6).toLongLong() - before.mid(6).toLongLong();
        QVERIFY2(taken <= 2, qPrintable(QStringLiteral("%1 mend writes after the logout (%2, %3)")
                                             .arg(taken)
                                             .arg(before, after)));

        QVERIFY(!client.ask(QStringLiteral("fast"), QStringLiteral("fast ")).isEmpty());
        QVERIFY(!client.ask(QStringLiteral("login demo demo123"), QStringLiteral("login "))
                     .isEmpty());
        QVERIFY(client.waitSynced());
        const QList<StoredRow> rows = settledRows(client);
        for (const QString& id : arrived) {
            QVERIFY2(countOf(rows, id) == 1, qPrintable(id + ": " + describe(rows, 30)));
        }
        QVERIFY(client.exit());
    }

    // A group chat opened while the store takes no write (a mend or a full
    // disk refuses them): each member the store does not know is asked of
    // the server as often as without a mend (by the member list and by its
    // head, each once at most), and each head shows.
        void aGroupChatAsksForItsMembersAsWithoutAMend_data() {
        QTest::addColumn<QString>("store");
        QTest::newRow("without a mend") << "sound";
        QTest::newRow("during a mend") << "mend";
        QTest::newRow("on a full disk") << "full";
    }
    void aGroupChatAsksForItsMembersAsWithoutAMend() {
        QFETCH(QString, store);
        // Not in demo's store after its login (not its friends).
        const QStringList members = {QStringLiteral("u1005"), QStringLiteral("u1006"),
                                     QStringLiteral("u1007"), QStringLiteral("u1009"),
                                     QStringLiteral("u1010")};
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        startClient(client, root.path(), store == QLatin1String("mend"));
        if (QTest::currentTestFailed()) {
            return;
        }
        if (store == QLatin1String("full")) {
            QVERIFY(!client.ask(QStringLiteral("refuse 1"), QStringLiteral("refused ")).isEmpty());
        }
        const int from = m_c.peer.receivedCount();
        const auto askedFor = [&] {
            QMap<QString, int> asked;
            for (const CPeerLine& line : m_c.peer.receivedLines().mid(from)) {
                if (line.type == QLatin1String("getUser")) {
                    ++asked[line.message.value(QStringLiteral("data"))
                                .toObject()
                                .value(QStringLiteral("userId"))
                                .toString()];
                }
            }
            return asked;
        };
        QVERIFY(!client.ask(QStringLiteral("open ") + members.join(QLatin1Char(',')),
                            QStringLiteral("opened "))
                     .isEmpty());
        // Every head shown, or a member asked for again and again.
        QString heads;
        const bool ended = QTest::qWaitFor(
            [&] {
                heads = client.ask(QStringLiteral("heads"), QStringLiteral("heads "));
                const QMap<QString, int> asked = askedFor();
                return heads == QStringLiteral("heads %1").arg(members.size()) ||
                       std::any_of(asked.begin(), asked.end(), [](int n) { return n > 50; });
            },
            60000);
        const QMap<QString, int> asked = askedFor();
        QStringList figures;
        for (const QString& id : members) {
            figures << QStringLiteral("%1: %2").arg(id).arg(asked.value(id));
        }
        qInfo("getUser requests per member: %s", qPrintable(figures.join(QStringLiteral(", "))));
        QVERIFY2(ended, qPrintable(heads));
        // The list and the head each ask at most once, whichever asks before
        // the answer is in, as without a mend.
        for (const QString& id : members) {
            QVERIFY2(asked.value(id) >= 1 && asked.value(id) <= 2,
                     qPrintable(figures.join(QStringLiteral(", "))));
        }
        QCOMPARE(heads, QStringLiteral("heads %1").arg(members.size()));
        QVERIFY(client.exit());
    }

    // The server pushes a text again (as after a reconnection) while a mend
    // makes the store refuse its writes: it is counted unread once, as
    // without a mend.
    void aTextPushedAgainCountsOnce_data() {
        QTest::addColumn<bool>("mend");
        QTest::newRow("without a mend") << false;
        QTest::newRow("during a mend") << true;
    }
    void aTextPushedAgainCountsOnce() {
        QFETCH(bool, mend);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        startClient(client, root.path(), mend);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString id = push(client, QStringLiteral("pushed twice"));
        QVERIFY(!id.isEmpty());
        const QString unread = client.ask(QStringLiteral("unread ") + kTest, QStringLiteral("unread "));
        QJsonObject again;
        for (const QJsonValue& value : m_c.peer.messages()->history(kDemo, kTest)) {
            if (value.toObject().value(QStringLiteral("id")).toString() == id) {
                again = value.toObject();
            }
        }
        QVERIFY(!again.isEmpty());
        m_c.peer.pushTo(kDemo, QStringLiteral("message"), again);
        QVERIFY(client.waitPushed(id));
        QCOMPARE(client.ask(QStringLiteral("unread ") + kTest, QStringLiteral("unread ")), unread);
        QVERIFY(client.exit());
    }

    // The user clears the chat record during a slow mend (the store refuses
    // writes), texts arriving before and after the clear. Once the mend has
    // ended the chat holds what the same clear with room leaves: the texts
    // after it; after a restart, at most the newest page the login's sync
    // fetches besides.
    void aClearDuringASlowMendLeavesWhatOneWithRoomLeaves() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QStringList before;
        prepareStore(root.path(), QStringLiteral("early"), before, nullptr, 40);
        if (QTest::currentTestFailed()) {
            return;
        }
        QStringList after;
        {
            ClientProcess client;
            QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
            before << sendPastAPage();
            QVERIFY(!client.next(QStringLiteral("mending"), 30000).isEmpty());
            for (int i = 0; i < 40; ++i) {
                before << push(client, QStringLiteral("during-%1").arg(i));
                QVERIFY(!before.last().isEmpty());
            }
            QCOMPARE(client.ask(QStringLiteral("clear"), QStringLiteral("cleared")),
                     QStringLiteral("cleared 1"));
            for (int i = 0; i < 5; ++i) {
                after << push(client, QStringLiteral("after-%1").arg(i));
                QVERIFY(!after.last().isEmpty());
            }
            QVERIFY(!client.ask(QStringLiteral("release"), QStringLiteral("released ")).isEmpty());
            const QList<StoredRow> rows = settledRows(client);
            for (const QString& id : after) {
                QVERIFY2(countOf(rows, id) == 1, qPrintable(id + ": " + describe(rows, 30)));
            }
            for (const QString& id : before) {
                QVERIFY2(countOf(rows, id) == 0, qPrintable(id + ": " + describe(rows, 30)));
            }
            QVERIFY(client.exit());
        }
        QVERIFY(QFile::remove(root.path() + kHoldFile));
        ClientProcess again;
        QVERIFY(again.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        const QList<StoredRow> rows = settledRows(again);
        for (const QString& id : after) {
            QVERIFY2(countOf(rows, id) == 1, qPrintable(id + ": " + describe(rows, 30)));
        }
        int back = 0;
        for (const QString& id : before) {
            back += countOf(rows, id);
        }
        QVERIFY2(back <= 20, qPrintable(QString::number(back) + ": " + describe(rows, 30)));
        QVERIFY(again.exit());
    }

private:
    // demo's store in the data root holds a text from test (added to
    // arrived) and, with work, a text of demo's own to kWithdrawIn; then it
    // is damaged so that the first write that needs a page starts a mend,
    // held at the next start as the hold file says.
    void prepareStore(const QString& root, const QString& hold, QStringList& arrived,
                      UserWork* work = nullptr, int pagesOfTexts = 0) {
        {
            ClientProcess client;
            QVERIFY(client.start(root, m_c.peer.httpPort(), m_c.clientLog));
            for (int i = 0; i < pagesOfTexts; ++i) {
                arrived << send(QStringLiteral("page-%1 ").arg(i) + QString(4000, QLatin1Char('x')));
                QVERIFY(!arrived.last().isEmpty());
            }
            arrived << push(client, QStringLiteral("before"));
            QVERIFY(!arrived.last().isEmpty());
            if (work) {
                const QString sent =
                    client.ask(QStringLiteral("send %1 withdrawn later").arg(kWithdrawIn),
                               QStringLiteral("sent "))
                        .section(QLatin1Char(' '), 1, 1);
                QVERIFY(!sent.isEmpty());
                QVERIFY(answersSoon(client, QStringLiteral("pending ") + sent, -1, 30000));
                work->withdrawn =
                    serverIdsOf(kWithdrawIn, {QStringLiteral("withdrawn later")}).value(
                        QStringLiteral("withdrawn later"));
                QVERIFY(!work->withdrawn.isEmpty());
            }
            QVERIFY(client.exit());
        }
        QVERIFY(miscountFreePages(root));
        QVERIFY(writeBytes(root + kHoldFile, hold.toUtf8()));
    }

    // While the mend is held (or writes slowly): 500 texts arrive, a notice
    // and a friend request; the user sends five texts and deletes the last
    // at once (before its answer can have been taken in), deletes a text
    // that arrived (pushed again afterwards), withdraws a text of its own
    // and opens the notice. The user sees each sent: its answer is taken in
    // during the mend.
    void doTheUsersWork(ClientProcess& client, UserWork& work) {
        QVERIFY(!client.ask(QStringLiteral("watch"), QStringLiteral("watching")).isEmpty());
        work.arrived << sendPastAPage();
        QVERIFY(!client.next(QStringLiteral("mending"), 30000).isEmpty());
        for (int i = 0; i < kArrivingTexts; ++i) {
            work.arrived << send(QStringLiteral("during-%1").arg(i));
            QVERIFY(!work.arrived.last().isEmpty());
        }
        // The store refused them, as a full disk would.
        QVERIFY(!client.next(QStringLiteral("waiting"), 30000).isEmpty());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        work.notice = QStringLiteral("notice-%1").arg(now);
        const QJsonObject notice = CPeerMessages::messageObject(
            work.notice, now, kApp, QStringLiteral("审批"), QStringLiteral("appremind"), kDemo,
            QStringLiteral("张伟"), MsgTypeText,
            QJsonObject{{QStringLiteral("txt"), QStringLiteral("请审批报销单")}});
        m_c.peer.messages()->addHistory(notice);
        m_c.peer.messages()->countUnread(kDemo, kApp);
        m_c.peer.pushTo(kDemo, QStringLiteral("message"), notice);
        QVERIFY(client.waitPushed(work.notice));
        m_c.peer.pushTo(kDemo, QStringLiteral("addFriend"),
                        QJsonObject{{QStringLiteral("userId"), kRequester},
                                    {QStringLiteral("name"), QStringLiteral("徐婷")},
                                    {QStringLiteral("id"), QStringLiteral("fr-%1").arg(now)},
                                    {QStringLiteral("time"), double(now)},
                                    {QStringLiteral("message"), QStringLiteral("想加你为好友")}});
        // Handled after the request.
        work.arrived << push(client, QStringLiteral("after the request"));
        QVERIFY(!work.arrived.last().isEmpty());

        for (int i = 0; i < 5; ++i) {
            work.mine << QStringLiteral("mine-%1").arg(i);
            const QString sent = client.ask(QStringLiteral("send %1 %2").arg(kTest, work.mine.last()),
                                            QStringLiteral("sent "));
            QVERIFY(!sent.isEmpty());
            work.localIds << sent.section(QLatin1Char(' '), 1, 1);
        }
        QVERIFY(!client.ask(QStringLiteral("delete %1 %2").arg(kTest, work.localIds.last()),
                            QStringLiteral("deleted"))
                     .isEmpty());
        work.deletedArrival = work.arrived.at(7);
        QVERIFY(!client.ask(QStringLiteral("delete %1 %2").arg(kTest, work.deletedArrival),
                            QStringLiteral("deleted"))
                     .isEmpty());
        // The same push again after the delete: it must not bring it back.
        QJsonObject again;
        for (const QJsonValue& value : m_c.peer.messages()->history(kDemo, kTest)) {
            if (value.toObject().value(QStringLiteral("id")).toString() == work.deletedArrival) {
                again = value.toObject();
            }
        }
        QVERIFY(!again.isEmpty());
        m_c.peer.pushTo(kDemo, QStringLiteral("message"), again);

        int lines = m_c.peer.receivedCount();
        QVERIFY(!client.ask(QStringLiteral("withdraw %1 %2").arg(kWithdrawIn, work.withdrawn),
                            QStringLiteral("withdrawing"))
                     .isEmpty());
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("removeMessage"), 30000, nullptr, lines));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return client.ask(QStringLiteral("unread ") + kApp, QStringLiteral("unread ")) ==
                       QLatin1String("unread 1");
            },
            30000));
        lines = m_c.peer.receivedCount();
        QVERIFY(!client.ask(QStringLiteral("read ") + kApp, QStringLiteral("read ")).isEmpty());
        // The server has the read mark before the stop.
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("read"), 30000, nullptr, lines));
        work.noticeOpened = client.ask(QStringLiteral("notice %1 %2").arg(kApp, work.notice),
                                       QStringLiteral("notice ")) == QLatin1String("notice 1");
        for (const QString& id : work.localIds) {
            QVERIFY2(answersSoon(client, QStringLiteral("pending ") + id, -1, 30000),
                     "the answer waited for the mend");
        }
        if (work.cutLater) {
            // What exists nowhere else (the deletes, the request) lasts a
            // power cut as the store's own commits do: once a sync round of
            // the client's files came after it. The texts after this round
            // have nothing on the disk but the server's copy.
            QVERIFY(!client.ask(QStringLiteral("round"), QStringLiteral("synced")).isEmpty());
        }
        // Handled after the withdrawal's answer.
        work.arrived << push(client, QStringLiteral("after the withdrawal"));
        QVERIFY(!work.arrived.last().isEmpty());
        QCOMPARE(client.ask(QStringLiteral("mendrunning"), QStringLiteral("mendrunning ")),
                 QStringLiteral("mendrunning 1"));
    }

    // The row's stop. A mend held past its VACUUM goes on to where the row
    // stops it.
    void stopTheClient(ClientProcess& client, const QString& root, const QString& where,
                       const QString& stop, UserWork& work) {
        const bool atSwitch = where.startsWith(QLatin1String("switch "));
        if (where != QLatin1String("early") && !where.startsWith(QLatin1String("slow"))) {
            QVERIFY(!client.ask(QStringLiteral("release"), QStringLiteral("released ")).isEmpty());
            if (atSwitch && (stop == QLatin1String("kill") || stop == QLatin1String("cut"))) {
                // The child ends itself at the step.
                QVERIFY(client.process.waitForFinished(60000));
                QCOMPARE(client.process.exitCode(), 9);
                if (stop == QLatin1String("cut")) {
                    QVERIFY(takeCutImage(root));
                }
                return;
            }
            const QString held = atSwitch ? QStringLiteral("switching") : where;
            QVERIFY2(!client.next(held, 60000).isEmpty(), qPrintable(held));
        }
        qInfo("the window's longest wait: %s ms",
              qPrintable(client.ask(QStringLiteral("longest"), QStringLiteral("longest ")).mid(8)));
        if (stop == QLatin1String("kill")) {
            client.process.kill();
            QVERIFY(client.process.waitForFinished(30000));
        } else if (stop == QLatin1String("cut")) {
            client.tell(QStringLiteral("cut"));
            QVERIFY(client.process.waitForFinished(30000));
            QCOMPARE(client.process.exitCode(), 9);
            QVERIFY(takeCutImage(root));
        } else if (stop.startsWith(QLatin1String("quit"))) {
            if (stop == QLatin1String("quit reading")) {
                // The history loader reads a page of the chat: it waits for
                // the store, whose lock the switch holds.
                QVERIFY(!client.ask(QStringLiteral("page ") + kTest, QStringLiteral("paging"))
                             .isEmpty());
            } else if (stop == QLatin1String("quit storing")) {
                // The business dispatcher stores a pushed text: the same.
                const QString push = m_c.peer.pushTo(
                    kDemo, QStringLiteral("message"),
                    textObject(QStringLiteral("during the switch"),
                               QDateTime::currentMSecsSinceEpoch(), kTest, kDemo,
                               QStringLiteral("切换时到达")));
                QVERIFY(m_c.peer.waitForAck(push, 30000));
            }
            client.tell(QStringLiteral("stop"));
            // Far longer than a quit takes anywhere; the mend is held ten
            // minutes.
            const QString quit = client.next(QStringLiteral("stop "), 120000);
            QVERIFY2(!quit.isEmpty(), "the quit waited for the mend");
            qInfo("the core stopped in %s ms", qPrintable(quit.section(QLatin1Char(' '), 1, 1)));
            // No worker runs past the quit's end, whatever the store does:
            // at the switch, the quit waited for the worker the switch held
            // (the switch ends as the quit waits, as a slow rename ends).
            QVERIFY2(quit.section(QLatin1Char(' '), 3, 3) == QLatin1String("0"),
                     "a worker ran past the quit's end");
            if (atSwitch) {
                QVERIFY2(quit.section(QLatin1Char(' '), 2, 2) == QLatin1String("0"),
                         "the quit ended while the switch was held");
            }
            QVERIFY(client.process.waitForFinished(60000));
            QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
        } else if (stop == QLatin1String("logout")) {
            const QString logout = client.ask(QStringLiteral("logout"), QStringLiteral("logout "));
            QVERIFY2(!logout.isEmpty(), "the logout waited for the mend");
            qInfo("the logout took %s ms", qPrintable(logout.mid(7)));
            QVERIFY(!client.ask(QStringLiteral("login test test123"), QStringLiteral("login "))
                         .isEmpty());
            QVERIFY2(client.waitSynced(), "test's login waited for demo's mend");
            if (!atSwitch) {
                // Counted: demo's mend is still held, ten minutes long.
                QCOMPARE(client.ask(QStringLiteral("holding"), QStringLiteral("holding ")),
                         QStringLiteral("holding 1"));
            }
            QVERIFY(client.exit());
        } else if (stop == QLatin1String("full")) {
            // The mend ends on a full disk: what it refused is kept, and lands
            // once the disk takes writes again.
            QVERIFY(!client.ask(QStringLiteral("full 1"), QStringLiteral("full ")).isEmpty());
            QVERIFY(!client.ask(QStringLiteral("release"), QStringLiteral("released ")).isEmpty());
            QVERIFY(answersSoon(client, QStringLiteral("mendrunning"), 0, 30000));
            QCOMPARE(client.ask(QStringLiteral("settled"), QStringLiteral("settled ")),
                     QStringLiteral("settled 0"));
            QVERIFY(!client.ask(QStringLiteral("full 0"), QStringLiteral("full ")).isEmpty());
            work.arrived << push(client, QStringLiteral("after the full disk"));
            QVERIFY(!work.arrived.last().isEmpty());
            QVERIFY(answersSoon(client, QStringLiteral("settled"), 1, 60000));
            QVERIFY(client.exit());
        } else if (stop == QLatin1String("on")) {
            const int from = m_c.peer.receivedCount();
            QVERIFY(!client.ask(QStringLiteral("release"), QStringLiteral("released ")).isEmpty());
            QVERIFY(answersSoon(client, QStringLiteral("mendrunning"), 0, 60000));
            QVERIFY(answersSoon(client, QStringLiteral("settled"), 1, 60000));
            // Each conversation whose texts the store refused is asked for
            // in pages back to what the store holds, and no other.
            const QMap<QString, int> asked = pagesAskedFor(from);
            const int refused = work.arrived.size() - 1 + work.mine.size();
            const QMap<QString, int> bound{{kTest, 1 + (refused + 99) / 100}, {kApp, 1}};
            qInfo("pages asked for after the mend: %s (%d texts of test refused)",
                  qPrintable(describeCounts(asked)), refused);
            for (auto it = asked.begin(); it != asked.end(); ++it) {
                QVERIFY2(it.value() <= bound.value(it.key()),
                         qPrintable(it.key() + QStringLiteral(": %1 pages").arg(it.value())));
            }
            QVERIFY(client.exit());
        } else {
            QFAIL(qPrintable(QStringLiteral("no such stop: ") + stop));
        }
    }

    // The next start, once its store is settled: every text once (the
    // deleted ones not), each sent text once under the server's id and
    // never under its local one, the withdrawn text gone for its marker,
    // the notice once (opened when that was reported done) and its
    // conversation read, the friend request listed, and the unread counts
    // as the server has them. Every fault at once: how many of each kind
    // tells the story.
    void verifyTheUsersWork(const QString& root, const UserWork& work) {
        const int from = m_c.peer.receivedCount();
        ClientProcess client;
        QVERIFY(client.start(root, m_c.peer.httpPort(), m_c.clientLog));
        QVERIFY2(answersSoon(client, QStringLiteral("settled"), 1, 60000),
                 "the store did not settle");
        qInfo("pages asked for by the next start: %s",
              qPrintable(describeCounts(pagesAskedFor(from))));
        const QList<StoredRow> rows = client.stored(kTest);
        QStringList wrong;
        const auto expect = [&wrong](const QString& what, int count, int expected) {
            if (count != expected) {
                wrong << QStringLiteral("%1 stored %2 times").arg(what).arg(count);
            }
        };
        for (const QString& id : work.arrived) {
            expect(QStringLiteral("arrived ") + id, countOf(rows, id),
                   id == work.deletedArrival ? 0 : 1);
        }
        const QMap<QString, QString> serverIds = serverIdsOf(kTest, work.mine);
        for (int i = 0; i < work.mine.size(); ++i) {
            const QString serverId = serverIds.value(work.mine.at(i));
            QVERIFY2(!serverId.isEmpty(), qPrintable(work.mine.at(i)));
            // The last was deleted at once.
            expect(work.mine.at(i) + QLatin1Char(' ') + serverId, countOf(rows, serverId),
                   i == work.mine.size() - 1 ? 0 : 1);
            expect(work.mine.at(i) + QLatin1Char(' ') + work.localIds.at(i),
                   countOf(rows, work.localIds.at(i)), 0);
        }
        QString marker;
        for (const QJsonValue& value : m_c.peer.messages()->history(kDemo, kWithdrawIn)) {
            const QJsonObject object = value.toObject();
            if (object.value(QStringLiteral("msgType")).toInt() == MsgTypeTurnback) {
                marker = object.value(QStringLiteral("id")).toString();
            }
        }
        QVERIFY(!marker.isEmpty());
        const QList<QPair<QString, int>> withdrawal = rowsOf(client, kWithdrawIn, ConversationUser);
        const auto countIn = [](const QList<QPair<QString, int>>& list, const QString& id) {
            return int(std::count_if(list.begin(), list.end(),
                                     [&id](const QPair<QString, int>& row) { return row.first == id; }));
        };
        expect(QStringLiteral("withdrawn ") + work.withdrawn, countIn(withdrawal, work.withdrawn), 0);
        expect(QStringLiteral("withdrawal's marker ") + marker, countIn(withdrawal, marker), 1);
        const QList<QPair<QString, int>> notices = rowsOf(client, kApp, ConversationAppRemind);
        expect(QStringLiteral("notice ") + work.notice, countIn(notices, work.notice), 1);
        for (const auto& row : notices) {
            const int opened = work.noticeOpened ? int(MessageRead) : int(MessageUnopened);
            if (row.first == work.notice && row.second != opened) {
                wrong << QStringLiteral("notice in state %1, not %2").arg(row.second).arg(opened);
            }
        }
        const QString hellos = client.ask(QStringLiteral("hellos"), QStringLiteral("hellos"));
        if (!hellos.mid(7).split(QLatin1Char(',')).contains(kRequester)) {
            wrong << QStringLiteral("the friend request not listed (%1)").arg(hellos);
        }
        for (const QString& conversation : {kTest, kApp}) {
            const QString listed =
                client.ask(QStringLiteral("unread ") + conversation, QStringLiteral("unread "));
            const int server = m_c.peer.messages()->unreadOf(kDemo, conversation);
            if (listed != QStringLiteral("unread %1").arg(server)) {
                wrong << QStringLiteral("%1 %2, the server %3").arg(conversation, listed).arg(server);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 wrong: ").arg(wrong.size()) +
                                             wrong.mid(0, 12).join(QStringLiteral(", "))));
        QVERIFY(client.exit());
    }

    // "listMessage" requests since the line, by conversation.
    QMap<QString, int> pagesAskedFor(int from) {
        QMap<QString, int> asked;
        for (const CPeerLine& line : m_c.peer.receivedLines().mid(from)) {
            if (line.type.compare(QLatin1String("listMessage"), Qt::CaseInsensitive) == 0) {
                ++asked[line.message.value(QStringLiteral("data"))
                            .toObject()
                            .value(QStringLiteral("id"))
                            .toString()];
            }
        }
        return asked;
    }
    static QString describeCounts(const QMap<QString, int>& counts) {
        QStringList out;
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            out << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        }
        return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(", "));
    }

    // The rows of demo's conversation with test once the store is settled:
    // the next start mends the store again and then fetches what the store
    // refused meanwhile.
    QList<StoredRow> settledRows(ClientProcess& client) {
        if (!answersSoon(client, QStringLiteral("settled"), 1, 60000)) {
            return {};
        }
        return client.stored(kTest);
    }

    // demo's client started on the data root; with mend set, on a store
    // whose mend the first text past a page starts, held in its VACUUM.
    void startClient(ClientProcess& client, const QString& root, bool mend) {
        if (mend) {
            QStringList arrived;
            prepareStore(root, QStringLiteral("early"), arrived);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QVERIFY(client.start(root, m_c.peer.httpPort(), m_c.clientLog));
        if (mend) {
            QVERIFY(!sendPastAPage().isEmpty());
            QVERIFY(!client.next(QStringLiteral("mending"), 30000).isEmpty());
        }
    }

    // Texts that arrive while the mend runs.
    static constexpr int kArrivingTexts = 500;

    // The server's ids of demo's texts in the conversation, by their texts.
    QMap<QString, QString> serverIdsOf(const QString& conversation, const QStringList& texts) {
        QMap<QString, QString> ids;
        for (const QJsonValue& value : m_c.peer.messages()->history(kDemo, conversation)) {
            const QJsonObject object = value.toObject();
            const QString text =
                object.value(QStringLiteral("message")).toObject().value(QStringLiteral("txt")).toString();
            if (texts.contains(text)) {
                ids.insert(text, object.value(QStringLiteral("id")).toString());
            }
        }
        return ids;
    }
    // A text longer than a page: its write meets the store's damage.
    QString sendPastAPage() {
        return send(QStringLiteral("long ") + QString(6000, QLatin1Char('x')));
    }
    QString send(const QString& text) {
        return sendTextTo(m_c.sender, kDemo, text).value(QStringLiteral("id")).toString();
    }
    QString push(ClientProcess& client, const QString& text) {
        const QString id = send(text);
        return !id.isEmpty() && client.waitPushed(id) ? id : QString();
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        setUpChild();
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestMendQuit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mendquit.moc"

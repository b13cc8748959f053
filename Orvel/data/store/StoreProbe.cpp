#include "StoreProbe.h"

#include <QFile>
#include <QList>
#include <QSqlDatabase>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "LeftWrites.h"
#include "LoginEpoch.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "StorageHealth.h"

namespace {

std::atomic<qint64> g_periodForTests{0};
std::atomic<qint64> g_firstMendWaitForTests{0};

std::chrono::milliseconds firstMendWait() {
    const qint64 forTests = g_firstMendWaitForTests.load();
    return forTests > 0 ? std::chrono::milliseconds(forTests) : CStoreProbe::kFirstMendWait;
}

std::chrono::milliseconds period() {
    const qint64 forTests = g_periodForTests.load();
    return forTests > 0 ? std::chrono::milliseconds(forTests) : CStoreProbe::kPeriod;
}

}  // namespace

CStoreProbe& CStoreProbe::instance() {
    static CStoreProbe probe;
    return probe;
}

CStoreProbe::CStoreProbe() {
    setMaxThreads(1);
    // Each refusal that begins wakes the worker unless it runs already (a
    // start would cut its wait short).
    CStorageHealth::instance().setTroubleWatcher([this] { wake(); });
}

void CStoreProbe::wake() {
    if (!m_active.load() && CLoginEpoch::isLive(m_login.load())) {
        start();
    }
}

CStoreProbe::~CStoreProbe() {
    CStorageHealth::instance().setTroubleWatcher(nullptr);
    stopForGood();
}

void CStoreProbe::watch(quint64 login) {
    m_login = login;
    start();
}

void CStoreProbe::stopWatching() {
    m_login = 0;
}

bool CStoreProbe::refusalWaits() {
    // A tip held after another client's lock ends at a write that gets
    // through once the lock stayed away: the probe's, when nothing else
    // writes.
    const CStorageHealth& health = CStorageHealth::instance();
    return health.failing() || health.tipHeld() || CSqlConnection::damageKept() ||
           CLeftWrites::waits();
}

void CStoreProbe::setPeriodForTests(std::chrono::milliseconds period) {
    g_periodForTests = period.count();
}

void CStoreProbe::setFirstMendWaitForTests(std::chrono::milliseconds wait) {
    g_firstMendWaitForTests = wait.count();
}

void CStoreProbe::run() {
    for (;;) {
        m_active = true;
        while (!isStopping()) {
            const quint64 login = m_login.load();
            if (!CLoginEpoch::isLive(login) || !refusalWaits()) {
                break;
            }
            // The refusal has just begun: a try at once would meet it. A
            // start() meanwhile (a new login watched) does not cut the
            // period short.
            const auto due = std::chrono::steady_clock::now() + period();
            bool waited = true;
            while (waited && std::chrono::steady_clock::now() < due) {
                waited = waitForLater(due, startsSeen());
            }
            if (!waited) {
                break;
            }
            if (refusalWaits()) {
                tryOnce(login);
            }
        }
        m_active = false;
        // A refusal that began while the loop was leaving started nothing.
        if (isStopping() || !CLoginEpoch::isLive(m_login.load()) || !refusalWaits()) {
            return;
        }
    }
}

bool CStoreProbe::tryOnce(quint64 login) {
    if (!CLoginEpoch::isLive(login)) {
        return false;
    }
    m_tries.fetch_add(1);
    const quint64 generation = CSqlConnection::fileGeneration();
    if (generation != m_mendGeneration) {
        // Another file (a new login's, a mended copy): its own waits.
        m_mendGeneration = generation;
        m_mendWaitEnd = {};
        m_mendWait = firstMendWait();
        m_mendLooked = false;
        m_roomMissed = true;
        m_wholeReadDue = m_unknownReadDue = {};
        m_wholeReadWait = m_unknownReadWait = std::chrono::milliseconds(0);
    }
    if (CSqlConnection::damageKept()) {
        // Only read here (the mend it starts stops at a logout): no step.
        mendKeptWhenDue();
        return false;
    }
    if (CSqlConnection::mendRunning() || CSqlConnection::damageNoted()) {
        // The mend's end tells itself.
        return false;
    }
    CLoginEpoch::Step step(login);
    if (!step) {
        return false;
    }
    const QString path = CSqlConnection::currentFile();
    if (path.isEmpty() || !readsWhole(path) || !roomBeside(path) || !writeStore()) {
        return false;
    }
    // The store took the write: its area writes again (the storage health
    // had the recovery observers called when it failed). What a file of
    // another area left is done again as well; for a file that still fails
    // after that (a folder the user may not write), ever more rarely.
    CStorageHealth& health = CStorageHealth::instance();
    const bool others = health.failing();
    const auto now = std::chrono::steady_clock::now();
    if (!others) {
        m_othersWait = period();
        m_othersDue = {};
    }
    if (others && now >= m_othersDue) {
        health.writableAgain();
        m_othersDue = now + m_othersWait;
        m_othersWait = std::min(m_othersWait * 2, kLongestMendWait);
    }
    return true;
}

bool CStoreProbe::readsWhole(const QString& path) {
    if (!CStorageHealth::instance().failingReads(CStorageHealth::Store)) {
        return true;
    }
    // The disk refused reads of the store: a write that gets through proves
    // nothing of them, and the work done again would meet them again. What
    // failed is read first; the whole file (a minute of a slow disk for a
    // large store) only once that reads, or rarely.
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    quint64 version = 0;
    switch (CSqlConnection::readWhatFailed(version)) {
        case CSqlConnection::Unread::StillFails:
            if (m_wholeReadDue == Clock::time_point{}) {
                // The check that named it has just read the file.
                m_wholeReadWait = kFirstWholeReadWait;
                m_wholeReadDue = now + m_wholeReadWait;
            }
            if (now < m_wholeReadDue) {
                return false;
            }
            break;
        case CSqlConnection::Unread::ReadsAgain:
            // Once for what one check named: a page that reads alone but
            // not in the check (its newer copy in the log fails) waits.
            if (version == m_readAgainVersion && now < m_wholeReadDue) {
                return false;
            }
            m_readAgainVersion = version;
            break;
        case CSqlConnection::Unread::Unknown:
            if (now < m_unknownReadDue) {
                return false;
            }
            break;
    }
    // The check stops at nothing: it reports what it cannot read and goes on.
    const quint64 generation = CSqlConnection::fileGeneration();
    QString found;
    QList<quint32> unread;
    const CSqlDamage::Verdict verdict = CSqlDamage::checkFile(path, found, nullptr, false, &unread);
    CSqlConnection::rememberUnread(generation, unread);
    const auto doubled = [](std::chrono::milliseconds wait, std::chrono::milliseconds first,
                            std::chrono::milliseconds longest) {
        return wait < first ? first : std::min(wait * 2, longest);
    };
    switch (verdict) {
        case CSqlDamage::Verdict::Sound:
            m_wholeReadDue = m_unknownReadDue = {};
            m_wholeReadWait = m_unknownReadWait = std::chrono::milliseconds(0);
            return true;
        case CSqlDamage::Verdict::Damaged:
            // Read whole, and damaged: the store's own path from here (a
            // mend, or a set-aside).
            CSqlConnection::confirmFound(found);
            return false;
        default:
            if (unread.isEmpty()) {
                m_unknownReadWait = doubled(m_unknownReadWait, period(), kUnknownReadWait);
                m_unknownReadDue = now + m_unknownReadWait;
            } else {
                m_wholeReadWait =
                    doubled(m_wholeReadWait, kFirstWholeReadWait, kLongestWholeReadWait);
                m_wholeReadDue = now + m_wholeReadWait;
            }
            return false;
    }
}

bool CStoreProbe::roomBeside(const QString& path) {
    const QByteArray name = QFile::encodeName(path + QStringLiteral("-room"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool room = ::posix_fallocate(fd, 0, off_t(kRoomBytes)) == 0;
    ::close(fd);
    std::remove(name.constData());
    return room;
}

bool CStoreProbe::writeStore() {
    std::lock_guard<std::recursive_timed_mutex> hold(CSqlConnection::lock());
    if (CSqlConnection::writesWaitForMend()) {
        return false;
    }
    CSqlConnection::reopenIfReadOnly();
    sqlite3* db = CSqlConnection::sqliteHandle(CSqlConnection::database());
    if (!db) {
        return false;
    }
    // The store's lock is held: another client's lock is not waited for,
    // and a lock met for a moment is no refusal of the user's writes.
    sqlite3_busy_timeout(db, 0);
    const auto noteFailure = [db] {
        const int code = sqlite3_errcode(db);
        if (code != SQLITE_BUSY && code != SQLITE_LOCKED) {
            CSqlConnection::noteFailure(db);
        }
    };
    bool through = false;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        noteFailure();
    } else {
        // A store at its page limit takes no text: it is full as a disk is.
        const qint64 pages = CSqlDamage::firstNumber(db, "PRAGMA page_count");
        const qint64 limit = CSqlDamage::firstNumber(db, "PRAGMA max_page_count");
        const qint64 version = CSqlDamage::firstNumber(db, "PRAGMA user_version");
        if (pages >= 0 && version >= 0 && (limit < 0 || pages < limit)) {
            // The header written as it is: a page of the log, nothing more.
            const QByteArray rewrite = "PRAGMA user_version=" + QByteArray::number(version);
            through =
                sqlite3_exec(db, rewrite.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!through) {
                noteFailure();
            }
        }
        if (!through) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    CSqlConnection::waitForOtherClients(db);
    if (through) {
        // What an earlier version left beside the store goes in before the
        // writes refused meanwhile are done again. While it still waits (no
        // room for it yet) the store refuses this client's writes: the
        // refusal and its tip go on.
        CLeftWrites::takeUpWaiting();
        through = !CLeftWrites::waits();
    }
    if (through) {
        CSqlConnection::noteWritten();
    }
    return through;
}

void CStoreProbe::mendKeptWhenDue() {
    const auto now = std::chrono::steady_clock::now();
    if (m_mendWaitEnd == std::chrono::steady_clock::time_point{}) {
        // The first wait since the file's damage was kept.
        m_mendWaitEnd = now + m_mendWait;
    }
    bool due = false;
    if (CSqlConnection::damageKeptForRoom()) {
        // As soon as the room is there; once more only after it was seen
        // missing again (a disk whose room comes and goes costs one whole
        // check each time it comes, not one a try).
        if (!CSqlConnection::roomForMend()) {
            m_roomMissed = true;
            return;
        }
        due = m_roomMissed;
    } else {
        // The first look once no other client has the store open, or after
        // the wait; a later one only a whole wait after the one before,
        // however often another client lets go of the store.
        due = now >= m_mendWaitEnd || (!m_mendLooked && CSqlConnection::aloneOnFile());
    }
    if (due && CSqlConnection::mendKeptDamage()) {
        m_mendLooked = true;
        m_roomMissed = false;
        m_mendWait = std::min(m_mendWait * 2, kLongestMendWait);
        m_mendWaitEnd = now + m_mendWait;
    }
}

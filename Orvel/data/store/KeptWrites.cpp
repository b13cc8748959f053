#include "KeptWrites.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "DeferredFileSync.h"
#include "Utility.h"

namespace {

// A record's header: the mark, its number, the length of what follows and
// the checksum of the number, the length and what follows.
const char kMark[4] = {'Q', 'K', 'W', '1'};
constexpr int kHeaderSize = 32;
constexpr int kSumOffset = 16;
constexpr int kSumSize = 16;
// A record larger than this is refused.
constexpr int kMostSlots = 64;

void logKept(const QString& text, const QString& path) {
    writeLog(QStringLiteral("保留的写入"), text + QStringLiteral(" - ") + path);
}

QByteArray checksum(const char* numberAndLength, const QByteArray& payload) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(numberAndLength, 12);
    hash.addData(payload);
    return hash.result();
}

int slotsFor(int payloadSize) {
    return (kHeaderSize + payloadSize + CKeptWrites::kSlotSize - 1) / CKeptWrites::kSlotSize;
}

}  // namespace

bool CKeptWrites::fits(const Record& record) {
    return slotsFor(record.encode().size()) <= kMostSlots;
}

namespace {

bool writeAll(int file, const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(file, data, size_t(size), off_t(offset));
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

// The folder's entry of a new file lasts once the folder is synced.
void syncFolderOf(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int entry = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entry >= 0) {
        ::fsync(entry);
        ::close(entry);
    }
}

// The room from..to is taken while the disk has it, written and synced, so
// that no later write in place needs a block the disk may no longer have.
// 0, or the error that stopped it.
int takeRoom(int file, qint64 from, qint64 to) {
    int error = ::posix_fallocate(file, off_t(from), off_t(to - from));
    const QByteArray zeros(64 * 1024, '\0');
    for (qint64 at = from; error == 0 && at < to; at += zeros.size()) {
        if (!writeAll(file, zeros.constData(), std::min<qint64>(zeros.size(), to - at), at)) {
            error = errno != 0 ? errno : EIO;
        }
    }
    if (error == 0 && ::fdatasync(file) != 0) {
        error = errno;
    }
    return error;
}

}  // namespace

// ---- The file ----

CKeptWrites::CKeptWrites() {
    m_follower = CDeferredFileSync::instance().addFollower(
        [this](quint64 round) { return afterJournalSync(round); });
}

CKeptWrites::~CKeptWrites() {
    CDeferredFileSync::instance().removeFollower(m_follower);
    if (m_file >= 0) {
        ::close(m_file);
    }
}

void CKeptWrites::open(const UnicodeString& path) {
    const QString file = toQString(path);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (file != m_path || m_file < 0) {
            // Every record is in its file: another user's stay there, and
            // this file's are read anew.
            if (m_file >= 0) {
                ::close(m_file);
                m_file = -1;
            }
            m_entries.clear();
            m_used.clear();
            m_unused = 0;
            m_searchFrom = 0;
            m_lastNumber = 0;
            ++m_fileGeneration;
            m_path = file;
            reserve(file);
            if (m_file >= 0) {
                load();
            }
            reindex();
            m_live = int(std::count_if(m_entries.begin(), m_entries.end(),
                                       [](const Entry& entry) { return !entry.done; }));
        }
    }
    growIfLow();
}

void CKeptWrites::reserve(const QString& path) {
    const int file =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) {
        logKept(QStringLiteral("无法打开: %1").arg(QString::fromLocal8Bit(strerror(errno))), path);
        return;
    }
    // Two processes writing the same slots would undo each other's records.
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        logKept(QStringLiteral("另一个进程正在使用"), path);
        ::close(file);
        return;
    }
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        ::close(file);
        return;
    }
    if (status.st_size < kFileSize) {
        const int error = takeRoom(file, status.st_size, kFileSize);
        if (error != 0) {
            logKept(QStringLiteral("没有空间: %1").arg(QString::fromLocal8Bit(strerror(error))),
                    path);
            ::ftruncate(file, status.st_size);
            ::close(file);
            return;
        }
        syncFolderOf(path);
    }
    m_file = file;
}

void CKeptWrites::load() {
    struct stat status {};
    QByteArray bytes;
    qint64 read = 0;
    if (::fstat(m_file, &status) == 0) {
        bytes.resize(int(std::min<qint64>(status.st_size, INT_MAX)));
        while (read < bytes.size()) {
            const ssize_t got =
                ::pread(m_file, bytes.data() + read, size_t(bytes.size() - read), off_t(read));
            if (got <= 0) {
                break;
            }
            read += got;
        }
    }
    if (bytes.isEmpty() || read < bytes.size()) {
        // Slots it could not read may hold records: none is written over.
        logKept(QStringLiteral("读取失败: %1").arg(QString::fromLocal8Bit(strerror(errno))),
                m_path);
        ::close(m_file);
        m_file = -1;
        return;
    }
    const int total = int(read / kSlotSize);
    m_used.assign(std::size_t(total), false);
    m_unused = total;
    m_searchFrom = 0;
    std::vector<Entry> found;
    for (int slot = 0; slot < total;) {
        const char* at = bytes.constData() + qint64(slot) * kSlotSize;
        if (std::memcmp(at, kMark, sizeof kMark) != 0) {
            ++slot;
            continue;
        }
        const quint64 number = qFromLittleEndian<quint64>(at + 4);
        const quint32 length = qFromLittleEndian<quint32>(at + 12);
        const int run =
            length > 0 && length < quint32(kMostSlots * kSlotSize) ? slotsFor(int(length)) : 0;
        if (run == 0 || slot + run > total) {
            ++slot;
            continue;
        }
        const QByteArray payload(at + kHeaderSize, int(length));
        // A write torn by a crash: what it began is not a record.
        if (checksum(at + 4, payload) != QByteArray(at + kSumOffset, kSumSize)) {
            ++slot;
            continue;
        }
        markSlots(slot, run, true);
        m_lastNumber = std::max(m_lastNumber, number);
        Entry entry;
        if (entry.record.decode(payload)) {
            entry.number = number;
            entry.slot = slot;
            entry.run = run;
            found.push_back(entry);
        }
        slot += run;
    }
    std::sort(found.begin(), found.end(),
              [](const Entry& a, const Entry& b) { return a.number < b.number; });
    m_entries.swap(found);
    // Of two of one key (a replaced one whose removal did not reach the
    // disk) the newer counts; the older goes once the newer is on disk. The
    // newest first, each key looked up once: a file at its cap holds tens
    // of thousands, and every read waits for this.
    const quint64 later = CDeferredFileSync::instance().roundsBegun() + 1;
    std::unordered_set<Record::Key, Record::KeyHash> newer;
    newer.reserve(m_entries.size());
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
        if (!newer.insert(entry->record.key()).second) {
            entry->done = true;
            entry->doneAfter = later;
        }
    }
    if (!m_entries.empty()) {
        // Read from the page cache after a kill, maybe: on disk with the next
        // round.
        noteChanged();
    }
}

bool CKeptWrites::place(Entry& entry) {
    const auto refuse = [this](const QString& why) {
        if (!m_refusing) {
            logKept(why + QStringLiteral("，记录未能保留，写入被拒绝"), m_path);
        }
        m_refusing = true;
        return false;
    };
    if (m_file < 0) {
        return refuse(QStringLiteral("没有可用的文件"));
    }
    const QByteArray payload = entry.record.encode();
    const int run = slotsFor(payload.size());
    if (run > kMostSlots) {
        return refuse(QStringLiteral("记录过大"));
    }
    // Every slot before m_searchFrom is in use.
    int free = 0;
    int first = -1;
    for (int slot = m_searchFrom; slot < int(m_used.size()); ++slot) {
        free = m_used[std::size_t(slot)] ? 0 : free + 1;
        if (free == run) {
            first = slot - run + 1;
            break;
        }
    }
    if (first < 0) {
        return refuse(QStringLiteral("文件已满"));
    }
    QByteArray bytes(kHeaderSize, '\0');
    std::memcpy(bytes.data(), kMark, sizeof kMark);
    qToLittleEndian<quint64>(entry.number, bytes.data() + 4);
    qToLittleEndian<quint32>(quint32(payload.size()), bytes.data() + 12);
    const QByteArray sum = checksum(bytes.constData() + 4, payload);
    std::memcpy(bytes.data() + kSumOffset, sum.constData(), kSumSize);
    bytes.append(payload);
    if (!writeAll(m_file, bytes.constData(), bytes.size(), qint64(first) * kSlotSize)) {
        return refuse(QStringLiteral("写入失败: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }
    if (m_refusing) {
        logKept(QStringLiteral("记录又能保留了"), m_path);
        m_refusing = false;
    }
    markSlots(first, run, true);
    entry.slot = first;
    entry.run = run;
    noteChanged();
    return true;
}

void CKeptWrites::erase(int slot, int run) {
    // The header alone: without it the slots hold no record.
    const char zeros[kHeaderSize] = {};
    if (m_file >= 0 && writeAll(m_file, zeros, kHeaderSize, qint64(slot) * kSlotSize)) {
        markSlots(slot, run, false);
    }
}

void CKeptWrites::markSlots(int first, int run, bool used) {
    std::fill(m_used.begin() + first, m_used.begin() + first + run, used);
    m_unused += used ? -run : run;
    if (!used) {
        m_searchFrom = std::min(m_searchFrom, first);
    } else if (first == m_searchFrom) {
        while (m_searchFrom < int(m_used.size()) && m_used[std::size_t(m_searchFrom)]) {
            ++m_searchFrom;
        }
    }
}

void CKeptWrites::noteChanged() {
    if (!m_path.isEmpty()) {
        CDeferredFileSync::instance().markReplaced(m_path);
    }
}

QString CKeptWrites::afterJournalSync(quint64 round) {
    bool later = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        bool erased = false;
        const auto gone = std::remove_if(m_entries.begin(), m_entries.end(), [&](Entry& entry) {
            if (!entry.done) {
                return false;
            }
            if (round <= entry.doneAfter) {
                later = true;
                return false;
            }
            if (entry.slot >= 0) {
                erase(entry.slot, entry.run);
                erased = true;
            }
            return true;
        });
        m_entries.erase(gone, m_entries.end());
        if (erased) {
            noteChanged();
        }
    }
    // Writes got through to the disk in this round: the room for what the
    // user does next is taken now, not when it is needed.
    growIfLow();
    std::lock_guard<std::mutex> hold(m_lock);
    return later ? m_path : QString();
}

int CKeptWrites::unusedSlots() const {
    return m_unused;
}

void CKeptWrites::growIfLow() {
    std::lock_guard<std::mutex> growing(m_growLock);
    int file = -1;
    qint64 from = 0;
    qint64 to = 0;
    quint64 generation = 0;
    QString path;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        from = qint64(m_used.size()) * kSlotSize;
        if (m_file < 0 || unusedSlots() >= kRoomMargin || from >= kMostFileSize) {
            return;
        }
        // Its own descriptor: the file may be closed meanwhile (a login of
        // another user), never while written to here.
        file = ::fcntl(m_file, F_DUPFD_CLOEXEC, 0);
        if (file < 0) {
            return;
        }
        to = std::min(from + kFileSize, kMostFileSize);
        generation = m_fileGeneration;
        path = m_path;
    }
    // Past the slots in use: no record is written there until it is counted.
    struct stat status {};
    const qint64 size = ::fstat(file, &status) == 0 ? qint64(status.st_size) : from;
    const int error = takeRoom(file, from, to);
    // What was had of the room goes again; if it stays, it holds no record
    // and a later growth writes it again.
    const bool shrunk = error == 0 || ::ftruncate(file, off_t(std::max(size, from))) == 0;
    ::close(file);
    std::lock_guard<std::mutex> hold(m_lock);
    if (error != 0) {
        if (!m_growthFailed) {
            logKept(QStringLiteral("没有空间扩展: %1%2")
                        .arg(QString::fromLocal8Bit(strerror(error)),
                             shrunk ? QString() : QStringLiteral("（未能收回已占的空间）")),
                    path);
        }
        m_growthFailed = true;
        return;
    }
    m_growthFailed = false;
    if (generation == m_fileGeneration && qint64(m_used.size()) * kSlotSize == from) {
        const int added = int(to / kSlotSize) - int(m_used.size());
        m_used.resize(std::size_t(to / kSlotSize), false);
        m_unused += added;
    }
}

// ---- Keeping ----

std::vector<CKeptWrites::Entry>::iterator CKeptWrites::findLive(const Record& record) {
    const auto live = m_liveKeys.find(record.key());
    if (live == m_liveKeys.end()) {
        return m_entries.end();
    }
    const auto entry =
        std::lower_bound(m_entries.begin(), m_entries.end(), live->second,
                         [](const Entry& entry, quint64 number) { return entry.number < number; });
    return entry != m_entries.end() && entry->number == live->second && !entry->done
               ? entry
               : m_entries.end();
}

bool CKeptWrites::keep(const Record& record) {
    bool low = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Entry entry;
        entry.record = record;
        entry.number = m_lastNumber + 1;
        // Not in the file, not kept: an older record of the key stays.
        if (!place(entry)) {
            return false;
        }
        m_lastNumber = entry.number;
        const auto older = findLive(record);
        if (older != m_entries.end()) {
            // It goes once the newer one is on disk, a round after.
            older->done = true;
            older->doneAfter = CDeferredFileSync::instance().roundsBegun() + 1;
            index(*older, -1);
        } else {
            ++m_live;
        }
        m_entries.push_back(entry);
        index(entry, 1);
        low = unusedSlots() < kRoomMargin;
    }
    if (low) {
        // A round soon grows the file while the disk may have room.
        CDeferredFileSync::instance().syncSoon();
    }
    return true;
}

void CKeptWrites::done(const Record& record, bool otherFile) {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    const auto entry = findLive(record);
    if (entry == m_entries.end()) {
        return;
    }
    entry->done = true;
    entry->doneAfter = CDeferredFileSync::instance().roundsBegun() + (otherFile ? 1 : 0);
    index(*entry, -1);
    // The next round of syncs removes it, once its sync of the store's log
    // covers the write that took it.
    noteChanged();
    --m_live;
}

bool CKeptWrites::syncToDisk() {
    QString path;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_file < 0) {
            return false;
        }
        path = m_path;
    }
    // Records are written in place: the file's name stays.
    return CDeferredFileSync::instance().syncOne(path) == CDeferredFileSync::SyncOutcome::Synced;
}

std::vector<CKeptWrites::Record> CKeptWrites::waiting() {
    std::vector<Record> records;
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Entry& entry : m_entries) {
        if (!entry.done) {
            records.push_back(entry.record);
        }
    }
    return records;
}

int CKeptWrites::count() {
    std::lock_guard<std::mutex> hold(m_lock);
    return int(m_entries.size());
}

bool CKeptWrites::hasRoom() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_file >= 0;
}

int CKeptWrites::freeSlots() {
    std::lock_guard<std::mutex> hold(m_lock);
    return unusedSlots();
}

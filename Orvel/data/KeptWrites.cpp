/*
 * Keeps records of writes in memory and, where it can, in slots of a preallocated file until
 * done() reports them taken. open() locks and sizes the file, load() reads back what it holds, and
 * keep() adds a record that place() writes into free slots. Finished or replaced records are only
 * marked; afterJournalSync(), a follower of CDeferredFileSync, wipes them in a later round. The
 * read methods lay the live records over what the store returns. m_lock guards the entries and is
 * not recursive; m_live, the number of live entries, lets most reads return without it when
 * nothing is kept.
 */
#include "KeptWrites.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <deque>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DataList.h"
#include "DeferredFileSync.h"
#include "Message.h"
#include "Utility.h"

namespace {

// A record's header: the mark, its number, the length of what follows and
// the checksum of the number, the length and what follows.
const char kMark[4] = {'Q', 'K', 'W', '1'};
// The mark takes bytes 0 to 3, the number 4 to 11, the length 12 to 15 and the checksum 16 to 31;
// the payload starts at 32. place() and load() must agree on these offsets.
constexpr int kHeaderSize = 32;
constexpr int kSumOffset = 16;
constexpr int kSumSize = 16;
// A record larger than this is kept in memory only.
constexpr int kMostSlots = 64;

void logKept(const QString& text, const QString& path) {
    writeLog(QStringLiteral("保留的写入"), text + QStringLiteral(" - ") + path);
}

// The pointer is to byte 4 of the header: 8 bytes of number and 4 of length, as stored. With them
// in the sum, a damaged number or length is noticed as well as a damaged payload.
QByteArray checksum(const char* numberAndLength, const QByteArray& payload) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(numberAndLength, 12);
    hash.addData(payload);
    return hash.result();
}

// Rounds up, header included: a payload of kSlotSize - 32 bytes takes one slot, one byte more
// takes two.
int slotsFor(int payloadSize) {
    return (kHeaderSize + payloadSize + CKeptWrites::kSlotSize - 1) / CKeptWrites::kSlotSize;
}

// pwrite may take fewer bytes than asked, so the rest is sent again from where it stopped. A
// result of 0 counts as a failure, or the loop might not end.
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

}  // namespace

// ---- The file ----

CKeptWrites::CKeptWrites() {
    m_follower = CDeferredFileSync::instance().addFollower(
        [this](quint64 round) { return afterJournalSync(round); });
}

CKeptWrites::~CKeptWrites() {
    // Taken off first, because the callback uses this object and its file.
    CDeferredFileSync::instance().removeFollower(m_follower);
    if (m_file >= 0) {
        ::close(m_file);
    }
}

// May be called again for the same path: with the file open it only retries records without a
// slot, and after a failed attempt it tries the file anew.
void CKeptWrites::open(const UnicodeString& path) {
    const QString file = toQString(path);
    std::lock_guard<std::mutex> hold(m_lock);
    if (file == m_path && m_file >= 0) {
        placeUnwritten();
        return;
    }
    // What was kept before any file was opened is the first user's.
    if (file != m_path && !m_path.isEmpty()) {
        if (m_file >= 0) {
            ::close(m_file);
            m_file = -1;
        }
        // Records with a slot remain in the old file for its next opening; live ones without a
        // slot exist only in memory and end here.
        const auto lost = std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& entry) {
            return entry.slot < 0 && !entry.done;
        });
        if (lost > 0) {
            logKept(QStringLiteral("未能写入文件的 %1 条记录随登录结束").arg(lost), m_path);
        }
        m_entries.clear();
        m_used.clear();
        m_lastNumber = 0;
    }
    // Set even if reserve() fails, so that records kept meanwhile belong to this path and a later
    // open() of it does not drop them.
    m_path = file;
    reserve(file);
    if (m_file >= 0) {
        load();
    }
    // Has to follow load(), which marks the taken slots; before that, records from memory could be
    // written over those in the file.
    placeUnwritten();
    m_live = int(std::count_if(m_entries.begin(), m_entries.end(),
                               [](const Entry& entry) { return !entry.done; }));
}

// m_file is set only on the last line, so after any failure it stays -1 and records are kept in
// memory alone.
void CKeptWrites::reserve(const QString& path) {
    const int file =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) {
        logKept(QStringLiteral("无法打开: %1").arg(QString::fromLocal8Bit(strerror(errno))), path);
        return;
    }
    // Two processes writing the same slots would undo each other's records.
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        // The lock belongs to the open file, so closing it or the end of the process releases it.
        // LOCK_NB makes a second process fail at once and not wait.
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
        // The room is taken while the disk has it, and written, so that no
        // later write in place needs a block the disk may no longer have.
        int error = ::posix_fallocate(file, status.st_size, kFileSize - status.st_size);
        // Starts at the old size, so records already in the file are not touched. From size 0 the
        // steps begin at 0, 65536, 131072 and so on, and the last is cut at kFileSize.
        const QByteArray zeros(64 * 1024, '\0');
        for (qint64 at = status.st_size; error == 0 && at < kFileSize; at += zeros.size()) {
            if (!writeAll(file, zeros.constData(), std::min<qint64>(zeros.size(), kFileSize - at),
                          at)) {
                error = errno;
            }
        }
        if (error == 0 && ::fdatasync(file) != 0) {
            error = errno;
        }
        // The old size is restored, so the next open() finds the file short and reserves it again
        // from there.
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

// Reads the file whole, picks out the valid records, orders them by number, puts those from memory
// behind them and settles double keys. m_file must be open. If the read fails, the file is closed
// and the entries in memory stay as they are.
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
    std::vector<Entry> found;
    // A record starts at a slot boundary, so only those are tested. A slot that starts no valid
    // record moves the scan on by one, because its length proves nothing about where the next
    // record begins.
    for (int slot = 0; slot < total;) {
        const char* at = bytes.constData() + qint64(slot) * kSlotSize;
        if (std::memcmp(at, kMark, sizeof kMark) != 0) {
            ++slot;
            continue;
        }
        const quint64 number = qFromLittleEndian<quint64>(at + 4);
        const quint32 length = qFromLittleEndian<quint32>(at + 12);
        // The length is tested while unsigned, before it becomes an int; 0 or too large a value
        // gives run 0. Together with the test against total, this keeps the payload inside the
        // bytes read.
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
        // Done before decoding: a record with a matching sum that does not decode gets no entry,
        // but its slots stay taken and its number is not given out again.
        std::fill(m_used.begin() + slot, m_used.begin() + slot + run, true);
        m_lastNumber = std::max(m_lastNumber, number);
        Entry entry;
        if (entry.record.decode(payload)) {
            entry.number = number;
            entry.slot = slot;
            entry.run = run;
            found.push_back(entry);
        }
        // Skips the whole run, so payload bytes that happen to look like a mark are not tested.
        slot += run;
    }
    std::sort(found.begin(), found.end(),
              [](const Entry& a, const Entry& b) { return a.number < b.number; });
    // Kept in memory while no file could be had: newer than the file's.
    for (Entry& entry : m_entries) {
        // If the file's highest number is 12, two records from memory become 13 and 14, and the
        // joined list still rises by number.
        entry.number = ++m_lastNumber;
    }
    found.insert(found.end(), m_entries.begin(), m_entries.end());
    m_entries.swap(found);
    // Of two of one key (a replaced one whose removal did not reach the
    // disk) the newer counts; the older goes once the newer is on disk.
    const quint64 later = CDeferredFileSync::instance().roundsBegun() + 1;
    // The list rises by number, so a match further on is newer. Of three records with one key the
    // first is marked because of the second, the second because of the third, and the third stays
    // live.
    for (std::size_t older = 0; older < m_entries.size(); ++older) {
        for (std::size_t newer = older + 1; newer < m_entries.size(); ++newer) {
            if (!m_entries[newer].done &&
                m_entries[newer].record.sameKey(m_entries[older].record)) {
                m_entries[older].done = true;
                m_entries[older].doneAfter = later;
                break;
            }
        }
    }
    if (!m_entries.empty()) {
        // Read from the page cache after a kill, maybe: on disk with the next
        // round.
        noteChanged();
    }
}

void CKeptWrites::placeUnwritten() {
    for (Entry& entry : m_entries) {
        if (entry.slot < 0 && !entry.done) {
            place(entry);
        }
    }
}

// Writes the record into the first long enough run of free slots. On false the entry stays
// unplaced in memory, and placeUnwritten() can try again at a later open(). The caller holds
// m_lock.
bool CKeptWrites::place(Entry& entry) {
    if (m_file < 0) {
        return false;
    }
    const QByteArray payload = entry.record.encode();
    const int run = slotsFor(payload.size());
    if (run > kMostSlots) {
        logKept(QStringLiteral("记录过大，只保留在内存中"), m_path);
        return false;
    }
    int free = 0;
    int first = -1;
    // free counts the free slots in a row up to this one. With slots 0, 1 and 3 taken and a run of
    // 2, it is 1 at slot 2, 0 at 3, 1 at 4 and 2 at 5, so first is 4.
    for (int slot = 0; slot < int(m_used.size()); ++slot) {
        free = m_used[std::size_t(slot)] ? 0 : free + 1;
        if (free == run) {
            first = slot - run + 1;
            break;
        }
    }
    if (first < 0) {
        logKept(QStringLiteral("文件已满，记录只保留在内存中"), m_path);
        return false;
    }
    QByteArray bytes(kHeaderSize, '\0');
    std::memcpy(bytes.data(), kMark, sizeof kMark);
    qToLittleEndian<quint64>(entry.number, bytes.data() + 4);
    qToLittleEndian<quint32>(quint32(payload.size()), bytes.data() + 12);
    // Comes after the number and the length are in the header, since it covers both. If the write
    // below is cut short, the sum does not match and load() passes the slots over.
    const QByteArray sum = checksum(bytes.constData() + 4, payload);
    std::memcpy(bytes.data() + kSumOffset, sum.constData(), kSumSize);
    bytes.append(payload);
    if (!writeAll(m_file, bytes.constData(), bytes.size(), qint64(first) * kSlotSize)) {
        logKept(QStringLiteral("写入失败: %1").arg(QString::fromLocal8Bit(strerror(errno))),
                m_path);
        return false;
    }
    // Only after the whole write: slots of a failed one stay free for the next record.
    std::fill(m_used.begin() + first, m_used.begin() + first + run, true);
    entry.slot = first;
    entry.run = run;
    noteChanged();
    return true;
}

void CKeptWrites::erase(int slot, int run) {
    // The header alone: without it the slots hold no record.
    const char zeros[kHeaderSize] = {};
    // If the header cannot be wiped, the slots stay taken, because the file still shows a record
    // there.
    if (m_file >= 0 && writeAll(m_file, zeros, kHeaderSize, qint64(slot) * kSlotSize)) {
        std::fill(m_used.begin() + slot, m_used.begin() + slot + run, false);
    }
}

// Hands the file to the next round of syncs; place() and erase() sync nothing themselves. Before
// the first open() there is no path and nothing to mark.
void CKeptWrites::noteChanged() {
    if (!m_path.isEmpty()) {
        CDeferredFileSync::instance().markReplaced(m_path);
    }
}

// Removes the marked entries whose round has passed. An entry with doneAfter 7 survives round 7
// and goes in round 8. The path is returned while some marked entry must wait for a later round,
// otherwise an empty text.
QString CKeptWrites::afterJournalSync(quint64 round) {
    std::lock_guard<std::mutex> hold(m_lock);
    bool erased = false;
    bool later = false;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        if (!entry->done) {
            ++entry;
        } else if (round > entry->doneAfter) {
            // An entry from memory that load() found replaced may have no slot; it is dropped with
            // nothing to wipe.
            if (entry->slot >= 0) {
                erase(entry->slot, entry->run);
                erased = true;
            }
            entry = m_entries.erase(entry);
        } else {
            later = true;
            ++entry;
        }
    }
    // The wiped headers have to reach the disk too, or the records could be found again after a
    // crash.
    if (erased) {
        noteChanged();
    }
    return later ? m_path : QString();
}

// ---- Keeping ----

std::vector<CKeptWrites::Entry>::iterator CKeptWrites::findLive(const Record& record) {
    // Passes over marked entries. keep() and load() mark the older of two with one key, so at most
    // one can match. The caller holds m_lock.
    return std::find_if(m_entries.begin(), m_entries.end(), [&record](const Entry& entry) {
        return !entry.done && entry.record.sameKey(record);
    });
}

// Replaces the live record of the same key, if any. False means that the new record is in memory
// only.
bool CKeptWrites::keep(const Record& record) {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto older = findLive(record);
    if (older != m_entries.end()) {
        // It goes once the newer one is on disk, a round after.
        older->done = true;
        older->doneAfter = CDeferredFileSync::instance().roundsBegun() + 1;
        // Without a slot there is nothing in the file to wipe, so the entry goes at once.
        if (older->slot < 0) {
            m_entries.erase(older);
        }
    }
    Entry entry;
    entry.record = record;
    entry.number = ++m_lastNumber;
    const bool written = place(entry);
    m_entries.push_back(entry);
    m_live = int(std::count_if(m_entries.begin(), m_entries.end(),
                               [](const Entry& kept) { return !kept.done; }));
    return written;
}

// Does nothing for a record that is not kept, so a caller need not ask first.
void CKeptWrites::done(const Record& record) {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    const auto entry = findLive(record);
    if (entry == m_entries.end()) {
        return;
    }
    entry->done = true;
    // A round already begun may have synced the store's log too early for this write, so only a
    // later one may remove the record: with 7 rounds begun, round 8. keep() adds 1 because there
    // the new record must first reach the disk.
    entry->doneAfter = CDeferredFileSync::instance().roundsBegun();
    if (entry->slot < 0) {
        m_entries.erase(entry);
    } else {
        // The next round of syncs removes it, once its sync of the store's
        // log covers the write that took it.
        noteChanged();
    }
    // Exactly one live entry was marked above, so no recount is needed; removing marked entries
    // later does not change m_live.
    --m_live;
}

// Gives copies, oldest first, because load() sorts by number and keep() appends.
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

// Counts marked entries still waiting for their round as well, so it can be above 0 when waiting()
// is empty.
int CKeptWrites::count() {
    std::lock_guard<std::mutex> hold(m_lock);
    return int(m_entries.size());
}

// Tells whether the file is open with its room reserved, not whether a slot is free.
bool CKeptWrites::hasRoom() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_file >= 0;
}

// ---- Reads ----

int CKeptWrites::hiddenIn(const UnicodeString& conversation) const {
    // Takes no lock itself; loadShown() holds m_lock around the call.
    return int(
        std::count_if(m_entries.begin(), m_entries.end(), [&conversation](const Entry& entry) {
            return !entry.done && entry.record.hidesText() &&
                   entry.record.conversation == conversation;
        }));
}

bool CKeptWrites::hides(const UnicodeString& conversation, const UnicodeString& messageId) {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    return hiddenLocked(conversation, messageId);
}

bool CKeptWrites::hiddenLocked(const UnicodeString& conversation,
                               const UnicodeString& messageId) const {
    // For callers that already hold m_lock: ownTexts() would block itself if it called hides(),
    // which locks again.
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return !entry.done && entry.record.hidesText() &&
               entry.record.conversation == conversation && entry.record.messageId == messageId;
    });
}

bool CKeptWrites::shapes(const UnicodeString& conversation) {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // Tells loadShown() whether kept records can change this conversation's page. A Clear counts
    // for every conversation, the other kinds only for their own.
    return std::any_of(m_entries.begin(), m_entries.end(), [&conversation](const Entry& entry) {
        return !entry.done &&
               ((entry.record.onText() && entry.record.conversation == conversation) ||
                entry.record.kind == Record::Clear);
    });
}

qint64 CKeptWrites::clearedUpTo() {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    return clearedUpToLocked();
}

// The latest marker among the live Clear records, or 0 if there is none. The caller holds m_lock.
qint64 CKeptWrites::clearedUpToLocked() const {
    qint64 upTo = 0;
    for (const Entry& entry : m_entries) {
        if (!entry.done && entry.record.kind == Record::Clear) {
            upTo = std::max(upTo, entry.record.markerTime);
        }
    }
    return upTo;
}

std::vector<CKeptWrites::Record> CKeptWrites::ownTexts(const UnicodeString& conversation) {
    std::vector<Record> out;
    if (m_live.load(std::memory_order_acquire) == 0) {
        return out;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Entry& entry : m_entries) {
        // A text for which a hiding record is kept as well is left out.
        if (!entry.done && entry.record.kind == Record::OwnText &&
            entry.record.conversation == conversation &&
            !hiddenLocked(conversation, entry.record.messageId)) {
            out.push_back(entry.record);
        }
    }
    return out;
}

// Changes only the message in memory, putting the kept path in place of the one loaded. A message
// without an attachment is left alone.
void CKeptWrites::show(const UnicodeString& conversation, CMessage& message) {
    if (m_live.load(std::memory_order_acquire) == 0 || !message.attach) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Entry& entry : m_entries) {
        if (!entry.done && entry.record.kind == Record::AttachPath &&
            entry.record.conversation == conversation && entry.record.messageId == message.id) {
            message.attach->attachPath = entry.record.path;
        }
    }
}

bool CKeptWrites::loadShown(const UnicodeString& conversation, int count, bool keepNewest,
                            CDataList& list,
                            const std::function<bool(int count, CDataList& page)>& load) {
    // With nothing kept that matters here, the page goes straight into the list and the result of
    // load is passed on.
    if (!shapes(conversation)) {
        return load(count, list);
    }
    int hidden = 0;
    qint64 clearedTo = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The lock ends with this block: hides() and show() below take it themselves and would
        // block if it were still held.
        hidden = hiddenIn(conversation);
        clearedTo = clearedUpToLocked();
    }
    CDataList page;
    // Asks for as many extra messages as may be hidden: for count 20 with 3 hidden it loads 23.
    // The test avoids an overflow when count is close to INT_MAX.
    load(count > INT_MAX - hidden ? INT_MAX : count + hidden, page);
    std::deque<CDataBase*> shown;
    for (CDataBase* element : page.elements) {
        auto* message = static_cast<CMessage*>(element);
        // The page's messages are owned here: a hidden or cleared one is deleted, the others move
        // on to shown.
        if (message->time <= clearedTo || hides(conversation, message->id)) {
            delete message;
        } else {
            show(conversation, *message);
            shown.push_back(message);
        }
    }
    // The pointers are now in shown or deleted, so page must not hold them any longer.
    page.elements.clear();
    // Fewer may have been hidden than were asked for: of 23 loaded with 2 hidden, 21 remain and
    // one must go, from the front if the newest are wanted, otherwise from the back.
    while (int(shown.size()) > std::max(count, 0)) {
        if (keepNewest) {
            delete shown.front();
            shown.pop_front();
        } else {
            delete shown.back();
            shown.pop_back();
        }
    }
    std::lock_guard<std::mutex> hold(list.lock);
    if (keepNewest) {
        // The page goes ahead of what the list already holds, in its own order; the other branch
        // puts it behind.
        list.elements.insert(list.elements.begin(), shown.begin(), shown.end());
    } else {
        list.elements.insert(list.elements.end(), shown.begin(), shown.end());
    }
    // Tells whether the list holds anything now, including what was there before the call.
    return !list.elements.empty();
}

std::vector<CHello> CKeptWrites::hellos() {
    std::vector<CHello> out;
    if (m_live.load(std::memory_order_acquire) == 0) {
        return out;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Entry& entry : m_entries) {
        if (!entry.done && entry.record.kind == Record::Hello) {
            out.push_back(entry.record.hello);
        }
    }
    return out;
}

bool CKeptWrites::helloOf(const UnicodeString& requesterId, CHello& out) {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // The search needs a record to compare keys with, so one is made from a request that has only
    // the requester's id.
    const auto entry = findLive(Record::helloOf([&requesterId] {
        CHello hello;
        hello.id = requesterId;
        return hello;
    }()));
    if (entry == m_entries.end()) {
        return false;
    }
    out.copyFrom(entry->record.hello);
    return true;
}

bool CKeptWrites::statusOf(const UnicodeString& requesterId, int& status) {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // The 0 merely fills the record searched with; the status returned comes from the entry found.
    // If there is none, the caller's status is unchanged.
    const auto entry = findLive(Record::statusOf(requesterId, 0));
    if (entry == m_entries.end()) {
        return false;
    }
    status = entry->record.hello.status;
    return true;
}

#include "SessionList.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <atomic>
#include <limits>
#include <map>

#include "DataList.h"
#include "DeferredFileSync.h"
#include "JsonRead.h"
#include "Logger.h"
#include "SettingsFile.h"
#include "Utility.h"

namespace {

// The syncs of a clear's bounds made without the file's lock before one
// that holds it (see writeSynced).
constexpr int kSyncTriesUnlocked = 4;

QJsonObject entryToJson(const CSession& entry) {
    QJsonObject object;
    object.insert(QStringLiteral("id"), toQString(entry.id));
    object.insert(QStringLiteral("name"), toQString(entry.name));
    object.insert(QStringLiteral("belong"), toQString(conversationTypeName(entry.belong)));
    object.insert(QStringLiteral("desc"), toQString(entry.desc));
    object.insert(QStringLiteral("unread"), entry.unread);
    object.insert(QStringLiteral("disturb"), entry.disturb);
    object.insert(QStringLiteral("top"), entry.top);
    object.insert(QStringLiteral("time"), QJsonValue(entry.time));
    return object;
}

// The compact JSON of one entry.
QByteArray entryText(const CSession& entry) {
    return QJsonDocument(entryToJson(entry)).toJson(QJsonDocument::Compact);
}

std::atomic<void (*)()> g_beforeWriteHook{nullptr};

// A last-sync time this far ahead of the clock and of every conversation's
// last message was not set by a sync.
constexpr qint64 kTrustedAheadMs = 24LL * 60 * 60 * 1000;

void logWarning(const UnicodeString& text) {
    if (CLogger* logger = CLogger::instance()) {
        logger->warning(text);
    }
}

// The list file's text; empty for a missing file. A file that cannot be read
// is held as it is (readKeptFile; unreadable is set); one that reads whole
// but is no JSON object is copied beside it, so what it held is not lost
// when the list is written next.
QJsonObject readListFile(const UnicodeString& path, bool& unreadable) {
    const QString file = toQString(path);
    unreadable = false;
    if (!QFileInfo::exists(file)) {
        return QJsonObject();
    }
    UnicodeString text;
    const KeptFileRead read = readKeptFile(path, text, CStorageHealth::ConversationList);
    if (read != KeptFileRead::Whole) {
        unreadable = read == KeptFileRead::Unreadable;
        return QJsonObject();
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(toQString(text).toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        releaseSettingsFile(file);
        return document.object();
    }
    if (toQString(text).trimmed().isEmpty()) {
        releaseSettingsFile(file);
        // An empty file holds nothing to keep.
        logWarning(L"会话列表文件为空 - " + path);
        return QJsonObject();
    }
    keepDamagedCopy(path, QStringLiteral("does not hold a conversation list"));
    return QJsonObject();
}

// The id changes a mark of the file keeps; those without both ids are
// dropped.
std::vector<CSessionList::IdChange> idChangesFromJson(const QJsonValue& value) {
    std::vector<CSessionList::IdChange> changes;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonObject object = item.toObject();
        CSessionList::IdChange change;
        change.oldId = jsonText(object.value(QStringLiteral("oldId")));
        change.newId = jsonText(object.value(QStringLiteral("newId")));
        if (change.oldId.empty() || change.newId.empty()) {
            continue;
        }
        change.time = jsonStamp(object.value(QStringLiteral("time")));
        change.status = jsonInt(object.value(QStringLiteral("status")));
        changes.push_back(change);
    }
    return changes;
}

bool sameFields(const CSession& a, const CSession& b) {
    return a.id == b.id && a.name == b.name && a.belong == b.belong && a.desc == b.desc &&
           a.unread == b.unread && a.disturb == b.disturb && a.top == b.top && a.time == b.time;
}

}  // namespace

CSessionList::CSessionList() {
    m_follower = CDeferredFileSync::instance().addFollower(
        [this](quint64 round) { return afterJournalSync(round); });
}

CSessionList::~CSessionList() {
    CDeferredFileSync::instance().removeFollower(m_follower);
}

QString CSessionList::afterJournalSync(quint64 round) {
    Save change;
    QString later;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // The times set before this round began are on disk with their
        // messages now.
        auto covered = m_uncovered.begin();
        while (covered != m_uncovered.end() && covered->round < round) {
            m_durableTime = covered->last;
            ++covered;
        }
        m_uncovered.erase(m_uncovered.begin(), covered);
        const bool clearDropped = dropCoveredClear(round);
        const bool marksDropped = dropCoveredMarks(round) || clearDropped;
        if (m_closing.serial != 0) {
            // The logout's last text waits until every time it holds and
            // every mark it no longer holds are covered.
            if (!m_uncovered.empty() || !m_retired.empty()) {
                return toQString(m_closing.path);
            }
            change = std::move(m_closing);
            m_closing = Save();
            change.text = fileText(m_notedTime, m_closedEntries);
            m_fileTime = m_notedTime;
        } else if (!m_path.empty()) {
            if (safeFileTime() != m_fileTime || marksDropped) {
                change = save();
            }
            if (!m_uncovered.empty() || !m_retired.empty() || m_pendingDone) {
                // Set while this round ran: the next round's sync covers it.
                later = toQString(m_path);
            }
        }
    }
    write(change);
    return later;
}

qint64 CSessionList::safeFileTime() const {
    // While no store is open, the file cannot be ahead of it.
    if (!CDeferredFileSync::instance().hasStoreJournal()) {
        return m_notedTime;
    }
    qint64 time = m_durableTime;
    for (const RoundTimes& times : m_uncovered) {
        // 0 (no time: every conversation is listed) stays 0.
        time = std::min(time, times.oldest > 0 ? times.oldest - 1 : times.oldest);
    }
    return time;
}

qint64 CSessionList::refusedCeiling() const {
    qint64 ceiling = std::numeric_limits<qint64>::max();
    for (const Unfetched& mark : m_unfetched) {
        if (mark.refusedTime > 0) {
            ceiling = std::min(ceiling, mark.refusedTime - 1);
        }
    }
    return ceiling;
}

void CSessionList::noteTime(qint64 time) {
    if (!m_unfetched.empty()) {
        time = std::min(time, refusedCeiling());
    }
    m_lastTime = time;
    // Once the file is forgotten (logout), the ended login's late times stay
    // in memory only.
    if (m_path.empty()) {
        return;
    }
    m_notedTime = time;
    const quint64 now = CDeferredFileSync::instance().roundsBegun();
    if (m_uncovered.empty() || m_uncovered.back().round != now) {
        m_uncovered.push_back(RoundTimes{now, time, time});
    } else {
        m_uncovered.back().last = time;
        m_uncovered.back().oldest = std::min(m_uncovered.back().oldest, time);
    }
}

void CSessionList::load(const UnicodeString& path) {
    // Before the mutex: a failed read is reported, which tells the windows.
    bool unreadable = false;
    const QJsonObject file = readListFile(path, unreadable);
    std::lock_guard<std::mutex> hold(m_mutex);
    m_entries.clear();
    m_path = path;
    m_syncing = false;
    m_loadedSerial = m_saveSerial;

    // Marks this process made for the same file, read whole before, are
    // still known (they stay, below).
    m_marksUnknown = unreadable && !(path == m_knownPath && !m_marksUnknown);
    m_unreadable = unreadable;
    // Values are taken by their JSON type only; anything else reads as
    // empty, 0 or false.
    qint64 onDisk = jsonStamp(file.value(QStringLiteral("lasttime")));
    // The times are the server's: one whose clock runs ahead of this
    // machine's stamps the conversations' last messages as far ahead.
    qint64 newest = QDateTime::currentMSecsSinceEpoch();
    for (const QJsonValue& item : file.value(QStringLiteral("list")).toArray()) {
        newest = std::max(newest, jsonStamp(item.toObject().value(QStringLiteral("time"))));
    }
    if (onDisk > newest + kTrustedAheadMs) {
        logWarning(L"会话列表的同步时间晚于本机时间，按0处理 - " +
                   toUnicode(QString::number(onDisk)) + L" - " + path);
        onDisk = 0;
    }
    if (m_zeroHeld && path != m_zeroPath) {
        m_zeroHeld = false;
    }
    if (m_zeroHeld) {
        onDisk = 0;
    }
    // Times this process set for the same file that no journal sync has
    // covered yet (a logout and login within the second) stay: the file
    // takes them after the next one.
    const bool keepLater = path == m_knownPath && onDisk == m_fileTime && m_notedTime != onDisk;
    const bool keepMarks = path == m_knownPath;
    if (!keepMarks) {
        m_retired.clear();
        m_readMoments.clear();
        m_clearedTables.clear();
        m_clearedAll = 0;
        m_pendingTables.clear();
        m_pendingOwn = 0;
        m_pendingDone = false;
    }
    loadReadMoments(file.value(QStringLiteral("read")).toArray());
    loadCleared(file);
    m_knownPath = path;
    m_closing = Save();
    m_closedEntries.clear();
    m_closedPath.clear();
    m_fileTime = onDisk;
    if (!keepLater) {
        m_durableTime = onDisk;
        m_notedTime = onDisk;
        m_uncovered.clear();
    }
    m_lastTime = m_notedTime;

    const QJsonArray list = file.value(QStringLiteral("list")).toArray();
    for (const QJsonValue& item : list) {
        const QJsonObject object = item.toObject();
        const UnicodeString id = jsonText(object.value(QStringLiteral("id")));
        if (id.empty()) {
            continue;
        }
        auto entry = std::make_unique<CSession>();
        entry->id = id;
        entry->name = jsonText(object.value(QStringLiteral("name")));
        entry->belong = parseConversationType(jsonText(object.value(QStringLiteral("belong"))));
        entry->desc = jsonText(object.value(QStringLiteral("desc")));
        entry->unread = jsonInt(object.value(QStringLiteral("unread")));
        entry->disturb = jsonFlag(object.value(QStringLiteral("disturb")));
        entry->top = jsonFlag(object.value(QStringLiteral("top")));
        entry->time = jsonStamp(object.value(QStringLiteral("time")));
        m_entries.push_back(std::move(entry));
    }

    // Absent in the files of older versions: nothing is marked. Marks this
    // process made for the same file stay, also when the file could not be
    // written since.
    std::vector<Unfetched> kept;
    if (keepMarks) {
        kept.swap(m_unfetched);
    }
    m_unfetched.clear();
    const QJsonArray marks = file.value(QStringLiteral("unfetched")).toArray();
    for (const QJsonValue& item : marks) {
        const QJsonObject object = item.toObject();
        Unfetched mark;
        mark.id = jsonText(object.value(QStringLiteral("id")));
        if (mark.id.empty() || findUnfetched(mark.id) != m_unfetched.end()) {
            continue;
        }
        // Cleared by this process: in the file only until its rows are on
        // disk.
        const auto sameId = [&mark](const auto& other) { return other.id == mark.id; };
        if (keepMarks && std::none_of(kept.begin(), kept.end(), sameId) &&
            std::any_of(m_retired.begin(), m_retired.end(),
                        [&sameId](const RetiredMark& retired) { return sameId(retired.mark); })) {
            continue;
        }
        mark.belong = parseConversationType(jsonText(object.value(QStringLiteral("belong"))));
        mark.fromId = jsonText(object.value(QStringLiteral("fromId")));
        mark.refusedTime =
            std::max<qint64>(0, jsonStamp(object.value(QStringLiteral("refusedTime"))));
        mark.idChanges = idChangesFromJson(object.value(QStringLiteral("idChanges")));
        mark.fetchFailed = jsonFlag(object.value(QStringLiteral("fetchFailed")));
        mark.clearedUpTo =
            std::max<qint64>(0, jsonStamp(object.value(QStringLiteral("clearedUpTo"))));
        m_unfetched.push_back(mark);
    }
    for (Unfetched& mark : kept) {
        const auto known = findUnfetched(mark.id);
        if (known == m_unfetched.end()) {
            m_unfetched.push_back(std::move(mark));
        } else {
            known->refusedTime = mark.refusedTime;
            known->idChanges = std::move(mark.idChanges);
            known->fetchFailed = known->fetchFailed || mark.fetchFailed;
            known->clearedUpTo = std::max(known->clearedUpTo, mark.clearedUpTo);
        }
    }
}

CSessionList::Save CSessionList::save() {
    // An earlier time is safe at once; a later one comes with the journal
    // round that covers it.
    m_fileTime = safeFileTime();
    return saveWithTime(m_fileTime);
}

CSessionList::Save CSessionList::saveWithTime(qint64 fileTime) {
    Save change;
    if (m_path.empty()) {
        return change;
    }
    if (m_holdDepth > 0 && m_holder == std::this_thread::get_id()) {
        m_heldChange = true;
        return change;
    }
    change.serial = ++m_saveSerial;
    change.path = m_path;
    change.text = fileText(fileTime, entriesText());
    return change;
}

QByteArray CSessionList::entriesText() {
    // An entry unchanged since the last save keeps its text.
    QByteArray text("[");
    std::unordered_map<const CSession*, EntryText> texts;
    for (const auto& entry : m_entries) {
        auto known = m_entryTexts.find(entry.get());
        EntryText& kept = texts[entry.get()];
        if (known != m_entryTexts.end() && sameFields(known->second.fields, *entry)) {
            kept = std::move(known->second);
        } else {
            kept.fields.copyFrom(*entry);
            kept.text = entryText(*entry);
        }
        if (entry != m_entries.front()) {
            text.append(',');
        }
        text.append(kept.text);
    }
    text.append(']');
    m_entryTexts.swap(texts);
    return text;
}

QByteArray CSessionList::fileText(qint64 fileTime, const QByteArray& entries) const {
    // The compact JSON of {"lasttime", "list", "unfetched", "read",
    // "cleared", "clearedAll", "clearing", "clearingOwn"} with the entries'
    // texts put into its empty list: the bytes the whole object would give
    // (its keys in this order).
    // All but the first two are written only when they hold something, so
    // the file stays as older versions wrote it otherwise.
    QJsonObject file;
    file.insert(QStringLiteral("list"), QJsonArray());
    file.insert(QStringLiteral("lasttime"), QJsonValue(fileTime));
    QByteArray text = QJsonDocument(file).toJson(QJsonDocument::Compact);
    text.chop(3);  // "[]}"
    text.append(entries);
    const QByteArray marks = marksText();
    if (!marks.isEmpty()) {
        text.append(",\"unfetched\":");
        text.append(marks);
    }
    if (!m_readMoments.empty()) {
        text.append(",\"read\":");
        text.append(readMomentsText());
    }
    const auto appendBounds = [this, &text](const char* key,
                                            const std::map<UnicodeString, qint64>& bounds) {
        if (!bounds.empty()) {
            text.append(",\"").append(key).append("\":").append(clearedText(bounds));
        }
    };
    const auto appendTime = [&text](const char* key, qint64 time) {
        if (time > 0) {
            text.append(",\"").append(key).append("\":").append(QByteArray::number(time));
        }
    };
    // The bounds of a clear begun count already.
    appendBounds("cleared", laterBounds(m_clearedTables, m_clearingTables));
    appendTime("clearedAll", std::max(m_clearedAll, m_clearingAll));
    appendBounds("clearing", laterBounds(m_pendingTables, m_clearingTables));
    appendTime("clearingOwn", std::max(m_pendingOwn, m_clearingOwn));
    text.append('}');
    return text;
}

std::map<UnicodeString, qint64> CSessionList::laterBounds(
    std::map<UnicodeString, qint64> bounds, const std::map<UnicodeString, qint64>& more) {
    for (const auto& bound : more) {
        qint64& floor = bounds[bound.first];
        floor = std::max(floor, bound.second);
    }
    return bounds;
}

void CSessionList::setBeforeWriteHookForTests(void (*hook)()) {
    g_beforeWriteHook = hook;
}

void CSessionList::write(const Save& change) {
    if (change.serial == 0) {
        return;
    }
    if (void (*hook)() = g_beforeWriteHook.load()) {
        hook();
    }
    std::lock_guard<std::mutex> hold(m_fileMutex);
    // A newer state is in the file already.
    if (change.serial <= m_writtenSerial) {
        return;
    }
    m_writtenSerial = change.serial;
    // A failed write leaves the old file (reported once an episode); the
    // list in memory stays right and the next change writes it whole.
    // Every change replaces the file whole at once; the sync to disk follows
    // within a second, so a burst of messages does not wait for the disk at
    // each one.
    if (writeUtf8TextFile(change.path, change.text, FileDurability::Deferred,
                          CStorageHealth::ConversationList)) {
        m_heldSerial = change.serial;
    }
}

bool CSessionList::writeSynced(const Save& change) {
    write(change);
    if (change.serial == 0) {
        return false;
    }
    // A newer text than this one holds what this one does, made after it.
    const auto held = [this, &change] { return m_heldSerial >= change.serial; };
    // Synced without the file's lock: a change meanwhile (the window's) is
    // written without waiting for the disk. It renames a newer file into
    // the name, which the folder's sync may put on disk before that file's
    // bytes: what the name holds then is synced again. The last try holds
    // the lock, so a stream of changes cannot keep the sync from its end.
    const QString path = toQString(change.path);
    for (int tries = 1;; ++tries) {
        std::unique_lock<std::mutex> hold(m_fileMutex);
        if (!held()) {
            return false;
        }
        if (tries < kSyncTriesUnlocked) {
            hold.unlock();
        }
        switch (CDeferredFileSync::instance().syncOne(path)) {
            case CDeferredFileSync::SyncOutcome::Synced:
                return true;
            case CDeferredFileSync::SyncOutcome::Failed:
                return false;
            case CDeferredFileSync::SyncOutcome::Replaced:
                if (tries >= kSyncTriesUnlocked) {
                    return false;
                }
                break;
        }
    }
}

bool CSessionList::holdSaves() {
    std::lock_guard<std::mutex> hold(m_mutex);
    const std::thread::id me = std::this_thread::get_id();
    if (m_holdDepth > 0 && m_holder != me) {
        return false;
    }
    m_holder = me;
    ++m_holdDepth;
    return true;
}

void CSessionList::releaseSaves() {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (--m_holdDepth > 0) {
            return;
        }
        m_holder = std::thread::id();
        if (m_heldChange) {
            m_heldChange = false;
            change = save();
        }
    }
    write(change);
}

CSessionList::SaveOnce::SaveOnce(CSessionList* list) : m_list(list) {
    m_holding = m_list && m_list->holdSaves();
}

CSessionList::SaveOnce::~SaveOnce() {
    if (m_holding) {
        m_list->releaseSaves();
    }
}

CSession* CSessionList::find(const UnicodeString& id) const {
    for (const auto& entry : m_entries) {
        if (entry->id == id) {
            return entry.get();
        }
    }
    return nullptr;
}

void CSessionList::clear() {
    QString unreadable;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (!m_path.empty()) {
            if (m_notedTime != m_fileTime || !m_retired.empty()) {
                // The file's last state with the time it waits for, written
                // once a sync of the store's journal covers every time set
                // and every mark taken away.
                m_closing = saveWithTime(m_notedTime);
            }
            // Should the store begin again before the next load, the file
            // gets these entries with the time 0.
            m_closedEntries = entriesText();
            m_closedPath = m_path;
        }
        m_entries.clear();
        // The file keeps the user's list; nothing of the ended login writes
        // it until the next load.
        if (m_unreadable) {
            unreadable = toQString(m_path);
        }
        m_path.clear();
    }
    if (!unreadable.isEmpty()) {
        // Its failed read ends with the login; the next load reads it again.
        endUnreadable(unreadable);
    }
    // At logout: the user's last changes go to disk for good at once, the
    // store's log first, on the sync's worker (the caller may be the GUI).
    CDeferredFileSync::instance().syncSoon();
}

void CSessionList::copyFrom(CSessionList& other) {
    if (&other == this) {
        return;
    }
    std::scoped_lock hold(m_mutex, other.m_mutex);
    m_entries.clear();
    for (const auto& entry : other.m_entries) {
        auto copy = std::make_unique<CSession>();
        copy->copyFrom(*entry);
        m_entries.push_back(std::move(copy));
    }
}

bool CSessionList::getCopy(const UnicodeString& id, CSession& record) {
    std::lock_guard<std::mutex> hold(m_mutex);
    const CSession* entry = find(id);
    if (!entry) {
        return false;
    }
    record.copyFrom(*entry);
    return true;
}

void CSessionList::addToTop(const CSession& entry) {
    putAtTop(entry, false, 0, nullptr);
}

void CSessionList::addArrivalToTop(const CSession& entry, int added, CSession& record) {
    putAtTop(entry, true, added, &record);
}

void CSessionList::putAtTop(const CSession& entry, bool arrival, int added, CSession* record) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        auto copy = std::make_unique<CSession>();
        copy->copyFrom(entry);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if ((*it)->id == entry.id) {
                if (arrival) {
                    copy->unread = (*it)->unread;
                    copy->top = (*it)->top;
                    copy->disturb = (*it)->disturb;
                }
                m_entries.erase(it);
                break;
            }
        }
        if (arrival) {
            copy->unread = added == kReadByUser ? 0 : copy->unread + added;
        }
        if (record) {
            record->copyFrom(*copy);
        }
        m_entries.insert(m_entries.begin(), std::move(copy));
        change = save();
    }
    write(change);
}

void CSessionList::update(const CSession& entry) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        CSession* stored = find(entry.id);
        if (!stored) {
            return;
        }
        stored->copyFrom(entry);
        change = save();
    }
    write(change);
}

bool CSessionList::remove(const UnicodeString& id) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        auto it = m_entries.begin();
        while (it != m_entries.end() && (*it)->id != id) {
            ++it;
        }
        if (it == m_entries.end()) {
            return false;
        }
        m_entries.erase(it);
        change = save();
    }
    write(change);
    return true;
}

template <class Change>
bool CSessionList::changeEntry(const UnicodeString& id, CSession& record, Change change) {
    Save written;
    {
        // One hold of the mutex, so a change another thread makes meanwhile
        // is not overwritten with an older copy.
        std::lock_guard<std::mutex> hold(m_mutex);
        CSession* stored = find(id);
        if (!stored) {
            return false;
        }
        change(*stored);
        written = save();
        record.copyFrom(*stored);
    }
    write(written);
    return true;
}

bool CSessionList::setUnread(const UnicodeString& id, int count, CSession& record) {
    return changeEntry(id, record, [count](CSession& entry) { entry.unread = count; });
}

bool CSessionList::setReadUpTo(const UnicodeString& id, qint64 lastTextTime, CSession& record) {
    return changeEntry(id, record, [lastTextTime](CSession& entry) {
        if (entry.time <= lastTextTime) {
            entry.unread = 0;
        }
    });
}

bool CSessionList::setReadPending(const UnicodeString& id, CSession& record) {
    // The moment goes into the same text as the count: a file that holds the
    // read holds its moment.
    return changeEntry(id, record, [this](CSession& entry) {
        entry.unread = 0;
        if (entry.time <= 0) {
            return;
        }
        const auto known =
            std::find_if(m_readMoments.begin(), m_readMoments.end(),
                         [&entry](const auto& moment) { return moment.first == entry.id; });
        if (known == m_readMoments.end()) {
            m_readMoments.emplace_back(entry.id, entry.time);
        } else {
            known->second = std::max(known->second, entry.time);
        }
    });
}

bool CSessionList::setTopAndDisturb(const UnicodeString& id, bool top, bool disturb,
                                    CSession& record) {
    return changeEntry(id, record, [top, disturb](CSession& entry) {
        entry.top = top;
        entry.disturb = disturb;
    });
}

bool CSessionList::searchByName(const UnicodeString& text, CDataList& list) {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (const auto& entry : m_entries) {
        if (entry->name.find(text) != UnicodeString::npos) {
            auto* copy = new CSession();
            copy->copyFrom(*entry);
            list.elements.push_back(copy);
        }
    }
    return !list.elements.empty();
}

int CSessionList::totalUnread() {
    std::lock_guard<std::mutex> hold(m_mutex);
    int total = 0;
    for (const auto& entry : m_entries) {
        if (entry->disturb) {
            total += entry->unread;
        }
    }
    return total;
}

qint64 CSessionList::lastTime() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_lastTime;
}

qint64 CSessionList::syncFromTime() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_lastTime > 0 ? m_lastTime - 1 : m_lastTime;
}

void CSessionList::setLastTime(qint64 time) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_syncing || m_zeroHeld) {
            return;
        }
        noteTime(time);
        change = save();
    }
    write(change);
}

void CSessionList::beginSync() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_syncing = true;
    m_syncRestarts = m_restarts;
}

void CSessionList::endSync() {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_syncing && m_syncRestarts == m_restarts) {
        m_zeroHeld = false;
    }
    m_syncing = false;
}

void CSessionList::restartFromZero() {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        bool marked = false;
        for (Unfetched& mark : m_unfetched) {
            marked = marked || !mark.fromId.empty();
            // The message it names is gone with the store, and so are the
            // rows its id changes name.
            mark.fromId.clear();
            mark.idChanges.clear();
        }
        m_retired.clear();
        const bool timed = m_lastTime != 0 || m_notedTime != 0 || m_fileTime != 0;
        // A list that claims nothing synced (a new user's) stays as it is.
        if (!timed && !marked && !m_syncing) {
            return;
        }
        ++m_restarts;
        m_zeroHeld = true;
        m_zeroPath = m_path.empty() ? m_knownPath : m_path;
        m_lastTime = 0;
        m_notedTime = 0;
        m_durableTime = 0;
        m_uncovered.clear();
        logWarning(L"本地消息记录重新开始，会话列表将从头同步 - " + m_zeroPath);
        m_fileTime = 0;
        change = save();
        if (m_path.empty() && !m_closedPath.empty()) {
            // After a logout: the file says 0 at once, with the entries it
            // had at the logout. This text is newer than the logout's last
            // one, which waited for a time that no longer holds (written or
            // not yet).
            m_closing = Save();
            change.serial = ++m_saveSerial;
            change.path = m_closedPath;
            change.text = fileText(0, m_closedEntries);
        }
    }
    write(change);
}

bool CSessionList::isSyncing() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_syncing || m_zeroHeld;
}

void CSessionList::setSyncedTime(qint64 time) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Begun before the store began again: its pages went to the old one.
        if (m_zeroHeld && m_syncRestarts != m_restarts) {
            return;
        }
        noteTime(time);
        change = save();
    }
    write(change);
}

void CSessionList::saveAgain() {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        change = save();
    }
    write(change);
}

bool CSessionList::holdsLastChange() {
    quint64 last = 0;
    quint64 loaded = 0;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_path.empty() || m_heldChange || m_unreadable) {
            return false;
        }
        last = m_saveSerial;
        loaded = m_loadedSerial;
    }
    std::lock_guard<std::mutex> hold(m_fileMutex);
    return std::max(m_heldSerial, loaded) >= last;
}

int CSessionList::count() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return int(m_entries.size());
}

bool CSessionList::copyAt(int index, CSession& record) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (index < 0 || index >= int(m_entries.size())) {
        return false;
    }
    record.copyFrom(*m_entries[std::size_t(index)]);
    return true;
}

// CSessionList's marks of conversations whose texts the store refused or a
// sync failed to fetch, and how the file keeps them.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "DeferredFileSync.h"
#include "JsonRead.h"
#include "SessionList.h"
#include "Utility.h"

namespace {

// Remembers per conversation what the store may still lack: marks, read moments and the bounds of
// clears. Methods that change these work under m_mutex, and what save() returns there goes to
// write() once the mutex is released. A mark or clear that is finished is held on with the count
// of sync rounds begun, and goes when dropCoveredMarks or dropCoveredClear is given a later round.
// A clear goes through beginClearing, keepCleared and endClearing; after a load, boundsToApply
// hands out what is pending and boundsApplied reports how it went. The text and load helpers take
// no lock themselves.
QJsonArray unfetchedToJson(const std::vector<CSessionList::Unfetched>& marks) {
    QJsonArray array;
    for (const CSessionList::Unfetched& mark : marks) {
        QJsonObject object{
            {QStringLiteral("id"), toQString(mark.id)},
            {QStringLiteral("belong"), toQString(conversationTypeName(mark.belong))},
            {QStringLiteral("fromId"), toQString(mark.fromId)},
        };
        // Only when set: a mark is otherwise written as older versions wrote
        // it (and they ignore these keys).
        if (mark.refusedTime > 0) {
            // Written when above 0, so a missing key stands for "no refused text with a known
            // time".
            object.insert(QStringLiteral("refusedTime"), QJsonValue(mark.refusedTime));
        }
        if (mark.fetchFailed) {
            object.insert(QStringLiteral("fetchFailed"), true);
        }
        // A bound beside fetchFailed would have no effect: clearedUpTo() and clearedBound() answer
        // 0 for such a mark, so it is left out.
        if (mark.clearedUpTo > 0 && !mark.fetchFailed) {
            object.insert(QStringLiteral("clearedUpTo"), QJsonValue(mark.clearedUpTo));
        }
        if (!mark.idChanges.empty()) {
            QJsonArray changes;
            for (const CSessionList::IdChange& change : mark.idChanges) {
                changes.append(QJsonObject{{QStringLiteral("oldId"), toQString(change.oldId)},
                                           {QStringLiteral("newId"), toQString(change.newId)},
                                           {QStringLiteral("time"), QJsonValue(change.time)},
                                           {QStringLiteral("status"), change.status}});
            }
            object.insert(QStringLiteral("idChanges"), changes);
        }
        array.append(object);
    }
    return array;
}

}  // namespace

// Takes no lock: the caller holds m_mutex for as long as it uses the iterator. A push_back or
// erase on m_unfetched can invalidate it, so look the mark up again after either.
std::vector<CSessionList::Unfetched>::iterator CSessionList::findUnfetched(
    const UnicodeString& id) {
    return std::find_if(m_unfetched.begin(), m_unfetched.end(),
                        [&id](const Unfetched& mark) { return mark.id == id; });
}

// Adds a mark, or turns a known one into a failed fetch. A known mark keeps its belong, fromId and
// clearedUpTo, and fetchFailed goes from false to true here but not back.
void CSessionList::markUnfetched(const UnicodeString& id, int belong, const UnicodeString& fromId,
                                 bool fetchFailed) {
    // Asked before the lock below, because clearedFloorOf takes m_mutex itself and a std::mutex
    // cannot be taken twice by one thread.
    const qint64 cleared = clearedFloorOf(id);
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (id.empty()) {
            return;
        }
        const auto known = findUnfetched(id);
        if (known != m_unfetched.end()) {
            // Nothing new to record: either this call reports no failed fetch, or the mark already
            // says so. Returning here also spares a write of the file.
            if (!fetchFailed || known->fetchFailed) {
                return;
            }
            known->fetchFailed = true;
        } else {
            Unfetched mark;
            mark.id = id;
            mark.belong = belong;
            mark.fromId = fromId;
            mark.fetchFailed = fetchFailed;
            mark.clearedUpTo = cleared;
            m_unfetched.push_back(mark);
        }
        // The state to write is captured under the mutex, so it holds this change whole; write()
        // then runs without the mutex and does not block readers of the list.
        change = save();
    }
    write(change);
}

// Makes sure the conversation has a mark, then folds in the time of the refused text and, if
// given, an id change. Unlike markUnfetched it goes on with a mark that exists, since a further
// refusal can move refusedTime back or bring another id change.
void CSessionList::markRefused(const UnicodeString& id, int belong, const UnicodeString& fromId,
                               qint64 time, const IdChange* idChange) {
    const qint64 cleared = clearedFloorOf(id);
    Save written;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (id.empty()) {
            return;
        }
        bool changed = false;
        auto mark = findUnfetched(id);
        if (mark == m_unfetched.end()) {
            m_unfetched.push_back(Unfetched{id, belong, fromId, 0, {}});
            // The push_back may have moved the vector's storage, so the iterator is taken anew;
            // the old one was the former end.
            mark = m_unfetched.end() - 1;
            mark->clearedUpTo = cleared;
            changed = true;
        }
        // A text without a time holds nothing back; the mark alone stays.
        if (time > 0 && (mark->refusedTime == 0 || time < mark->refusedTime)) {
            // Holds the earliest refused time, with 0 meaning none yet. Refusals at 500, 300 and
            // 400 leave 300.
            mark->refusedTime = time;
            changed = true;
        }
        // Comes after the mark was added and its time lowered, so the ceiling is asked for with
        // this refusal already in place. It can require a write even when the mark itself did not
        // change.
        if (m_lastTime > refusedCeiling()) {
            noteTime(m_lastTime);
            changed = true;
        }
        if (idChange) {
            // A later answer for the same row replaces the earlier one.
            auto& changes = mark->idChanges;
            // Leaves one entry per oldId among the changes, the latest at the end: A to B followed
            // by A to C keeps just A to C. Passing an idChange counts as a change even when it
            // equals the one already kept.
            changes.erase(std::remove_if(changes.begin(), changes.end(),
                                         [idChange](const IdChange& kept) {
                                             return kept.oldId == idChange->oldId;
                                         }),
                          changes.end());
            changes.push_back(*idChange);
            changed = true;
        }
        if (!changed) {
            return;
        }
        written = save();
    }
    write(written);
}

// Takes one id change off a mark; an unknown conversation or oldId changes nothing. The mark
// itself stays even when its last change goes, and clearUnfetched can then remove it.
void CSessionList::dropIdChange(const UnicodeString& id, const UnicodeString& oldId) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto mark = findUnfetched(id);
        if (mark == m_unfetched.end()) {
            return;
        }
        auto& changes = mark->idChanges;
        const auto kept =
            std::find_if(changes.begin(), changes.end(),
                         [&oldId](const IdChange& change) { return change.oldId == oldId; });
        if (kept == changes.end()) {
            return;
        }
        // Must come before the erase: the retired copy then still holds this id change, and
        // marksText goes on writing it until a later sync round covers it.
        retireMark(*mark);
        changes.erase(kept);
        change = save();
    }
    write(change);
}

// Removes a conversation's mark, but not while id changes are left on it: those have to go through
// dropIdChange first, or they would be lost with the mark.
void CSessionList::clearUnfetched(const UnicodeString& id) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto mark = findUnfetched(id);
        if (mark == m_unfetched.end() || !mark->idChanges.empty()) {
            return;
        }
        // Copied before the erase, which ends the life of the element that the iterator points to.
        retireMark(*mark);
        m_unfetched.erase(mark);
        change = save();
    }
    write(change);
}

bool CSessionList::marksUnknown() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_marksUnknown;
}

// fromId may be null when the caller wants just the yes or no. It is left untouched when there is
// no mark.
bool CSessionList::isUnfetched(const UnicodeString& id, UnicodeString* fromId) {
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto mark = findUnfetched(id);
    if (mark == m_unfetched.end()) {
        return false;
    }
    if (fromId) {
        *fromId = mark->fromId;
    }
    return true;
}

// Hands out a copy, so the caller can go through the marks without the mutex, as noteCleared does.
// Marks may be added or removed meanwhile.
std::vector<CSessionList::Unfetched> CSessionList::unfetched() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_unfetched;
}

bool CSessionList::markOf(const UnicodeString& id, Unfetched& mark) {
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto found = findUnfetched(id);
    if (found == m_unfetched.end()) {
        return false;
    }
    mark = *found;
    return true;
}

void CSessionList::setClearedFloorSource(std::function<qint64(const UnicodeString&)> floorOf) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_clearedFloorOf = std::move(floorOf);
}

// Takes m_mutex for a moment to copy the callback, so it must not be called with that mutex held.
// The copy stays usable even if setClearedFloorSource replaces the source during the call. An
// empty id, or no source set, gives 0.
qint64 CSessionList::clearedFloorOf(const UnicodeString& id) {
    std::function<qint64(const UnicodeString&)> floorOf;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        floorOf = m_clearedFloorOf;
    }
    // Asked outside the mutex: the source takes locks of its own.
    return floorOf && !id.empty() ? floorOf(id) : 0;
}

// Raises the clearedUpTo of the live marks after a clear, in two passes: the floors are first
// gathered without the mutex, then applied under it in one go with a single write.
void CSessionList::noteCleared() {
    std::vector<std::pair<UnicodeString, qint64>> floors;
    for (const Unfetched& mark : unfetched()) {
        floors.emplace_back(mark.id, clearedFloorOf(mark.id));
    }
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        bool changed = false;
        for (const auto& floor : floors) {
            // Looked up again by id, because the mark may have gone or moved while the floors were
            // being asked for. A floor that is not above the known one is ignored, so the bound
            // never moves back here.
            const auto mark = findUnfetched(floor.first);
            if (mark != m_unfetched.end() && floor.second > mark->clearedUpTo) {
                mark->clearedUpTo = floor.second;
                changed = true;
            }
        }
        if (!changed) {
            return;
        }
        change = save();
    }
    write(change);
}

// Gives the highest bound among the conversation's live and retired marks, or 0 without any. A
// live 100 and a retired 250 give 250, but if either is a failed fetch the answer is 0. The
// pointers gathered here stay valid because the mutex is held throughout.
qint64 CSessionList::clearedUpTo(const UnicodeString& id) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // A retired mark is still in the file: a start may fetch by it.
    std::vector<const Unfetched*> marks;
    const auto mark = findUnfetched(id);
    if (mark != m_unfetched.end()) {
        marks.push_back(&*mark);
    }
    for (const RetiredMark& retired : m_retired) {
        if (retired.mark.id == id) {
            marks.push_back(&retired.mark);
        }
    }
    qint64 floor = 0;
    for (const Unfetched* known : marks) {
        // A failed fetch's texts never reached the user: no clear took them.
        if (known->fetchFailed) {
            return 0;
        }
        floor = std::max(floor, known->clearedUpTo);
    }
    return floor;
}

// Called with m_mutex held. Keeps a copy of the mark together with the number of rounds begun so
// far, which dropCoveredMarks compares with the round it is given. Without a store journal nothing
// is kept, and the mark is gone as soon as its caller erases it.
void CSessionList::retireMark(const Unfetched& mark) {
    CDeferredFileSync& sync = CDeferredFileSync::instance();
    // While no store is open, no row of it waits for a sync.
    if (!sync.hasStoreJournal()) {
        return;
    }
    m_retired.push_back(RetiredMark{sync.roundsBegun(), mark});
}

// The comparison is strict because a round already begun at retirement may have synced the log
// before the rows got there. A mark retired at count 4 stays for round 4 and goes with round 5.
// Nothing is saved here; the result tells whether any mark went.
bool CSessionList::dropCoveredMarks(quint64 round) {
    const auto covered =
        std::remove_if(m_retired.begin(), m_retired.end(),
                       [round](const RetiredMark& retired) { return retired.round < round; });
    const bool dropped = covered != m_retired.end();
    m_retired.erase(covered, m_retired.end());
    return dropped;
}

// Merges the retired marks into a copy of the live ones, so m_unfetched itself does not change.
// The file can therefore still show a mark or id change that unfetched() no longer returns.
QByteArray CSessionList::marksText() const {
    std::vector<Unfetched> marks = m_unfetched;
    // What a retired mark asked for is asked for still: the rows that made
    // it needless may be lost with the store's log. Where the conversation
    // was marked again since, the older mark's anchor and bound are the ones
    // the store is known whole up to.
    for (const RetiredMark& retired : m_retired) {
        const Unfetched& old = retired.mark;
        auto mark = std::find_if(marks.begin(), marks.end(),
                                 [&old](const Unfetched& kept) { return kept.id == old.id; });
        if (mark == marks.end()) {
            marks.push_back(old);
            continue;
        }
        mark->fromId = old.fromId;
        mark->fetchFailed = mark->fetchFailed || old.fetchFailed;
        mark->clearedUpTo = std::max(mark->clearedUpTo, old.clearedUpTo);
        // The earliest time wins and 0 counts as none: a live 900 with a retired 700 gives 700, a
        // live 0 with 700 also gives 700, and a retired 0 leaves the live time alone.
        if (old.refusedTime > 0 &&
            (mark->refusedTime == 0 || old.refusedTime < mark->refusedTime)) {
            mark->refusedTime = old.refusedTime;
        }
        for (const IdChange& change : old.idChanges) {
            const bool known =
                std::any_of(mark->idChanges.begin(), mark->idChanges.end(),
                            [&change](const IdChange& kept) { return kept.oldId == change.oldId; });
            // For the same oldId the live mark's answer is the newer one and stays; the retired
            // one fills in just what is missing.
            if (!known) {
                mark->idChanges.push_back(change);
            }
        }
    }
    // No marks give an empty text instead of "[]", unlike readMomentsText, which writes an empty
    // array.
    if (marks.empty()) {
        return QByteArray();
    }
    return QJsonDocument(unfetchedToJson(marks)).toJson(QJsonDocument::Compact);
}

// Keeps one moment per id and moves it forward only. With 500 known, 400 or 500 again returns
// without a write, and 600 replaces it.
void CSessionList::noteReadMoment(const UnicodeString& id, qint64 time) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto known = std::find_if(m_readMoments.begin(), m_readMoments.end(),
                                        [&id](const auto& moment) { return moment.first == id; });
        if (known != m_readMoments.end() && known->second >= time) {
            return;
        }
        if (known != m_readMoments.end()) {
            known->second = time;
        } else {
            m_readMoments.emplace_back(id, time);
        }
        change = save();
    }
    write(change);
}

qint64 CSessionList::readMoment(const UnicodeString& id) {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (const auto& moment : m_readMoments) {
        if (moment.first == id) {
            return moment.second;
        }
    }
    return 0;
}

void CSessionList::dropReadMoment(const UnicodeString& id) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto known = std::find_if(m_readMoments.begin(), m_readMoments.end(),
                                        [&id](const auto& moment) { return moment.first == id; });
        if (known == m_readMoments.end()) {
            return;
        }
        m_readMoments.erase(known);
        change = save();
    }
    write(change);
}

// Drops the moment if it is no later than the given time. With 500 kept, a call with 400 leaves it
// and a call with 500 removes it; dropReadMoment removes it whatever its time.
void CSessionList::dropReadMomentUpTo(const UnicodeString& id, qint64 time) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto known = std::find_if(m_readMoments.begin(), m_readMoments.end(),
                                        [&id](const auto& moment) { return moment.first == id; });
        // A newer read is not covered by an older one's answer.
        if (known == m_readMoments.end() || known->second > time) {
            return;
        }
        m_readMoments.erase(known);
        change = save();
    }
    write(change);
}

std::vector<std::pair<UnicodeString, qint64>> CSessionList::readMoments() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_readMoments;
}

QByteArray CSessionList::readMomentsText() const {
    QJsonArray array;
    for (const auto& moment : m_readMoments) {
        array.append(QJsonObject{{QStringLiteral("id"), toQString(moment.first)},
                                 {QStringLiteral("time"), QJsonValue(moment.second)}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Merges the file's moments into those in memory instead of replacing them: 300 in memory and 500
// in the file give 500, and the other way round too. Entries without an id or a positive time are
// skipped.
void CSessionList::loadReadMoments(const QJsonArray& moments) {
    // Those this process knows for the same file stay (the newer of each).
    for (const QJsonValue& item : moments) {
        const QJsonObject object = item.toObject();
        const UnicodeString id = jsonText(object.value(QStringLiteral("id")));
        const qint64 time = jsonStamp(object.value(QStringLiteral("time")));
        if (id.empty() || time <= 0) {
            continue;
        }
        const auto known = std::find_if(m_readMoments.begin(), m_readMoments.end(),
                                        [&id](const auto& moment) { return moment.first == id; });
        if (known == m_readMoments.end()) {
            m_readMoments.emplace_back(id, time);
        } else {
            known->second = std::max(known->second, time);
        }
    }
}

// Raises the bounds of finished clears: one for all tables and one per table name. None is ever
// lowered here, and the file is written just when at least one rose.
void CSessionList::keepCleared(const std::map<UnicodeString, qint64>& tables, qint64 all) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        bool changed = all > m_clearedAll;
        m_clearedAll = std::max(m_clearedAll, all);
        for (const auto& bound : tables) {
            if (bound.first.empty() || bound.second <= 0) {
                continue;
            }
            // A table not seen before starts at 0 through operator[], so its first positive bound
            // counts as a change. The comparison has to come before the floor is raised, or it
            // would never find a difference.
            qint64& floor = m_clearedTables[bound.first];
            changed = changed || bound.second > floor;
            floor = std::max(floor, bound.second);
        }
        if (!changed) {
            return;
        }
        change = save();
    }
    write(change);
}

// Gives the later of the bound for all tables and the table's own. With 200 for all, a table at
// 350 gives 350 and a table without an entry gives 200. find is used so that asking adds no entry
// to the map.
qint64 CSessionList::clearedBound(const UnicodeString& id, const UnicodeString& table) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // A failed fetch's texts never reached the user: no clear took them.
    const auto mark = findUnfetched(id);
    if ((mark != m_unfetched.end() && mark->fetchFailed) ||
        std::any_of(m_retired.begin(), m_retired.end(), [&id](const RetiredMark& retired) {
            return retired.mark.id == id && retired.mark.fetchFailed;
        })) {
        return 0;
    }
    const auto bound = m_clearedTables.find(table);
    return std::max(m_clearedAll, bound != m_clearedTables.end() ? bound->second : 0);
}

// Records the bounds of a clear before it runs, so that a start after a crash can find it in the
// file and do it again. False means the intent was not put in the file.
bool CSessionList::beginClearing(const std::map<UnicodeString, qint64>& tables, qint64 all,
                                 qint64 own) {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        bool any = all > 0;
        m_clearingAll = std::max(m_clearingAll, all);
        m_clearingOwn = std::max(m_clearingOwn, own);
        for (const auto& bound : tables) {
            if (bound.first.empty() || bound.second <= 0) {
                continue;
            }
            qint64& floor = m_clearingTables[bound.first];
            floor = std::max(floor, bound.second);
            any = true;
        }
        // Tests this call's bounds, not those gathered by earlier calls: with nothing to clear
        // there is nothing to write, and the caller may go on.
        if (!any && own <= 0) {
            return true;
        }
        if (m_path.empty()) {
            // No list loaded (no user's file): only a bound of own texts,
            // which no conversation of the list stands for, goes on.
            return !any;
        }
        // Written now also while this thread holds its changes back: the
        // clear waits for it.
        m_fileTime = safeFileTime();
        change.serial = ++m_saveSerial;
        change.path = m_path;
        change.text = fileText(m_fileTime, entriesText());
    }
    return writeSynced(change);
}

// Closes what beginClearing opened. Whether the clear was kept is read from the bounds keepCleared
// recorded, so that call has to come before this one. A clear of own texts alone has no recorded
// bound to compare and counts as kept.
void CSessionList::endClearing() {
    Save change;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Bounds the clear did not keep leave the file; a file that keeps
        // them all stays as it is.
        bool kept = m_clearingAll <= m_clearedAll;
        for (const auto& bound : m_clearingTables) {
            const auto known = m_clearedTables.find(bound.first);
            // A recorded bound at or past the intended one will do, as a later clear may have
            // raised it: 400 intended with 400 or 450 recorded is kept, while 300 or no entry is
            // not.
            kept = kept && known != m_clearedTables.end() && known->second >= bound.second;
        }
        const bool begun = m_clearingAll > 0 || m_clearingOwn > 0 || !m_clearingTables.empty();
        if (begun && kept) {
            // Done in the store (or kept beside it): the clear to do leaves
            // the file once a sync of the store's log covers that.
            m_pendingTables = laterBounds(std::move(m_pendingTables), m_clearingTables);
            m_pendingOwn = std::max(m_pendingOwn, m_clearingOwn);
            m_pendingDone = true;
            m_pendingRound = CDeferredFileSync::instance().roundsBegun();
        }
        // Emptied before save() below, so that the text written for a clear that was not kept no
        // longer carries its bounds.
        m_clearingTables.clear();
        m_clearingAll = 0;
        m_clearingOwn = 0;
        if (!begun || kept) {
            return;
        }
        change = save();
    }
    write(change);
}

// Writes an object with the table names as keys and the times as values, the shape loadCleared
// reads back. No bounds give "{}".
QByteArray CSessionList::clearedText(const std::map<UnicodeString, qint64>& bounds) const {
    QJsonObject tables;
    for (const auto& bound : bounds) {
        tables.insert(toQString(bound.first), QJsonValue(bound.second));
    }
    return QJsonDocument(tables).toJson(QJsonDocument::Compact);
}

// Merges the file's bounds into those in memory by taking the later of each, and skips empty names
// and times that are not positive. Unfinished clears go to the pending fields, finished ones to
// the cleared fields.
void CSessionList::loadCleared(const QJsonObject& file) {
    // Absent in the files of older versions. Those this process knows for
    // the same file stay (the later of each).
    m_clearedAll = std::max(m_clearedAll, jsonStamp(file.value(QStringLiteral("clearedAll"))));
    // A clear to do that the file holds: done again at this start.
    const QJsonObject clearing = file.value(QStringLiteral("clearing")).toObject();
    for (auto item = clearing.begin(); item != clearing.end(); ++item) {
        const qint64 time = jsonStamp(item.value());
        if (!item.key().isEmpty() && time > 0) {
            qint64& floor = m_pendingTables[toUnicode(item.key())];
            floor = std::max(floor, time);
        }
    }
    m_pendingOwn = std::max(m_pendingOwn, jsonStamp(file.value(QStringLiteral("clearingOwn"))));
    m_boundsToApply = !m_pendingTables.empty() || m_pendingOwn > 0;
    if (m_boundsToApply) {
        // The file may hold a later bound than the one already done, so the whole pending clear
        // counts as not done. This also keeps dropCoveredClear from removing it before
        // boundsApplied confirms it.
        m_pendingDone = false;
    }
    const QJsonObject tables = file.value(QStringLiteral("cleared")).toObject();
    for (auto item = tables.begin(); item != tables.end(); ++item) {
        const qint64 time = jsonStamp(item.value());
        if (item.key().isEmpty() || time <= 0) {
            continue;
        }
        qint64& floor = m_clearedTables[toUnicode(item.key())];
        floor = std::max(floor, time);
    }
}

// Hands the pending clear out once: the flag is taken down here, and a second call gives false
// until boundsApplied(false) or a load raises it again. Go by the result and not by bounds, which
// is also filled in when the clear turns out to be done already.
bool CSessionList::boundsToApply(ClearedBounds& bounds) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!m_boundsToApply) {
        return false;
    }
    m_boundsToApply = false;
    bounds.tables = m_pendingTables;
    bounds.own = m_pendingOwn;
    return !m_pendingDone && (bounds.own > 0 || !bounds.tables.empty());
}

// Takes the outcome of the clear that boundsToApply handed out. After a failure the pending bounds
// stay and are offered again; after success they stay too, until a later sync round lets
// dropCoveredClear remove them.
void CSessionList::boundsApplied(bool done) {
    QString path;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (!done) {
            m_boundsToApply = true;
            return;
        }
        if (m_path.empty() || (m_pendingTables.empty() && m_pendingOwn == 0)) {
            return;
        }
        m_pendingDone = true;
        m_pendingRound = CDeferredFileSync::instance().roundsBegun();
        path = toQString(m_path);
    }
    // A round to come: the one after this takes the clear out of the file.
    CDeferredFileSync::instance().markReplaced(path);
}

// Follows the same rule as dropCoveredMarks: a clear done at count 7 stays for round 7 and goes
// with round 8. One not yet done stays whatever the round. Takes no lock and saves nothing; true
// tells that the pending bounds were emptied.
bool CSessionList::dropCoveredClear(quint64 round) {
    if (!m_pendingDone || round <= m_pendingRound) {
        return false;
    }
    m_pendingTables.clear();
    m_pendingOwn = 0;
    m_pendingDone = false;
    return true;
}

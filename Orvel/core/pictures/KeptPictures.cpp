/*
 * Keeps a count of the bytes each registered holder says it keeps, and makes holders give way to
 * one another within a fixed total. Claims of every kind go through take, which settles the
 * numbers under m_lock, then sends the give-back requests through ask once the lock is free. The
 * total m_kept equals the sum of the holders' bytes whenever m_lock is free. Bytes a holder stops
 * counting without another taking them up are reported to CFreedPages, also outside the lock.
 */
#include "KeptPictures.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <vector>

#include "FreedPages.h"

static_assert(CFreedPages::kLetGoBeforeHandBack == CKeptPictures::kBudgetBytes / 4,
              "the heaps are handed back once a quarter of the budget is let go");

CKeptPictures& CKeptPictures::instance() {
    // Never destroyed: holders in static objects (the held heads) may let go
    // of their pictures after every other static is gone.
    static CKeptPictures* budget = [] {
        // What the pictures let go of is handed back to the system, not
        // kept by the allocator.
        CFreedPages::setUp();
        return new CKeptPictures(kBudgetBytes);
    }();
    return *budget;
}

CKeptPictures::CKeptPictures(qint64 budgetBytes) : m_budget(budgetBytes) {}

// Ids start at 1 and are not handed out again, so a late request for a removed holder finds
// nothing instead of reaching a newer one.
CKeptPictures::Id CKeptPictures::add(std::function<void()> giveBack, Asked asked) {
    std::lock_guard<std::mutex> hold(m_lock);
    Holder holder;
    holder.giveBack = std::move(giveBack);
    // Null stands for any thread: take then asks the holder directly on the claiming thread.
    holder.thread = asked == Asked::OnAnyThread ? nullptr : QThread::currentThread();
    holder.used = ++m_clock;
    const Id id = ++m_next;
    m_holders.emplace(id, std::move(holder));
    return id;
}

void CKeptPictures::remove(Id id) {
    std::function<void()> gone;
    qint64 letGo = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_holders.find(id);
        if (it == m_holders.end()) {
            return;
        }
        letGo = it->second.bytes;
        m_kept -= letGo;
        // Destroyed after the lock is let go: it may hold the last reference
        // to what it captured.
        gone = std::move(it->second.giveBack);
        m_holders.erase(it);
    }
    CFreedPages::noteLetGo(letGo);
}

bool CKeptPictures::claim(Id id, qint64 bytes) {
    return take(id, bytes, true, true, false);
}

// With nobody to ask, the list of candidates stays empty, so a claim larger than the free room
// fails at once. The holder's earlier count is dropped then too.
bool CKeptPictures::claimFree(Id id, qint64 bytes) {
    return take(id, bytes, false, true, false);
}

bool CKeptPictures::claimUntilReleased(Id id, qint64 bytes) {
    return take(id, bytes, true, true, true);
}

// Cannot fail for want of room, so m_kept may pass the budget; later claims then start from a
// negative room.
void CKeptPictures::hold(Id id, qint64 bytes) {
    take(id, bytes, true, false, true);
}

bool CKeptPictures::take(Id id, qint64 bytes, bool askOthers, bool mayFail, bool required) {
    bytes = std::max<qint64>(bytes, 0);
    std::vector<Id> asked;
    qint64 letGo = 0;
    bool failed = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto self = m_holders.find(id);
        if (self == m_holders.end()) {
            return false;
        }
        Holder& holder = self->second;
        // The holder's own bytes are replaced, not added to. With a budget of 256, 250 kept and 40
        // of them its own, a claim of 50 sees 210 held by others and room for 46: the others need
        // to free only 4.
        const qint64 others = m_kept - holder.bytes;
        qint64 room = m_budget - others;
        if (room < bytes) {
            // Not shown before shown, then the least recently used; never
            // what a window cannot do without.
            std::vector<std::map<Id, Holder>::iterator> candidates;
            for (auto it = m_holders.begin(); askOthers && it != m_holders.end(); ++it) {
                const Holder& other = it->second;
                if (it != self && other.bytes > 0 && !other.required) {
                    candidates.push_back(it);
                }
            }
            std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
                if (a->second.shown != b->second.shown) {
                    return !a->second.shown;
                }
                return a->second.used < b->second.used;
            });
            qint64 gained = 0;
            std::size_t count = 0;
            while (count < candidates.size() && room + gained < bytes) {
                gained += candidates[count]->second.bytes;
                ++count;
            }
            // Decided before any candidate is changed, so a claim that fails leaves the other
            // holders' counts as they were.
            if (room + gained < bytes && mayFail) {
                // Asking would not make room: nobody gives back for nothing.
                m_kept = others;
                letGo = holder.bytes;
                holder.bytes = 0;
                failed = true;
            } else {
                // What they give back is taken up again by this holder.
                for (std::size_t i = 0; i < count; ++i) {
                    Holder& other = candidates[i]->second;
                    m_kept -= other.bytes;
                    other.bytes = 0;
                    // Ids, not iterators: a holder may be removed once the lock is let go.
                    asked.push_back(candidates[i]->first);
                }
            }
        }
        if (!failed) {
            letGo = std::max<qint64>(holder.bytes - bytes, 0);
            // Starts from m_kept and not from others, which was worked out before the asked
            // holders' bytes were taken off.
            m_kept = m_kept - holder.bytes + bytes;
            holder.bytes = bytes;
            holder.required = required;
            holder.used = ++m_clock;
            noteKept();
        }
    }
    CFreedPages::noteLetGo(letGo);
    if (failed) {
        return false;
    }
    QThread* here = QThread::currentThread();
    for (const Id other : asked) {
        QThread* thread = nullptr;
        {
            // Looked up afresh for each id, since a give-back run earlier in this loop may have
            // removed the next holder.
            std::lock_guard<std::mutex> hold(m_lock);
            const auto it = m_holders.find(other);
            if (it == m_holders.end()) {
                continue;
            }
            thread = it->second.thread;
        }
        if (!thread || thread == here) {
            ask(other);
            continue;
        }
        // Its pictures belong to its thread: they go at that thread's next
        // turn; they no longer count meanwhile.
        if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread)) {
            // The queued call uses this budget later, so the budget must still exist when that
            // thread's turn comes.
            QMetaObject::invokeMethod(
                loop, [this, other] { ask(other); }, Qt::QueuedConnection);
        }
    }
    return true;
}

void CKeptPictures::ask(Id id) {
    std::function<void()> giveBack;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_holders.find(id);
        if (it == m_holders.end() || it->second.bytes > 0) {
            return;  // gone, or kept anew since
        }
        // Copied, not moved, so the holder can be asked again after a later claim. It runs without
        // the lock because it may call back into the budget, and m_lock is not recursive.
        giveBack = it->second.giveBack;
    }
    if (giveBack) {
        giveBack();
    }
}

// The holder stays registered and may claim again. Releasing twice, or after take has already set
// the count to zero, subtracts nothing more.
void CKeptPictures::release(Id id) {
    qint64 letGo = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_holders.find(id);
        if (it != m_holders.end()) {
            letGo = it->second.bytes;
            m_kept -= letGo;
            it->second.bytes = 0;
            it->second.required = false;
        }
    }
    CFreedPages::noteLetGo(letGo);
}

// Changes only the order in which holders are asked; an id no longer registered is ignored.
void CKeptPictures::touch(Id id) {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_holders.find(id);
    if (it != m_holders.end()) {
        it->second.used = ++m_clock;
    }
}

void CKeptPictures::setShown(Id id, bool shown) {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_holders.find(id);
    if (it != m_holders.end()) {
        it->second.shown = shown;
    }
}

qint64 CKeptPictures::keptBytes() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_kept;
}

qint64 CKeptPictures::bytesOf(Id id) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_holders.find(id);
    return it == m_holders.end() ? 0 : it->second.bytes;
}

int CKeptPictures::holderCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return int(m_holders.size());
}

qint64 CKeptPictures::peakBytes() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_peak;
}

// Starts from what is kept now, not zero, as those bytes still count.
void CKeptPictures::resetPeak() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_peak = m_kept;
}

// The caller must hold m_lock. Only take calls it, being the one place where m_kept can grow.
void CKeptPictures::noteKept() {
    m_peak = std::max(m_peak, m_kept);
}

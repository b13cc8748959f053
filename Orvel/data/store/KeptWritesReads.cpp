// CKeptWrites' reads: the texts and friend requests as the user left them,
// through an index of the live records by conversation and text.
#include "KeptWrites.h"

#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <deque>

#include "DataList.h"
#include "ConversationType.h"
#include "Message.h"
#include "MsgAttach.h"
#include "SqlStore.h"

// Judges messages and requests by the entries not yet done, so that a page read from the store
// leaves out hidden and cleared texts and carries the attachment paths kept here. index adds or
// takes back one entry's effect and reindex rebuilds it all from m_entries; both feed m_shaped,
// m_clears, m_ownClears and m_liveKeys. The public readers, except readCost, first test m_live and
// return without the lock when it is 0. After that they take m_lock, and the Locked helpers count
// on it being held.
void CKeptWrites::index(const Entry& entry, int change) {
    const Record& record = entry.record;
    if (change > 0) {
        // A later entry with the same key takes the place over.
        m_liveKeys[record.key()] = entry.number;
    } else {
        const auto live = m_liveKeys.find(record.key());
        // Only the entry that holds the key gives it up: when entry 5 has replaced entry 3, taking
        // 3 back leaves 5 to be found.
        if (live != m_liveKeys.end() && live->second == entry.number) {
            m_liveKeys.erase(live);
        }
    }
    if (record.kind == Record::Clear) {
        // Computed alike when the clear is added and when it is taken back, since the value itself
        // is what finds it in m_ownClears.
        const qint64 own = record.ownTextsUpTo > 0 ? record.ownTextsUpTo : record.markerTime;
        if (change > 0) {
            m_clears.push_back(record);
            m_ownClears.insert(own);
        } else {
            // Each clear is its own key: its time finds it.
            const auto clear = std::find_if(
                m_clears.begin(), m_clears.end(),
                [&record](const Record& live) { return live.markerTime == record.markerTime; });
            if (clear != m_clears.end()) {
                m_clears.erase(clear);
            }
            const auto ownClear = m_ownClears.find(own);
            if (ownClear != m_ownClears.end()) {
                m_ownClears.erase(ownClear);
            }
        }
        return;
    }
    if (!record.onText()) {
        return;
    }
    const auto found = m_shaped.find(record.conversation);
    Shaped& shaped = found != m_shaped.end() ? found->second : m_shaped[record.conversation];
    shaped.live += change;
    if (record.hidesText()) {
        // A count and not a flag: with two records hiding one text, taking the first back leaves 1
        // and the text stays hidden.
        int& hiding = shaped.hidden[record.messageId];
        hiding += change;
        if (hiding <= 0) {
            shaped.hidden.erase(record.messageId);
        }
    } else if (record.kind != Record::AttachPath) {
        // An own text: it only makes the conversation's reads shaped.
    } else if (change > 0) {
        shaped.paths[record.messageId] = record.path;
    } else {
        shaped.paths.erase(record.messageId);
    }
    // This must come last, because shaped refers into the element erased here.
    if (shaped.live <= 0) {
        m_shaped.erase(record.conversation);
    }
}

// Takes no lock itself. Everything is emptied first because index only adds: run over a filled
// index, it would double the hidden and live counts, and texts would stay hidden after their
// records were done.
void CKeptWrites::reindex() {
    m_shaped.clear();
    m_clears.clear();
    m_liveKeys.clear();
    m_liveKeys.reserve(m_entries.size());
    m_ownClears.clear();
    // Oldest first: of two paths of one text the newer stands.
    for (const Entry& entry : m_entries) {
        if (!entry.done) {
            index(entry, 1);
        }
    }
}

// Needs m_lock held, also for the lookup counter, which grows whether or not the text is found.
bool CKeptWrites::hiddenLocked(const UnicodeString& conversation, const UnicodeString& messageId) {
    ++m_readCost.lookups;
    const auto shaped = m_shaped.find(conversation);
    return shaped != m_shaped.end() && shaped->second.hidden.count(messageId) != 0;
}

// Needs m_lock held. Changes the message in place; one without an attachment or a kept path stays
// as the store gave it.
void CKeptWrites::showLocked(const UnicodeString& conversation, CMessage& message) {
    if (!message.attach) {
        return;
    }
    const auto shaped = m_shaped.find(conversation);
    if (shaped == m_shaped.end()) {
        return;
    }
    const auto path = shaped->second.paths.find(message.id);
    if (path != shaped->second.paths.end()) {
        message.attach->attachPath = path->second;
    }
}

bool CKeptWrites::hides(const UnicodeString& conversation, const UnicodeString& messageId) {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    return hiddenLocked(conversation, messageId);
}

bool CKeptWrites::shapes(const UnicodeString& conversation) {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // Any kept clear makes every conversation shaped, even one it does not reach. That costs
    // loadShown its longer way but changes no result.
    return m_shaped.count(conversation) != 0 || !m_clears.empty();
}

qint64 CKeptWrites::clearedUpTo(const UnicodeString& conversation) {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    return clearedUpToLocked(conversation);
}

bool CKeptWrites::clearKept() {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_clears.empty();
}

// The furthest of the kept clears decides: limits of 100 and 250 for this table give 250, in
// whatever order they were made. 0 means that nothing is cleared.
qint64 CKeptWrites::clearedUpToLocked(const UnicodeString& conversation) const {
    if (m_clears.empty()) {
        return 0;
    }
    const UnicodeString table = CSqlStore::chatTableName(conversation);
    qint64 upTo = 0;
    for (const Record& clear : m_clears) {
        upTo = std::max(upTo, clear.clearedUpTo(table));
    }
    return upTo;
}

bool CKeptWrites::clearedAway(const UnicodeString& conversation, const CMessage& message) {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    return clearedAwayLocked(conversation, message);
}

bool CKeptWrites::clearedAwayLocked(const UnicodeString& conversation,
                                    const CMessage& message) const {
    // Such a message is measured against the latest limit in m_ownClears, whichever conversation
    // it belongs to; the others go by their own conversation's limit. Both limits are inclusive:
    // at 250, a message of time 250 is gone and one of 251 stays.
    if (!message.des && message.status < MessageSent) {
        return !m_ownClears.empty() && message.time <= *m_ownClears.rbegin();
    }
    return message.time <= clearedUpToLocked(conversation);
}

// Returns copies in the order of m_entries, without the hidden ones. Clears are not applied here:
// clearedAway answers for those.
std::vector<CKeptWrites::Record> CKeptWrites::ownTexts(const UnicodeString& conversation) {
    std::vector<Record> out;
    if (m_live.load(std::memory_order_acquire) == 0) {
        return out;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_shaped.count(conversation) == 0) {
        return out;
    }
    for (const Entry& entry : m_entries) {
        if (!entry.done && entry.record.kind == Record::OwnText &&
            entry.record.conversation == conversation &&
            !hiddenLocked(conversation, entry.record.messageId)) {
            out.push_back(entry.record);
        }
    }
    return out;
}

// Works in both directions: for a change from A to B, asking for A gives B and asking for B gives
// A. The first live match in m_entries wins, and an empty string means there is none.
UnicodeString CKeptWrites::renamedId(const UnicodeString& conversation,
                                     const UnicodeString& messageId) {
    if (m_live.load(std::memory_order_acquire) == 0) {
        return UnicodeString();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Entry& entry : m_entries) {
        const Record& record = entry.record;
        if (entry.done || record.kind != Record::IdChange || record.conversation != conversation) {
            continue;
        }
        if (record.messageId == messageId) {
            return record.markerId;
        }
        if (record.markerId == messageId) {
            return record.messageId;
        }
    }
    return UnicodeString();
}

void CKeptWrites::show(const UnicodeString& conversation, CMessage& message) {
    if (m_live.load(std::memory_order_acquire) == 0 || !message.attach) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    showLocked(conversation, message);
}

CKeptWrites::ReadCost CKeptWrites::readCost() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_readCost;
}

bool CKeptWrites::loadShown(const UnicodeString& conversation, int count, bool keepNewest,
                            CDataList& list,
                            const std::function<bool(int count, CDataList& page)>& load) {
    if (!shapes(conversation)) {
        return load(count, list);
    }
    count = std::max(count, 0);
    // Held in 64 bits, so that a large count plus the hidden rows cannot overflow; the cap at
    // INT_MAX comes where asked is set.
    qint64 most = count;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto shaped = m_shaped.find(conversation);
        if (shaped != m_shaped.end()) {
            most += qint64(shaped->second.hidden.size());
        }
    }
    // The page and as many more as the hidden rows that fall in it, which
    // only a read tells: read again, larger by the share the last read
    // showed, until the rows shown fill the page or the store has no more.
    // Never more than the page and every hidden row of the conversation.
    std::deque<CDataBase*> shown;
    for (int asked = count;;) {
        // Each round reads the page from its start again, so the rows of the round before are
        // freed first.
        for (CDataBase* element : shown) {
            delete element;
        }
        shown.clear();
        CDataList page;
        // Runs without m_lock, so records may change between rounds; each page is judged by the
        // index as it stands afterwards. The result is ignored, as the number of rows tells
        // enough.
        load(asked, page);
        const int got = int(page.elements.size());
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_readCost.rows += quint64(got);
            for (CDataBase* element : page.elements) {
                // The cast is unchecked: load must fill the page with CMessage objects only.
                auto* message = static_cast<CMessage*>(element);
                if (clearedAwayLocked(conversation, *message) ||
                    hiddenLocked(conversation, message->id)) {
                    delete message;
                } else {
                    showLocked(conversation, *message);
                    shown.push_back(message);
                }
            }
        }
        // Each pointer has by now been deleted or handed to shown, so the page must not keep it.
        page.elements.clear();
        if (int(shown.size()) >= count || got < asked || asked >= most) {
            break;
        }
        // With count 20, 15 hidden rows and 12 of the first 20 shown, this asks for 20 * 20 / 12 +
        // 1 = 34, below the most of 35. When none was shown it goes straight to the most, which
        // also avoids dividing by zero. Asking for at least one more row each round makes the loop
        // end.
        const qint64 wanted =
            shown.empty() ? most : qint64(asked) * count / qint64(shown.size()) + 1;
        asked = int(std::min({std::max<qint64>(wanted, asked + 1), most, qint64(INT_MAX)}));
    }
    // The larger read may overshoot. keepNewest drops rows from the front, so it relies on load
    // giving the oldest first.
    while (int(shown.size()) > count) {
        if (keepNewest) {
            delete shown.front();
            shown.pop_front();
        } else {
            delete shown.back();
            shown.pop_back();
        }
    }
    // Taken only once m_lock is free again, and just for the insertion. The list owns the rows
    // from here on.
    std::lock_guard<std::mutex> hold(list.lock);
    if (keepNewest) {
        list.elements.insert(list.elements.begin(), shown.begin(), shown.end());
    } else {
        list.elements.insert(list.elements.end(), shown.begin(), shown.end());
    }
    // Also true when the list held rows before the call and none was added.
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
    // The probe carries only the id, which is enough for findLive to match the kept request. out
    // stays untouched when there is none.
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
    // The 0 only fills the probe; the status returned is the kept record's.
    const auto entry = findLive(Record::statusOf(requesterId, 0));
    if (entry == m_entries.end()) {
        return false;
    }
    status = entry->record.hello.status;
    return true;
}

// The data manager's side of the writes the store refused that exist nowhere
// else (CKeptWrites): keeping them, doing them again, and the reads of texts
// and friend requests as the user made them meanwhile.
#include "DataManager.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "MsgAttach.h"
#include "StorageHealth.h"
#include "Utility.h"

namespace {

const wchar_t* const kKeptWritesFile = L"keptwrites.db";

// Texts read at a time while looking for the last one shown.
constexpr int kLastTextPage = 50;

const UnicodeString& withdrawnIdOf(const CMessage& marker) {
    static const UnicodeString none;
    const auto* content = dynamic_cast<const CMsgTurnback*>(marker.attach);
    return content ? content->id : none;
}

CKeptWrites::Record withdrawalOf(const CMessage& marker) {
    CKeptWrites::Record record;
    record.kind = CKeptWrites::Record::Withdrawal;
    record.conversation = marker.conversationId();
    record.messageId = withdrawnIdOf(marker);
    record.belong = marker.belong;
    record.markerId = marker.id;
    record.markerTime = marker.time;
    return record;
}

}  // namespace

// ---- Keeping and doing again ----

bool CDataManager::keepUnlessTaken(bool taken, const CKeptWrites::Record& record) {
    if (taken) {
        keptWrites.done(record);
        return true;
    }
    return keptWrites.keep(record);
}

CDataManager::Outcome CDataManager::keepOrRefuse(const CKeptWrites::Record& record) {
    if (keptWrites.keep(record)) {
        return Outcome::Kept;
    }
    // Nothing holds it: the user is told instead, and nothing of it is
    // done (an older record of its key stays as it was).
    writeLog(QStringLiteral("保留的写入"), QStringLiteral("没有空间保留，操作未完成"));
    return Outcome::Refused;
}

void CDataManager::redoKeptWrites() {
    // The user's file, made with its room when it is missing and the disk
    // has room now.
    if (!config.paths.userDir.empty()) {
        keptWrites.open(config.paths.userDir + kKeptWritesFile);
    }
    // A clear the list's file holds as one to do, once after its load: a
    // stop or a power cut came between the file's sync and the store's
    // commit of the deletions. Done first: nothing is fetched before it.
    CSessionList::ClearedBounds bounds;
    if (sessions.boundsToApply(bounds)) {
        sessions.boundsApplied(store.clearChatTables(0, bounds.own, &bounds.tables, true, false));
    }
    for (const CKeptWrites::Record& record : keptWrites.waiting()) {
        if (!writeKept(record)) {
            continue;
        }
        const bool clear = record.kind == CKeptWrites::Record::Clear;
        if (clear) {
            noteCleared(record);
            // Its bound stays in this file until the list's file holds the
            // marks with it (and the last-sync time the clear set), on disk:
            // a start with the list of before, or marks without it, would
            // fetch the cleared texts back.
            if (!sessions.holdsLastChange()) {
                sessions.saveAgain();
            }
            if (!sessions.holdsLastChange()) {
                continue;
            }
        }
        keptWrites.done(record, clear);
    }
    // The room of a clear whose texts could not leave the file yet.
    store.giveBackFreePages();
}

bool CDataManager::writeKept(const CKeptWrites::Record& record) {
    using Record = CKeptWrites::Record;
    switch (record.kind) {
        case Record::Delete:
            return writeLocalDelete(record.conversation, record.messageId) ||
                   messageTables.isMessageDeleted(record.conversation, record.messageId);
        case Record::Withdrawal: {
            CMessage marker;
            marker.id = record.markerId;
            marker.time = record.markerTime;
            marker.status = MessageSent;
            marker.belong = record.belong;
            marker.des = false;
            // Written once the store takes writes again, or at a later start:
            // texts refused before it may still be missing, and the list's
            // mark that says so may not be on disk (a power cut before its
            // sync leaves the list of before the refusal). Held in order, it
            // would be where the sync starts, past them. So it is not, unless
            // the store holds it so already (a fetch stored it after its
            // predecessors); a failed read counts as not held.
            CMessage stored;
            marker.isContinuity = messageTables.getMessage(record.conversation, record.markerId,
                                                           record.belong, stored) &&
                                          stored.isContinuity == 1
                                      ? 1
                                      : 0;
            marker.sourceId = currentUserId();
            marker.targetId = record.conversation;
            auto* content = new CMsgTurnback;
            content->id = record.messageId;
            marker.attach = content;
            return writeWithdrawal(marker);
        }
        case Record::AttachPath:
            return writeAttachPath(record.conversation, record.messageId, record.path) ||
                   !messageTables.messageExists(record.conversation, record.messageId);
        case Record::Hello: {
            // Taken already (the removal of the record did not reach the
            // disk): the store's state may be newer.
            CHello stored;
            if (groupTables.getHelloByMessageId(record.hello.mesSvrId, stored) &&
                stored.id == record.hello.id) {
                return true;
            }
            return groupTables.saveHello(record.hello);
        }
        case Record::HelloStatus:
            return groupTables.setHelloStatus(record.hello.id, record.hello.status);
        case Record::Clear:
            // A table the record does not name had no text of the server's
            // time: it keeps those. One done already (the store took it
            // while the list's file could not) writes nothing again.
            return store.clearChatTables(record.perTable ? 0 : record.markerTime,
                                         record.ownTextsUpTo > 0 ? record.ownTextsUpTo : -1,
                                         record.perTable ? &record.tables : nullptr, true);
        case Record::Read:
            return writeRead(record);
        case Record::OwnText: {
            CMessage text;
            return !record.toMessage(text) || messageTables.saveMessage(text);
        }
        case Record::IdChange:
            return applyIdChange(record.conversation, record.messageId, record.markerId,
                                 record.markerTime, record.belong);
    }
    return false;
}

// ---- Reads of a conversation ----

CDataManager::Outcome CDataManager::markRead(const UnicodeString& conv, CSession& entry) {
    CSession before;
    if (!sessions.getCopy(conv, before) || before.unread == 0) {
        sessions.getCopy(conv, entry);
        return Outcome::Stored;
    }
    const bool earlierMoment = sessions.readMoment(conv) > 0;
    sessions.setReadPending(conv, entry);
    const CKeptWrites::Record read = CKeptWrites::Record::readOf(conv, entry.time);
    if (sessions.holdsLastChange()) {
        keptWrites.done(read);
        return Outcome::Stored;
    }
    const Outcome outcome = keepOrRefuse(read);
    if (outcome == Outcome::Kept) {
        sessions.noteReadMoment(conv, read.markerTime);
    }
    if (outcome == Outcome::Refused) {
        if (!earlierMoment) {
            sessions.dropReadMoment(conv);
        }
        sessions.setUnread(conv, before.unread, entry);
        CStorageHealth::instance().notice(
            QStringLiteral("磁盘空间不足，会话的已读状态未能保存，未读消息数保持不变"));
    }
    return outcome;
}

bool CDataManager::writeRead(const CKeptWrites::Record& record) {
    // The list as a file written before the read holds it (after a start):
    // read again, unless a newer text came since, whose write took the read
    // with it.
    sessions.noteReadMoment(record.conversation, record.markerTime);
    CSession entry;
    if (sessions.getCopy(record.conversation, entry) && entry.time <= record.markerTime &&
        entry.unread != 0) {
        sessions.setReadUpTo(record.conversation, record.markerTime, entry);
    }
    if (!sessions.holdsLastChange()) {
        sessions.saveAgain();
    }
    return sessions.holdsLastChange();
}

// ---- Own texts that failed ----

bool CDataManager::applyIdChange(const UnicodeString& conv, const UnicodeString& localId,
                                 const UnicodeString& serverId, qint64 time, int status) {
    bool written = false;
    if (serverId != localId && isMessageDeleted(conv, localId)) {
        // Deleted by the user before the change was written: the deletion
        // goes to the server's id, and a copy fetched meanwhile goes too.
        written = deleteLocalMessage(conv, serverId);
    } else if (serverId != localId && messageExists(conv, serverId)) {
        // A sync may have stored the server's copy before the answer came.
        written = deleteMessage(conv, localId);
    } else {
        written = replaceMessageId(conv, localId, serverId, time, status);
    }
    if (written) {
        keptWrites.done(CKeptWrites::Record::idChangeOf(conv, localId, serverId, time, status));
    }
    return written;
}

void CDataManager::keepIdChange(const UnicodeString& conv, const UnicodeString& localId,
                                const UnicodeString& serverId, qint64 time, int status) {
    // Not kept for want of room: the list's mark still holds it in memory.
    keepOrRefuse(CKeptWrites::Record::idChangeOf(conv, localId, serverId, time, status));
}

CDataManager::Outcome CDataManager::saveOwnText(const CMessage& message) {
    const CKeptWrites::Record record = CKeptWrites::Record::ownTextOf(message);
    if (messageTables.saveMessage(message)) {
        keptWrites.done(record);
        return Outcome::Stored;
    }
    return keepOrRefuse(record);
}

void CDataManager::mergeOwnTexts(const UnicodeString& conv, int belong,
                                 const UnicodeString& anchorId, int limit, CDataList& page) {
    const std::vector<CKeptWrites::Record> kept = keptWrites.ownTexts(conv);
    if (kept.empty()) {
        return;
    }
    // Only those before the anchor, in (time, id) order as the store's.
    CMessage anchor;
    if (!anchorId.empty() && !getMessage(conv, anchorId, belong, anchor)) {
        return;
    }
    const auto before = [](const CMessage& a, const CMessage& b) {
        return a.time != b.time ? a.time < b.time : a.id < b.id;
    };
    std::vector<CMessage*> texts;
    for (CDataBase* element : page.elements) {
        texts.push_back(static_cast<CMessage*>(element));
    }
    page.elements.clear();
    for (const CKeptWrites::Record& record : kept) {
        auto text = std::make_unique<CMessage>();
        if (!record.toMessage(*text) || (!anchorId.empty() && !before(*text, anchor))) {
            continue;
        }
        text->belong = belong;
        texts.push_back(text.release());
    }
    std::stable_sort(texts.begin(), texts.end(),
                     [&before](const CMessage* a, const CMessage* b) { return before(*a, *b); });
    const std::size_t keep = std::size_t(std::max(limit, 0));
    const std::size_t drop = texts.size() > keep ? texts.size() - keep : 0;
    for (std::size_t i = 0; i < drop; ++i) {
        delete texts[i];
    }
    page.elements.insert(page.elements.end(), texts.begin() + long(drop), texts.end());
}

// ---- Withdrawal ----

bool CDataManager::saveWithdrawal(const CMessage& marker) {
    return keepUnlessTaken(writeWithdrawal(marker), withdrawalOf(marker));
}

bool CDataManager::writeWithdrawal(const CMessage& marker) {
    const UnicodeString& withdrawn = withdrawnIdOf(marker);
    // The marker first: it makes the conversation's table when there is none.
    const bool saved = marker.id.empty() || saveMessage(marker);
    return saved && (withdrawn.empty() || deleteMessage(marker.conversationId(), withdrawn));
}

// ---- Friend requests ----

bool CDataManager::saveHello(const CHello& hello) {
    const bool held =
        keepUnlessTaken(groupTables.saveHello(hello), CKeptWrites::Record::helloOf(hello));
    // A new request of the user replaces the earlier one with its state.
    if (held) {
        keptWrites.done(CKeptWrites::Record::statusOf(hello.id, hello.status));
    }
    return held;
}

bool CDataManager::setHelloStatus(const UnicodeString& requesterId, int status) {
    CHello kept;
    if (keptWrites.helloOf(requesterId, kept)) {
        // The store holds no row of it yet: the kept request takes the state.
        kept.status = status;
        return keptWrites.keep(CKeptWrites::Record::helloOf(kept));
    }
    const bool set = groupTables.setHelloStatus(requesterId, status);
    return keepUnlessTaken(set, CKeptWrites::Record::statusOf(requesterId, status));
}

bool CDataManager::getHellos(std::vector<CHello>& list) {
    const std::size_t first = list.size();
    groupTables.getHellos(list);
    const std::vector<CHello> kept = keptWrites.hellos();
    for (const CHello& hello : kept) {
        const auto same =
            std::find_if(list.begin() + long(first), list.end(),
                         [&hello](const CHello& listed) { return listed.id == hello.id; });
        if (same != list.end()) {
            same->copyFrom(hello);
        } else {
            list.push_back(hello);
        }
    }
    for (auto hello = list.begin() + long(first); hello != list.end(); ++hello) {
        keptWrites.statusOf(hello->id, hello->status);
    }
    if (!kept.empty()) {
        std::stable_sort(list.begin() + long(first), list.end(),
                         [](const CHello& a, const CHello& b) { return a.time > b.time; });
    }
    return !list.empty();
}

bool CDataManager::getHelloByMessageId(const UnicodeString& messageId, CHello& out) {
    for (const CHello& hello : keptWrites.hellos()) {
        if (hello.mesSvrId == messageId) {
            out.copyFrom(hello);
            return true;
        }
    }
    CHello stored;
    if (!groupTables.getHelloByMessageId(messageId, stored)) {
        return false;
    }
    // A newer request of the same user replaced it.
    CHello newer;
    if (keptWrites.helloOf(stored.id, newer)) {
        return false;
    }
    keptWrites.statusOf(stored.id, stored.status);
    out.copyFrom(stored);
    return true;
}

// ---- Reads of texts ----

bool CDataManager::lastShownMessage(const UnicodeString& conv, int belong, CMessage& out,
                                    bool continuousOnly) {
    // Newest first, a page at a time, past the texts whose delete is kept.
    UnicodeString anchor;
    for (;;) {
        CDataList page;
        if (!loadMessagesBefore(conv, anchor, belong, kLastTextPage, page)) {
            return false;
        }
        for (auto it = page.elements.rbegin(); it != page.elements.rend(); ++it) {
            const auto* text = static_cast<const CMessage*>(*it);
            if ((text->status == MessageSent || text->status == MessageRead) &&
                (!continuousOnly || text->isContinuity == 1)) {
                out.copyFrom(*text);
                return true;
            }
        }
        if (page.elements.front()->id == anchor) {
            return false;
        }
        anchor = page.elements.front()->id;
    }
}

bool CDataManager::getAdjacentImage(const UnicodeString& conv, const UnicodeString& id, int belong,
                                    bool previous, CMessage& out) {
    // Each picture whose delete is kept is stepped over once; the cleared
    // ones are the oldest of all.
    const qint64 clearedTo = keptWrites.clearedUpTo(conv);
    UnicodeString from = id;
    for (;;) {
        if (!messageTables.getAdjacentImage(conv, from, belong, previous, out)) {
            return false;
        }
        if (out.time <= clearedTo && previous) {
            return false;
        }
        if (out.time > clearedTo && !keptWrites.hides(conv, out.id)) {
            keptWrites.show(conv, out);
            return true;
        }
        from = out.id;
    }
}

bool CDataManager::searchMessages(CDataList& list, const UnicodeString& conv, int belong,
                                  const UnicodeString& key, int limit) {
    return keptWrites.loadShown(conv, limit, true, list, [&](int count, CDataList& page) {
        return messageTables.searchMessages(page, conv, belong, key, count);
    });
}

bool CDataManager::loadMessagesOfDay(CDataList& list, const UnicodeString& conv, int belong,
                                     qint64 dayStart, int limit, int msgType) {
    return keptWrites.loadShown(conv, limit, true, list, [&](int count, CDataList& page) {
        return messageTables.loadMessagesOfDay(page, conv, belong, dayStart, count, msgType);
    });
}

bool CDataManager::loadMessagesBeside(CDataList& list, const UnicodeString& conv, int belong,
                                      const UnicodeString& anchorId, bool before, int count,
                                      int msgType) {
    // The texts next to the anchor, or at the end of the conversation
    // without one (the oldest before, the newest after).
    const bool newest = before == !anchorId.empty();
    const qint64 clearedTo = keptWrites.clearedUpTo(conv);
    if (clearedTo > 0 && !newest) {
        // After a kept clear the oldest texts of the store are not shown:
        // the page starts at the first text after the clear.
        CMessage anchor;
        if (anchorId.empty() || (messageTables.getMessage(conv, anchorId, belong, anchor) &&
                                 anchor.time <= clearedTo)) {
            return loadOldestAfterClear(list, conv, belong, count, msgType, clearedTo);
        }
    }
    return keptWrites.loadShown(conv, count, newest, list, [&](int asked, CDataList& page) {
        return messageTables.loadMessagesBeside(page, conv, belong, anchorId, before, asked,
                                                msgType);
    });
}

bool CDataManager::loadOldestAfterClear(CDataList& list, const UnicodeString& conv, int belong,
                                        int count, int msgType, qint64 clearedTo) {
    // Newest first, a page at a time, down to the clear: few texts came
    // after it (the store refused writes until it was done).
    std::vector<CDataBase*> shown;
    UnicodeString anchor;
    for (bool more = true; more;) {
        CDataList page;
        messageTables.loadMessagesBefore(conv, anchor, belong, kLastTextPage, page);
        more = int(page.elements.size()) == kLastTextPage;
        if (!page.elements.empty()) {
            anchor = static_cast<CMessage*>(page.elements.front())->id;
        }
        for (auto it = page.elements.rbegin(); it != page.elements.rend(); ++it) {
            auto* text = static_cast<CMessage*>(*it);
            const int type = text->attach ? text->attach->msgType : 0;
            if (text->time <= clearedTo) {
                more = false;
                delete text;
            } else if (type == MsgTypeTurnback || (msgType != 0 && type != msgType) ||
                       keptWrites.hides(conv, text->id)) {
                delete text;
            } else {
                keptWrites.show(conv, *text);
                shown.push_back(text);
            }
        }
        page.elements.clear();
    }
    // shown is newest first: the oldest count of it, oldest first.
    std::reverse(shown.begin(), shown.end());
    const std::size_t keep = std::min(shown.size(), std::size_t(std::max(count, 0)));
    for (std::size_t i = keep; i < shown.size(); ++i) {
        delete shown[i];
    }
    std::lock_guard<std::mutex> hold(list.lock);
    list.elements.insert(list.elements.end(), shown.begin(), shown.begin() + long(keep));
    return !list.elements.empty();
}

bool CDataManager::loadMessagesAround(CDataList& list, const UnicodeString& conv, int belong,
                                      const UnicodeString& id, int total) {
    if (!keptWrites.shapes(conv)) {
        return messageTables.loadMessagesAround(list, conv, belong, id, total);
    }
    const int half = total / 2;
    CDataList around;
    loadMessagesBeside(around, conv, belong, id, true, half, 0);
    CMessage text;
    if (getMessage(conv, id, belong, text)) {
        auto* copy = new CMessage;
        copy->copyFrom(text);
        around.elements.push_back(copy);
    }
    loadMessagesBeside(around, conv, belong, id, false, half - 1, 0);
    std::lock_guard<std::mutex> hold(list.lock);
    list.elements.insert(list.elements.end(), around.elements.begin(), around.elements.end());
    around.elements.clear();
    return !list.elements.empty();
}

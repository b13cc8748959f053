// The message module's receiving side: answer and push dispatch, "message"
// and "read" pushes, and the synchronisation after login ("listLastContact",
// one "listMessage" fetch over HTTP per recent conversation, then "ready").
#include <QJsonArray>

#include <algorithm>
#include <mutex>

#include "BusMessage.h"
#include "Communication.h"
#include "DataList.h"
#include "BusinessReply.h"
#include "DataManager.h"
#include "JsonMapper.h"
#include "JsonRead.h"
#include "LoginEpoch.h"
#include "MessageJson.h"
#include "MessageQueue.h"
#include "MessageTables.h"
#include "SqlTransaction.h"
#include "NotifyTypes.h"
#include "Protocol.h"
#include "SessionList.h"
#include "Utility.h"

namespace {

QJsonObject dataObject(const QJsonObject& message) {
    return message.value(QStringLiteral("data")).toObject();
}

// How much more than its unread count a recent conversation fetches, and the
// size of each older page fetched after it.
constexpr int kOfflineExtra = 100;
// The most pages one conversation's sync fetches.
constexpr int kMaxSyncPages = 20;

// The unread count of a listed conversation after its fetch. The server
// counted up to the answer's last message; the fetch may bring messages it
// accepted afterwards, whose pushes then find them stored and count nothing.
// Those are counted as their pushes would have been, one by one: one more for
// a message from someone else, none left after one the user sent from another
// device. fetched is oldest first.
int unreadAfterFetch(const CSession& entry, const UnicodeString& lastId, const CDataList& fetched,
                     const UnicodeString& userId) {
    const auto& messages = fetched.elements;
    auto newer = std::find_if(messages.begin(), messages.end(),
                              [&lastId](const CDataBase* m) { return m->id == lastId; });
    if (newer != messages.end()) {
        ++newer;
    } else {
        newer = std::find_if(messages.begin(), messages.end(), [&entry](const CDataBase* m) {
            return static_cast<const CMessage*>(m)->time > entry.time;
        });
    }
    int unread = entry.unread;
    for (; newer != messages.end(); ++newer) {
        const auto* message = static_cast<const CMessage*>(*newer);
        unread = message->sourceId == userId ? 0 : unread + 1;
    }
    return unread;
}

// The most a listed conversation read while its read was kept (as of the
// time of its newest text then) can have unread after its fetch: the count
// the list kept since, and the fetched messages newer than both, counted as
// their pushes would have been. fetched is oldest first.
int unreadSinceRead(const CSession& before, qint64 moment, const CDataList& fetched,
                    const UnicodeString& userId) {
    const qint64 counted = std::max(moment, before.time);
    int unread = before.unread;
    for (const CDataBase* element : fetched.elements) {
        const auto* message = static_cast<const CMessage*>(element);
        if (message->time > counted) {
            unread = message->sourceId == userId ? 0 : unread + 1;
        }
    }
    return unread;
}

// The most rows read back to count the texts after a read the server lacks.
constexpr int kMostReadBackRows = kOfflineExtra * kMaxSyncPages;

// The texts after a read's moment that the server may not have, as the store
// holds them once the sync's page is in, counted as their pushes would have
// been: walked back from the newest, one for each text from someone else,
// up to the moment or to a text of the user's. -1 when the store cannot say
// (a text on the way that may follow a gap, a failed read, more than limit
// rows).
int unreadStoredSince(CDataManager& data, const UnicodeString& id, int belong, qint64 moment,
                      const UnicodeString& userId, int limit) {
    CDataList stored;
    data.messageTables.loadMessagesBefore(id, UnicodeString(), belong, limit, stored);
    int unread = 0;
    for (auto row = stored.elements.rbegin(); row != stored.elements.rend(); ++row) {
        const auto* message = static_cast<const CMessage*>(*row);
        if (message->time <= moment || message->sourceId == userId) {
            return unread;
        }
        ++unread;
        if (message->isContinuity != 1) {
            return -1;
        }
    }
    return -1;
}

// The oldest time among the messages of a page the store refused.
qint64 notStoredFrom(const CDataList& page) {
    qint64 oldest = 0;
    for (const CDataBase* element : page.elements) {
        const qint64 time = static_cast<const CMessage*>(element)->time;
        if (time > 0 && (oldest == 0 || time < oldest)) {
            oldest = time;
        }
    }
    return oldest;
}

// A mark's anchor is the last text the store held when the mark was made. A
// power cut may take that text (its write not synced yet) and leave the mark
// in the conversation list: fetched after a text the store lacks, the texts
// up to it would be lost for good. The fetch then starts after the newest
// text the store holds in order, and walks back to it. A store that cannot
// say (a failed read) leaves the mark as it is.
void anchorOnWhatIsStored(CDataManager& data, CSessionList::Unfetched& mark) {
    if (mark.fromId.empty() || data.messageTables.messageExists(mark.id, mark.fromId)) {
        return;
    }
    CMessage last;
    if (!data.getLastMessage(mark.id, mark.belong, last, true) || last.id == mark.fromId) {
        return;
    }
    mark.fromId = last.id;
    if (mark.refusedTime > 0) {
        mark.refusedTime = std::min(mark.refusedTime, last.time);
    }
}

}  // namespace

bool CBusMessage::onResponse(QJsonObject message) {
    const int action = actionOf(message);
    if (action == AT_listLastContact) {
        // The sync takes a step of its own between its HTTP exchanges.
        if (!onReadCheck(message)) {
            onRecentContacts(message);
        }
        return true;
    }
    // An answer received before a logout and handled after it changes
    // nothing; the logout waits for one being handled.
    CLoginEpoch::Step step(CLoginEpoch::current());
    if (!step) {
        onEndedLoginResponse(message);
        return true;
    }
    switch (action) {
        case AT_login:
            onLoginAnswer(message);
            break;
        case AT_ready:
            onReadyAnswer(message);
            break;
        case AT_message:
            onMessageAck(message);
            break;
        case AT_removeMessage:
            onWithdraw(message);
            break;
        case AT_read:
            onReadAnswer(message);
            break;
        default:
            break;
    }
    return true;
}

void CBusMessage::onEndedLoginResponse(const QJsonObject& message) {
    if (actionOf(message) == AT_message) {
        keepLateAnswer(message);
    }
}

bool CBusMessage::onServerRequest(QJsonObject message) {
    // Our own, queued when writes got through again; it fetches between
    // steps, as the sync does.
    if (isStorageRecovered(message)) {
        onStorageRecovered(storageRecoveredLogin(message));
        return true;
    }
    // A push taken from the link before a logout and handled after it
    // changes nothing; the logout waits for one being handled.
    CLoginEpoch::Step step(CLoginEpoch::current());
    if (!step) {
        return true;
    }
    // A push changes the conversation list more than once (last-sync time,
    // entry): the file is written once, when it has been handled (inside
    // the step).
    CDataManager* data = CDataManager::instance();
    CSessionList::SaveOnce once(data ? &data->sessions : nullptr);
    switch (actionOf(message)) {
        case AT_read:
            onReadPush(message);
            break;
        case AT_message:
            onMessagePush(message);
            break;
        default:
            break;
    }
    return true;
}

// ---- Pushes ----

void CBusMessage::onMessagePush(const QJsonObject& push) {
    if (!hasData(push)) {
        return;
    }
    CMessage message;
    parseMessageJson(dataObject(push), message);
    message.isContinuity = 1;
    CDataManager* data = CDataManager::instance();
    // Pushed again after the user deleted it: not stored, counted or shown.
    if (data && data->isMessageDeleted(message.conversationId(), message.id)) {
        return;
    }
    // Already stored: fetched by the sync after login (whose unread count from
    // the server includes it) or pushed before. Counting it again would show
    // one unread message too many.
    // Stored by a fetch of refused texts' marks while this push was on its
    // way: that fetch counted nothing, so this push counts it.
    CMessage known;
    const bool storedBefore =
        data && data->getMessage(message.conversationId(), message.id, message.belong, known);
    const bool shownBefore = std::find(m_shownUnstored.begin(), m_shownUnstored.end(),
                                       message.id) != m_shownUnstored.end();
    const bool counted = shownBefore || (storedBefore && !takeFetchedUncounted(message.id));
    // Pushed before the sync after a login has fetched this conversation, or
    // into one whose fetch failed: the messages sent while the client was
    // offline may still be missing before it. Marked so, the sync does not
    // start after it and a history page asks the server for what lies before
    // it.
    if (data &&
        (data->sessions.isSyncing() || data->sessions.isUnfetched(message.conversationId()))) {
        message.isContinuity = storedBefore || shownBefore ? known.isContinuity : 0;
    }
    const bool stored = storeIncoming(message);

    if (data) {
        if (stored) {
            // Kept while the sync runs (see CSessionList::beginSync).
            data->sessions.setLastTime(message.time);
        } else {
            // Not stored (the disk is full or failing): the next sync fetches
            // it, and what came before it, from where the store is complete.
            markNotStored(message);
            data->noteShownUnstored(message.conversationId(), message.time);
            if (!counted) {
                m_shownUnstored.push_back(message.id);
                if (m_shownUnstored.size() > kShownUnstoredKept) {
                    m_shownUnstored.pop_front();
                }
            }
        }
    }
    CSession entry;
    updateSession(message, entry);
    // Sent from the user's other device: the user has seen the conversation.
    // A text shown but not stored counts now, as it is shown; its fetch
    // later counts nothing (see syncUnfetched). Counted on the list as it
    // is then: a read made since the entry was built stays.
    const bool fromUser = data && message.sourceId == data->currentUserId();
    const int added = fromUser ? CSessionList::kReadByUser : (counted ? 0 : 1);
    if (data) {
        CSession listed;
        data->sessions.addArrivalToTop(entry, added, listed);
        entry.copyFrom(listed);
    } else {
        // Without the data layer nothing is the user's own.
        entry.unread += added;
    }
    postUi(NT_SESSION_TO_TOP, NS_SUCCESS, entry.id, UnicodeString(), &entry);
    postUi(NT_NEW_MESSAGE, NS_SUCCESS, message.id, UnicodeString(), &message);
}

bool CBusMessage::storeIncoming(CMessage& message) {
    message.status = MessageSent;
    CDataManager* data = CDataManager::instance();
    if (message.attach) {
        if (message.belong == ConversationAppRemind) {
            message.status = MessageUnopened;
        }
        // A file downloaded for an earlier copy of this message stays linked.
        CMessage stored;
        if (data &&
            data->getMessage(message.conversationId(), message.id, message.belong, stored) &&
            stored.attach) {
            message.attach->attachPath = stored.attach->attachPath;
        }
        switch (message.attach->msgType) {
            case MsgTypeImage:
            case MsgTypePosition:
                downloadThumbnail(message);
                break;
            case MsgTypeTurnback:
                // Only inside the marker's own conversation.
                if (data) {
                    data->deleteMessage(message.conversationId(),
                                        static_cast<CMsgTurnback*>(message.attach)->id);
                }
                break;
            default:
                break;
        }
    }
    // Nothing to store (no content) is no failure.
    return !data || !message.attach || data->saveMessage(message);
}

void CBusMessage::markNotStored(const CMessage& message, const CSessionList::IdChange* change) {
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return;
    }
    const UnicodeString conversation = message.conversationId();
    UnicodeString fromId;
    CMessage last;
    if (data->getLastMessage(conversation, message.belong, last, true)) {
        fromId = last.id;
    }
    data->sessions.markRefused(conversation, message.belong, fromId, message.time, change);
}

void CBusMessage::onReadPush(const QJsonObject& push) {
    if (!hasData(push)) {
        return;
    }
    const UnicodeString id = jsonText(dataObject(push).value(QStringLiteral("id")));
    CDataManager* data = CDataManager::instance();
    CSession entry;
    if (!data || !data->sessions.getCopy(id, entry)) {
        return;
    }
    entry.unread = 0;
    data->sessions.update(entry);
    postUi(NT_SESSION_UPDATED, NS_SUCCESS, id, UnicodeString(), &entry);
}

// ---- Synchronisation after login ----

void CBusMessage::onLoginAnswer(const QJsonObject& answer) {
    if (!errorText(answer).empty()) {
        return;
    }
    // The sync that follows belongs to this login and ends with it.
    m_syncLogin = CLoginEpoch::current();
    // The server's counts come with the sync.
    m_shownUnstored.clear();
    // Reports of an earlier link get no answer now; the sync's end reports
    // again what the server has not taken.
    {
        std::lock_guard<std::mutex> guard(m_readsLock);
        m_readReports.clear();
        m_readChecks.clear();
    }
    m_fetchedUncounted.clear();
    CDataManager* data = CDataManager::instance();
    if (!data) {
        requestRecentContacts(0);
        return;
    }
    // Pushes may come before the answer: from now on they no longer move the
    // last-sync time, and they are stored as possibly following a gap.
    data->sessions.beginSync();
    requestRecentContacts(data->sessions.syncFromTime());
}

void CBusMessage::requestRecentContacts(qint64 fromTime) {
    QJsonObject request;
    request.insert(QStringLiteral("fromTime"), double(fromTime));
    m_syncRequestId = sendRequest(AT_listLastContact, request);
}

void CBusMessage::onRecentContacts(const QJsonObject& answer) {
    // Only this login's own request: an answer or time-out of an earlier
    // login's, still pending when its link was lost, ends no sync.
    const UnicodeString id = jsonText(answer.value(QStringLiteral("id")));
    if (m_syncRequestId.empty() || id != m_syncRequestId) {
        return;
    }
    m_syncRequestId.clear();
    // Once its login has ended (at any step, also while a page is on its
    // way) the sync stops: nothing more stored or listed, no "ready", which
    // would go out on the next login's link.
    const quint64 login = m_syncLogin;
    CDataManager* data = CDataManager::instance();
    {
        CLoginEpoch::Step step(login);
        if (!step) {
            return;
        }
        if (!checkResponse(answer).empty()) {
            // Nothing fetched: the last-sync time stays, so the next login asks
            // for the same conversations again.
            if (data) {
                data->sessions.endSync();
            }
            resendPendingReads();
            return;
        }
        // Before the fetches: a sent text whose answer the store refused
        // takes the server's id, so its fetched copy replaces it, and a
        // delete of the user's the store refused is done.
        if (data) {
            data->redoKeptWrites();
        }
        settleIdChanges();
    }
    const QJsonArray list = dataObject(answer).value(QStringLiteral("list")).toArray();
    std::vector<CSessionList::Unfetched> marks;
    const UnicodeString userId = data ? data->currentUserId() : UnicodeString();
    if (data) {
        marks = data->sessions.unfetched();
    }
    // Below the list's last-sync time every text of a conversation the list
    // does not mark was stored: a refusal holds that time below the refused
    // text, in the same file as its mark. Unknown when the file was not read,
    // and nothing when the list was never synced.
    const qint64 listedFrom =
        data && !data->sessions.marksUnknown() ? data->sessions.syncFromTime() : 0;
    const qint64 wholeBefore = listedFrom > 0 ? listedFrom + 1 : 0;
    bool fetchFailed = false;
    // Last to first: each entry goes to the head of the list, so they end in
    // the answer's order.
    for (int i = list.size() - 1; i >= 0; --i) {
        const QJsonObject element = list.at(i).toObject();
        CSession entry;
        parseSessionJson(element, entry);
        const int limit = entry.unread + kOfflineExtra;
        marks.erase(std::remove_if(marks.begin(), marks.end(),
                                   [&entry](const CSessionList::Unfetched& mark) {
                                       return mark.id == entry.id;
                                   }),
                    marks.end());
        // After the newest message whose predecessors are all stored: not
        // after one pushed during this sync, nor after the end of a page that
        // left older messages on the server. A conversation whose fetch failed
        // before starts where the store was complete then.
        CSessionList::Unfetched mark;
        const bool marked = data && data->sessions.markOf(entry.id, mark);
        if (marked) {
            anchorOnWhatIsStored(*data, mark);
        }
        UnicodeString fromId = mark.fromId;
        CMessage last;
        if (data && !marked && data->getLastMessage(entry.id, entry.belong, last, true)) {
            fromId = last.id;
        }
        // Unmarked, texts after the last one stored in order may still have
        // been refused: a disk full to its last byte, or a list's file that
        // could not be read, keeps no mark. Fetched back as a mark would be,
        // whatever the unread count says, no further than where the store is
        // known whole (without that, the first page only).
        if (data && !marked) {
            mark.id = entry.id;
            mark.belong = entry.belong;
            mark.fromId = fromId;
            mark.refusedTime = std::max(fromId.empty() ? 0 : last.time, wholeBefore);
        }
        CDataList fetched;
        const SyncResult result = syncForLogin(login, entry.id, entry.belong, fromId, limit,
                                               fetched, data ? &mark : nullptr);
        CLoginEpoch::Step step(login);
        if (result == SyncResult::LoginEnded || !step) {
            return;
        }
        const bool synced = result == SyncResult::Fetched;
        if (data && result == SyncResult::NotStored) {
            data->sessions.markRefused(entry.id, entry.belong, fromId, notStoredFrom(fetched));
        }
        if (data) {
            if (synced) {
                const UnicodeString lastId = jsonText(element.value(QStringLiteral("lastMessage"))
                                                          .toObject()
                                                          .value(QStringLiteral("id")));
                entry.unread = unreadAfterFetch(entry, lastId, fetched, userId);
                // A read the server may not have: what came before it stays
                // read, until the server's count shows it has. Counted in the
                // store, which holds every text since in order once the page
                // is in: the list's own count misses texts sent while the
                // client was offline when one after them was pushed first
                // (during this sync, or one cut short). The list's count is
                // all there is where the store cannot say.
                const qint64 moment = data->sessions.readMoment(entry.id);
                int bound = -1;
                CSession before;
                if (moment > 0) {
                    bound = unreadStoredSince(
                        *data, entry.id, entry.belong, moment, userId,
                        std::min(entry.unread, kMostReadBackRows) + kOfflineExtra);
                    if (bound < 0 && data->sessions.getCopy(entry.id, before)) {
                        bound = unreadSinceRead(before, moment, fetched, userId);
                    }
                }
                if (bound >= 0) {
                    if (entry.unread <= bound) {
                        data->sessions.dropReadMoment(entry.id);
                    }
                    entry.unread = std::min(entry.unread, bound);
                }
            } else if (const qint64 moment = data->sessions.readMoment(entry.id); moment > 0) {
                // Not fetched (or not stored): the server's count and its
                // newest text are all there is to judge by.
                if (entry.unread == 0) {
                    data->sessions.dropReadMoment(entry.id);
                } else if (entry.time <= moment) {
                    entry.unread = 0;
                }
            }
            data->sessions.addToTop(entry);
            // Marked before the time moves, and until a fetch succeeds.
            if (synced) {
                data->sessions.clearUnfetched(entry.id);
            } else {
                data->sessions.markUnfetched(entry.id, entry.belong, fromId,
                                             result == SyncResult::Failed);
            }
            // Once a fetch failed, the time stays before that conversation's
            // last message, so the next login lists it (and what is newer)
            // again instead of losing its offline messages.
            if (!fetchFailed) {
                fetchFailed = !synced;
                data->sessions.setSyncedTime(
                    synced ? entry.time : std::min(data->sessions.lastTime(), entry.time - 1));
            }
        }
        postUi(NT_SESSION_TO_TOP, NS_SUCCESS, entry.id, UnicodeString(), &entry);
    }
    if (!syncUnfetched(login, marks)) {
        return;
    }
    CLoginEpoch::Step step(login);
    if (!step) {
        return;
    }
    if (data) {
        data->sessions.endSync();
    }
    // After the counts the sync took: a read the server's count shows it
    // has is not reported again. Its check goes before "ready".
    resendPendingReads();
    sendReady();
}

bool CBusMessage::syncUnfetched(quint64 login, const std::vector<CSessionList::Unfetched>& marks) {
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return true;
    }
    for (CSessionList::Unfetched mark : marks) {
        anchorOnWhatIsStored(*data, mark);
        // Its unread count is right already: the failed sync took the
        // server's, and every push since counted, having found nothing stored.
        CSession entry;
        const int unread = data->sessions.getCopy(mark.id, entry) ? entry.unread : 0;
        CDataList fetched;
        const SyncResult result = syncForLogin(login, mark.id, mark.belong, mark.fromId,
                                               unread + kOfflineExtra, fetched, &mark);
        CLoginEpoch::Step step(login);
        if (result == SyncResult::LoginEnded || !step) {
            return false;
        }
        if (result == SyncResult::Fetched) {
            noteFetchedUncounted(fetched);
            data->sessions.clearUnfetched(mark.id);
        } else if (result == SyncResult::NotStored) {
            data->sessions.markRefused(mark.id, mark.belong, mark.fromId, notStoredFrom(fetched));
        }
    }
    return true;
}

void CBusMessage::noteFetchedUncounted(const CDataList& fetched) {
    for (const CDataBase* element : fetched.elements) {
        const UnicodeString& id = element->id;
        // Shown and counted while the store refused it.
        if (std::find(m_shownUnstored.begin(), m_shownUnstored.end(), id) !=
                m_shownUnstored.end() ||
            std::find(m_fetchedUncounted.begin(), m_fetchedUncounted.end(), id) !=
                m_fetchedUncounted.end()) {
            continue;
        }
        m_fetchedUncounted.push_back(id);
        if (m_fetchedUncounted.size() > kFetchedUncountedKept) {
            m_fetchedUncounted.pop_front();
        }
    }
}

bool CBusMessage::takeFetchedUncounted(const UnicodeString& id) {
    const auto found = std::find(m_fetchedUncounted.begin(), m_fetchedUncounted.end(), id);
    if (found == m_fetchedUncounted.end()) {
        return false;
    }
    m_fetchedUncounted.erase(found);
    return true;
}

bool CBusMessage::syncConversation(const UnicodeString& conversationId, int type,
                                   const UnicodeString& fromId, int limit, CDataList& fetched) {
    return syncForLogin(CLoginEpoch::current(), conversationId, type, fromId, limit, fetched) ==
           SyncResult::Fetched;
}

CBusMessage::SyncResult CBusMessage::syncForLogin(quint64 login,
                                                  const UnicodeString& conversationId, int type,
                                                  const UnicodeString& fromId, int limit,
                                                  CDataList& fetched,
                                                  const CSessionList::Unfetched* mark) {
    const UnicodeString failure =
        mark ? fetchBackToAnchor(login, conversationId, type, *mark, limit, fetched)
             : fetchForLogin(login, conversationId, type, fromId, UnicodeString(), limit, fetched);
    if (failure == kLoginEnded) {
        return SyncResult::LoginEnded;
    }
    if (failure == kNotStored) {
        // The windows' tip tells of the disk; no box for each conversation.
        postUi(NT_RECENT_MESSAGES, NS_FAILURE, conversationId, failure);
        return SyncResult::NotStored;
    }
    if (!failure.empty()) {
        postUi(NT_RECENT_MESSAGES, NS_FAILURE, conversationId, failure);
        postUi(NT_SHOW_MESSAGE, NS_SUCCESS, conversationId, failure);
        return SyncResult::Failed;
    }
    postUi(NT_RECENT_MESSAGES, NS_SUCCESS, conversationId, UnicodeString(), &fetched);
    return SyncResult::Fetched;
}

UnicodeString CBusMessage::fetchBackToAnchor(quint64 login, const UnicodeString& conversationId,
                                             int type, const CSessionList::Unfetched& mark,
                                             int limit, CDataList& fetched) {
    // Texts refused while the conversation was read leave no unread count
    // to size the first page by, and the newest texts may be stored already.
    // Each page is judged by what the server listed: texts the user deleted
    // are not kept, but they count, and the next page starts below them.
    PageEnd end;
    UnicodeString failure = fetchForLogin(login, conversationId, type, mark.fromId, UnicodeString(),
                                          limit, fetched, &end);
    int pageLimit = limit;
    // Beyond the cap the last page's oldest text stays marked as following
    // a gap: a history page fetches what lies before it.
    for (int pages = 1;
         pages < kMaxSyncPages && failure.empty() && end.size >= pageLimit && end.size > 0;
         ++pages) {
        if (end.oldestContinuous) {
            break;
        }
        // Below the oldest refused text every text was stored, or was left
        // as a gap the page's oldest text marks. The anchor alone bounds
        // nothing: a server that no longer knows it lists from the newest
        // text to the conversation's start.
        if (mark.refusedTime > 0 ? end.oldestTime < mark.refusedTime : mark.fromId.empty()) {
            break;
        }
        // The page before the oldest one listed; storing it marks that one
        // as following its predecessors.
        CDataList older;
        pageLimit = kOfflineExtra;
        const UnicodeString toId = end.oldestId;
        failure =
            fetchForLogin(login, conversationId, type, mark.fromId, toId, pageLimit, older, &end);
        fetched.elements.insert(fetched.elements.begin(), older.elements.begin(),
                                older.elements.end());
        older.elements.clear();
        // A server that lists the same page again ends the walk.
        if (end.oldestId == toId) {
            break;
        }
    }
    return failure;
}

QJsonObject CBusMessage::requestMessages(const UnicodeString& conversationId, int type,
                                         const UnicodeString& fromId, const UnicodeString& toId,
                                         int limit) {
    return requestForLogin(CLoginEpoch::current(), conversationId, type, fromId, toId, limit);
}

QJsonObject CBusMessage::requestForLogin(quint64 login, const UnicodeString& conversationId,
                                         int type, const UnicodeString& fromId,
                                         const UnicodeString& toId, int limit) {
    QJsonObject request = makeRequest(AT_listMessage, AK_REQUEST);
    QJsonObject data;
    data.insert(QStringLiteral("id"), toQString(conversationId));
    data.insert(QStringLiteral("type"), toQString(conversationTypeName(type)));
    data.insert(QStringLiteral("fromId"), toQString(fromId));
    data.insert(QStringLiteral("toId"), toQString(toId));
    data.insert(QStringLiteral("order"), QStringLiteral("desc"));
    data.insert(QStringLiteral("both"), true);
    data.insert(QStringLiteral("limit"), QString::number(limit));
    request.insert(QStringLiteral("data"), data);

    CCommunication* link = CCommunication::instance();
    if (!link) {
        return QJsonObject();
    }
    // The link's ticket is another login's (or none's) once this one has
    // ended: such a request is not this login's to send.
    const HttpServerRecord record = link->serverRecord();
    if (record.login != login || !CLoginEpoch::isLive(login)) {
        return QJsonObject();
    }
    // Over HTTP, never on the socket: no time-out table, no pending list.
    // The exchange ends with the record's login.
    UnicodeString body;
    CCommunication::httpRequest(record, jsonToText(request), body);
    return parseJsonObject(body);
}

UnicodeString CBusMessage::fetchMessages(const UnicodeString& conversationId, int type,
                                         const UnicodeString& fromId, const UnicodeString& toId,
                                         int limit, CDataList& list) {
    return fetchForLogin(CLoginEpoch::current(), conversationId, type, fromId, toId, limit, list);
}

UnicodeString CBusMessage::fetchForLogin(quint64 login, const UnicodeString& conversationId,
                                         int type, const UnicodeString& fromId,
                                         const UnicodeString& toId, int limit, CDataList& list,
                                         PageEnd* end, bool userLook) {
    const QJsonObject answer = requestForLogin(login, conversationId, type, fromId, toId, limit);
    // Held until the page is stored: a logout waits for it, or comes first.
    CLoginEpoch::Step step(login);
    if (!step) {
        return kLoginEnded;
    }
    const UnicodeString failure = checkResponse(answer);
    if (!failure.empty()) {
        return failure;
    }
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return UnicodeString();
    }
    const QJsonArray messages = dataObject(answer).value(QStringLiteral("list")).toArray();
    const int count = messages.size();
    if (end) {
        *end = PageEnd();
        end->size = count;
    }
    // One transaction for the whole page; the store keeps another thread's
    // fetch out until it is committed. A page the store refused in part, or
    // whose commit failed, is a failed fetch: nothing of it is kept (the
    // list holds what it brought up to the refused message).
    CSqlTransaction transaction(data->store);
    const qint64 clearedFloor = data->clearedFloor(conversationId);
    bool allStored = true;
    // The page's oldest text was one the user deleted: the gap it marked
    // goes to the oldest text kept.
    bool gapBelow = false;
    for (int i = count - 1; i >= 0; --i) {
        CMessage message;
        parseMessageJson(messages.at(i).toObject(), message);
        message.status = MessageSent;
        message.isContinuity = 1;
        // The answer lists the newest first, so its last element is the
        // oldest: on a full page the server may hold older messages the store
        // lacks before it, unless it was stored already with all of its
        // predecessors.
        if (i == count - 1 && count >= limit) {
            CMessage stored;
            message.isContinuity =
                data->getMessage(message.conversationId(), message.id, message.belong, stored)
                    ? stored.isContinuity == 1
                    : 0;
        }
        if (i == count - 1 && end) {
            end->oldestId = message.id;
            end->oldestTime = message.time;
            end->oldestContinuous = message.isContinuity == 1;
        }
        // Inside the page's transaction: a delete of the user's waits for it,
        // or came before and is seen here.
        // A clear of this login reached it: it stays gone, as a deleted one,
        // unless the user asks for it.
        if ((!userLook && message.time <= clearedFloor) ||
            data->isMessageDeleted(message.conversationId(), message.id)) {
            gapBelow = gapBelow || message.isContinuity != 1;
            continue;
        }
        if (gapBelow) {
            message.isContinuity = 0;
            gapBelow = false;
        }
        allStored = storeIncoming(message);
        list.upsert(message);
        // SQLite may have ended the transaction with the failed statement:
        // nothing after it is written, in it or outside.
        if (!allStored) {
            break;
        }
    }
    if (!allStored || !transaction.commit()) {
        transaction.rollback();
        // The page reached the user (the conversation's list entry shows
        // its newest text) though the store refused it.
        CMessage newest;
        parseMessageJson(messages.at(0).toObject(), newest);
        data->noteShownUnstored(conversationId, newest.time);
        return kNotStored;
    }
    if (!toId.empty()) {
        data->setMessageContinuity(conversationId, toId, true);
    }
    return UnicodeString();
}

void CBusMessage::sendReady() {
    if (CMessageQueue* queue = CMessageQueue::instance()) {
        queue->push(makeRequest(AT_ready, AK_REQUEST));
    }
}

void CBusMessage::onReadyAnswer(const QJsonObject& answer) {
    // Only logged when it failed.
    errorText(answer);
}

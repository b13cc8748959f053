// The facade's local queries: contacts, groups, presence, stored messages and
// the conversation list. They answer from the local store at once; where the
// store has nothing (or the caller asks for fresh data) they also queue a
// refresh request, whose answer arrives later as a UI event.
#include "Orvel.h"

#include "business/BusAttach.h"
#include "business/BusFriend.h"
#include "business/BusGroup.h"
#include "business/BusMessage.h"
#include "business/BusStructure.h"
#include "business/BusUser.h"
#include "business/BusinessManager.h"
#include "core/ConfigService.h"
#include "core/DataList.h"
#include "core/NotifyTypes.h"
#include "core/UIObserverManager.h"
#include "core/Utility.h"
#include "core/pictures/PictureWalk.h"
#include "data/DataManager.h"
#include "data/JsonMapper.h"

namespace {

// The most fixed groups a list shows.
constexpr int kMaxGroups = 9999;

// The pointer is used unchecked below, so a call belongs after ready(). The facade methods here
// that reach the store test that first; originalImagePath() leaves the test to its two callers.
CDataManager* data() {
    return CDataManager::instance();
}

// Events from here carry NS_SUCCESS, as they report a change already made in the store. Without an
// observer manager the event is dropped and that change stays.
void postUi(NOTIFY_TYPE type, const UnicodeString& text1, const UnicodeString& text2,
            CDataBase* record) {
    if (CUIObserverManager* ui = CUIObserverManager::instance()) {
        ui->post(type, NS_SUCCESS, text1, text2, record);
    }
}

}  // namespace

// ---- Contacts, groups and presence ----

bool COrvel::getCurrentUser(CUser& out) {
    if (!ready("getCurrentUser")) {
        return false;
    }
    data()->getCurrentUser(out);
    return true;
}

bool COrvel::getUser(CUser& out, const UnicodeString& userId, bool refresh) {
    if (!ready("getUser")) {
        return false;
    }
    return m_businessManager->readUser(out, userId, refresh);
}

// The result tells only whether the store had the department before any request went out. Unlike
// getGroup(), a miss alone asks for nothing: refresh must be set and the id must not be empty.
bool COrvel::getDepartment(CDepartment& out, const UnicodeString& departmentId, bool refresh) {
    if (!ready("getDepartment")) {
        return false;
    }
    const bool found = data()->getDepartment(departmentId, out);
    // The roots come with the login; a department is only asked for on demand.
    if (!departmentId.empty() && refresh) {
        // A stored department sends its own corpId and md5 along; for an unknown one both are
        // empty, since out holds nothing to take them from.
        m_businessManager->busStructure()->requestDepartment(found ? out.corpId : UnicodeString(),
                                                             departmentId, 1,
                                                             found ? out.md5 : UnicodeString());
    }
    return found;
}

// False means that the list is empty now, not that the call failed: with an empty store a request
// is queued even when refresh is false, and the caller has to read again after the answer. With
// friends stored and refresh false, nothing is sent.
bool COrvel::getFriends(std::vector<CUser>& list, bool refresh) {
    if (!ready("getFriends")) {
        return false;
    }
    data()->getFriends(list);
    const bool any = !list.empty();
    if (!any || refresh) {
        m_businessManager->busFriend()->requestFriendList(config()->userConfig.values().friendsMd5);
    }
    return any;
}

bool COrvel::isFriend(const UnicodeString& userId) {
    if (!ready("isFriend")) {
        return false;
    }
    // Reads the store directly instead of through getFriends(), which would queue a list request
    // whenever the store is empty. The whole list is copied and scanned on each call, so to test
    // many users, fetch the list once.
    std::vector<CUser> friends;
    data()->getFriends(friends);
    for (const CUser& user : friends) {
        if (user.id == userId) {
            return true;
        }
    }
    return false;
}

// No refresh is queued here, so false means either that the facade is not ready or that no entries
// are stored.
bool COrvel::getHelloList(std::vector<CHello>& list) {
    if (!ready("getHelloList")) {
        return false;
    }
    data()->getHellos(list);
    return !list.empty();
}

// Works like getFriends(): the result says whether groups are stored now, and an empty store
// queues a request whatever refresh says.
bool COrvel::getGroups(std::vector<CGroup>& list, bool refresh) {
    if (!ready("getGroups")) {
        return false;
    }
    data()->getGroups(list, false, kMaxGroups);
    const bool any = !list.empty();
    if (!any || refresh) {
        m_businessManager->busGroup()->requestGroupList(config()->userConfig.values().groupsMd5);
    }
    return any;
}

bool COrvel::getGroup(CGroup& out, const UnicodeString& groupId, bool refresh) {
    if (!ready("getGroup")) {
        return false;
    }
    const bool found = data()->getGroup(groupId, out);
    if (!found || refresh) {
        // A stored group sends its three md5 values, for the group, its head and its members. For
        // an unknown one they are spelled out as empty, so that nothing is read from an out that
        // was not filled.
        if (found) {
            m_businessManager->busGroup()->queryGroup(groupId, out.md5, out.headMd5, out.memberMd5,
                                                      true);
        } else {
            m_businessManager->busGroup()->queryGroup(groupId, UnicodeString(), UnicodeString(),
                                                      UnicodeString(), true);
        }
    }
    return found;
}

// The value 1 stands both for a facade that is not ready and for a user without a stored state; a
// caller cannot tell these from a stored status of 1.
int COrvel::getUserStatus(const UnicodeString& userId) {
    if (!ready("getUserStatus")) {
        return 1;
    }
    CState state;
    if (!data()->getState(userId, state)) {
        return 1;
    }
    return state.status;
}

int COrvel::countOnlineInDepartment(const UnicodeString& departmentId) {
    if (!ready("countOnlineInDepartment")) {
        return 0;
    }
    return data()->countOnlineInDepartment(departmentId);
}

// Three outcomes: false while the facade is not ready, the stored user's talk flag when there is
// one, and true for an unknown user.
bool COrvel::isTalkAllowed(const UnicodeString& userId) {
    if (!ready("isTalkAllowed")) {
        return false;
    }
    CUser user;
    if (data()->getUser(userId, user)) {
        return user.talk;
    }
    // Allowed until the server says otherwise.
    m_businessManager->readUser(user, userId, true);
    // What readUser() may have put into user is not looked at: this call answers true, and the
    // flag counts from the first call that finds the user in the store.
    return true;
}

// Judges a record the caller already holds, without ready(), the store or a request. Null counts
// as allowed, in line with isTalkAllowed() for an unknown user.
bool COrvel::isTalkAllowedFor(const CUser* user) {
    return user ? user->talk : true;
}

bool COrvel::isGroupAllowedFor(const CUser* user) {
    return user ? user->group : true;
}

QStringList COrvel::getQuickReplies() {
    if (!ready("getQuickReplies")) {
        return QStringList();
    }
    CQuickReply replies;
    data()->getQuickReply(replies);
    return replies.values;
}

// ---- Stored messages ----

bool COrvel::getMessage(CMessage& out, const UnicodeString& conversationId,
                        const UnicodeString& messageId, int type) {
    if (!ready("getMessage")) {
        return false;
    }
    return data()->getMessage(conversationId, messageId, type, out);
}

// Pages to one side of anchorId, with older choosing the side; getHistoryMessages() takes no side
// and reads around a message instead.
bool COrvel::getHistoryPage(CDataList& list, const UnicodeString& conversationId, int type,
                            const UnicodeString& anchorId, bool older, int count, int msgType) {
    if (!ready("getHistoryPage")) {
        return false;
    }
    return data()->loadMessagesBeside(list, conversationId, type, anchorId, older, count, msgType);
}

bool COrvel::getHistoryMessages(CDataList& list, const UnicodeString& conversationId, int type,
                                const UnicodeString& messageId, int count) {
    if (!ready("getHistoryMessages")) {
        return false;
    }
    return data()->loadMessagesAround(list, conversationId, type, messageId, count);
}

bool COrvel::searchHistory(CDataList& list, const UnicodeString& conversationId, int type,
                           const UnicodeString& key, int limit) {
    if (!ready("searchHistory")) {
        return false;
    }
    return data()->searchMessages(list, conversationId, type, key, limit);
}

// dayStart is handed on as given; nothing here moves a time within the day back to its start.
bool COrvel::getHistoryByDate(CDataList& list, const UnicodeString& conversationId, int type,
                              qint64 dayStart, int limit, int msgType) {
    if (!ready("getHistoryByDate")) {
        return false;
    }
    return data()->loadMessagesOfDay(list, conversationId, type, dayStart, limit, msgType);
}

bool COrvel::getImageNeighbours(CMessage& out, const UnicodeString& conversationId,
                                const UnicodeString& messageId, int type, bool older) {
    if (!ready("getImageNeighbours")) {
        return false;
    }
    return data()->getAdjacentImage(conversationId, messageId, type, older, out);
}

bool COrvel::setMessageStatus(const UnicodeString& conversationId, const UnicodeString& messageId,
                              int status) {
    if (!ready("setMessageStatus")) {
        return false;
    }
    return data()->setMessageStatus(conversationId, messageId, status);
}

// Goes through the message module, unlike setMessageStatus(), which writes to the store directly.
bool COrvel::deleteLocalMessage(const UnicodeString& conversationId,
                                const UnicodeString& messageId) {
    if (!ready("deleteLocalMessage")) {
        return false;
    }
    return m_businessManager->busMessage()->deleteText(conversationId, messageId);
}

bool COrvel::clearLocalCache(bool images, bool files, bool chatRecords) {
    if (!ready("clearLocalCache")) {
        return false;
    }
    data()->clearCache(images, files);
    // Only a refused clearing of the chat records makes the result false. With chatRecords false
    // the right side is not evaluated, so the records stay and the result is true; how the
    // clearing of images and files went does not show in it.
    return !chatRecords || data()->clearChatRecords() != CDataManager::Outcome::Refused;
}

// Empty can mean that the message is unknown, is still being sent, or that its picture is only now
// being fetched. In the last case a later call returns the path once the file is in place.
UnicodeString COrvel::getOriginalImagePath(const UnicodeString& conversationId,
                                           const UnicodeString& messageId, int type) {
    if (!ready("getOriginalImagePath")) {
        return UnicodeString();
    }
    return originalImagePath(conversationId, messageId, type, true);
}

// The same lookup without starting a download, for callers that only want a picture already on
// disk. It still runs forgetUnusable() on the message.
UnicodeString COrvel::findOriginalImagePath(const UnicodeString& conversationId,
                                            const UnicodeString& messageId, int type) {
    if (!ready("findOriginalImagePath")) {
        return UnicodeString();
    }
    return originalImagePath(conversationId, messageId, type, false);
}

// Shared by the two methods above, which have tested ready() before they call it. The order
// matters: the stored message gives the path, a file in place wins over everything else, and only
// then is a download considered.
UnicodeString COrvel::originalImagePath(const UnicodeString& conversationId,
                                        const UnicodeString& messageId, int type,
                                        bool startDownload) {
    CMessage message;
    if (!data()->getMessage(conversationId, messageId, type, message)) {
        return UnicodeString();
    }
    // The user opens the picture: a thumbnail the server served unusable
    // is asked for once more.
    m_businessManager->busAttach()->forgetUnusable(message);
    const UnicodeString path = message.attachLocalPath(false);
    // Asked on the window's thread: judged by its header and end, as the
    // transfer puts nothing there that a walk of the whole file finds
    // damaged.
    if (!path.empty() && isPlacedDownload(path)) {
        return path;
    }
    // A message still being sent has its upload under the same id: its
    // picture is not on the server yet, and that transfer is not ours.
    if (message.status == MessageSending || !startDownload) {
        return UnicodeString();
    }
    // Reached with no path, or with a file that isPlacedDownload() does not accept. The result
    // stays empty, as the path must not be given out before the file passes that test.
    downloadMessageAttachment(message, UnicodeString(), false);
    return UnicodeString();
}

// ---- Conversation list ----

bool COrvel::getSessions(std::vector<CSession>& list) {
    if (!ready("getSessions")) {
        return false;
    }
    data()->getSessions(list);
    // An empty list is a success here, unlike in getFriends() and getGroups(); false means only
    // that the facade is not ready.
    return true;
}

bool COrvel::getSession(const UnicodeString& conversationId, CSession& out) {
    if (!ready("getSession")) {
        return false;
    }
    return data()->sessions.getCopy(conversationId, out);
}

int COrvel::getTotalUnread() {
    if (!ready("getTotalUnread")) {
        return 0;
    }
    return data()->sessions.totalUnread();
}

void COrvel::openSession(const CSession& entry) {
    if (!ready("openSession")) {
        return;
    }
    // The list changes before the event is posted, so whoever handles the event finds the entry
    // already on top.
    data()->sessions.addToTop(entry);
    CSession posted;
    // post() takes a non-const record while entry is const, hence the copy.
    posted.copyFrom(entry);
    postUi(NT_SESSION_TO_TOP, entry.id, L"open", &posted);
}

void COrvel::startSession(const UnicodeString& conversationId, int type, CSession* out) {
    if (!ready("startSession")) {
        return;
    }
    CSession entry;
    // A type that is neither user nor group skips both branches; its entry carries just the id and
    // type set below.
    if (type == ConversationUser) {
        CUser user;
        // The result is ignored on purpose of the flow: a user missing from the store still gets a
        // conversation, built from an empty record, while the refresh asks for the data. The group
        // branch does the same.
        getUser(user, conversationId, true);
        sessionFromUser(user, entry);
    } else if (type == ConversationGroup) {
        CGroup group;
        getGroup(group, conversationId, true);
        sessionFromGroup(group, entry);
    }
    // A fresh start: unread 0, no summary, time 0 replace what was there.
    entry.id = conversationId;
    // Set after the branches, so that id and type are the caller's even when the user or group was
    // not found.
    entry.belong = type;
    openSession(entry);
    if (out) {
        // The caller gets the entry as built here, not one read back from the list.
        out->copyFrom(entry);
    }
}

// Posts no event itself, unlike openSession() and setSessionUnread().
void COrvel::removeSession(const UnicodeString& conversationId) {
    if (ready("removeSession")) {
        data()->sessions.remove(conversationId);
    }
}

// Takes one of two ways. With 3 unread stored, count 0 goes through sendRead(), while count 5 is
// written straight to the list. Count 0 on an entry already at 0 also takes the direct way, so no
// needless read is sent. An unknown conversation changes nothing and gives false.
bool COrvel::setSessionUnread(const UnicodeString& conversationId, int count) {
    if (!ready("setSessionUnread")) {
        return false;
    }
    const UnicodeString title = L"设置会话未读数/" + conversationId;
    writeLog(title, numberToText(count));
    CSession entry;
    if (!data()->sessions.getCopy(conversationId, entry)) {
        return false;
    }
    CSession changed;
    if (count == 0 && entry.unread != 0) {
        // Sets the count, kept while the list's file refuses it; a read that
        // cannot be kept either leaves it (the user is told).
        m_businessManager->busMessage()->sendRead(conversationId, entry.belong);
        // Read back because sendRead() may have left the count as it was; the event and the result
        // must show what the list really holds.
        if (!data()->sessions.getCopy(conversationId, changed)) {
            return false;
        }
        writeLog(title + L"/" + entry.name + L"/发送/", numberToText(changed.unread));
        postUi(NT_SESSION_UPDATED, conversationId, UnicodeString(), &changed);
        // The event above goes out either way. If the list still holds 3 after the read, the
        // window is told 3 and the caller gets false.
        return changed.unread == 0;
    }
    writeLog(title + L"/" + entry.name, numberToText(count));
    // changed receives the entry for the log and the event; on failure no event is posted, so the
    // window keeps what it shows.
    if (!data()->sessions.setUnread(conversationId, count, changed)) {
        return false;
    }
    writeLog(title + L"/" + entry.name + L"/发送/", numberToText(changed.unread));
    postUi(NT_SESSION_UPDATED, conversationId, UnicodeString(), &changed);
    return true;
}

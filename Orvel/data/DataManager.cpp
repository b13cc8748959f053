#include "DataManager.h"

#include <algorithm>
#include <atomic>

#include "ConversationType.h"
#include "SqlConnection.h"
#include "Utility.h"

namespace {

// Whether a write made now lands where the store's reads see it: not while
// a mend journals the writes, nor while its journal waits for a replay.
bool writesSeen() {
    return !CSqlConnection::writesWaitForMend();
}

std::atomic<CDataManager*> g_dataManager{nullptr};

}  // namespace

CDataManager::CDataManager() = default;

CDataManager::~CDataManager() {
    CDataManager* self = this;
    g_dataManager.compare_exchange_strong(self, nullptr);
    std::lock_guard<std::mutex> hold(groupCache.lock);
    groupCache.clear();
}

CDataManager* CDataManager::instance() {
    return g_dataManager.load();
}

void CDataManager::setInstance(CDataManager* manager) {
    g_dataManager.store(manager);
    // A store begun again holds none of what the list says is synced: the
    // next synchronisation fetches every conversation. Nor the friend and
    // group lists their hashes stand for, nor the groups cached from it.
    CSqlStore::setStoreBegunAgainHandler([] {
        if (CDataManager* data = instance()) {
            data->sessions.restartFromZero();
            data->config.userConfig.forgetStoredListHashes();
            std::lock_guard<std::mutex> hold(data->groupCache.lock);
            data->groupCache.clear();
        }
    });
}

// ---- Login data ----

void CDataManager::setServers(const CServerInfo& message, const CServerInfo& resource) {
    std::lock_guard<std::mutex> hold(m_loginLock);
    messageServer.copyFrom(message);
    resourceServer.copyFrom(resource);
}

CServerInfo CDataManager::getMessageServer() const {
    std::lock_guard<std::mutex> hold(m_loginLock);
    return messageServer;
}

CServerInfo CDataManager::getResourceServer() const {
    std::lock_guard<std::mutex> hold(m_loginLock);
    return resourceServer;
}

bool CDataManager::setCurrentUser(const CUser& user) {
    {
        std::lock_guard<std::mutex> hold(m_loginLock);
        currentUser.copyFrom(user);
    }
    return saveUser(user);
}

void CDataManager::getCurrentUser(CUser& out) const {
    std::lock_guard<std::mutex> hold(m_loginLock);
    out.copyFrom(currentUser);
}

UnicodeString CDataManager::currentUserId() const {
    std::lock_guard<std::mutex> hold(m_loginLock);
    return currentUser.id;
}

bool CDataManager::saveUser(const CUser& user) {
    {
        std::lock_guard<std::mutex> hold(m_loginLock);
        if (user.id == currentUser.id) {
            currentUser.copyFrom(user);
        }
    }
    const bool seenBefore = writesSeen();
    const bool saved = store.saveUser(user);
    noteUserSaved(user, saved && seenBefore && writesSeen());
    return saved;
}

void CDataManager::noteUserSaved(const CUser& user, bool seen) {
    if (seen) {
        std::lock_guard<std::mutex> hold(m_unseenUsersLock);
        m_unseenUsers.erase(user.id);
        return;
    }
    // The row keeps the stamp of the head already downloaded.
    CUser before;
    const bool stored = store.getUser(user.id, before);
    auto kept = std::make_unique<CUser>();
    kept->copyFrom(user);
    std::lock_guard<std::mutex> hold(m_unseenUsersLock);
    const auto found = m_unseenUsers.find(user.id);
    if (found != m_unseenUsers.end()) {
        kept->headImg2 = found->second->headImg2;
    } else {
        kept->headImg2 = stored ? before.headImg2 : UnicodeString();
    }
    m_unseenUsers[user.id] = std::move(kept);
}

void CDataManager::noteUserChanged(const UnicodeString& userId, bool seen,
                                   const std::function<void(CUser&)>& change) {
    // A user not kept is read from the store once: the row the change was
    // made to.
    CUser before;
    const bool stored = !seen && store.getUser(userId, before);
    std::lock_guard<std::mutex> hold(m_unseenUsersLock);
    const auto found = m_unseenUsers.find(userId);
    if (found != m_unseenUsers.end()) {
        change(*found->second);
    } else if (stored) {
        change(before);
        auto kept = std::make_unique<CUser>();
        kept->copyFrom(before);
        m_unseenUsers[userId] = std::move(kept);
    }
}

void CDataManager::showUnseenUsers(std::vector<CUser>& users) {
    std::lock_guard<std::mutex> hold(m_unseenUsersLock);
    if (m_unseenUsers.empty()) {
        return;
    }
    for (CUser& user : users) {
        const auto found = m_unseenUsers.find(user.id);
        if (found != m_unseenUsers.end()) {
            user.copyFrom(*found->second);
        }
    }
}

void CDataManager::setTicket(const UnicodeString& value) {
    std::lock_guard<std::mutex> hold(m_loginLock);
    ticket = value;
}

UnicodeString CDataManager::getTicket() const {
    std::lock_guard<std::mutex> hold(m_loginLock);
    return ticket;
}

void CDataManager::setLoginOptions(const CLoginOptions& options) {
    std::lock_guard<std::mutex> hold(m_loginLock);
    loginOptions = options;
}

CLoginOptions CDataManager::getLoginOptions() const {
    std::lock_guard<std::mutex> hold(m_loginLock);
    return loginOptions;
}

void CDataManager::resetForLogout() {
    {
        std::lock_guard<std::mutex> hold(m_loginLock);
        ticket.clear();
    }
    sessions.clear();
    config.resetClientConfig();
    {
        // Another thread may be reading the cache right now.
        std::lock_guard<std::mutex> hold(groupCache.lock);
        groupCache.clear();
    }
    {
        std::lock_guard<std::mutex> hold(m_unseenUsersLock);
        m_unseenUsers.clear();
    }
    {
        std::lock_guard<std::mutex> hold(m_goneGroupsLock);
        m_goneGroups.clear();
    }
    {
        std::lock_guard<std::mutex> hold(m_unseenTextsLock);
        m_unseenTexts.clear();
        m_goneTexts.clear();
        m_changedTexts.clear();
        m_renamedTexts.clear();
    }
    {
        // The next user's list is read from their own file.
        std::lock_guard<std::mutex> hold(m_quickReplyLock);
        quickReply.md5.clear();
        quickReply.values.clear();
    }
    states.clear();
}

// ---- Online states ----

void CDataManager::saveState(const CState& state) {
    states.upsert(state);
}

void CDataManager::reserveStates(std::size_t count) {
    states.reserve(count);
}

bool CDataManager::getState(const UnicodeString& userId, CState& out) const {
    return states.getState(userId, out);
}

int CDataManager::countOnlineInDepartment(const UnicodeString& departmentId) const {
    return states.countOnline(departmentId);
}

void CDataManager::clearStates() {
    states.clear();
}

// ---- Conversation list ----

bool CDataManager::getSessions(std::vector<CSession>& list) {
    CSessionList copy;
    copy.copyFrom(sessions);
    const int count = copy.count();
    for (int i = 0; i < count; ++i) {
        CSession entry;
        if (copy.copyAt(i, entry)) {
            list.push_back(entry);
        }
    }
    return true;
}

// ---- Groups ----

bool CDataManager::saveGroup(const CGroup& group, int sort) {
    const bool saved = store.saveGroup(group, sort);
    {
        std::lock_guard<std::mutex> hold(m_goneGroupsLock);
        m_goneGroups.erase(group.id);
    }
    if (sort < 0 || sort == group.sort) {
        groupCache.upsert(group);
    } else {
        // The cached copy carries the order the row was saved with, so a
        // later save of the cached group keeps it.
        CGroup cached;
        cached.copyFrom(group);
        cached.sort = sort;
        groupCache.upsert(cached);
    }
    return saved;
}

bool CDataManager::deleteGroup(const UnicodeString& groupId) {
    {
        std::lock_guard<std::mutex> hold(m_goneGroupsLock);
        m_goneGroups.insert(groupId);
    }
    const bool deleted = store.deleteGroup(groupId);
    groupCache.removeById(groupId);
    return deleted;
}

bool CDataManager::groupGone(const UnicodeString& groupId) {
    std::lock_guard<std::mutex> hold(m_goneGroupsLock);
    return m_goneGroups.count(groupId) != 0;
}

bool CDataManager::getGroup(const UnicodeString& groupId, CGroup& out) {
    if (groupCache.getCopy(groupId, out)) {
        return true;
    }
    if (groupGone(groupId)) {
        return false;
    }
    const bool found = store.getGroup(groupId, out);
    if (found) {
        groupCache.upsert(out);
    }
    return found;
}

bool CDataManager::getGroups(std::vector<CGroup>& list, bool all, int count) {
    const size_t first = list.size();
    store.getGroups(list, all, count);
    size_t kept = first;
    for (size_t i = first; i < list.size(); ++i) {
        if (groupGone(list[i].id)) {
            continue;
        }
        CGroup cached;
        if (groupCache.getCopy(list[i].id, cached)) {
            list[i].copyFrom(cached);
        } else {
            groupCache.upsert(list[i]);
        }
        if (kept != i) {
            list[kept].copyFrom(list[i]);
        }
        ++kept;
    }
    list.resize(kept);
    return list.size() > first;
}

bool CDataManager::searchFixedGroups(const UnicodeString& key, std::vector<CGroup>& list,
                                     int count) {
    return store.searchFixedGroups(key, list, count);
}

bool CDataManager::clearFixedGroups() {
    return store.clearFixedGroups();
}

// ---- Organisation, users and friends ----

bool CDataManager::getUser(const UnicodeString& userId, CUser& out) {
    {
        std::lock_guard<std::mutex> hold(m_unseenUsersLock);
        const auto found = m_unseenUsers.find(userId);
        if (found != m_unseenUsers.end()) {
            out.copyFrom(*found->second);
            return true;
        }
    }
    return store.getUser(userId, out);
}

bool CDataManager::getDepartment(const UnicodeString& departmentId, CDepartment& out) {
    if (departmentId.empty()) {
        const bool any = store.getRootDepartments(out.children);
        for (CDepartment& root : out.children) {
            showUnseenUsers(root.users);
        }
        return any;
    }
    const bool found = store.getDepartment(departmentId, out);
    showUnseenUsers(out.users);
    return found;
}

bool CDataManager::saveDepartment(const CDepartment& department) {
    return store.saveDepartment(department);
}

bool CDataManager::replaceDepartmentLevel(const CDepartment& department) {
    const bool seenBefore = writesSeen();
    const bool replaced = store.replaceDepartmentLevel(department);
    const bool seen = replaced && seenBefore && writesSeen();
    for (const CUser& user : department.users) {
        // A whole level is not kept: only users kept already follow it.
        bool kept = false;
        {
            std::lock_guard<std::mutex> hold(m_unseenUsersLock);
            kept = m_unseenUsers.count(user.id) != 0;
        }
        if (kept) {
            noteUserSaved(user, seen);
        }
    }
    return replaced;
}

bool CDataManager::replaceRootDepartments(const std::vector<CDepartment>& roots) {
    return store.replaceRootDepartments(roots);
}

bool CDataManager::replaceRootDepartments(const std::vector<CEntrance>& roots) {
    return store.replaceRootDepartments(roots);
}

bool CDataManager::getFriends(std::vector<CUser>& list) {
    const bool any = store.getFriends(list);
    showUnseenUsers(list);
    return any;
}

bool CDataManager::addFriend(const UnicodeString& userId) {
    return store.addFriend(userId);
}

bool CDataManager::removeFriend(const UnicodeString& userId) {
    return store.removeFriend(userId);
}

bool CDataManager::clearFriends() {
    return store.clearFriends();
}

bool CDataManager::setUserHeadImg(const UnicodeString& userId, const UnicodeString& stamp) {
    const bool seenBefore = writesSeen();
    const bool set = store.setUserHeadImg(userId, stamp);
    noteUserChanged(userId, set && seenBefore && writesSeen(),
                    [&stamp](CUser& user) { user.headImg = stamp; });
    return set;
}

bool CDataManager::setUserHeadImg2(const UnicodeString& userId, const UnicodeString& stamp) {
    const bool seenBefore = writesSeen();
    const bool set = store.setUserHeadImg2(userId, stamp);
    noteUserChanged(userId, set && seenBefore && writesSeen(),
                    [&stamp](CUser& user) { user.headImg2 = stamp; });
    return set;
}

// ---- Friend requests and applications ----

bool CDataManager::saveApp(const CApp& app) {
    return store.saveApp(app);
}

bool CDataManager::getApp(const UnicodeString& appId, CApp& out) {
    return store.getApp(appId, out);
}

// ---- Messages ----

bool CDataManager::saveMessage(const CMessage& message) {
    const bool seenBefore = writesSeen();
    const bool saved = store.saveMessage(message);
    // A refused text is reported so and fetched again: only one taken into a
    // mend's journal is kept (not one the user deleted: its write is
    // skipped).
    if (saved) {
        const bool seen = seenBefore && writesSeen();
        const bool skipped = !seen && store.isMessageDeleted(message.conversationId(), message.id);
        const TextKey key(message.conversationId(), message.id);
        std::lock_guard<std::mutex> hold(m_unseenTextsLock);
        m_goneTexts.erase(key);
        // The row as saved replaces what was changed of it before.
        m_changedTexts.erase(key);
        if (seen || skipped) {
            m_unseenTexts.erase(key);
        } else {
            auto kept = std::make_unique<CMessage>();
            kept->copyFrom(message);
            m_unseenTexts[key] = std::move(kept);
        }
    }
    return saved;
}

void CDataManager::noteTextChanged(const UnicodeString& conv, const UnicodeString& id, bool written,
                                   bool seen, const TextChange& change) {
    if (!written) {
        return;
    }
    const TextKey key(conv, id);
    std::lock_guard<std::mutex> hold(m_unseenTextsLock);
    const auto found = m_unseenTexts.find(key);
    if (found != m_unseenTexts.end()) {
        change(*found->second);
    } else if (!seen) {
        m_changedTexts[key].push_back(change);
    }
}

void CDataManager::showTextChanges(const UnicodeString& conv, CMessage& text) {
    std::lock_guard<std::mutex> hold(m_unseenTextsLock);
    forgetTextsTheStoreShows();
    applyTextChanges(conv, text);
}

void CDataManager::applyTextChanges(const UnicodeString& conv, CMessage& text) {
    const auto apply = [this, &conv, &text] {
        const auto found = m_changedTexts.find(TextKey(conv, text.id));
        if (found != m_changedTexts.end()) {
            for (const TextChange& change : found->second) {
                change(text);
            }
        }
    };
    apply();
    const auto renamed = m_renamedTexts.find(TextKey(conv, text.id));
    if (renamed != m_renamedTexts.end()) {
        text.id = renamed->second;
        apply();
    }
}

UnicodeString CDataManager::renamedFrom(const UnicodeString& conv, const UnicodeString& newId) {
    std::lock_guard<std::mutex> hold(m_unseenTextsLock);
    forgetTextsTheStoreShows();
    for (const auto& renamed : m_renamedTexts) {
        if (renamed.first.first == conv && renamed.second == newId) {
            return renamed.first.second;
        }
    }
    return UnicodeString();
}

void CDataManager::noteTextGone(const UnicodeString& conv, const UnicodeString& id, bool seen) {
    const TextKey key(conv, id);
    std::lock_guard<std::mutex> hold(m_unseenTextsLock);
    m_unseenTexts.erase(key);
    m_changedTexts.erase(key);
    for (auto renamed = m_renamedTexts.begin(); renamed != m_renamedTexts.end();) {
        renamed = renamed->first.first == conv && renamed->second == id
                      ? m_renamedTexts.erase(renamed)
                      : std::next(renamed);
    }
    if (seen) {
        m_goneTexts.erase(key);
    } else {
        m_goneTexts.insert(key);
    }
}

bool CDataManager::setMessageContinuity(const UnicodeString& conv, const UnicodeString& id,
                                        bool continuity) {
    const bool seenBefore = writesSeen();
    const bool set = store.setMessageContinuity(conv, id, continuity);
    noteTextChanged(conv, id, set, seenBefore && writesSeen(),
                    [continuity](CMessage& text) { text.isContinuity = continuity ? 1 : 0; });
    return set;
}

bool CDataManager::replaceMessageId(const UnicodeString& conv, const UnicodeString& oldId,
                                    const UnicodeString& newId, qint64 time, int status) {
    const bool seenBefore = writesSeen();
    const bool replaced = store.replaceMessageId(conv, oldId, newId, time, status);
    if (!replaced || oldId == newId) {
        noteTextChanged(conv, oldId, replaced, seenBefore && writesSeen(),
                        [time, status](CMessage& text) {
            text.time = time;
            text.status = status;
        });
        return replaced;
    }
    const bool seen = seenBefore && writesSeen();
    std::lock_guard<std::mutex> hold(m_unseenTextsLock);
    const auto found = m_unseenTexts.find(TextKey(conv, oldId));
    if (found != m_unseenTexts.end()) {
        std::unique_ptr<CMessage> kept = std::move(found->second);
        m_unseenTexts.erase(found);
        kept->id = newId;
        kept->time = time;
        kept->status = status;
        if (!seen) {
            m_unseenTexts[TextKey(conv, newId)] = std::move(kept);
        }
    } else if (!seen) {
        // A text the store holds under its old id until the replay: read
        // under the new one, with the new time and state.
        m_renamedTexts[TextKey(conv, oldId)] = newId;
        m_changedTexts[TextKey(conv, newId)].push_back([time, status](CMessage& text) {
            text.time = time;
            text.status = status;
        });
    }
    if (seen) {
        m_goneTexts.erase(TextKey(conv, oldId));
    } else {
        m_goneTexts.insert(TextKey(conv, oldId));
    }
    m_goneTexts.erase(TextKey(conv, newId));
    return replaced;
}

bool CDataManager::setMessageStatus(const UnicodeString& conv, const UnicodeString& id,
                                    int status) {
    const bool seenBefore = writesSeen();
    const bool set = store.setMessageStatus(conv, id, status);
    noteTextChanged(conv, id, set, seenBefore && writesSeen(),
                    [status](CMessage& text) { text.status = status; });
    return set;
}

bool CDataManager::setMessageAttachPath(const UnicodeString& conv, const UnicodeString& id,
                                        const UnicodeString& path) {
    const bool set = writeAttachPath(conv, id, path);
    // A text not stored has no path to take.
    keepUnlessTaken(set || !store.messageExists(conv, id),
                    CKeptWrites::Record::pathOf(conv, id, path));
    return set;
}

bool CDataManager::writeAttachPath(const UnicodeString& conv, const UnicodeString& id,
                                   const UnicodeString& path) {
    const bool seenBefore = writesSeen();
    const bool set = store.setMessageAttachPath(conv, id, path);
    noteTextChanged(conv, id, set, seenBefore && writesSeen(), [path](CMessage& text) {
        if (text.attach) {
            text.attach->attachPath = path;
        }
    });
    return set;
}

bool CDataManager::deleteMessage(const UnicodeString& conv, const UnicodeString& id) {
    const bool seenBefore = writesSeen();
    const bool deleted = store.deleteMessage(conv, id);
    if (deleted) {
        noteTextGone(conv, id, seenBefore && writesSeen());
    }
    return deleted;
}

bool CDataManager::deleteLocalMessage(const UnicodeString& conv, const UnicodeString& id) {
    const bool deleted = writeLocalDelete(conv, id);
    // Remembered, the delete is done (a conversation never stored has no
    // row to delete).
    keepUnlessTaken(deleted || store.isMessageDeleted(conv, id),
                    CKeptWrites::Record::deleteOf(conv, id));
    return deleted;
}

bool CDataManager::writeLocalDelete(const UnicodeString& conv, const UnicodeString& id) {
    const bool seenBefore = writesSeen();
    const bool deleted = store.deleteLocalMessage(conv, id);
    if (deleted) {
        noteTextGone(conv, id, seenBefore && writesSeen());
    }
    return deleted;
}

bool CDataManager::isMessageDeleted(const UnicodeString& conv, const UnicodeString& id) {
    return keptWrites.hides(conv, id) || store.isMessageDeleted(conv, id);
}

void CDataManager::forgetTextsTheStoreShows() {
    if ((!m_unseenTexts.empty() || !m_goneTexts.empty() || !m_changedTexts.empty()) &&
        writesSeen()) {
        m_unseenTexts.clear();
        m_goneTexts.clear();
        m_changedTexts.clear();
        m_renamedTexts.clear();
    }
}

// Whether the text is kept (then copied into out when given) or gone; else
// the store tells.
bool CDataManager::unseenText(const UnicodeString& conv, const UnicodeString& id, bool& exists,
                              CMessage* out) {
    const TextKey key(conv, id);
    std::lock_guard<std::mutex> hold(m_unseenTextsLock);
    forgetTextsTheStoreShows();
    const auto found = m_unseenTexts.find(key);
    if (found != m_unseenTexts.end()) {
        if (out) {
            out->copyFrom(*found->second);
        }
        exists = true;
        return true;
    }
    exists = false;
    return m_goneTexts.count(key) != 0;
}

bool CDataManager::messageExists(const UnicodeString& conv, const UnicodeString& id) {
    if (keptWrites.hides(conv, id)) {
        return false;
    }
    bool exists = false;
    if (unseenText(conv, id, exists, nullptr)) {
        return exists;
    }
    if (store.messageExists(conv, id)) {
        return true;
    }
    const UnicodeString old = renamedFrom(conv, id);
    return !old.empty() && store.messageExists(conv, old);
}

bool CDataManager::getMessage(const UnicodeString& conv, const UnicodeString& id, int belong,
                              CMessage& out) {
    if (keptWrites.hides(conv, id)) {
        return false;
    }
    bool exists = false;
    if (unseenText(conv, id, exists, &out)) {
        return exists;
    }
    if (!store.getMessage(conv, id, belong, out)) {
        const UnicodeString old = renamedFrom(conv, id);
        if (old.empty() || !store.getMessage(conv, old, belong, out)) {
            return false;
        }
    }
    showTextChanges(conv, out);
    keptWrites.show(conv, out);
    return true;
}

bool CDataManager::getLastMessage(const UnicodeString& conv, int belong, CMessage& out,
                                  bool continuousOnly) {
    if (keptWrites.shapes(conv)) {
        return lastShownMessage(conv, belong, out, continuousOnly);
    }
    bool found = store.getLastMessage(conv, belong, out, continuousOnly);
    if (found) {
        showTextChanges(conv, out);
    }
    const auto qualifies = [continuousOnly](const CMessage& text) {
        return (text.status == MessageSent || text.status == MessageRead) &&
               (!continuousOnly || text.isContinuity == 1);
    };
    // A kept text newer than the store's last (or the store's last as kept)
    // is the last one. A stored last one that is gone stays the answer when
    // no kept text is newer: the store has no other at hand.
    std::lock_guard<std::mutex> hold(m_unseenTextsLock);
    forgetTextsTheStoreShows();
    if (found) {
        const auto kept = m_unseenTexts.find(TextKey(conv, out.id));
        if (kept != m_unseenTexts.end() && qualifies(*kept->second)) {
            out.copyFrom(*kept->second);
        }
    }
    for (const auto& text : m_unseenTexts) {
        const CMessage& kept = *text.second;
        if (text.first.first == conv && qualifies(kept) &&
            (!found || kept.time > out.time || (kept.time == out.time && kept.id > out.id))) {
            out.copyFrom(kept);
            found = true;
        }
    }
    return found;
}

bool CDataManager::loadMessagesBefore(const UnicodeString& conv, const UnicodeString& anchorId,
                                      int belong, int limit, CDataList& list) {
    return keptWrites.loadShown(conv, limit, true, list, [&](int count, CDataList& page) {
        return loadWrittenMessagesBefore(conv, anchorId, belong, count, page);
    });
}

bool CDataManager::loadWrittenMessagesBefore(const UnicodeString& conv,
                                             const UnicodeString& anchorId, int belong, int limit,
                                             CDataList& list) {
    int gone = 0;
    bool kept = false;
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(m_unseenTextsLock);
        forgetTextsTheStoreShows();
        for (const TextKey& key : m_goneTexts) {
            gone += key.first == conv ? 1 : 0;
        }
        for (const auto& text : m_unseenTexts) {
            kept = kept || text.first.first == conv;
        }
        for (const auto& text : m_changedTexts) {
            changed = changed || text.first.first == conv;
        }
    }
    if (!kept && gone == 0) {
        const bool any = store.loadMessagesBefore(conv, anchorId, belong, limit, list);
        if (changed) {
            std::lock_guard<std::mutex> hold(list.lock);
            for (CDataBase* element : list.elements) {
                showTextChanges(conv, *static_cast<CMessage*>(element));
            }
        }
        return any;
    }
    // The page as this login wrote it: the texts kept take their place by
    // time, the gone ones leave it (the store gives as many more).
    CMessage anchor;
    const bool anchored = !anchorId.empty();
    if (anchored && !getMessage(conv, anchorId, belong, anchor)) {
        return store.loadMessagesBefore(conv, anchorId, belong, limit, list);
    }
    const auto before = [&anchor, anchored](const CMessage& text) {
        return !anchored || text.time < anchor.time ||
               (text.time == anchor.time && text.id < anchor.id);
    };
    CDataList stored;
    // An anchor only kept is not in the store: the newest stored texts then.
    store.loadMessagesBefore(
        conv, anchored && store.messageExists(conv, anchorId) ? anchorId : UnicodeString(), belong,
        limit + gone, stored);
    std::vector<std::unique_ptr<CMessage>> page;
    {
        std::lock_guard<std::mutex> hold(m_unseenTextsLock);
        for (CDataBase* element : stored.elements) {
            std::unique_ptr<CMessage> text(static_cast<CMessage*>(element));
            const bool renamed = m_renamedTexts.count(TextKey(conv, text->id)) != 0;
            applyTextChanges(conv, *text);
            const TextKey key(conv, text->id);
            if ((renamed || m_goneTexts.count(key) == 0) && m_unseenTexts.count(key) == 0 &&
                before(*text)) {
                page.push_back(std::move(text));
            }
        }
        stored.elements.clear();
        for (const auto& text : m_unseenTexts) {
            if (text.first.first == conv && before(*text.second)) {
                page.push_back(std::make_unique<CMessage>());
                page.back()->copyFrom(*text.second);
            }
        }
    }
    std::sort(page.begin(), page.end(), [](const auto& a, const auto& b) {
        return a->time < b->time || (a->time == b->time && a->id < b->id);
    });
    const std::size_t from = page.size() > std::size_t(std::max(limit, 0))
                                 ? page.size() - std::size_t(std::max(limit, 0))
                                 : 0;
    std::lock_guard<std::mutex> hold(list.lock);
    // Oldest first, before what the list held (as the store's page goes).
    for (std::size_t i = page.size(); i > from; --i) {
        list.elements.push_front(page[i - 1].release());
    }
    return !list.elements.empty();
}

// ---- Transactions and cache folders ----

bool CDataManager::beginTransaction() {
    return store.transaction();
}

bool CDataManager::commitTransaction() {
    return store.commit();
}

void CDataManager::clearCache(bool images, bool files) {
    const CAppPaths& paths = config.paths;
    // Before a login the per-user folders are empty texts: nothing to clear.
    if (paths.userDir.empty()) {
        return;
    }
    if (images) {
        removeDirectory(paths.imgDir);
        removeDirectory(paths.imgThumbnailDir);
    }
    if (files) {
        removeDirectory(paths.filesDir);
    }
}

bool CDataManager::clearChatRecords() {
    const bool cleared = store.clearChatTables();
    if (cleared) {
        std::lock_guard<std::mutex> hold(m_unseenTextsLock);
        m_unseenTexts.clear();
        m_goneTexts.clear();
    }
    return cleared;
}

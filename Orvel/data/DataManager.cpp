#include "DataManager.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "ConversationType.h"
#include "SettingsFile.h"
#include "Utility.h"

namespace {

std::atomic<CDataManager*> g_dataManager{nullptr};
std::atomic<void (*)()> g_clearHook{nullptr};

}  // namespace

CDataManager::CDataManager() {
    // A mark made after a clear keeps its bound: a fetch by it after a start
    // stores nothing the clear took.
    sessions.setClearedFloorSource(
        [this](const UnicodeString& conv) { return clearedFloor(conv); });
}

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
    const bool saved = organisationTables.saveUser(user);
    noteUserSaved(user, saved);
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
    const bool stored = organisationTables.getUser(user.id, before);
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
    const bool stored = !seen && organisationTables.getUser(userId, before);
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
        // The next user's list is read from their own file.
        std::lock_guard<std::mutex> hold(m_quickReplyLock);
        quickReply.md5.clear();
        quickReply.values.clear();
    }
    states.clear();
    {
        std::lock_guard<std::mutex> hold(m_clearedLock);
        m_shownUnstored.clear();
        m_clearedTables.clear();
        m_clearedAll = 0;
    }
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
    const bool saved = groupTables.saveGroup(group, sort);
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
    const bool deleted = groupTables.deleteGroup(groupId);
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
    const bool found = groupTables.getGroup(groupId, out);
    if (found) {
        groupCache.upsert(out);
    }
    return found;
}

bool CDataManager::getGroups(std::vector<CGroup>& list, bool all, int count) {
    const size_t first = list.size();
    groupTables.getGroups(list, all, count);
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
    return groupTables.searchFixedGroups(key, list, count);
}

bool CDataManager::clearFixedGroups() {
    return groupTables.clearFixedGroups();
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
    return organisationTables.getUser(userId, out);
}

bool CDataManager::getDepartment(const UnicodeString& departmentId, CDepartment& out) {
    if (departmentId.empty()) {
        const bool any = organisationTables.getRootDepartments(out.children);
        for (CDepartment& root : out.children) {
            showUnseenUsers(root.users);
        }
        return any;
    }
    const bool found = organisationTables.getDepartment(departmentId, out);
    showUnseenUsers(out.users);
    return found;
}

bool CDataManager::saveDepartment(const CDepartment& department) {
    return organisationTables.saveDepartment(department);
}

bool CDataManager::replaceDepartmentLevel(const CDepartment& department) {
    const bool replaced = organisationTables.replaceDepartmentLevel(department);
    for (const CUser& user : department.users) {
        // A whole level is not kept: only users kept already follow it.
        bool kept = false;
        {
            std::lock_guard<std::mutex> hold(m_unseenUsersLock);
            kept = m_unseenUsers.count(user.id) != 0;
        }
        if (kept) {
            noteUserSaved(user, replaced);
        }
    }
    return replaced;
}

bool CDataManager::replaceRootDepartments(const std::vector<CDepartment>& roots) {
    return organisationTables.replaceRootDepartments(roots);
}

bool CDataManager::replaceRootDepartments(const std::vector<CEntrance>& roots) {
    return organisationTables.replaceRootDepartments(roots);
}

bool CDataManager::getFriends(std::vector<CUser>& list) {
    const bool any = organisationTables.getFriends(list);
    showUnseenUsers(list);
    return any;
}

bool CDataManager::addFriend(const UnicodeString& userId) {
    return organisationTables.addFriend(userId);
}

bool CDataManager::removeFriend(const UnicodeString& userId) {
    return organisationTables.removeFriend(userId);
}

bool CDataManager::clearFriends() {
    return organisationTables.clearFriends();
}

bool CDataManager::setUserHeadImg(const UnicodeString& userId, const UnicodeString& stamp) {
    const bool set = organisationTables.setUserHeadImg(userId, stamp);
    noteUserChanged(userId, set, [&stamp](CUser& user) { user.headImg = stamp; });
    return set;
}

bool CDataManager::setUserHeadImg2(const UnicodeString& userId, const UnicodeString& stamp) {
    const bool set = organisationTables.setUserHeadImg2(userId, stamp);
    noteUserChanged(userId, set, [&stamp](CUser& user) { user.headImg2 = stamp; });
    return set;
}

// ---- Friend requests and applications ----

bool CDataManager::saveApp(const CApp& app) {
    return groupTables.saveApp(app);
}

bool CDataManager::getApp(const UnicodeString& appId, CApp& out) {
    return groupTables.getApp(appId, out);
}

// ---- Messages ----

bool CDataManager::saveMessage(const CMessage& message) {
    return messageTables.saveMessage(message);
}

bool CDataManager::setMessageContinuity(const UnicodeString& conv, const UnicodeString& id,
                                        bool continuity) {
    return messageTables.setMessageContinuity(conv, id, continuity);
}

bool CDataManager::replaceMessageId(const UnicodeString& conv, const UnicodeString& oldId,
                                    const UnicodeString& newId, qint64 time, int status) {
    return messageTables.replaceMessageId(conv, oldId, newId, time, status);
}

bool CDataManager::setMessageStatus(const UnicodeString& conv, const UnicodeString& id,
                                    int status) {
    return messageTables.setMessageStatus(conv, id, status);
}

bool CDataManager::setMessageAttachPath(const UnicodeString& conv, const UnicodeString& id,
                                        const UnicodeString& path) {
    const bool set = writeAttachPath(conv, id, path);
    // A text not stored has no path to take.
    return keepUnlessTaken(set || !messageTables.messageExists(conv, id),
                           CKeptWrites::Record::pathOf(conv, id, path));
}

bool CDataManager::writeAttachPath(const UnicodeString& conv, const UnicodeString& id,
                                   const UnicodeString& path) {
    return messageTables.setMessageAttachPath(conv, id, path);
}

bool CDataManager::deleteMessage(const UnicodeString& conv, const UnicodeString& id) {
    return messageTables.deleteMessage(conv, id);
}

bool CDataManager::deleteLocalMessage(const UnicodeString& conv, const UnicodeString& id) {
    const bool deleted = writeLocalDelete(conv, id);
    // Remembered, the delete is done (a conversation never stored has no
    // row to delete).
    const bool held = keepUnlessTaken(deleted || messageTables.isMessageDeleted(conv, id),
                                      CKeptWrites::Record::deleteOf(conv, id));
    if (held) {
        // An own text kept, never stored, goes with it.
        CKeptWrites::Record ownText = CKeptWrites::Record::deleteOf(conv, id);
        ownText.kind = CKeptWrites::Record::OwnText;
        keptWrites.done(ownText);
        // Until its answer is written the text has two ids: the row keeps
        // the local one, a fetch brings the server's copy under the other.
        // The delete covers both (the second finds the first deleted).
        const UnicodeString other = renamedId(conv, id);
        if (!other.empty() && other != id && !isMessageDeleted(conv, other)) {
            deleteLocalMessage(conv, other);
        }
    }
    return held;
}

UnicodeString CDataManager::renamedId(const UnicodeString& conv, const UnicodeString& id) {
    const UnicodeString kept = keptWrites.renamedId(conv, id);
    if (!kept.empty()) {
        return kept;
    }
    for (const CSessionList::Unfetched& mark : sessions.unfetched()) {
        if (mark.id != conv) {
            continue;
        }
        for (const CSessionList::IdChange& change : mark.idChanges) {
            if (change.oldId == id) {
                return change.newId;
            }
            if (change.newId == id) {
                return change.oldId;
            }
        }
    }
    return UnicodeString();
}

bool CDataManager::writeLocalDelete(const UnicodeString& conv, const UnicodeString& id) {
    return messageTables.deleteLocalMessage(conv, id);
}

bool CDataManager::isMessageDeleted(const UnicodeString& conv, const UnicodeString& id) {
    return keptWrites.hides(conv, id) || messageTables.isMessageDeleted(conv, id);
}

bool CDataManager::messageExists(const UnicodeString& conv, const UnicodeString& id) {
    if (keptWrites.clearKept() || !keptWrites.ownTexts(conv).empty()) {
        CMessage text;
        return getMessage(conv, id, ConversationNone, text);
    }
    return !keptWrites.hides(conv, id) && messageTables.messageExists(conv, id);
}

bool CDataManager::getMessage(const UnicodeString& conv, const UnicodeString& id, int belong,
                              CMessage& out) {
    if (keptWrites.hides(conv, id)) {
        return false;
    }
    for (const CKeptWrites::Record& kept : keptWrites.ownTexts(conv)) {
        if (kept.messageId == id && kept.toMessage(out)) {
            out.belong = belong;
            return true;
        }
    }
    if (!messageTables.getMessage(conv, id, belong, out) || keptWrites.clearedAway(conv, out)) {
        return false;
    }
    keptWrites.show(conv, out);
    return true;
}

bool CDataManager::getLastMessage(const UnicodeString& conv, int belong, CMessage& out,
                                  bool continuousOnly) {
    if (keptWrites.shapes(conv)) {
        return lastShownMessage(conv, belong, out, continuousOnly);
    }
    return messageTables.getLastMessage(conv, belong, out, continuousOnly);
}

bool CDataManager::loadMessagesBefore(const UnicodeString& conv, const UnicodeString& anchorId,
                                      int belong, int limit, CDataList& list) {
    CDataList page;
    keptWrites.loadShown(conv, limit, true, page, [&](int count, CDataList& rows) {
        return messageTables.loadMessagesBefore(conv, anchorId, belong, count, rows);
    });
    mergeOwnTexts(conv, belong, anchorId, limit, page);
    std::lock_guard<std::mutex> hold(list.lock);
    list.elements.insert(list.elements.begin(), page.elements.begin(), page.elements.end());
    page.elements.clear();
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

CDataManager::Outcome CDataManager::clearChatRecords() {
    using Record = CKeptWrites::Record;
    // Each conversation up to the newest text of the server's time the user
    // had in it: stored, shown or kept (a withdrawal's marker). What comes
    // after stays, also when the clear is done later, whatever this
    // machine's clock says, and so do texts never fetched. Own texts not
    // sent yet carry that clock: they go up to it.
    std::map<UnicodeString, qint64> bounds;
    store.newestChatTimes(bounds);
    const auto raise = [&bounds](const UnicodeString& table, qint64 time) {
        qint64& bound = bounds[table];
        bound = std::max(bound, time);
    };
    {
        std::lock_guard<std::mutex> hold(m_clearedLock);
        for (const auto& shown : m_shownUnstored) {
            raise(shown.first, shown.second);
        }
    }
    const qint64 ownUpTo = nowMs();
    // Earlier clears and the own texts kept are cleared with the rest.
    std::vector<Record> cleared;
    for (const Record& record : keptWrites.waiting()) {
        if (record.kind == Record::Withdrawal) {
            // Its marker, written before the clear is done, goes with it.
            raise(CSqlStore::chatTableName(record.conversation), record.markerTime);
        }
        if (record.kind == Record::Clear || record.kind == Record::OwnText) {
            cleared.push_back(record);
        }
    }
    // More conversations than a kept record holds: refused when the store
    // refuses it (the user is told), not kept with one bound for all, which
    // would clear the texts of a conversation fetched later below it and
    // stand as every conversation's floor.
    const Record clear = Record::clearOf(bounds, ownUpTo);
    // The marks of fetches that failed stay: the sync must still reach
    // their texts, so the last-sync time stays before them (their anchors,
    // read before the clear takes them).
    qint64 lastSync = clear.markerTime;
    std::vector<UnicodeString> shownMarks;
    for (const CSessionList::Unfetched& mark : sessions.unfetched()) {
        if (mark.refusedTime > 0 && !mark.fetchFailed) {
            // Its texts were shown though refused: the user had them.
            shownMarks.push_back(mark.id);
            continue;
        }
        CMessage anchor;
        const bool anchored = !mark.fromId.empty() &&
                              messageTables.getMessage(mark.id, mark.fromId, mark.belong, anchor);
        lastSync = std::min(lastSync, anchored ? anchor.time : qint64(0));
    }
    if (void (*hook)() = g_clearHook.load()) {
        hook();
    }
    // The list's file holds the bounds on disk before the store deletes
    // anything: the deletions may reach the disk with any sync of the
    // store's log, and a start with a list of before would fetch the texts
    // back. Up to the bounds read: a text stored since, newer than its
    // conversation's bound, stays.
    Outcome outcome = Outcome::Refused;
    if (sessions.beginClearing(clear.tables, 0, ownUpTo)) {
        outcome = store.clearChatTables(0, ownUpTo, &clear.tables) ? Outcome::Stored
                                                                   : keepOrRefuse(clear);
    } else {
        // The list's file cannot take them (a disk full but for the
        // store's own room, which the store still writes in): the kept
        // writes' file, whose room is taken ahead, holds the clear on disk
        // first, and the store does it at once, its room given back. The
        // record stays until the list's file holds the bounds.
        outcome = keepOrRefuse(clear);
        if (outcome == Outcome::Kept && keptWrites.syncToDisk()) {
            store.clearChatTables(0, ownUpTo, &clear.tables);
        }
    }
    if (outcome == Outcome::Refused) {
        sessions.endClearing();
        return outcome;
    }
    for (const Record& record : cleared) {
        keptWrites.done(record);
    }
    noteCleared(clear);
    sessions.endClearing();
    for (const UnicodeString& id : shownMarks) {
        sessions.clearUnfetched(id);
    }
    if (lastSync > sessions.lastTime()) {
        sessions.setLastTime(lastSync);
    }
    return outcome;
}

void CDataManager::setClearHookForTests(void (*hook)()) {
    g_clearHook = hook;
}

void CDataManager::noteCleared(const CKeptWrites::Record& clear) {
    {
        std::lock_guard<std::mutex> hold(m_clearedLock);
        if (!clear.perTable) {
            m_clearedAll = std::max(m_clearedAll, clear.markerTime);
        }
        for (const auto& bound : clear.tables) {
            qint64& floor = m_clearedTables[bound.first];
            floor = std::max(floor, bound.second);
        }
    }
    // The list's file keeps the bounds for the fetches after a start, by a
    // mark or from a conversation's newest text down.
    sessions.keepCleared(clear.tables, clear.perTable ? 0 : clear.markerTime);
    sessions.noteCleared();
}

void CDataManager::noteShownUnstored(const UnicodeString& conv, qint64 time) {
    const UnicodeString table = CSqlStore::chatTableName(conv);
    std::lock_guard<std::mutex> hold(m_clearedLock);
    qint64& newest = m_shownUnstored[table];
    newest = std::max(newest, time);
}

qint64 CDataManager::clearedFloor(const UnicodeString& conv) {
    const UnicodeString table = CSqlStore::chatTableName(conv);
    const qint64 floor = std::max({keptWrites.clearedUpTo(conv), sessions.clearedUpTo(conv),
                                   sessions.clearedBound(conv, table)});
    std::lock_guard<std::mutex> hold(m_clearedLock);
    const auto bound = m_clearedTables.find(table);
    return std::max({floor, m_clearedAll, bound != m_clearedTables.end() ? bound->second : 0});
}

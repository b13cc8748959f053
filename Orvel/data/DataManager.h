#pragma once
// CDataManager: the one object through which the rest of the client reads and
// writes local data: the user's database (through CSqlStore and the table
// classes CMessageTables, COrganisationTables, CGroupTables), the logged-in
// user, the login ticket and options, the chosen servers, the online states,
// the conversation list, a cache of groups, the quick replies with their file
// "QuickReply.txt", and the configuration service. It also builds the server
// and company-app addresses.
//
// Threads: the GUI thread, the business dispatcher and several workers call
// it at once. The login data (current user, ticket, options, servers) and the
// quick replies sit behind locks of their own and are handed out as copies;
// the state list, the conversation list and the group cache lock themselves;
// the store keeps its threads apart itself.
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "App.h"
#include "ConfigService.h"
#include "DataList.h"
#include "Department.h"
#include "Entrance.h"
#include "Group.h"
#include "GroupTables.h"
#include "Hello.h"
#include "KeptWrites.h"
#include "LoginOptions.h"
#include "Message.h"
#include "MessageTables.h"
#include "OrganisationTables.h"
#include "QuickReply.h"
#include "ServerInfo.h"
#include "Session.h"
#include "SessionList.h"
#include "SqlStore.h"
#include "State.h"
#include "StateList.h"
#include "UnicodeString.h"
#include "User.h"

class CDataManager {
public:
    // What became of a write of the user's: the store (or the file that
    // holds it) took it; the store refused it and the kept writes' file
    // holds it until the store takes it (reads show it done meanwhile); or
    // neither could, and the user is to be told.
    enum class Outcome { Stored, Kept, Refused };

    // Builds the configuration service (built-in defaults, data folders, the
    // global settings and the cached client layout). Nothing else touches a
    // file or the database.
    CDataManager();
    ~CDataManager();

    CDataManager(const CDataManager&) = delete;
    CDataManager& operator=(const CDataManager&) = delete;

    // The process's data manager, set once by the facade's start-up.
    static CDataManager* instance();
    static void setInstance(CDataManager* manager);

    // ---- Login data ----

    // Copies of the message server (line connection, mainServerUrl) and the
    // resource server (file service, resourceServerUrl).
    void setServers(const CServerInfo& message, const CServerInfo& resource);
    CServerInfo getMessageServer() const;
    CServerInfo getResourceServer() const;

    // Stores a copy as the logged-in user, then saves the user's row.
    bool setCurrentUser(const CUser& user);
    void getCurrentUser(CUser& out) const;
    // The logged-in user's id; empty before the first login.
    UnicodeString currentUserId() const;
    // Saving the logged-in user (same id, exact case) also replaces the
    // in-memory copy; the row keeps its stored headImg2.
    bool saveUser(const CUser& user);

    void setTicket(const UnicodeString& ticket);
    UnicodeString getTicket() const;
    void setLoginOptions(const CLoginOptions& options);
    CLoginOptions getLoginOptions() const;

    // After a logout: forgets the ticket, the conversation list (the file is
    // not written), the client layout (back to the cached one), the group
    // cache, the users and groups kept for reads (see m_unseenUsers), the
    // quick replies and the online states, so the next user sees none of
    // them. The user, the options and the servers stay until the next login
    // replaces them.
    void resetForLogout();

    // ---- Addresses ----

    // "http://" + ip + ":" + httpPort + "/" + path, with "?ticket=…&mac=…" when
    // withTicket is set.
    UnicodeString resourceServerUrl(const UnicodeString& path, bool withTicket) const;
    UnicodeString mainServerUrl(const UnicodeString& path, bool withTicket) const;
    // The company-app API: appUrl + path, then ticket, mac, "from=pc", the
    // department and every parameter in ascending key order. The department
    // and the parameters are percent-encoded; the ticket and mac go as the
    // server issued them.
    UnicodeString buildAppApiUrl(const UnicodeString& path, const UnicodeString& refDeptId,
                                 const std::map<UnicodeString, UnicodeString>& params) const;
    // A relative address is joined to the app base; then "${ticket}", "${mac}",
    // "${userId}", "${deviceType}" ("pc") and "${rootDeptId}" are filled in that
    // order (the user and department ids percent-encoded).
    UnicodeString resolveAppUrl(const UnicodeString& url, const UnicodeString& rootDeptId) const;

    // ---- Quick replies ----

    // Loads "QuickReply.txt" of the user's folder while nothing is cached (an
    // empty md5), then copies the cached list out.
    void getQuickReply(CQuickReply& out);
    // Caches a copy and rewrites the file. False when the file could not be
    // written (it is left as it was; the cache holds the new copy).
    bool saveQuickReply(const CQuickReply& record);

    // ---- Online states ----

    void saveState(const CState& state);
    // Room for this many states, before a whole organisation's are saved.
    void reserveStates(std::size_t count);
    bool getState(const UnicodeString& userId, CState& out) const;
    int countOnlineInDepartment(const UnicodeString& departmentId) const;
    void clearStates();

    // ---- Conversation list ----

    // Appends a copy of every entry, most recently active first.
    bool getSessions(std::vector<CSession>& list);
    // The user read the conversation: its unread count becomes 0 (entry
    // receives it). One the list's file cannot take is kept until it can;
    // one that cannot be kept either leaves the count as it was.
    Outcome markRead(const UnicodeString& conv, CSession& entry);

    // ---- Groups, with the cache ----

    // sort -1 leaves the sort column out (it becomes 0). The cache takes a copy.
    bool saveGroup(const CGroup& group, int sort);
    // The group stays gone for reads until it is saved again, whether or not
    // the store shows the delete yet.
    bool deleteGroup(const UnicodeString& groupId);
    // From the cache when it holds the group, else from the database (and then
    // cached).
    bool getGroup(const UnicodeString& groupId, CGroup& out);
    // All groups, or only the fixed ones, at most count, by sort; a group the
    // cache holds is given as cached (the store may not show its last save
    // yet), the others enter the cache.
    bool getGroups(std::vector<CGroup>& list, bool all, int count);
    bool searchFixedGroups(const UnicodeString& key, std::vector<CGroup>& list, int count);
    // The cache is not touched.
    bool clearFixedGroups();

    // ---- Organisation, users and friends ----

    // The user as last written in this login (see m_unseenUsers), else as
    // stored.
    bool getUser(const UnicodeString& userId, CUser& out);
    // An empty id appends the root departments (each with its users and
    // direct children) to out.children; any other reads that department with
    // its users and direct children into out.
    bool getDepartment(const UnicodeString& departmentId, CDepartment& out);
    bool saveDepartment(const CDepartment& department);
    bool replaceDepartmentLevel(const CDepartment& department);
    bool replaceRootDepartments(const std::vector<CDepartment>& roots);
    bool replaceRootDepartments(const std::vector<CEntrance>& roots);
    bool getFriends(std::vector<CUser>& list);
    bool addFriend(const UnicodeString& userId);
    bool removeFriend(const UnicodeString& userId);
    bool clearFriends();
    bool setUserHeadImg(const UnicodeString& userId, const UnicodeString& stamp);
    bool setUserHeadImg2(const UnicodeString& userId, const UnicodeString& stamp);

    // ---- Friend requests and applications ----

    // A request or state the store refuses is kept (keptWrites): the reads
    // below give it as made, and it is written once the store writes again.
    // False when neither the store nor the kept file took it.
    bool saveHello(const CHello& hello);
    bool setHelloStatus(const UnicodeString& requesterId, int status);
    // Newest first.
    bool getHellos(std::vector<CHello>& list);
    bool getHelloByMessageId(const UnicodeString& messageId, CHello& out);
    bool saveApp(const CApp& app);
    bool getApp(const UnicodeString& appId, CApp& out);

    // ---- Messages of a conversation's table ----
    // conv is the conversation id, belong its conversation type (given to
    // every message read). Lists are appended to, oldest first, and own their
    // messages. Reads never give a text whose delete or withdrawal is kept
    // (keptWrites), and give a text the path of a file downloaded for it.

    bool saveMessage(const CMessage& message);
    bool setMessageContinuity(const UnicodeString& conv, const UnicodeString& id, bool continuity);
    bool replaceMessageId(const UnicodeString& conv, const UnicodeString& oldId,
                          const UnicodeString& newId, qint64 time, int status);
    bool setMessageStatus(const UnicodeString& conv, const UnicodeString& id, int status);
    // Kept when the store refuses it. Like every write that is kept, true
    // when the store or the kept file holds it: false tells the caller the
    // user's action was not done.
    bool setMessageAttachPath(const UnicodeString& conv, const UnicodeString& id,
                              const UnicodeString& path);
    bool deleteMessage(const UnicodeString& conv, const UnicodeString& id);
    // The user's delete (see CMessageTables::deleteLocalMessage); kept when the
    // store refuses it, false when nothing holds it. A sent text whose answer
    // is not written yet goes under both its ids.
    bool deleteLocalMessage(const UnicodeString& conv, const UnicodeString& id);
    // Also while the user's delete is kept.
    bool isMessageDeleted(const UnicodeString& conv, const UnicodeString& id);
    // The user's own text withdrawn: the server's withdraw marker takes its
    // place in its conversation. Kept when the store refuses it.
    bool saveWithdrawal(const CMessage& marker);
    // The user's own text that failed and that the server never took: it
    // exists nowhere else, so a row the store refuses is kept, and reads
    // give it (with its resend) until the store holds it.
    Outcome saveOwnText(const CMessage& message);
    // The answer of a sent text (its server id, time and status) written
    // over the row of its local id, or the local row dropped when the
    // server's copy is stored already; true when the store holds one row for
    // it. One the store refuses is kept (keepIdChange) until it is written:
    // the list's file may be refused too.
    bool applyIdChange(const UnicodeString& conv, const UnicodeString& localId,
                       const UnicodeString& serverId, qint64 time, int status);
    void keepIdChange(const UnicodeString& conv, const UnicodeString& localId,
                      const UnicodeString& serverId, qint64 time, int status);
    bool messageExists(const UnicodeString& conv, const UnicodeString& id);
    bool getMessage(const UnicodeString& conv, const UnicodeString& id, int belong, CMessage& out);
    bool getLastMessage(const UnicodeString& conv, int belong, CMessage& out,
                        bool continuousOnly = false);
    bool getAdjacentImage(const UnicodeString& conv, const UnicodeString& id, int belong,
                          bool previous, CMessage& out);
    bool loadMessagesBefore(const UnicodeString& conv, const UnicodeString& anchorId, int belong,
                            int limit, CDataList& list);
    bool searchMessages(CDataList& list, const UnicodeString& conv, int belong,
                        const UnicodeString& key, int limit);
    bool loadMessagesOfDay(CDataList& list, const UnicodeString& conv, int belong, qint64 dayStart,
                           int limit, int msgType);
    bool loadMessagesBeside(CDataList& list, const UnicodeString& conv, int belong,
                            const UnicodeString& anchorId, bool before, int count, int msgType);
    bool loadMessagesAround(CDataList& list, const UnicodeString& conv, int belong,
                            const UnicodeString& id, int total);

    // ---- Writes the store refused ----

    // Does what keptWrites keeps, after opening the logged-in user's file
    // (at each login, and once the store writes again after a refusal); what
    // the store takes leaves the file, what it refuses stays.
    void redoKeptWrites();

    // ---- Transactions and cache folders ----

    // Around a batch of writes; the calling thread has the database to itself
    // until it commits.
    bool beginTransaction();
    bool commitTransaction();

    // Deletes the files below the user's "img/" and "img_thumbnail/" folders
    // (images) and "files/" (files); the folders stay. Nothing before a login.
    void clearCache(bool images, bool files);
    // Empties every conversation's message table of the user's database.
    // Refused, the clear is kept and done once the store writes again (or
    // refused, when a kept record cannot hold its bounds); the
    // reads show the tables empty meanwhile, but for what came after it:
    // the clear reaches, in each conversation, up to the newest text the
    // user had in front of them there by the server's time (stored, or
    // shown though refused: noteShownUnstored), and own texts not sent yet
    // up to this machine's clock. Marks of refused texts (shown) go; marks
    // of fetches that failed stay, and the last-sync time does not pass
    // their anchors: texts the user never had are fetched as without it.
    // The list's file holds the bounds on disk first (a clear cut short is
    // done at the next start); when it cannot take them, the kept record
    // does, synced, and the store clears at once (Kept all the same).
    Outcome clearChatRecords();
    // Tests only: called by a clear of the chat record once it has read its
    // bounds, before it takes the store.
    static void setClearHookForTests(void (*hook)());
    // A text of the conversation of that server time is shown, though the
    // store refused it.
    void noteShownUnstored(const UnicodeString& conv, qint64 time);
    // Fetched texts of the conversation of this time and older are not
    // stored again by automatic fetches: a clear of this login (done or
    // kept) reached them (0: none).
    qint64 clearedFloor(const UnicodeString& conv);

    // Members in construction order. The store and the tables have no state;
    // the state list, the conversation list and the group cache lock
    // themselves.
    CSqlStore store;
    CMessageTables messageTables;
    COrganisationTables organisationTables;
    CGroupTables groupTables;

private:
    mutable std::mutex m_loginLock;  // currentUser, loginOptions, ticket, servers
    CUser currentUser;

public:
    CStateList states;

private:
    CLoginOptions loginOptions;
    UnicodeString ticket;
    CServerInfo messageServer;
    CServerInfo resourceServer;

public:
    CSessionList sessions;
    // The user's writes the store refused and nothing else holds, in the
    // user's "keptwrites.db" (opened at each login, see CKeptWrites).
    CKeptWrites keptWrites;
    CConfigService config;
    CDataList groupCache;  // of CGroup: read or saved since the last logout

private:
    // A user's row was saved whole: one the store took (seen) needs no copy;
    // one it refused (a full disk, a mend) is kept as written for the rest
    // of the login, and so is every later write of a user kept.
    void noteUserSaved(const CUser& user, bool seen);
    // Only some columns of a stored user's row were written (change makes
    // the same change to a user as read).
    void noteUserChanged(const UnicodeString& userId, bool seen,
                         const std::function<void(CUser&)>& change);
    // Users in the list that are kept take their kept copy's place.
    void showUnseenUsers(std::vector<CUser>& users);
    // Users written in this login whose rows the store refused: what
    // the code that wrote them reads back, so a profile just fetched is
    // never fetched again because its row is not seen yet. The store is
    // never reached with the lock held (a transaction may hold the store's
    // lock while it saves a user).
    std::mutex m_unseenUsersLock;
    std::map<UnicodeString, std::unique_ptr<CUser>> m_unseenUsers;
    // The writes of kept records, without keeping: true when the store
    // holds what the record keeps (or nothing is left to do).
    bool writeKept(const CKeptWrites::Record& record);
    bool writeLocalDelete(const UnicodeString& conv, const UnicodeString& id);
    // The text's other id by an answer not written yet (kept, or with the
    // list's mark): the server's for the local id its row keeps, the local
    // one for the server's; empty when none waits.
    UnicodeString renamedId(const UnicodeString& conv, const UnicodeString& id);
    bool writeWithdrawal(const CMessage& marker);
    bool writeAttachPath(const UnicodeString& conv, const UnicodeString& id,
                         const UnicodeString& path);
    // True when the store took it or the kept file holds it.
    bool keepUnlessTaken(bool taken, const CKeptWrites::Record& record);
    // Keeps a record of a kind the user is told about when it cannot be
    // kept: Kept, or Refused with nothing of it left.
    Outcome keepOrRefuse(const CKeptWrites::Record& record);
    bool writeRead(const CKeptWrites::Record& record);
    // The oldest texts shown after a kept clear, for a read from the
    // conversation's start.
    bool loadOldestAfterClear(CDataList& list, const UnicodeString& conv, int belong, int count,
                              int msgType, qint64 clearedTo);
    // Own texts kept (ownTexts) put among a newest-first page of the store's.
    void mergeOwnTexts(const UnicodeString& conv, int belong, const UnicodeString& anchorId,
                       int limit, CDataList& page);
    // getLastMessage past the texts whose delete is kept.
    bool lastShownMessage(const UnicodeString& conv, int belong, CMessage& out,
                          bool continuousOnly);
    // Groups deleted in this login and not saved since.
    bool groupGone(const UnicodeString& groupId);
    std::mutex m_goneGroupsLock;
    // A clear of those bounds was done or kept: fetched texts up to them
    // are not stored again by this login's automatic fetches.
    void noteCleared(const CKeptWrites::Record& clear);
    // By table name (server time): the newest shown text the store
    // refused, and the bounds of this login's clears (m_clearedAll: of a
    // clear with one bound for all).
    std::mutex m_clearedLock;
    std::map<UnicodeString, qint64> m_shownUnstored;
    std::map<UnicodeString, qint64> m_clearedTables;
    qint64 m_clearedAll = 0;
    std::set<UnicodeString> m_goneGroups;

    // "QuickReply.txt" in the user's folder; empty before a login.
    UnicodeString quickReplyFile() const;
    UnicodeString serverUrl(const CServerInfo& server, const UnicodeString& path,
                            bool withTicket) const;

    // Held across a load or a save with its file, so the file and the cache
    // never disagree.
    mutable std::mutex m_quickReplyLock;
    CQuickReply quickReply;  // an empty md5 means not loaded
};

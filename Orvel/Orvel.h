#pragma once
// The one object through which every window reaches the core. It exists
// before main() (createFacade) and is set up once by init(). It also runs the
// history loader: earlier messages of a conversation, loaded in the
// background for the chat and work-assistant windows.
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "RequestMessageInfo.h"
#include "core/BackgroundTasks.h"
#include "core/Thread.h"
#include "core/UnicodeString.h"
#include "transfer/TransferFailure.h"

class CBusinessManager;
class CConfigService;
class CDataList;
class CDepartment;
class CGroup;
class CHello;
class CMessage;
class CPhoto;
class CSession;
class CUser;

// The four default head images handed over at start-up.
struct DefaultHeadImages {
    UnicodeString userHead;
    UnicodeString groupHead;
    UnicodeString systemGroupHead;
    UnicodeString appHead;
};

class COrvel : public CThread {
public:
    // A page of work-assistant notices holds at most this many.
    static constexpr int kMaxNotices = 9999;

    // Runs during static initialisation: creates nothing of the core.
    COrvel();
    ~COrvel() override;

    // Creates the core in its fixed order. GUI thread only (the buses start
    // their timers in the calling thread); a second call does nothing.
    void init();
    bool isInitialised() const { return m_initialised; }

    // The configuration service; valid after init().
    CConfigService* config() const;

    // For the program's end, in the GUI thread, after the last window has
    // closed: ends every worker thread of the core for good and waits for
    // them (HTTP exchanges in flight are aborted, the server link closes, no
    // reconnection follows). The core objects stay; what they would still
    // have done is dropped. A second call does nothing.
    void shutdown();

    // Queues a history request and starts the loader; returns at once.
    void loadEarlierMessages(const UnicodeString& conversationId, const UnicodeString& messageId,
                             int kind);

    // Called once by start-up with the skin's default head images.
    void setDefaultHeadImages(const UnicodeString& userHead, const UnicodeString& groupHead,
                              const UnicodeString& systemGroupHead, const UnicodeString& appHead);
    DefaultHeadImages defaultHeadImages() const;

    // Every operation below runs on the GUI thread and never waits for the
    // server: answers come later as UI events from the module that handles
    // them. Called before init() it does nothing, logs one line and returns
    // the empty or false value.

    // ---- Internal commands (each dispatched at once, never sent as such) ----

    void login(const UnicodeString& name, const UnicodeString& password, bool autoLogin);
    void logout();
    void subscribeState();
    void cancelSubscribe();
    void createGroup(const UnicodeString& name, const std::vector<UnicodeString>& users);
    void modifyGroup(const UnicodeString& groupId, const UnicodeString& name,
                     const UnicodeString& intro);
    void setGroup(const UnicodeString& groupId, bool fixed, bool disturb, bool top, bool showName);
    void deleteGroup(const UnicodeString& groupId);
    void quitGroup(const UnicodeString& groupId);
    void addGroupMembers(const UnicodeString& groupId, const std::vector<UnicodeString>& users);
    void removeGroupMembers(const UnicodeString& groupId, const std::vector<UnicodeString>& users);
    void addGroupAdmins(const UnicodeString& groupId, const std::vector<UnicodeString>& users);
    void removeGroupAdmins(const UnicodeString& groupId, const std::vector<UnicodeString>& users);
    void searchGroupMember(const UnicodeString& groupId, const UnicodeString& key);
    void addFriend(const UnicodeString& userId, const UnicodeString& userName,
                   const UnicodeString& msg);
    void acceptFriend(const UnicodeString& msgId);
    void getPartners();
    void getPartnerUsers(const UnicodeString& companyId);
    void searchUser(const UnicodeString& key);
    void setUserTop(const UnicodeString& userId, bool top);
    void getGroupFiles(const UnicodeString& groupId);
    // The phrases travel as one text joined by "|".
    void setQuickReplies(const QStringList& phrases);
    void deleteFriend(const UnicodeString& userId);
    void deleteGroupFile(const UnicodeString& fileId);

    // The user ids as a JSON array of strings, in list order.
    static QJsonArray usersToJsonArray(const std::vector<UnicodeString>& users);

    // Test seam: while set, every command object goes to the seam instead of
    // the registry.
    using CommandSeam = std::function<void(const QJsonObject&)>;
    void setCommandSeam(CommandSeam seam);

    // ---- Messages (the caller's record receives the message as stored) ----

    void sendTextMessage(const UnicodeString& targetId, int type, const UnicodeString& text,
                         CMessage& message);
    void sendImageMessage(const UnicodeString& targetId, int type, const UnicodeString& path,
                          CMessage& message);
    void sendFileMessage(const UnicodeString& targetId, int type, const UnicodeString& path,
                         CMessage& message);
    // Empty when sent; the refusal text when shakes come too often (nothing
    // is sent then).
    UnicodeString sendShake(const UnicodeString& targetId, int type, CMessage& message);
    // The record becomes the withdraw marker; "removeMessage" goes out.
    void withdrawMessage(const UnicodeString& conversationId, int type,
                         const UnicodeString& withdrawnId, CMessage& message);
    // Empty, or the error text when the message's file is gone.
    UnicodeString forwardMessage(CMessage& message, const UnicodeString& targetId, int type);

    // ---- Other module operations ----

    // Stores the entry server in the global settings and saves them at once.
    void setServerAddress(const UnicodeString& host, int port);

    // Thumbnail or full picture of an image, a file (into targetPath, or the
    // download folder when empty) or the map picture of a position.
    void downloadMessageAttachment(const CMessage& message, const UnicodeString& targetPath,
                                   bool thumbnail);
    // A row shows the message's picture (a picture's thumbnail, a position's
    // map) without it: its download is asked again, unless it is on its
    // way, the server served it unusable in this login, or the message is
    // still being sent.
    void askForMissingPicture(const CMessage& message);
    // The file id is also the transfer id; returns it.
    UnicodeString downloadFile(const UnicodeString& fileId, const UnicodeString& localPath);
    // The transfer id is the file id (resuming a known upload) or, when that
    // is empty, a new UUID text; returns it before anything is queued.
    UnicodeString uploadFile(const UnicodeString& fileId, const UnicodeString& targetId,
                             int uploadType, const UnicodeString& localPath);
    void cancelTransfer(const UnicodeString& transferId);
    // Stops a download (never an upload) of that id, also one still waiting
    // for a worker. True when its end is still to come on the transfer bus
    // (code 0 when it was stopped in time).
    bool dropDownload(const UnicodeString& transferId);
    // 3 unknown, 2 queued or running, 0 succeeded, 1 failed.
    int getTransferStatus(const UnicodeString& transferId);
    // Why the download of that id failed, to tell the user; none while it
    // is under way, after a success, or once it is asked for again.
    CTransferFailure getTransferFailure(const UnicodeString& transferId);

    // Sends the edited profile fields of the logged-in user.
    bool modifyUser(const CUser& user);

    // ---- Head images, apps, update ----

    // Kind 0 user head, 1 group head, 3 app icon: out gets the picture held
    // now, a newer one follows as event 37. Any other kind does nothing.
    void loadHeadImage(const UnicodeString& id, int kind, CPhoto& out);
    // The company's apps as event 42.
    void requestAppList(const UnicodeString& companyId);
    // One app's data as event 43.
    void requestWebApp(const UnicodeString& appId);
    // The newest version announced, its description and its installer's
    // path; true when it is newer than this client.
    bool getNewVersionInfo(UnicodeString& version, UnicodeString& description,
                           UnicodeString& installerPath);

    // ---- Local queries (refresh: also ask the server for fresh data) ----

    bool getCurrentUser(CUser& out);
    bool getUser(CUser& out, const UnicodeString& userId, bool refresh);
    // An empty id gives the root departments as children and never asks.
    bool getDepartment(CDepartment& out, const UnicodeString& departmentId, bool refresh);
    bool getFriends(std::vector<CUser>& list, bool refresh);
    bool isFriend(const UnicodeString& userId);
    bool getHelloList(std::vector<CHello>& list);
    bool getGroups(std::vector<CGroup>& list, bool refresh);
    bool getGroup(CGroup& out, const UnicodeString& groupId, bool refresh);
    // 0 online, 1 offline (also when nothing is known).
    int getUserStatus(const UnicodeString& userId);
    int countOnlineInDepartment(const UnicodeString& departmentId);
    // An unknown user is asked for and allowed meanwhile.
    bool isTalkAllowed(const UnicodeString& userId);
    static bool isTalkAllowedFor(const CUser* user);
    static bool isGroupAllowedFor(const CUser* user);
    QStringList getQuickReplies();

    // ---- Stored messages (each marked with the caller's conversation type) ----

    bool getMessage(CMessage& out, const UnicodeString& conversationId,
                    const UnicodeString& messageId, int type);
    bool getHistoryPage(CDataList& list, const UnicodeString& conversationId, int type,
                        const UnicodeString& anchorId, bool older, int count, int msgType);
    bool getHistoryMessages(CDataList& list, const UnicodeString& conversationId, int type,
                            const UnicodeString& messageId, int count);
    bool searchHistory(CDataList& list, const UnicodeString& conversationId, int type,
                       const UnicodeString& key, int limit);
    // dayStart in seconds since 1970-01-01 UTC.
    bool getHistoryByDate(CDataList& list, const UnicodeString& conversationId, int type,
                          qint64 dayStart, int limit, int msgType);
    bool getImageNeighbours(CMessage& out, const UnicodeString& conversationId,
                            const UnicodeString& messageId, int type, bool older);
    bool setMessageStatus(const UnicodeString& conversationId, const UnicodeString& messageId,
                          int status);
    // Local only: nothing is sent to the server.
    bool deleteLocalMessage(const UnicodeString& conversationId, const UnicodeString& messageId);
    // The full picture's path when it is on disk; otherwise starts its
    // download (not for a message still being sent) and returns "". The
    // viewer asks as the user opens the picture: a thumbnail the server
    // served unusable earlier in this login is asked again at its next ask.
    UnicodeString getOriginalImagePath(const UnicodeString& conversationId,
                                       const UnicodeString& messageId, int type);
    // The full picture's path when it is on disk, else ""; starts nothing.
    UnicodeString findOriginalImagePath(const UnicodeString& conversationId,
                                        const UnicodeString& messageId, int type);

    // Deletes the user's downloaded pictures and thumbnails (images), the
    // files below the user's "files/" folder (files; never a folder the user
    // chose) and the stored messages of every conversation (chatRecords).
    // May run on any thread: it waits for the disk and the database. A clear
    // of the chat records the store refuses is kept and done once it writes
    // again (the reads show them cleared meanwhile); false when it could not
    // even be kept (the disk has no room for it): nothing was cleared of them.
    bool clearLocalCache(bool images, bool files, bool chatRecords);
    // ---- Conversation list ----

    bool getSessions(std::vector<CSession>& list);
    bool getSession(const UnicodeString& conversationId, CSession& out);
    int getTotalUnread();
    // Puts a copy at the head of the list; event 7 with text2 "open".
    void openSession(const CSession& entry);
    // A fresh entry (unread 0, no summary) from the user or group, opened.
    void startSession(const UnicodeString& conversationId, int type, CSession* out);
    void removeSession(const UnicodeString& conversationId);
    // Tells the server when the conversation becomes read; event 8.
    bool setSessionUnread(const UnicodeString& conversationId, int count);

    // ---- Links ----

    // For addresses from the company's server (apps, configured pages): a
    // relative one is joined to the app base, then ticket, mac, user id,
    // device type and root department are filled in.
    UnicodeString expandUrl(const UnicodeString& urlTemplate, const UnicodeString& rootDeptId);
    // For addresses from other users (rich-link cards): filled in as above
    // only when relative or on the app base's host; any other address is
    // returned as it came, so the login ticket never goes elsewhere.
    UnicodeString expandUserUrl(const UnicodeString& url, const UnicodeString& rootDeptId);
    UnicodeString corpCircleUrl();
    UnicodeString changePasswordUrl();
    // The position page of a position message; "" for any other message.
    UnicodeString locationUrl(const CMessage& message);

protected:
    // The history loader: drains the request queue, oldest first.
    void run() override;

private:
    // getOriginalImagePath, starting the download only with startDownload.
    UnicodeString originalImagePath(const UnicodeString& conversationId,
                                    const UnicodeString& messageId, int type, bool startDownload);
    // Answers one history request.
    void loadHistory(const RequestMessageInfo& request);
    // False, with a log line naming the operation, before init().
    bool ready(const char* operation) const;
    // Hands the command to the seam or the registry.
    void runCommand(const QJsonObject& command);

    CommandSeam m_commandSeam;
    // CBusPhoto::setDefaultHeads with the images held, once both exist.
    void handDefaultHeadsToPhotoModule();

    CBusinessManager* m_businessManager = nullptr;
    std::list<RequestMessageInfo> m_historyQueue;
    std::mutex m_historyLock;

    bool m_initialised = false;
    bool m_shutdown = false;
    DefaultHeadImages m_defaultHeads;
    // Commands that wait for the server over HTTP, off the GUI thread.
    CBackgroundTasks m_background{4};
};

// Creates the one facade (during static initialisation) and stores it in the
// process-wide pointer; later calls return the same object.
COrvel* createFacade();
// The process-wide facade; never null, never cleared.
COrvel* orvel();

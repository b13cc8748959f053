#pragma once
// The message module. Outgoing: a new message is filled, stored, put at the
// head of the conversation list and kept in the pending list until the
// server answers its "message" request (pictures and files are uploaded
// first). Incoming: "message" pushes are stored and counted as unread, "read"
// pushes clear the count, and after every accepted login the recent
// conversations and their offline messages are fetched before "ready" is
// sent. History: pages of earlier messages from the store, and from the
// server where the store has a gap; withdrawal; forwarding.
//
// Threads: the send, withdraw and forward operations run on the caller's
// thread (the GUI thread through the facade); answers and pushes on the
// business dispatcher; history pages on the facade's history loader; upload
// reports on the transfer workers. The pending list's mutex is the module's
// only lock and is never held while anything else is called.
#include <QJsonObject>
#include <QtGlobal>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "BusinessBase.h"
#include "LockedList.h"
#include "Message.h"
#include "QiroHttpTransfer.h"
#include "RateLimiter.h"
#include "ReadRetry.h"
#include "Session.h"
#include "SessionList.h"
#include "UnicodeString.h"

class CDataList;

class CBusMessage : public CBusinessBase, public IQiroHttpTransfer {
public:
    // Page size of history pages, local and fetched.
    static constexpr int kPageSize = 10;
    // Messages older than this are forwarded with a new upload of their file.
    static constexpr qint64 kForwardReuploadAgeMs = 691199999;

    static const wchar_t* const kShakeRefused;  // "您发送的抖动暂被禁止，请不要频繁发送抖动！"
    static const wchar_t* const kUploadFailed;  // "上传文件失败"
    // Added to a failure's text when the failed text could not be kept.
    static const wchar_t* const kNotKept;
    static const wchar_t* const kWithdrawFailed;     // "撤回消息失败"
    static const wchar_t* const kSourceFileMissing;  // "发送失败，源文件不存在！"
    // What a fetch gives when its login has ended: nothing stored, nothing to show.
    static const wchar_t* const kLoginEnded;
    // What a fetch gives when the store refused its page: nothing kept.
    static const wchar_t* const kNotStored;

    CBusMessage();
    ~CBusMessage() override;

    // ---- Sending ----

    // The caller's message is filled in place: it holds the new local id and
    // status 1 when the call returns.
    void sendText(const UnicodeString& conversationId, int type, const UnicodeString& text,
                  CMessage& message);
    void sendImage(const UnicodeString& conversationId, int type, const UnicodeString& path,
                   CMessage& message);
    void sendFile(const UnicodeString& conversationId, int type, const UnicodeString& path,
                  CMessage& message);
    // Empty when sent; the refusal text when the shake limiter says no (the
    // message is then left untouched).
    UnicodeString sendShake(const UnicodeString& conversationId, int type, CMessage& message);

    // A new outgoing message without content: new local id, the user as
    // sender, the conversation's listed name, status 1, time now.
    void fillMessage(const UnicodeString& conversationId, int type, CMessage& message);
    // Store, conversation list, pending list, then the request or the upload.
    void sendMessage(const CMessage& message);
    // The "message" request, whose id is the message's id.
    void sendMessageRequest(const CMessage& message);
    // The conversation entry of a message, keeping the listed entry's unread
    // count and flags (0, true, false for a new conversation).
    void updateSession(const CMessage& message, CSession& entry);
    // updateSession, then the entry goes to the head of the list (event 7).
    void touchSession(const CMessage& message);
    // The "message" answer (the local time-out answer included).
    void onMessageAck(const QJsonObject& answer);
    // Status of the pending message with that id (sending while its answer
    // is being applied); -1 when none.
    int pendingStatus(const UnicodeString& messageId);
    // The user deletes a text: removed from the store and remembered, so no
    // fetch stores it again. A text of the user's still waiting for its
    // answer is deleted under the server's id when the answer comes,
    // without reading the deletion back from the store (a delete waiting
    // behind a mend is not there yet); one answered since the window last
    // took its id in goes under the server's id too. A delete the store
    // refused (false) is kept, hidden from reads and done again once writes
    // get through and at the next login (CKeptWrites).
    bool deleteText(const UnicodeString& conversationId, const UnicodeString& messageId);

    // Reports of the attachment module's transfers; only those of the
    // uploads this module queued (transfer id = message id) are acted on.
    void onUploadResult(const UnicodeString& id, int width, int height) override;
    void onFileId(const UnicodeString& id, const UnicodeString& fileId) override;
    void onFinished(const UnicodeString& id, int code) override;

    // ---- Receiving ----

    bool onResponse(QJsonObject message) override;
    bool onServerRequest(QJsonObject message) override;
    // A "message" answer of an ended login: keepLateAnswer.
    void onEndedLoginResponse(const QJsonObject& message) override;

    void onMessagePush(const QJsonObject& push);
    // Status 2 (4 for a notice with content), keeps the path of a file
    // already downloaded, starts thumbnail downloads, applies withdraw
    // markers, then stores the message. False when the store refused it.
    bool storeIncoming(CMessage& message);
    // The message could not be stored: its conversation is marked for the
    // next sync, from its newest continuous stored message, and the
    // last-sync time is held below it; a refused id change of its row (not
    // null) is kept with the mark.
    void markNotStored(const CMessage& message, const CSessionList::IdChange* change = nullptr);
    void onReadPush(const QJsonObject& push);
    // "read" for the conversation; its unread count becomes 0 (event 8).
    // Until the server answers that it took it, the read is kept in the
    // list's file as the moment it was made (CSessionList::noteReadMoment),
    // and reported again: at the end of each login's sync, and after a
    // failed answer once a wait that grows (CReadRetry).
    void sendRead(const UnicodeString& conversationId, int type);
    // The "read" answer (the local time-out answer included).
    void onReadAnswer(const QJsonObject& answer);
    // Reports again the reads the server has not taken (of the conversations
    // named, or all), each of a conversation with nothing unread since: a
    // report names no text, so the server takes as read every text it holds
    // of the conversation when the report comes. The server is asked first
    // which of them have texts newer than their read (onReadCheck), as the
    // push of a text it took may still be on its way. Any thread.
    void resendPendingReads(const std::vector<UnicodeString>* only = nullptr);
    // The answer of the "listLastContact" asked before reports again: each
    // read goes while the server's newest text of its conversation is no
    // newer than the read (or the user's own); else it stays kept, unsent,
    // until the user reads the conversation again. False when the answer
    // is no such check's.
    bool onReadCheck(const QJsonObject& answer);
    // For the program's end: no try of the reads waits any more.
    void stopReadRetry() { m_readRetry.stopForGood(); }
    // Tests: failed reports in a row, and whether a try waits.
    CReadRetry& readRetryForTests() { return m_readRetry; }
    void onLoginAnswer(const QJsonObject& answer);
    // Sends the request and takes it as the one whose answer the running
    // synchronisation waits for.
    void requestRecentContacts(qint64 fromTime);
    void onRecentContacts(const QJsonObject& answer);
    // Offline messages of one conversation: event 11 (and 17 on failure);
    // false when the fetch failed. fetched receives the fetched messages,
    // oldest first. For the live login, like the two below.
    bool syncConversation(const UnicodeString& conversationId, int type,
                          const UnicodeString& fromId, int limit, CDataList& fetched);
    // "listMessage" over HTTP; the fetched messages are stored and added to
    // list. Empty on success, else the failure text (nothing stored).
    UnicodeString fetchMessages(const UnicodeString& conversationId, int type,
                                const UnicodeString& fromId, const UnicodeString& toId, int limit,
                                CDataList& list);
    // The answer of one "listMessage" request; empty when the body was none.
    QJsonObject requestMessages(const UnicodeString& conversationId, int type,
                                const UnicodeString& fromId, const UnicodeString& toId, int limit);
    void sendReady();
    void onReadyAnswer(const QJsonObject& answer);

    // ---- History, withdrawal, forwarding ----

    // Up to limit stored messages before messageId, oldest first, appended
    // to list; returns the newest of them whose isContinuity is not 1 (the
    // copy in list), or null.
    CMessage* loadLocalPage(const UnicodeString& conversationId, int type,
                            const UnicodeString& messageId, int limit, CDataList& list);
    // Posts the page as event 10 (result 0 when a needed fetch failed).
    void loadHistoryPage(const UnicodeString& conversationId, int type,
                         const UnicodeString& messageId);
    // "removeMessage" for a sent message; message receives the withdraw
    // marker to show (not stored).
    void withdrawMessage(const UnicodeString& conversationId, int type,
                         const UnicodeString& withdrawnId, CMessage& message);
    void onWithdraw(const QJsonObject& answer);
    // Empty, or "发送失败，源文件不存在！" when an old message's file is gone.
    UnicodeString forwardMessage(CMessage& message, const UnicodeString& targetId, int type);

    // ---- After writes get through again ----

    // Queued on the business bus when a write gets through after the disk
    // failed: for the login then live, writes again what failed (settings
    // files, the conversation list) and, once the store writes, the id
    // changes of answered texts, and fetches every marked conversation back
    // to its anchor. At most one run waits at a time.
    void onStorageRecovered(quint64 login);

    // Tests: a shake limiter on their own clock (a fresh window).
    void setShakeClock(CRateLimiter::Clock clock);
    // Tests: whether a write getting through after a failure starts that run
    // (on by default), so a test can leave the fetch to the next sync.
    void setRecoveryForTests(bool on) { m_recoveryOn = on; }

private:
    // The same for the work of one login (CLoginEpoch): its HTTP exchange
    // ends with the login, and what it fetched is stored, listed and shown
    // only while the login lasts. A fetch of an ended login gives kLoginEnded.
    // NotStored: the page came but the store refused it (kNotStored).
    enum class SyncResult { Fetched, Failed, NotStored, LoginEnded };
    // The server's page as it came, texts the user deleted included (those
    // are neither stored nor listed): its size and its oldest text, where
    // the next page before it starts.
    struct PageEnd {
        int size = 0;
        UnicodeString oldestId;
        qint64 oldestTime = 0;
        // Stored already with all of its predecessors.
        bool oldestContinuous = false;
    };
    // With a mark (not null: the list's, or one made for the sync) the
    // conversation is fetched page after page back to the mark's anchor
    // (fromId), see fetchBackToAnchor.
    SyncResult syncForLogin(quint64 login, const UnicodeString& conversationId, int type,
                            const UnicodeString& fromId, int limit, CDataList& fetched,
                            const CSessionList::Unfetched* mark = nullptr);
    // The newest page after the anchor (limit), then older pages up to it, so
    // every text the store refused is fetched whatever the unread count. The
    // walk ends at a page that is not full, at a text stored already with all
    // of its predecessors, at a page that reaches below the oldest refused
    // text (without an anchor or a refused time: after the first page), or
    // after a number of pages (the rest left to history pages).
    // fetched receives all of them, oldest first.
    UnicodeString fetchBackToAnchor(quint64 login, const UnicodeString& conversationId, int type,
                                    const CSessionList::Unfetched& mark, int limit,
                                    CDataList& fetched);
    // Texts a clear of the chat record dropped are skipped (as deleted ones)
    // unless the user asked for them (userLook: a look at earlier texts).
    UnicodeString fetchForLogin(quint64 login, const UnicodeString& conversationId, int type,
                                const UnicodeString& fromId, const UnicodeString& toId, int limit,
                                CDataList& list, PageEnd* end = nullptr, bool userLook = false);
    QJsonObject requestForLogin(quint64 login, const UnicodeString& conversationId, int type,
                                const UnicodeString& fromId, const UnicodeString& toId, int limit);

    // Remembers the upload as ours, then queues it with the attachment module.
    void startUpload(const CMessage& message, const UnicodeString& path);
    void queueUpload(const CMessage& message, const UnicodeString& path);
    // The thumbnail of a received picture, or the map of a position.
    void downloadThumbnail(const CMessage& message);
    // Copy of the pending message of one of our running uploads.
    bool copyOwnUpload(const UnicodeString& id, CMessage& out);
    // Copy of the pending message with that id; false when none (or empty id).
    bool copyPending(const UnicodeString& id, CMessage& out);
    // Overwrites the pending message with the copy's id; false when none.
    bool replacePending(const CMessage& message);
    void appendPending(const CMessage& message);
    // The answer of a text sent by a login that has ended (handled after
    // its logout): the text leaves the pending list and its answer is kept
    // for that user's next login, which renames the stored row before its
    // sync fetches the server's copy (else both would stay).
    void keepLateAnswer(const QJsonObject& answer);
    // A "message" answer as it came: its id (the local id), the failure
    // text (empty on success), and on success the server's id and time.
    struct AnswerOf {
        UnicodeString id;
        UnicodeString failure;
        UnicodeString serverId;
        qint64 time = 0;
    };
    AnswerOf readAnswer(const QJsonObject& answer);
    // What the answer of a pending message finds: the message leaves the
    // list, and what was noted for it goes with it.
    struct Answered {
        bool found = false;
        // The store refused it when it was sent.
        bool unstored = false;
        // The user deleted it before the answer came.
        bool deleted = false;
    };
    // serverId (empty for a failed answer) is remembered for deletedByUser.
    Answered takePending(const UnicodeString& id, const UnicodeString& serverId, CMessage& out);

    // Fetches the conversations a failed synchronisation left marked that
    // the "listLastContact" answer did not list; false when the login ended
    // meanwhile.
    bool syncUnfetched(quint64 login, const std::vector<CSessionList::Unfetched>& marks);

    // The "listLastContact" request of the running synchronisation; empty
    // when none waits. Answers with another id (an earlier login's, or its
    // time-out after the link was lost) are not this login's. Business
    // dispatcher only.
    UnicodeString m_syncRequestId;
    CLockedList<CMessage> m_pending;
    CRateLimiter m_shakeLimiter;
    // Ids of the uploads this module queued and that have not ended, under
    // the pending list's lock: reports of other transfers (a download of a
    // pending message's content has the same id) are not ours.
    std::set<UnicodeString> m_uploads;
    // Ids of pending messages the store refused when they were sent (under
    // the pending list's lock): their answer stores them, with the server's
    // id, instead of renaming a row that is not there.
    std::set<UnicodeString> m_unstored;
    // Ids of pending messages the user deleted (under the pending list's
    // lock): their answer deletes the server's copy.
    std::set<UnicodeString> m_deletedPending;
    // Ids whose answer left the list and whose writes are being made (under
    // the pending list's lock): still being sent for pendingStatus, so a
    // text counts as answered only once what its answer does is stored.
    std::set<UnicodeString> m_answering;
    void answerApplied(const UnicodeString& id);
    // The server's ids of the latest answered messages by their local ids
    // (under the pending list's lock): the window knows a text by its local
    // id until it has taken the answer in, a UI period later.
    std::map<UnicodeString, UnicodeString> m_answeredIds;
    std::deque<UnicodeString> m_answeredOrder;
    static constexpr std::size_t kAnsweredKept = 256;
    // The login whose accepted answer started the sync (dispatcher only).
    quint64 m_syncLogin = 0;
    // The latest pushed texts the store refused (dispatcher only): shown and
    // counted unread once, so a push of one again (after a reconnection)
    // counts nothing, as a stored one would. Bounded: what a refusal keeps
    // does not grow with the texts that arrive meanwhile.
    std::deque<UnicodeString> m_shownUnstored;
    static constexpr std::size_t kShownUnstoredKept = 256;
    // The texts stored by a fetch of the marks of refused texts (dispatcher
    // only) that no push has counted: the fetch counts nothing, so their
    // pushes, still on their way while it ran, count them. Bounded as
    // above, a few pages' worth.
    std::deque<UnicodeString> m_fetchedUncounted;
    static constexpr std::size_t kFetchedUncountedKept = 1024;
    // Notes the fetched texts no push counted yet.
    void noteFetchedUncounted(const CDataList& fetched);
    // Whether the text was fetched so, forgetting it.
    bool takeFetchedUncounted(const UnicodeString& id);

    // The store refused to write the answer of a sent message (its new id,
    // time and status): the row keeps the local id, status "sending", until
    // the change is done. The change is kept with the conversation's mark in
    // the list file, so it outlives a quit.
    // Writes the answer's change, or drops the local row when the server's
    // copy is stored already; true when the store holds one row for it.
    static bool applyIdChange(const UnicodeString& conversation,
                              const CSessionList::IdChange& change);
    // The answer of a sent message; a change the store refuses is kept for
    // settleIdChanges (the conversation marked). False when refused.
    bool changeId(const CMessage& message, const UnicodeString& localId);
    // Applies the changes the marks keep and the answers kept for the user
    // logged in; keeps what fails again.
    void settleIdChanges();
    // The server's id of a text the user deletes (see deleteText); empty
    // when it has no other.
    UnicodeString deletedByUser(const UnicodeString& messageId);
    // An answer kept by keepLateAnswer, for the user who sent the text.
    struct LateAnswer {
        UnicodeString userId;
        UnicodeString conversation;
        CSessionList::IdChange change;
    };
    // Under the pending list's lock.
    std::vector<LateAnswer> m_lateAnswers;
    // Called by the storage health (on any thread): queues the run.
    void queueRecovery();
    // The bus message that carries the run, and its login.
    static bool isStorageRecovered(const QJsonObject& message);
    static quint64 storageRecoveredLogin(const QJsonObject& message);
    int m_recoveryObserver = 0;
    // The login whose run is queued and not yet begun (0: none); a run
    // queued for a login that ended before it ran is dropped by the bus, so
    // the next login queues its own.
    std::atomic<quint64> m_recoveryLogin{0};
    std::atomic<bool> m_recoveryOn{true};

    // The "read" request for the conversation, remembered with the moment it
    // reports (0: none kept) until its answer.
    void sendReadRequest(const UnicodeString& conversationId, int type, qint64 moment);
    struct ReadReport {
        UnicodeString conversation;
        qint64 moment = 0;
    };
    // By request id, under m_readsLock; emptied at each login (the answers
    // of an ended link do not come).
    std::map<UnicodeString, ReadReport> m_readReports;
    // The reads each check asks about (conversation type in belong), by the
    // check's request id, under m_readsLock; emptied at each login too.
    struct ReadCheck {
        UnicodeString conversation;
        int belong = 0;
        qint64 moment = 0;
    };
    std::map<UnicodeString, std::vector<ReadCheck>> m_readChecks;
    std::mutex m_readsLock;
    // Last: its thread, which runs resendPendingReads, ends before the rest.
    CReadRetry m_readRetry{
        [this](const std::vector<UnicodeString>& due) { resendPendingReads(&due); }};
};

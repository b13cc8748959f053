#pragma once
// Head images and application icons. A caller gets at once the picture held
// now (or a built-in default); one worker thread then brings it up to date:
// user heads are downloaded when their stamp changed or the file is missing
// (a file that is no usable picture counts as missing, unless the server
// served it so for this stamp: then it is not fetched again until the stamp
// changes),
// group heads are composed from up to four member heads (a system group
// always shows its own picture; one the disk refused to save is made once
// while the refusal lasts, and again after it), app icons are downloaded once per icon
// hash. Each new picture is announced as event 37.
// A received picture is decoded only on the worker, at head size, and kept
// small: a caller is handed that kept picture (or the default until the
// worker has it), so no head file is read on the caller's thread, and a
// file of any size costs one bounded decode.
// A job belongs to the login it was queued in: once that login has ended, a
// queued job is dropped and a running one writes no file, no stamp and no
// event (its download may still end its exchange). A download goes only when
// the wait of its server lets it (CServerWait, shared with every other
// download from that server); one that failed for a time-out, a dropped link
// or a busy server is tried again as CTransferRetry says, and a new ask of
// that head meanwhile joins the wait.
// The "modHead" push stores a user's new stamp and asks for the head again.
#include <QImage>
#include <QJsonObject>
#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BasicData.h"
#include "BusinessBase.h"
#include "LoginEpoch.h"
#include "Thread.h"
#include "UnicodeString.h"

class CPhoto;

// One queued job of the worker: id is the user, group or application id.
class CPhotoTask : public CBasicData {
public:
    void copyFrom(const CBasicData& source) override;

    int type = 0;       // CBusPhoto::KindUser, KindGroup or KindApp
    quint64 login = 0;  // live when it was queued (CLoginEpoch; 0: none)
    // Transient failures of its download so far, and when it may be tried.
    int failures = 0;
    std::chrono::steady_clock::time_point due{};
    // The server whose wait it waits for (CServerWait::serverOf); empty: none.
    std::string server;
};

class CBusPhoto : public CBusinessBase, public CThread {
public:
    enum Kind { KindUser = 0, KindGroup = 1, KindApp = 3 };
    // Side of a composed group head; each of its tiles is half of it.
    static constexpr int kGroupHeadSize = 105;
    // The side a received head is decoded at (the round mask's size): its
    // shorter side reaches it, the longer is cut by the mask.
    static constexpr int kHeadSide = 140;

    CBusPhoto();
    ~CBusPhoto() override;

    // The pictures used where none is held; set once at start-up.
    void setDefaultHeads(const UnicodeString& user, const UnicodeString& group,
                         const UnicodeString& system, const UnicodeString& app);

    // Fills out with the picture held now for the id of that kind; a newer
    // one follows as event 37. Another kind leaves out untouched.
    void requestImage(const UnicodeString& id, int kind, CPhoto& out);
    void requestUserHead(const UnicodeString& id, CPhoto& out);
    void requestGroupHead(const UnicodeString& id, CPhoto& out);
    void requestAppIcon(const UnicodeString& appId, CPhoto& out);

    bool onServerRequest(QJsonObject push) override;

    // The head file of a user or group: the photo folder + id + ".jpg"; before
    // a login, the photo folder of that user's own folder.
    static UnicodeString headPath(const UnicodeString& id);
    // Sets id and path and reads the picture, a received one at head size
    // (kept for heldImage); a file that cannot be read gives the default
    // picture, and path names the default then. For the worker: it reads
    // the file.
    static void loadImage(CPhoto& out, const UnicodeString& id, const UnicodeString& defaultPath,
                          const UnicodeString& path);
    // Sets id and path to the picture of path the worker has decoded and
    // kept; without one, to the default (false). Reads no received file.
    static bool heldImage(CPhoto& out, const UnicodeString& id, const UnicodeString& defaultPath,
                          const UnicodeString& path);

    // The group picture of these head files, size by size: two to four tiles
    // on a light grey square; fewer than two paths give the default group
    // head as it is.
    QImage composeGroupHead(const std::vector<UnicodeString>& paths, int size) const;

    // How a download step ended: done (or nothing to do), failed in a way
    // worth another try (CTransferRetry::isTransient), or not made because
    // the wait of its server holds it back.
    enum Fetch { Fetched = 0, TryAgain = 1, HeldBack = 2 };
    // Worker steps, public for the tests that drive them one by one; each
    // does its work for that login only. server: the server of a download
    // that was tried or held back.
    Fetch downloadUserHead(const UnicodeString& userId, quint64 login = CLoginEpoch::current(),
                           std::string* server = nullptr);
    void refreshGroupHeadsOf(const UnicodeString& userId, quint64 login = CLoginEpoch::current());
    void makeGroupHead(const UnicodeString& groupId, quint64 login = CLoginEpoch::current());
    Fetch downloadAppIcon(const UnicodeString& appId, quint64 login = CLoginEpoch::current(),
                          std::string* server = nullptr);

protected:
    void run() override;

private:
    void onModHeadPush(const QJsonObject& push);
    void queueTask(const UnicodeString& id, int type);
    // The next task whose time has come; false when there is none, with
    // nextRetry the first time a task waits for (the epoch: none waits).
    bool takeTask(CPhotoTask& out, std::chrono::steady_clock::time_point& nextRetry);
    // Queues the task's download again for its server's next try, if a try
    // is left (counted only when it failed).
    void retryLater(CPhotoTask task, bool failed);
    // The download of url to file as the wait of its server lets it, told
    // to that wait; code: its result (CHttpClient::download; 0 when not made).
    Fetch fetchFile(const UnicodeString& url, const UnicodeString& file, quint64 login,
                    std::string* server, int* code);
    // The one picture of every system group: no mix of member heads.
    void loadSystemGroupHead(CPhoto& out, const UnicodeString& id) const;
    static UnicodeString appIconPath(const UnicodeString& iconMd5);
    // A file held already whose picture was not yet decoded (or changed on
    // disk since): decoded now and announced, for the callers that were
    // handed the default meanwhile. False, changing nothing, when the file
    // is no usable download (isUsableDownload), judged by that one decode.
    bool announceHeld(const UnicodeString& id, const UnicodeString& defaultPath,
                      const UnicodeString& file, quint64 login);
    // loadImage of a received file (id is left to the caller); returns
    // whether it is a usable download, judged by the same read of it.
    static bool loadDownloaded(CPhoto& out, const UnicodeString& defaultPath,
                               const UnicodeString& path);
    // Sets out to the head decoded from path and keeps it for heldImage; a
    // null head gives the default picture and forgets what was kept.
    static void takeHead(CPhoto& out, const UnicodeString& defaultPath, const UnicodeString& path,
                         const QImage& head);
    // composeGroupHead of the tiles decoded already (a null one keeps the
    // background).
    QImage composeTiles(const std::vector<QImage>& tiles, int size) const;
    // Whether this process downloaded the file of that key (kind and id) for
    // this stamp and found it no usable picture, and the file is still there.
    bool servedUnusable(const UnicodeString& key, const UnicodeString& stamp,
                        const UnicodeString& file);
    // After a download: remembers, or forgets, that the server's file for the
    // stamp is no usable picture.
    void noteServed(const UnicodeString& key, const UnicodeString& stamp, bool usable);

    // Written once at start-up, before any request; only read afterwards.
    UnicodeString m_defaultUserHead;
    UnicodeString m_defaultGroupHead;
    UnicodeString m_systemGroupHead;
    UnicodeString m_defaultAppHead;

    std::mutex m_queueLock;
    std::list<CPhotoTask> m_tasks;
    // Wakes the worker when a server's wait ends or changes.
    int m_serverListener = 0;
    // By kind and id: the stamp whose download was no usable picture.
    std::mutex m_servedLock;
    std::map<UnicodeString, UnicodeString> m_servedUnusable;
    // Groups whose composed head the disk refused: while the client's files
    // are refused, asked again they are not made again (a full disk would
    // refuse every one, each logged); once writes get through they are.
    // Under m_servedLock.
    std::set<UnicodeString> m_headsRefused;
    int m_recoveryObserver = 0;
};

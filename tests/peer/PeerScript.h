#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QWaitCondition>

#include <functional>

// Replaces the server's own answer to one action: gets the request envelope
// and the logged-in user id ("" before login), returns the whole answer
// envelope, or an empty object for no answer at all. Runs on the server's
// threads (link worker or HTTP worker), never on the test's.
// The hold a download paused by pauseNextDownload waits under.
inline const QString kDownloadMidway = QStringLiteral("download midway");
// What a download answer held by failDownloads is counted under while it
// waits (heldCount).
inline const QString kDownloadStalled = QStringLiteral("download stalled");

// How failDownloads fails an answer to "base/download.do" or "base/head.do".
enum class CPeerDownloadFailure {
    None,
    // No byte, until the same download (file and size) is asked for again
    // or the server stops; then the connection is dropped: a server slow
    // past any time-out.
    Hold,
    // The connection is dropped before the first byte: a lost link.
    Drop,
    // 503 at once: a server that cannot answer now.
    Busy,
    // 403 at once: a file the user may not have.
    Forbidden,
};

// The kinds of file requests a test can fail apart (setKindFailure).
enum class CPeerRequestKind {
    Thumbnail,           // "base/download.do" with "s=1" of a message's picture
    Picture,             // "base/download.do" with "s=0"
    File,                // "base/download.do" without "s": a file as it is
    GroupFileThumbnail,  // "base/download.do" with "s=1" of a shared group file
    Head,                // "base/head.do"
    AppIcon,             // "icons/<name>.png"
};
constexpr int kPeerRequestKinds = 6;

using CPeerHandler = std::function<QJsonObject(const QJsonObject& request, const QString& userId)>;

// What a test told the server to do differently. Shared by the link worker,
// the HTTP workers and the test thread, so every call takes the lock.
// Action names are matched without regard to case, as the client does.
class CPeerScript {
public:
    void setSilent(const QString& action, bool silent);
    bool isSilent(const QString& action) const;

    void setDelay(const QString& action, int ms);
    int delayOf(const QString& action) const;

    // Answers of a held action wait until the hold is lifted
    // (CPeerServer::hold), however long that takes.
    void setHeld(const QString& action, bool held);
    bool isHeld(const QString& action) const;

    // Link requests of a handling-held action are not even handled (no
    // effect, no answer) until that hold is lifted (CPeerServer::holdHandling).
    void setHandlingHeld(const QString& action, bool held);
    bool isHandlingHeld(const QString& action) const;

    void setHandler(const QString& action, const CPeerHandler& handler);
    CPeerHandler handlerOf(const QString& action) const;

    // HTTP: a delay before answering any request whose path contains `path`.
    void setHttpDelay(const QString& path, int ms);
    int httpDelayOf(const QString& path) const;

    // One-shot: the next upload stops reading after `bytes` bytes of file data;
    // the next download sends `bytes` bytes of the body and then drops the connection.
    void cutNextUpload(qint64 bytes);
    qint64 takeUploadCut();
    void cutNextDownload(qint64 bytes);
    qint64 takeDownloadCut();
    // From now on every download of a file ("base/download.do" that serves
    // the file's bytes: no thumbnail made here) answers 200 or 206 and drops
    // the connection after `bytes` bytes of its body, as a resetting proxy
    // or a cache serving cut bodies does; a negative count (or clear) ends
    // it. A body shorter than that goes whole. After the one-shot cut.
    void cutDownloads(qint64 bytes);
    qint64 downloadsCut() const;
    // One-shot: the next download sends `bytes` bytes of the body, then waits
    // while kDownloadMidway is held.
    void pauseNextDownload(qint64 bytes);
    qint64 takeDownloadPause();

    // From now on the first `answers` requests of each download (a file at
    // one size: its thumbnail and the file itself are counted apart; a
    // user's head) fail
    // as `how` says; later ones are served. Requests before this call are
    // not counted. None (or clear) serves every request again.
    void failDownloads(CPeerDownloadFailure how, int answers);
    // Counts a request of the download of that key; how it is to fail, and
    // its number among that key's requests (from 1).
    CPeerDownloadFailure takeDownloadFailure(const QString& key, int* number);
    // How many requests of that key were counted.
    int downloadRequests(const QString& key) const;

    // From now on every request of that kind fails as `how` says, until the
    // next switch of the kind: Busy answers 503, with the Retry-After header
    // retryAfter when it is not empty; Drop drops the connection before the
    // first byte; Hold sends no byte until the kind is switched again (or
    // the server stops), then drops it: a server slow past any time-out.
    // None serves them again. Comes before failDownloads.
    void setKindFailure(CPeerRequestKind kind, CPeerDownloadFailure how,
                        const QString& retryAfter = QString());
    // Counts a request of that kind; how it is to fail, its Retry-After and
    // the kind's switch count (for holdWhileStalled).
    CPeerDownloadFailure takeKindFailure(CPeerRequestKind kind, QString* retryAfter, int* switches);
    // Holds a request failed by Hold until the kind is switched again, or
    // stalls end (endStalls).
    void holdWhileStalled(CPeerRequestKind kind, int switches);
    // Ends every hold of holdWhileStalled (the server stops).
    void endStalls();
    // Requests of that kind counted since the script was made or cleared.
    int kindRequests(CPeerRequestKind kind) const;

    void setKeepAliveInterval(int ms);
    int keepAliveInterval() const;

    // Requests taken and not answered yet because the script holds them back
    // (a delay above, a transfer rate): link actions by name, HTTP requests
    // by path ("base/head.do"). A test waits on it to act while an answer is
    // certainly still on its way.
    void noteHeld(const QString& key, int change);
    int heldCount(const QString& key) const;

    void clear();

private:
    // Adds or removes an action (by its lower-case name) in one of the sets below.
    void mark(QSet<QString>& actions, const QString& action, bool on);
    bool isMarked(const QSet<QString>& actions, const QString& action) const;
    // Sets and takes (leaving -1) one of the one-shot byte counts below.
    void arm(qint64& oneShot, qint64 bytes);
    qint64 take(qint64& oneShot);

    mutable QMutex m_mutex;
    QWaitCondition m_kindSwitched;
    struct KindFailure {
        CPeerDownloadFailure how = CPeerDownloadFailure::None;
        QString retryAfter;
        int switches = 0;
        int requests = 0;
    };
    KindFailure m_kinds[kPeerRequestKinds];
    QSet<QString> m_silent;
    QSet<QString> m_heldActions;
    QSet<QString> m_unhandledActions;
    QHash<QString, int> m_delays;
    QHash<QString, CPeerHandler> m_handlers;
    QHash<QString, int> m_httpDelays;
    qint64 m_uploadCut = -1;
    qint64 m_downloadCut = -1;
    qint64 m_downloadsCut = -1;
    qint64 m_downloadPause = -1;
    CPeerDownloadFailure m_downloadFailure = CPeerDownloadFailure::None;
    int m_failedAnswers = 0;
    QHash<QString, int> m_downloadRequests;
    int m_keepAliveMs = 30000;
    QHash<QString, int> m_held;
};

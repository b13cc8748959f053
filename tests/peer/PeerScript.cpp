/*
 * Holds the instructions a test gives the server and the counters the server's threads report
 * back. Settings such as silence, delays and handlers stay until changed, while the one-shot byte
 * counts are used up by the first thread that takes them. Failures by download key are decided by
 * a request's number, failures by kind by the current setting. Stalled requests sleep on a wait
 * condition until their kind's switch count moves.
 */
#include "PeerScript.h"

#include <QMutexLocker>

// The caller passes one of the member sets by reference without holding the lock; it is touched
// only once the lock is taken here.
void CPeerScript::mark(QSet<QString>& actions, const QString& action, bool on) {
    QMutexLocker lock(&m_mutex);
    if (on) {
        actions.insert(action.toLower());
    } else {
        actions.remove(action.toLower());
    }
}

bool CPeerScript::isMarked(const QSet<QString>& actions, const QString& action) const {
    QMutexLocker lock(&m_mutex);
    return actions.contains(action.toLower());
}

void CPeerScript::setSilent(const QString& action, bool silent) {
    mark(m_silent, action, silent);
}

bool CPeerScript::isSilent(const QString& action) const {
    return isMarked(m_silent, action);
}

void CPeerScript::setDelay(const QString& action, int ms) {
    QMutexLocker lock(&m_mutex);
    if (ms > 0) {
        m_delays.insert(action.toLower(), ms);
    } else {
        m_delays.remove(action.toLower());
    }
}

int CPeerScript::delayOf(const QString& action) const {
    QMutexLocker lock(&m_mutex);
    return m_delays.value(action.toLower(), 0);
}

void CPeerScript::setHandler(const QString& action, const CPeerHandler& handler) {
    QMutexLocker lock(&m_mutex);
    if (handler) {
        m_handlers.insert(action.toLower(), handler);
    } else {
        m_handlers.remove(action.toLower());
    }
}

CPeerHandler CPeerScript::handlerOf(const QString& action) const {
    QMutexLocker lock(&m_mutex);
    // Without an entry this gives an empty function, which the caller can test for.
    return m_handlers.value(action.toLower());
}

void CPeerScript::setHttpDelay(const QString& path, int ms) {
    QMutexLocker lock(&m_mutex);
    if (ms > 0) {
        m_httpDelays.insert(path, ms);
    } else {
        m_httpDelays.remove(path);
    }
}

// The longest delay among the matching fragments wins, they are not added up: with "base" at 100
// and "download" at 300, "base/download.do" waits 300.
int CPeerScript::httpDelayOf(const QString& path) const {
    QMutexLocker lock(&m_mutex);
    int ms = 0;
    for (auto it = m_httpDelays.cbegin(); it != m_httpDelays.cend(); ++it) {
        if (path.contains(it.key())) {
            ms = qMax(ms, it.value());
        }
    }
    return ms;
}

void CPeerScript::arm(qint64& oneShot, qint64 bytes) {
    QMutexLocker lock(&m_mutex);
    oneShot = bytes;
}

// Reading and resetting under one lock gives the count to a single request, even when several HTTP
// workers ask at once. -1 means nothing is armed, so 0 remains a usable count.
qint64 CPeerScript::take(qint64& oneShot) {
    QMutexLocker lock(&m_mutex);
    const qint64 bytes = oneShot;
    oneShot = -1;
    return bytes;
}

void CPeerScript::cutNextUpload(qint64 bytes) {
    arm(m_uploadCut, bytes);
}

qint64 CPeerScript::takeUploadCut() {
    return take(m_uploadCut);
}

void CPeerScript::cutNextDownload(qint64 bytes) {
    arm(m_downloadCut, bytes);
}

qint64 CPeerScript::takeDownloadCut() {
    return take(m_downloadCut);
}

void CPeerScript::cutDownloads(qint64 bytes) {
    QMutexLocker lock(&m_mutex);
    // All negative counts are stored as -1, the value for no cut.
    m_downloadsCut = bytes < 0 ? -1 : bytes;
}

qint64 CPeerScript::downloadsCut() const {
    QMutexLocker lock(&m_mutex);
    return m_downloadsCut;
}

void CPeerScript::pauseNextDownload(qint64 bytes) {
    arm(m_downloadPause, bytes);
}

qint64 CPeerScript::takeDownloadPause() {
    return take(m_downloadPause);
}

void CPeerScript::failDownloads(CPeerDownloadFailure how, int answers) {
    QMutexLocker lock(&m_mutex);
    m_downloadFailure = answers > 0 ? how : CPeerDownloadFailure::None;
    m_failedAnswers = answers;
    // Numbering starts again for each key, so requests made before this call do not use up the
    // failures.
    m_downloadRequests.clear();
}

CPeerDownloadFailure CPeerScript::takeDownloadFailure(const QString& key, int* number) {
    QMutexLocker lock(&m_mutex);
    // A key seen for the first time starts at 0, so its first request gets number 1. Counting goes
    // on even when no failure is set.
    const int n = ++m_downloadRequests[key];
    if (number) {
        *number = n;
    }
    // With 2 failed answers, requests 1 and 2 of a key fail and request 3 is served; another key
    // has its own count.
    return n <= m_failedAnswers ? m_downloadFailure : CPeerDownloadFailure::None;
}

int CPeerScript::downloadRequests(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_downloadRequests.value(key, 0);
}

void CPeerScript::setKindFailure(CPeerRequestKind kind, CPeerDownloadFailure how,
                                 const QString& retryAfter) {
    QMutexLocker lock(&m_mutex);
    KindFailure& failure = m_kinds[int(kind)];
    failure.how = how;
    failure.retryAfter = retryAfter;
    // Raised even if the same failure is set again, so each call releases the requests stalled
    // before it.
    ++failure.switches;
    m_kindSwitched.wakeAll();
}

CPeerDownloadFailure CPeerScript::takeKindFailure(CPeerRequestKind kind, QString* retryAfter,
                                                  int* switches) {
    // Failure, header value and switch count are read under one lock, so they belong to the same
    // setting.
    QMutexLocker lock(&m_mutex);
    KindFailure& failure = m_kinds[int(kind)];
    ++failure.requests;
    if (retryAfter) {
        *retryAfter = failure.retryAfter;
    }
    if (switches) {
        *switches = failure.switches;
    }
    return failure.how;
}

void CPeerScript::holdWhileStalled(CPeerRequestKind kind, int switches) {
    QMutexLocker lock(&m_mutex);
    // Compares with the count the request got from takeKindFailure, so a switch made between the
    // two calls is not missed: taken at 3 and now 4, it returns at once. The loop also covers
    // wake-ups meant for another kind; wait releases the mutex while sleeping, which lets the
    // switch happen.
    while (m_kinds[int(kind)].switches == switches) {
        m_kindSwitched.wait(&m_mutex);
    }
}

void CPeerScript::endStalls() {
    QMutexLocker lock(&m_mutex);
    for (KindFailure& failure : m_kinds) {
        // Only the count moves and the failure stays set, so a Hold request taken after this call
        // stalls again.
        ++failure.switches;
    }
    m_kindSwitched.wakeAll();
}

int CPeerScript::kindRequests(CPeerRequestKind kind) const {
    QMutexLocker lock(&m_mutex);
    return m_kinds[int(kind)].requests;
}

void CPeerScript::setKeepAliveInterval(int ms) {
    QMutexLocker lock(&m_mutex);
    m_keepAliveMs = qMax(0, ms);
}

int CPeerScript::keepAliveInterval() const {
    QMutexLocker lock(&m_mutex);
    return m_keepAliveMs;
}

void CPeerScript::setHeld(const QString& action, bool held) {
    mark(m_heldActions, action, held);
}

bool CPeerScript::isHeld(const QString& action) const {
    return isMarked(m_heldActions, action);
}

void CPeerScript::setHandlingHeld(const QString& action, bool held) {
    mark(m_unhandledActions, action, held);
}

bool CPeerScript::isHandlingHeld(const QString& action) const {
    return isMarked(m_unhandledActions, action);
}

// Puts the scripted failures, delays and handlers back to none. The keep-alive interval and the
// held counts stay as they are, the latter because they describe requests still waiting.
void CPeerScript::clear() {
    QMutexLocker lock(&m_mutex);
    m_silent.clear();
    m_heldActions.clear();
    m_unhandledActions.clear();
    m_delays.clear();
    m_handlers.clear();
    m_httpDelays.clear();
    m_uploadCut = -1;
    m_downloadCut = -1;
    m_downloadsCut = -1;
    m_downloadPause = -1;
    m_downloadFailure = CPeerDownloadFailure::None;
    m_failedAnswers = 0;
    m_downloadRequests.clear();
    for (KindFailure& failure : m_kinds) {
        failure.how = CPeerDownloadFailure::None;
        failure.retryAfter.clear();
        // Raised rather than zeroed, as a reset could match the number a stalled request is
        // waiting on and leave it asleep.
        ++failure.switches;
        failure.requests = 0;
    }
    m_kindSwitched.wakeAll();
}

void CPeerScript::noteHeld(const QString& key, int change) {
    QMutexLocker lock(&m_mutex);
    // A positive change adds waiting requests and a negative one takes them away, so each +1 needs
    // its own -1 for the count to return to 0.
    m_held[key.toLower()] += change;
}

int CPeerScript::heldCount(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_held.value(key.toLower(), 0);
}

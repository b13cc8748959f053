// The loader's workers: loadPictureAsync's requests decoded off the
// requester's thread, each handed back on it.
#include "PictureLoader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>

#include "KeptPictures.h"
#include "PictureDecoders.h"
#include "PictureLoading.h"

using namespace PictureLoading;

namespace {

void (*g_decodedHook)(const QString&) = nullptr;

// Requests taken and not yet handed back, for the tests' wait.
QMutex g_pendingLock;
QWaitCondition g_pendingDone;
int g_pending = 0;

void takePending(int delta) {
    QMutexLocker hold(&g_pendingLock);
    g_pending += delta;
    if (g_pending == 0) {
        g_pendingDone.wakeAll();
    }
}

// Counts a request as pending for as long as it lives: whether its result
// is handed back, dropped with a relay whose thread has ended, or never
// decoded.
class PendingMark {
public:
    PendingMark() { takePending(1); }
    ~PendingMark() { takePending(-1); }
    PendingMark(const PendingMark&) = delete;
    PendingMark& operator=(const PendingMark&) = delete;
};

// A decode whose file and plan stay within these is small: a thumbnail, a

// The processor time the small-decode worker gives one decode: a thumbnail
// or a head takes a few tens of milliseconds, while a small file can still
// be slow by its work alone (millions of rows, compressed data that makes
// no pixel); such a decode is handed on to the general workers. Twice as
// long in the sanitizer build, not its whole scale: most of a PNG's work is
// in zlib and libpng, which the sanitizer does not slow, so a decode slow by
// its rows there is hardly three times slower.
constexpr qint64 kSmallDecodeSliceMs = 250 * std::min(QIRO_DECODE_CPU_SCALE, 2);

// also offered to the small-decode worker, which takes it first when its
// decode is small. Two slow decodes can then hold both general workers
// while thumbnails and heads asked after them are still answered.
QThreadPool* g_pool = nullptr;
QThreadPool* g_smallPool = nullptr;

// Stops the workers before the application goes: a decode still running
// would post its result to an application being destroyed.
void stopPool() {
    stopPictureDecodes();
    for (QThreadPool* workers : {g_smallPool, g_pool}) {
        if (workers) {
            workers->clear();
        }
    }
    for (QThreadPool* workers : {g_smallPool, g_pool}) {
        if (workers) {
            workers->waitForDone();
        }
    }
}

void makePools() {
    if (!g_pool) {
        g_pool = new QThreadPool;
        // Two decodes at a time, both within the decoding budget.
        g_pool->setMaxThreadCount(2);
        g_smallPool = new QThreadPool;
        g_smallPool->setMaxThreadCount(1);
        qAddPostRoutine(stopPool);
    }
}

QThreadPool* pool() {
    makePools();
    return g_pool;
}

QThreadPool* smallPool() {
    makePools();
    return g_smallPool;
}

// A decoded animation on its way to its requester's thread counts its frames
// in the kept budget until it is handed over: a window's thread busy for
// seconds would otherwise gather every answer decoded meanwhile, counted
// nowhere. Frames that find no room go at once, and the answer goes on as
// the animation's still; an answer on its way is never asked for its room,
// so the first ones keep theirs, as their rows would. A still counts nothing
// on its way, as a row's still does not: one comes for each request.
class CPictureOnItsWay {
public:
    explicit CPictureOnItsWay(CDecodedPicture picture) : m_picture(std::move(picture)) {
        if (!m_picture.isAnimated()) {
            return;
        }
        qint64 bytes = 0;
        for (const QImage& frame : m_picture.frames) {
            bytes += frame.sizeInBytes();
        }
        CKeptPictures& budget = CKeptPictures::instance();
        m_kept = budget.add(nullptr, CKeptPictures::Asked::OnAnyThread);
        if (!budget.claimUntilReleased(m_kept, bytes)) {
            dropFrames(m_picture);
            m_picture.framesLeftOut = true;
        }
    }
    ~CPictureOnItsWay() { CKeptPictures::instance().remove(m_kept); }
    CPictureOnItsWay(const CPictureOnItsWay&) = delete;
    CPictureOnItsWay& operator=(const CPictureOnItsWay&) = delete;

    // On the requester's thread: the picture, counted here no more (its
    // requester counts what it keeps).
    CDecodedPicture handOver() {
        CKeptPictures::instance().remove(m_kept);
        m_kept = 0;
        return std::move(m_picture);
    }

private:
    CDecodedPicture m_picture;
    CKeptPictures::Id m_kept = 0;
};

// One request, shared by the worker of each lane that may take it; the
// first to claim it decodes it, the other finds it taken.
class CPictureJob {
public:
    CPictureJob(const CPictureRequest& request, QObject* context,
                std::function<void(const CDecodedPicture&)> done)
        : m_request(request),
          m_context(context),
          m_done(std::move(done)),
          m_relay(new QObject),
          m_pending(std::make_shared<PendingMark>()) {
        // Results reach the context's thread through an object of the
        // loader's own there, which lives until its result was handed back:
        // the context itself may be destroyed at any moment in its thread.
        m_relay->moveToThread(context->thread());
    }
    ~CPictureJob() {
        // Never started (the workers stopped at exit): the relay had no result.
        if (m_relay) {
            m_relay->deleteLater();
        }
    }
    CPictureJob(const CPictureJob&) = delete;
    CPictureJob& operator=(const CPictureJob&) = delete;

    const CPictureRequest& request() const { return m_request; }
    bool isTaken() const { return m_taken.load(); }
    // The context is only looked at here, never used: it belongs to its own
    // thread.
    bool isDropped() const { return m_context.isNull(); }
    // True for the one worker that takes the job.
    bool take() { return !m_taken.exchange(true); }

    // Decodes and hands the picture back; for the worker that took the job.
    // Given a slice of processor time (the small-decode worker's), a decode
    // that spends it is dropped and false returned: the job is left whole
    // for a general worker, to be decoded again within its own limits.
    bool run(qint64 sliceMs = 0) {
        CDecodedPicture picture;
        // A row released before its turn costs no decode.
        const bool decoded = !m_context.isNull();
        if (decoded) {
            CDecodeLimits slice(0, sliceMs);
            picture = decodePictureWithin(
                m_request, sliceMs > 0 ? sliceMs : std::numeric_limits<qint64>::max());
            if (sliceMs > 0 && slice.timeSpent() && !pictureDecodesStopped()) {
                return false;
            }
        }
        QObject* relay = m_relay;
        m_relay = nullptr;
        auto done = std::move(m_done);
        auto pending = std::move(m_pending);
        if (m_context.isNull()) {
            relay->deleteLater();
            if (decoded && g_decodedHook) {
                g_decodedHook(m_request.path);
            }
            return true;
        }
        // Counted on its way before the hook tells a test it was decoded.
        const auto answer = std::make_shared<CPictureOnItsWay>(std::move(picture));
        if (g_decodedHook) {
            g_decodedHook(m_request.path);
        }
        QPointer<QObject> context = m_context;
        QMetaObject::invokeMethod(
            relay,
            [context, done, answer, relay, pending]() {
                // In the context's thread, where it can be destroyed.
                if (context) {
                    done(answer->handOver());
                }
                relay->deleteLater();
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    CPictureRequest m_request;
    QPointer<QObject> m_context;
    std::function<void(const CDecodedPicture&)> m_done;
    QObject* m_relay;
    std::shared_ptr<PendingMark> m_pending;
    std::atomic<bool> m_taken{false};
};

// A general worker's turn: every request, in the order asked, and those the
// small-decode worker handed on (taken already).
class CGeneralTurn : public QRunnable {
public:
    explicit CGeneralTurn(std::shared_ptr<CPictureJob> job, bool handedOn = false)
        : m_job(std::move(job)), m_handedOn(handedOn) {}
    void run() override {
        if (m_handedOn || m_job->take()) {
            m_job->run();
        }
    }

private:
    std::shared_ptr<CPictureJob> m_job;
    bool m_handedOn;
};

// The small-decode worker's turn: a request still waiting is taken when its
// requester is gone (dropped at once) or its decode is small.
class CSmallTurn : public QRunnable {
public:
    explicit CSmallTurn(std::shared_ptr<CPictureJob> job) : m_job(std::move(job)) {}
    void run() override {
        if (m_job->isTaken()) {
            return;
        }
        if (!m_job->isDropped() && !isSmallDecode(m_job->request())) {
            return;  // left to the general workers
        }
        // A decode slow by its work, whatever its size, holds this worker
        // no longer than its slice: it goes to the general workers' queue.
        if (m_job->take() && !m_job->run(kSmallDecodeSliceMs)) {
            pool()->start(new CGeneralTurn(m_job, true));
        }
    }

private:
    std::shared_ptr<CPictureJob> m_job;
};

}  // namespace

void loadPictureAsync(const CPictureRequest& request, QObject* context,
                      std::function<void(const CDecodedPicture&)> done) {
    if (!context || !done) {
        return;
    }
    auto job = std::make_shared<CPictureJob>(request, context, std::move(done));
    // The program's own pictures never wait behind a slow decode.
    if (!isProgramPicture(request.path)) {
        pool()->start(new CGeneralTurn(job));
    }
    smallPool()->start(new CSmallTurn(job));
}

int pendingPictureLoads() {
    QMutexLocker hold(&g_pendingLock);
    return g_pending;
}

bool waitForPictureLoads(int timeoutMs) {
    // The results are handed back through the event loop of the thread
    // that waits here, so it keeps running it.
    QDeadlineTimer deadline(timeoutMs);
    while (pendingPictureLoads() > 0) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QMutexLocker hold(&g_pendingLock);
        if (g_pending > 0) {
            g_pendingDone.wait(&g_pendingLock, 5);
        }
    }
    return true;
}

void setPictureDecodedHookForTests(void (*hook)(const QString& path)) {
    g_decodedHook = hook;
}

#include "PictureLoader.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImageReader>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <algorithm>

#include "Utility.h"

namespace {

QSize fittedSize(const QSize& picture, const QSize& bound, PictureFit fit) {
    if (bound.isEmpty() || picture.isEmpty()) {
        return picture;
    }
    if (picture.width() <= bound.width() && picture.height() <= bound.height()) {
        return picture;
    }
    QSize result = picture.scaled(bound, fit == PictureFit::Cover ? Qt::KeepAspectRatioByExpanding
                                                                  : Qt::KeepAspectRatio);
    // Cover never enlarges either: a side already below the bound stays.
    if (result.width() > picture.width() || result.height() > picture.height()) {
        result = picture;
    }
    return QSize(std::max(result.width(), 1), std::max(result.height(), 1));
}

QImage scaledTo(const QImage& image, const QSize& size) {
    if (image.isNull() || image.size() == size) {
        return image;
    }
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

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

QThreadPool* g_pool = nullptr;

// Stops the workers before the application goes: a decode still running
// would post its result to an application being destroyed.
void stopPool() {
    if (g_pool) {
        g_pool->clear();
        g_pool->waitForDone();
    }
}

QThreadPool* pool() {
    if (!g_pool) {
        g_pool = new QThreadPool;
        // Two decodes at a time: each may hold up to the budget.
        g_pool->setMaxThreadCount(2);
        qAddPostRoutine(stopPool);
    }
    return g_pool;
}

class CPictureJob : public QRunnable {
public:
    CPictureJob(const CPictureRequest& request, QObject* context,
                std::function<void(const CDecodedPicture&)> done)
        : m_request(request), m_context(context), m_done(std::move(done)) {}

    void run() override {
        CDecodedPicture picture = decodePicture(m_request);
        QPointer<QObject> context = m_context;
        auto done = std::move(m_done);
        // The application object lives in the thread of the windows; the
        // context is looked at there, where it can be destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [context, done, picture]() {
                if (context) {
                    done(picture);
                }
                takePending(-1);
            },
            Qt::QueuedConnection);
    }

private:
    CPictureRequest m_request;
    QPointer<QObject> m_context;
    std::function<void(const CDecodedPicture&)> m_done;
};

}  // namespace

CDecodedPicture decodePicture(const CPictureRequest& request) {
    CDecodedPicture result;
    const UnicodeString path = toUnicode(request.path);
    const QSize full = pictureSizeOf(path);
    if (full.isEmpty()) {
        return result;
    }
    result.fullSize = full;
    QImage image;
    if (!loadImageFile(image, path)) {
        return result;
    }
    const QSize shown = fittedSize(image.size(), request.bound, request.fit);
    result.image = scaledTo(image, shown);
    if (!request.animate) {
        return result;
    }
    QImageReader reader(request.path);
    if (reader.format() != "gif" || reader.imageCount() < 2) {
        return result;
    }
    result.loopCount = reader.loopCount();
    QImage frame;
    while (reader.read(&frame)) {
        result.frames.append(scaledTo(frame, shown));
        result.delays.append(std::max(reader.nextImageDelay(), 20));
    }
    if (result.frames.size() < 2) {
        result.frames.clear();
        result.delays.clear();
    }
    return result;
}

void loadPictureAsync(const CPictureRequest& request, QObject* context,
                      std::function<void(const CDecodedPicture&)> done) {
    if (!context || !done) {
        return;
    }
    takePending(1);
    pool()->start(new CPictureJob(request, context, std::move(done)));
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
        QMutexLocker hold(&g_pendingLock);
        if (g_pending > 0) {
            g_pendingDone.wait(&g_pendingLock, 5);
        }
    }
    return true;
}

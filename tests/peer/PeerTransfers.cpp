/*
 * Holds the logs, switches and counters of the file service behind one mutex, so that HTTP workers
 * and the test thread can share them. A test sets a switch, and the matching take call reads it
 * and resets its one-shot part under the same lock, so one download uses it up. Running objects
 * raise and lower the running count, and the peak follows from it.
 */
#include "PeerTransfers.h"

#include <httplib.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QMutexLocker>

namespace {
const size_t kServerThreads = 24;
}

void CPeerTransfers::recordUpload(const CPeerUpload& upload) {
    QMutexLocker lock(&m_mutex);
    m_uploads << upload;
}

QList<CPeerUpload> CPeerTransfers::uploads() const {
    QMutexLocker lock(&m_mutex);
    return m_uploads;
}

void CPeerTransfers::answerNextRangeWhole() {
    QMutexLocker lock(&m_mutex);
    m_rangeWhole = true;
}

void CPeerTransfers::answerRangesWhole(bool on) {
    QMutexLocker lock(&m_mutex);
    m_rangesWhole = on;
}

bool CPeerTransfers::takeAnswerRangeWhole() {
    QMutexLocker lock(&m_mutex);
    const bool whole = m_rangeWhole || m_rangesWhole;
    // Only the one-shot switch is used up here; the lasting one stays on until
    // answerRangesWhole(false) or clear().
    m_rangeWhole = false;
    return whole;
}

void CPeerTransfers::skipInNextRange(qint64 bytes) {
    QMutexLocker lock(&m_mutex);
    m_rangeSkip = bytes;
}

qint64 CPeerTransfers::takeRangeSkip() {
    QMutexLocker lock(&m_mutex);
    const qint64 skip = m_rangeSkip;
    m_rangeSkip = 0;
    return skip;
}

CPeerTransfers::Running::Running(CPeerTransfers& transfers) : m_transfers(transfers) {
    m_transfers.downloadStarted();
}

CPeerTransfers::Running::~Running() {
    end();
}

void CPeerTransfers::Running::end() {
    // exchange() returns the old value, so of an explicit end() and the destructor only the first
    // lowers the count.
    if (!m_ended.exchange(true)) {
        m_transfers.downloadEnded();
    }
}

void CPeerTransfers::downloadStarted() {
    QMutexLocker lock(&m_mutex);
    ++m_running;
    m_peak = qMax(m_peak, m_running);
}

void CPeerTransfers::downloadEnded() {
    QMutexLocker lock(&m_mutex);
    --m_running;
}

int CPeerTransfers::runningDownloads() const {
    QMutexLocker lock(&m_mutex);
    return m_running;
}

int CPeerTransfers::peakDownloads() const {
    QMutexLocker lock(&m_mutex);
    return m_peak;
}

void CPeerTransfers::resetPeakDownloads() {
    QMutexLocker lock(&m_mutex);
    // Downloads still running belong to the new peak: with 3 running it restarts at 3, not at 0.
    m_peak = m_running;
}

QStringList CPeerTransfers::staticImageQueries() const {
    QMutexLocker lock(&m_mutex);
    return m_staticQueries;
}

void CPeerTransfers::sendValidators(bool on) {
    QMutexLocker lock(&m_mutex);
    m_validators = on;
}

bool CPeerTransfers::sendsValidators() const {
    QMutexLocker lock(&m_mutex);
    return m_validators;
}

void CPeerTransfers::clear() {
    QMutexLocker lock(&m_mutex);
    m_uploads.clear();
    m_validators = true;
    m_rangeWhole = false;
    m_rangesWhole = false;
    m_rangeSkip = 0;
    // m_running is not reset, because live Running objects will still lower it.
    m_peak = m_running;
    m_staticQueries.clear();
}

void CPeerTransfers::setUp(httplib::Server& server) {
    server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server.Get("/staticimage", [this](const httplib::Request& req, httplib::Response& res) {
        // The raw target keeps the query as it was sent, before any percent decoding.
        const std::string& target = req.target;
        const size_t mark = target.find('?');
        {
            QMutexLocker lock(&m_mutex);
            m_staticQueries << (mark == std::string::npos
                                    ? QString()
                                    : QString::fromStdString(target.substr(mark + 1)));
        }
        // atoi gives 0 for missing or non-numeric text, which becomes 1; 5000 becomes 2048.
        const int width = qBound(1, std::atoi(req.get_param_value("width").c_str()), 2048);
        const int height = qBound(1, std::atoi(req.get_param_value("height").c_str()), 2048);
        const QByteArray png = pictureBytes(width, height, "PNG");
        res.set_content(png.toStdString(), "image/png");
    });
}

QByteArray CPeerTransfers::pictureBytes(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 177, 233));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray CPeerTransfers::undecodableBytes() {
    // A PNG signature followed by nothing a decoder can use.
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    bytes += QByteArray(200, '\x5a');
    return bytes;
}

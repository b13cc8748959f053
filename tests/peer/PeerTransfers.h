#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

namespace httplib {
class Server;
}

// One data request of an upload ("base/upload/breakpoint.do") as it arrived.
struct CPeerUpload {
    QStringList partNames;   // in the order of the body
    QString streamFileName;  // the file name of the part "stream"
    QString start;           // the text part "start"
    qint64 streamBytes = 0;  // bytes of the part "stream" that were taken
};

// What the file-transfer tests look at and switch on the file service, beside
// the files themselves (CPeerFileStore): the data requests of uploads,
// switches that make the next ranged download (or every one) ignore its
// range, the number of downloads running at once, and a "staticimage"
// endpoint that draws a PNG and keeps the query it was asked with. Shared by
// the HTTP workers and the test thread, so every call takes the lock.
class CPeerTransfers {
public:
    void recordUpload(const CPeerUpload& upload);
    QList<CPeerUpload> uploads() const;

    // One-shot: the next download with a Range header gets 200 and the whole file.
    void answerNextRangeWhole();
    // From now on (until off or clear) every download with a Range header
    // does, as a server or proxy that ignores ranges.
    void answerRangesWhole(bool on);
    bool takeAnswerRangeWhole();
    // One-shot: the next download with a Range header gets its 206 from
    // bytes further on, as if the file lacked those bytes after the range's
    // start (a resume spliced at the wrong place).
    void skipInNextRange(qint64 bytes);
    qint64 takeRangeSkip();

    // A download counts as running from its request until its last byte is
    // handed to the socket, or until its answer is dropped. Not later: a
    // client that has read the whole answer may already have sent its next
    // request before the serving thread gets the core back.
    class Running {
    public:
        explicit Running(CPeerTransfers& transfers);
        ~Running();  // end()
        // Idempotent.
        void end();

    private:
        CPeerTransfers& m_transfers;
        std::atomic<bool> m_ended{false};
    };
    int runningDownloads() const;
    int peakDownloads() const;
    void resetPeakDownloads();

    // Whether downloads tell the file's ETag and honour If-Range (on until
    // off or clear); off: a server that tells no validator.
    void sendValidators(bool on);
    bool sendsValidators() const;

    // The queries "staticimage" was asked with, in order.
    QStringList staticImageQueries() const;

    void clear();

    // Serves "GET /staticimage": a PNG of the asked width x height. Widens the
    // server's pool so that more downloads than a client runs at once (10) can
    // be served at the same time.
    void setUp(httplib::Server& server);

    // Test content: a picture of the given size in a format the toolkit
    // writes ("PNG", "JPG", "BMP"), and bytes that no decoder takes.
    static QByteArray pictureBytes(int width, int height, const char* format);
    static QByteArray undecodableBytes();

private:
    void downloadStarted();
    void downloadEnded();

    mutable QMutex m_mutex;
    QList<CPeerUpload> m_uploads;
    bool m_rangeWhole = false;
    bool m_rangesWhole = false;
    qint64 m_rangeSkip = 0;
    bool m_validators = true;
    int m_running = 0;
    int m_peak = 0;
    QStringList m_staticQueries;
};

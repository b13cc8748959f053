// CHttpClient against a cpp-httplib server on 127.0.0.1: get, the 20 s time-out,
// resumable downloads through ".qirotemp", error answers, dropped connections,
// cancellation, multipart uploads from an offset, stalls and 64-bit offsets.
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "LinkTestSupport.h"
#include "Orvel/core/HttpClient.h"
#include "Orvel/core/PartialSource.h"
#include "Orvel/core/Utility.h"
#include "fixtures/TestFiles.h"

namespace {

// The cast has to come before the shift, since 3 << 30 does not fit in an int. The value is
// 3221225472, above the 2147483647 that a signed 32-bit offset can hold.
const qint64 kBig = qint64(3) << 30;  // 3 GiB: past every 32-bit offset

// 5000 letters in a pattern that repeats only after 676 bytes: the step of 7 runs through the
// alphabet and i / 26 shifts each run by one, so index 0 gives a, 1 gives h and 26 gives b. Bytes
// written at a wrong offset, such as 1000 too far, therefore do not match.
std::string makeContent() {
    std::string content(5000, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = char('a' + (i * 7 + i / 26) % 26);
    }
    return content;
}

// One part of a multipart body as the /upload route took it apart: the header callback fills in
// the first three fields, the data callback appends to content, possibly in several pieces.
struct Part {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
};

// The test server: a few routes, what it was asked recorded, and handlers that
// wait until the test lets them go.
class TestServer {
public:
    // The content is built before the server runs and is const, so the handlers can read it from
    // the server's threads without the lock.
    TestServer() : content(makeContent()) {}

    // All routes are registered before the listening thread starts. The system picks a free port,
    // which url() then uses; false means that none could be bound.
    bool start() {
        server.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello 中文", "text/plain; charset=utf-8");
        });
        // The length 7 is given explicitly, as a string made from the bare literal would end at
        // the NUL and the route would have nothing to show.
        server.Get("/nul", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("abc\0def", 7), "text/plain");
        });
        server.Get("/missing", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 404;
            res.set_content("no such file", "text/plain");
        });
        server.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
            // Noted before the wait, so requestCount() rises as soon as the request is in, while
            // its answer is still held back. abortAllEndsEveryExchange relies on this.
            record(req);
            // Longer than the client's limit of 20 s, so the client gives up first. The test
            // releases the handler afterwards, and the full 25 s are not spent.
            waitForRelease(std::chrono::seconds(25));
            res.set_content("late", "text/plain");
        });
        // Ranges are answered with 206 by the library itself. With
        // dropNextFile, once as "/drop".
        server.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // exchange clears the flag while reading it, so exactly one request is cut short and
            // the one after it is served normally.
            if (dropNextFile.exchange(false)) {
                dropAfter3000(res);
                return;
            }
            res.set_content(content, "application/octet-stream");
        });
        // A server that ignores ranges: always the whole file with 200.
        server.Get("/whole", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // Set by hand so that a request with a Range header is not answered with 206. The
            // chunked provider has no length to announce either, so the client is not told the
            // size before the body.
            res.status = 200;
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t, httplib::DataSink& sink) {
                                                 sink.write(content.data(), content.size());
                                                 sink.done();
                                                 return true;
                                             });
        });
        // Sends 3000 bytes of what was asked, then closes the connection.
        server.Get("/drop", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            dropAfter3000(res);
        });
        // Sends 1000 bytes, then nothing until released.
        server.Get("/hang", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // The provider is called again until the announced 5000 bytes are out. The first call
            // hands over 1000, the second, with offset 1000, waits; returning false then closes
            // the connection with the body incomplete.
            res.set_content_provider(content.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0) {
                                             return sink.write(content.data(), 1000);
                                         }
                                         waitForRelease(std::chrono::seconds(10));
                                         return false;
                                     });
        });
        server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/file");
        });
        // The headers of the file, then the connection closes.
        server.Get("/headers-only", [this](const httplib::Request&, httplib::Response& res) {
            // The headers announce 5000 bytes, but the provider fails on its first call, so no
            // byte of the body follows them.
            res.set_content_provider(content.size(), "application/octet-stream",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
        });
        server.Get("/busy", [](const httplib::Request&, httplib::Response& res) {
            // The Retry-After value is what downloadTellsItsAnswerBeforeTheBody expects to be told
            // along with the status.
            res.status = 503;
            res.set_header("Retry-After", "7");
            res.set_content("busy", "text/plain");
        });
        server.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1:21/secret.txt");
        });
        // Ten bytes at the end of a 3 GiB file.
        server.Get("/big", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // Bytes are made up as they are asked for, so no 3 GiB are kept in memory. Positions
            // from kBig on hold digits: kBig + 3 gives 3. A request from kBig on moves ten bytes,
            // while one from the start would bring z after z.
            res.set_content_provider(size_t(kBig + 10), "application/octet-stream",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         std::string data(length, 'z');
                                         for (size_t i = 0; i < length; ++i) {
                                             if (offset + i >= size_t(kBig)) {
                                                 data[i] = char('0' + (offset + i - kBig));
                                             }
                                         }
                                         return sink.write(data.data(), data.size());
                                     });
        });
        server.Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
            std::vector<Part> parts;
            // The header callback opens a part and the data callback adds to the last one opened,
            // so parts keep the order in which the client sent them.
            reader(
                [&](const httplib::MultipartFormData& header) {
                    parts.push_back({header.name, header.filename, header.content_type, ""});
                    return true;
                },
                [&](const char* data, size_t length) {
                    parts.back().content.append(data, length);
                    return true;
                });
            {
                // The body is read without the lock, and the finished list is stored under it, so
                // a test sees an upload complete or not at all. The Expect header is stored in the
                // same step and keeps the same index.
                std::lock_guard<std::mutex> guard(lock);
                uploads.push_back(parts);
                expectHeaders.push_back(req.get_header_value("Expect"));
            }
            res.set_content("{\"code\":\"0000\",\"msg\":\"上传成功\"}", "application/json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            return false;
        }
        // listen_after_bind blocks until the server is stopped, hence the thread. The port is
        // bound already, so a client that comes early is queued and not refused.
        thread = std::thread([this] { server.listen_after_bind(); });
        return true;
    }

    // Waiting handlers are let go first; otherwise stopping would have to wait for them until
    // their own limits of 10 or 25 seconds ran out.
    void stop() {
        release();
        server.stop();
        if (thread.joinable()) {
            thread.join();
        }
    }

    void dropAfter3000(httplib::Response& res) {
        // Announces the whole length and breaks off after at most 3000 bytes. The offset follows
        // the requested range: for bytes=1000- it sends 1000 to 3999, so a client that held 1000
        // bytes ends up with 4000.
        res.set_content_provider(content.size(), "application/octet-stream",
                                 [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                     sink.write(content.data() + offset,
                                                std::min<size_t>(length, 3000));
                                     return false;
                                 });
    }

    // Stays in force until rearm(): handlers that start waiting later pass straight through.
    void release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        wake.notify_all();
    }

    void rearm() {
        std::lock_guard<std::mutex> guard(lock);
        released = false;
    }

    // Needs the port from start(), so it gives a usable address only after that call.
    std::wstring url(const std::string& path) const {
        return fromUtf8("http://127.0.0.1:" + std::to_string(port) + path);
    }

    // Two cases that look alike are kept apart: "(none)" means that no request was recorded, an
    // empty text that the last recorded one came without a Range header.
    std::string lastRange() {
        std::lock_guard<std::mutex> guard(lock);
        return ranges.empty() ? std::string("(none)") : ranges.back();
    }

    // Requests of the routes that note what they were asked.
    size_t requestCount() {
        std::lock_guard<std::mutex> guard(lock);
        return ranges.size();
    }

    size_t uploadCount() {
        std::lock_guard<std::mutex> guard(lock);
        return uploads.size();
    }

    // Returns a copy made under the lock, because handler threads may add to the list while the
    // test looks at its copy.
    std::vector<Part> lastUpload() {
        std::lock_guard<std::mutex> guard(lock);
        return uploads.empty() ? std::vector<Part>() : uploads.back();
    }

    httplib::Server server;
    const std::string content;
    int port = 0;
    // Atomic because the test sets it on its own thread while a server thread reads and clears it,
    // without the lock.
    std::atomic<bool> dropNextFile{false};
    std::vector<std::string> expectHeaders;

private:
    // Adds one entry per request, with an empty text where there is no Range header, so the size
    // of the list doubles as a request counter.
    void record(const httplib::Request& req) {
        std::lock_guard<std::mutex> guard(lock);
        ranges.push_back(req.get_header_value("Range"));
    }

    void waitForRelease(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> guard(lock);
        // The condition is checked before waiting, so a release that came earlier is not missed.
        // The lock is given up during the wait, which lets other handlers record and release() get
        // in.
        wake.wait_for(guard, limit, [this] { return released; });
    }

    std::thread thread;
    // Guards released, ranges, uploads and expectHeaders against handlers running at the same
    // time.
    std::mutex lock;
    std::condition_variable wake;
    bool released = false;
    std::vector<std::string> ranges;
    std::vector<std::vector<Part>> uploads;
};

// Records every progress report; may hand the first report past a mark to a
// callback (to cancel from another thread).
class ProgressRecorder : public IHttpClient {
public:
    void progress(qint64 total, qint64 done) override {
        reports.push_back({total, done});
        if (onPast && done >= mark) {
            // Moved out and cleared before the call, so it runs at most once. The tests fulfil a
            // promise in it, and doing that twice would throw.
            auto call = std::move(onPast);
            onPast = nullptr;
            call();
        }
    }
    qint64 maxTotal() const {
        qint64 m = 0;
        for (const auto& r : reports) {
            m = std::max(m, r.first);
        }
        return m;
    }
    // Without a report this is the largest qint64, which passes a check for a lower bound. Tests
    // that need a report to have come also look at maxTotal() or at the list itself.
    qint64 minDone() const {
        qint64 m = std::numeric_limits<qint64>::max();
        for (const auto& r : reports) {
            m = std::min(m, r.second);
        }
        return m;
    }
    std::vector<std::pair<qint64, qint64>> reports;
    qint64 mark = 0;
    std::function<void()> onPast;
};

QByteArray B(const std::string& s) {
    return QByteArray::fromStdString(s);
}

}  // namespace

// One server serves the whole run, so its counters and lists carry over from test to test and are
// compared with a value taken before. The folder is new for each test and data row.
class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void getReturnsBody_data();
    void getReturnsBody();
    void getNothingListening();
    void getOnlyHttp_data();
    void getOnlyHttp();
    void getTimesOutAfter20Seconds();

    void downloadWhole();
    void downloadResumesWith206();
    void downloadTellsItsAnswerBeforeTheBody_data();
    void downloadTellsItsAnswerBeforeTheBody();
    void downloadReplacesTarget();
    void downloadResumeAnsweredWith200();
    void downloadTellsTheBytesTheFileLacked_data();
    void downloadTellsTheBytesTheFileLacked();
    void downloadFromAWholeTempStartsAgain_data();
    void downloadFromAWholeTempStartsAgain();
    void download404KeepsTemp();
    void downloadDroppedConnectionThenResume();
    void downloadCancelledFromAnotherThread();
    void downloadRedirectToFtpRefused();
    void downloadLocalFileError();
    void downloadPast4GiBOffsets();
    void contentRangeOfAResume_data();
    void contentRangeOfAResume();

    void uploadFromOffset();
    void uploadMissingFileSendsNothing_data();
    void uploadMissingFileSendsNothing();
    void uploadReadOnlyFile();
    void uploadStallIsAborted();
    void connectionNeverUpIsAborted_data();
    void connectionNeverUpIsAborted();
    void uploadPast4GiBOffset();

    void abortAllEndsEveryExchange_data();
    void abortAllEndsEveryExchange();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // A partial of the download of route to target, as one that broke off
    // leaves it: its bytes and what identifies the file (its total).
    bool plantPartial(const QString& target, const QByteArray& bytes, const std::string& route,
                      qint64 total) {
        CPartialSource source;
        // The address recorded must be the one the test then downloads from, and the total that of
        // the file. A partial from another address is not continued but fetched anew, as
        // downloadCancelledFromAnotherThread shows.
        source.address = CPartialSource::addressOf(toUtf8(m_server.url(route)));
        source.total = total;
        const std::string temporary = toUtf8(toUnicode(target + ".qirotemp"));
        return writeBytes(target + ".qirotemp", bytes) && source.write(temporary);
    }

    TestServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHttpClient::initTestCase() {
    // Comes before the first client and before the server thread is started, since libcurl's
    // global set-up is not meant to run alongside other threads.
    CHttpClient::globalInit();
    QVERIFY(m_server.start());
}

void TestHttpClient::cleanupTestCase() {
    m_server.stop();
}

// The new folder replaces the previous test's, which is removed with its files. rearm() takes back
// a release by an earlier test; without it /slow and /hang would answer at once.
void TestHttpClient::init() {
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_server.rearm();
}

// ---- get ----

void TestHttpClient::getReturnsBody_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("body");
    QTest::newRow("text") << "/text" << QString::fromUtf8("hello 中文");
    // The server sends seven bytes, the client keeps three: the text ends at the first NUL.
    QTest::newRow("up to the nul") << "/nul"
                                   << "abc";
    // The return value of get() tells whether the exchange worked, not the HTTP status. A 404 with
    // a page is a completed exchange, so it gives 0 and the page as text.
    QTest::newRow("error page still 0") << "/missing"
                                        << "no such file";
}

void TestHttpClient::getReturnsBody() {
    QFETCH(QString, route);
    QFETCH(QString, body);
    CHttpClient client;
    // Starts out filled to show that the body replaces the old text and is not added to it.
    UnicodeString text = L"before";
    QCOMPARE(client.get(m_server.url(route.toStdString()), text), 0);
    QCOMPARE(toQString(text), body);
}

void TestHttpClient::getNothingListening() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    // The system hands out a free port and the listener is closed again, which leaves a port where
    // a connection is refused at once.
    const quint16 port = probe.serverPort();
    probe.close();
    CHttpClient client;
    UnicodeString text = L"untouched";
    const int code = client.get(fromUtf8("http://127.0.0.1:" + std::to_string(port) + "/x"), text);
    // libcurl's code for a connection that could not be made. On such a failure the caller's text
    // stays as it was.
    QCOMPARE(code, 7);
    QCOMPARE(toQString(text), QStringLiteral("untouched"));
}

// libcurl can speak these protocols itself, so the refusal has to come from the client's own
// limits. Nothing needs to listen on these ports, as the scheme is turned down before a connection
// is tried.
void TestHttpClient::getOnlyHttp_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << "file:///etc/hostname";
    QTest::newRow("ftp") << "ftp://127.0.0.1:21/x";
    QTest::newRow("dict") << "dict://127.0.0.1:2628/d:x";
}

void TestHttpClient::getOnlyHttp() {
    QFETCH(QString, url);
    CHttpClient client;
    UnicodeString text = L"untouched";
    QCOMPARE(client.get(toUnicode(url), text), 1);  // unsupported protocol
    QCOMPARE(toQString(text), QStringLiteral("untouched"));
}

void TestHttpClient::getTimesOutAfter20Seconds() {
    // The one slow test: the server answers after 25 s, the default limit is 20 s.
    CHttpClient client;
    UnicodeString text = L"untouched";
    QElapsedTimer timer;
    timer.start();
    const int code = client.get(m_server.url("/slow"), text);
    const qint64 elapsed = timer.elapsed();
    // Called before the checks, so the handler is let go even when one of them fails, and the
    // server does not hold it for the rest of its 25 s.
    m_server.release();
    // 28 is libcurl's code for a time-out. The range of 19 to 24 s sits around the limit of 20 s
    // and ends before the server's 25 s, so a late answer cannot be mistaken for the client giving
    // up.
    QCOMPARE(code, 28);
    QVERIFY2(elapsed >= 19000 && elapsed < 24000, qPrintable(QString::number(elapsed)));
    QCOMPARE(toQString(text), QStringLiteral("untouched"));
}

// ---- download ----

void TestHttpClient::downloadWhole() {
    CHttpClient client;
    ProgressRecorder progress;
    client.setProgressSink(&progress);
    const QString target = path(QString::fromUtf8("文件.bin"));
    // download() writes here how many bytes were held when it began. The -1 shows that it is set
    // even when that number is 0.
    qint64 offset = -1;
    // Unlike get(), download() returns the HTTP status when an answer was completed, and 0 when
    // the exchange broke off.
    QCOMPARE(client.download(m_server.url("/file"), toUnicode(target), offset), 200);
    QCOMPARE(offset, qint64(0));
    QCOMPARE(readBytes(target), B(m_server.content));
    // The temporary name is gone once the download succeeded, since the file has been moved to its
    // target.
    QVERIFY(!QFile::exists(target + ".qirotemp"));
    QCOMPARE(progress.maxTotal(), qint64(5000));
}

// Each entry of told reads status, Retry-After, bytes on disk. "200  0" has two spaces because
// there is no Retry-After between them, while "503 7 0" has one.
void TestHttpClient::downloadTellsItsAnswerBeforeTheBody_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("a file") << "/file" << 200 << QStringList{"200  0"};
    // A single entry with 200: the redirect's own status is not told, just the answer it led to.
    QTest::newRow("a redirect followed: the last answer")
        << "/moved" << 200 << QStringList{"200  0"};
    QTest::newRow("a file cut short") << "/drop" << 0 << QStringList{"200  0"};
    // The status line did arrive, but without a byte of the body the handler is not called. A file
    // cut short after 3000 bytes does count as an answer, although both downloads return 0.
    QTest::newRow("the file's headers, then the link drops: no answer")
        << "/headers-only" << 0 << QStringList{};
    QTest::newRow("busy, with Retry-After") << "/busy" << 503 << QStringList{"503 7 0"};
    QTest::newRow("no such file") << "/missing" << 404 << QStringList{"404  0"};
}

// The answer's status and Retry-After are told once, as soon as it is in:
// before a byte of the body reached the file.
void TestHttpClient::downloadTellsItsAnswerBeforeTheBody() {
    QFETCH(QString, route);
    QFETCH(int, status);
    QFETCH(QStringList, told);
    const QString target = path("told.bin");
    CHttpClient client;
    QStringList answers;
    client.setAnswerHandler([&](int answer, const std::string& after) {
        // QFileInfo gives size 0 for a file that does not exist, so the sum is what has been
        // written so far under either name. It has to be 0 whenever the handler is called.
        const qint64 received = QFileInfo(target + ".qirotemp").size() + QFileInfo(target).size();
        answers << QStringLiteral("%1 %2 %3")
                       .arg(answer)
                       .arg(QString::fromStdString(after))
                       .arg(received);
    });
    qint64 offset = -1;
    QCOMPARE(client.download(m_server.url(route.toStdString()), toUnicode(target), offset), status);
    QCOMPARE(answers, told);
}

void TestHttpClient::downloadResumesWith206() {
    const QString target = path("resume.bin");
    // Holds the true first 1000 bytes, so that with the 4000 the server adds the result equals the
    // whole content.
    QVERIFY(plantPartial(target, B(m_server.content.substr(0, 1000)), "/file", 5000));
    CHttpClient client;
    ProgressRecorder progress;
    client.setProgressSink(&progress);
    qint64 offset = -1;
    QCOMPARE(client.download(m_server.url("/file"), toUnicode(target), offset), 206);
    QCOMPARE(offset, qint64(1000));
    // The range is left open at the end: the client asks for everything from the first byte it
    // lacks.
    QCOMPARE(m_server.lastRange(), std::string("bytes=1000-"));
    QCOMPARE(readBytes(target), B(m_server.content));
    QVERIFY(!QFile::exists(target + ".qirotemp"));
    // Totals include what the temporary file already held; none is only
    // that (the size unknown before the answer): it would read as done.
    QCOMPARE(progress.maxTotal(), qint64(5000));
    QVERIFY(progress.minDone() >= 1000);
    for (const auto& report : progress.reports) {
        QCOMPARE(report.first, qint64(5000));
    }
}

// A target that is already there is replaced, not added to and not a reason to fail.
void TestHttpClient::downloadReplacesTarget() {
    const QString target = path("old.bin");
    QVERIFY(writeBytes(target, "an older file"));
    CHttpClient client;
    qint64 offset = -1;
    QCOMPARE(client.download(m_server.url("/file"), toUnicode(target), offset), 200);
    QCOMPARE(readBytes(target), B(m_server.content));
}

void TestHttpClient::downloadResumeAnsweredWith200() {
    // The server ignored the range: the whole body replaces what was held.
    const QString target = path("whole.bin");
    // The content consists of letters, so a # left from the old bytes would show in the final
    // comparison.
    QVERIFY(plantPartial(target, QByteArray(1000, '#'), "/whole", 5000));
    CHttpClient client;
    qint64 offset = -1;
    QCOMPARE(client.download(m_server.url("/whole"), toUnicode(target), offset), 200);
    // The offset still tells what was held and asked for, although the 200 made the client start
    // the file again from its first byte. The status is what tells a caller which of the two
    // happened.
    QCOMPARE(offset, qint64(1000));
    QCOMPARE(m_server.lastRange(), std::string("bytes=1000-"));
    QCOMPARE(readBytes(target), B(m_server.content));
    QVERIFY(!QFile::exists(target + ".qirotemp"));
}

void TestHttpClient::downloadTellsTheBytesTheFileLacked_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("told");
    QTest::newRow("nothing held") << "/file" << 0 << 200 << qint64(5000);
    // 5000 in the file less 1000 held gives 4000. The same number is due when the server sends all
    // 5000 again, and holding 4999 leaves just 1.
    QTest::newRow("resumed with 206") << "/file" << 1000 << 206 << qint64(4000);
    QTest::newRow("the range ignored: the held bytes sent again")
        << "/whole" << 1000 << 200 << qint64(4000);
    QTest::newRow("the range ignored, the file held almost whole")
        << "/whole" << 4999 << 200 << qint64(1);
}

// The body handler hears of the bytes the file did not hold when the
// download began: a server that ignores the range and sends the whole file
// again brings only what lies past what was held.
void TestHttpClient::downloadTellsTheBytesTheFileLacked() {
    QFETCH(QString, route);
    QFETCH(int, held);
    QFETCH(int, status);
    QFETCH(qint64, told);
    const QString target = path("lacked.bin");
    if (held > 0) {
        // The held bytes are the real beginning of the file, so a repeat by the server brings
        // nothing new for this stretch.
        QVERIFY(
            plantPartial(target, B(m_server.content.substr(0, held)), route.toStdString(), 5000));
    }
    CHttpClient client;
    qint64 last = -1;
    bool growing = true;
    client.setBodyHandler([&](qint64 bytes) {
        // The count is cumulative and has to rise with each call, starting above 0. While the
        // server repeats the held bytes the handler must therefore stay silent instead of
        // reporting 0 or the same number again.
        growing = growing && bytes > last && bytes > 0;
        last = bytes;
    });
    qint64 offset = -1;
    // A resumed and a repeated download differ in status and in traffic, but the last count told
    // has to be the same for equal amounts held.
    QCOMPARE(client.download(m_server.url(route.toStdString()), toUnicode(target), offset), status);
    QCOMPARE(readBytes(target), B(m_server.content));
    QCOMPARE(last, told);
    QVERIFY(growing);
}

void TestHttpClient::downloadFromAWholeTempStartsAgain_data() {
    QTest::addColumn<int>("held");
    // A whole file left under its temporary name (its login ended before it
    // was put in place), and a longer older one: both ask for a range past
    // the end, which the server refuses with 416.
    QTest::newRow("the whole file") << 5000;
    QTest::newRow("longer than the file") << 6000;
}

void TestHttpClient::downloadFromAWholeTempStartsAgain() {
    QFETCH(int, held);
    const QString target = path(QStringLiteral("whole-temp-%1.bin").arg(held));
    QByteArray bytes = B(m_server.content);
    // Adds nothing for 5000 and a thousand x for 6000. In the second case the held bytes are
    // longer than the file, and none of the surplus may survive.
    bytes.append(QByteArray(held - bytes.size(), 'x'));
    QVERIFY(plantPartial(target, bytes, "/file", 5000));
    CHttpClient client;
    qint64 offset = -1;
    QCOMPARE(client.download(m_server.url("/file"), toUnicode(target), offset), 200);
    // Back to 0 although the temporary file was full: the caller is told where the successful
    // attempt began.
    QCOMPARE(offset, qint64(0));
    QCOMPARE(readBytes(target), B(m_server.content));
    QVERIFY(!QFile::exists(target + ".qirotemp"));
    // The last request had no Range header, so the answer that counted came from a fresh request
    // for the whole file.
    QCOMPARE(m_server.lastRange(), std::string(""));
}

void TestHttpClient::download404KeepsTemp() {
    const QString target = path("gone.bin");
    const QByteArray held(1000, 'h');
    // Bytes alone, without the record of their source that plantPartial would add. They must still
    // be there after the failure.
    QVERIFY(writeBytes(target + ".qirotemp", held));
    CHttpClient client;
    qint64 offset = -1;
    // An unrouted path: a 404 that is not cut by the range.
    const std::wstring url = m_server.url("/nothing-here?ticket=T0P-SECRET&x=1");
    int code = 0;
    QString logged;
    {
        // The capture ends with this block, before the checks, so it holds what the download
        // logged and nothing else.
        LogCapture capture;
        code = client.download(url, toUnicode(target), offset);
        logged = capture.lines().join(QString());
    }
    QCOMPARE(code, 404);
    // The body of the error page must not end up in the temporary file, or a later resume would
    // continue from the text of a 404.
    QCOMPARE(readBytes(target + ".qirotemp"), held);
    QVERIFY(!QFile::exists(target));

    // Builds the address as the log should show it: complete, with just the ticket's value masked
    // and the parameter after it kept.
    const QString shownUrl = QString::fromStdWString(url).replace("T0P-SECRET", "***");
    QVERIFY2(logged.contains(QString::fromUtf8("下载文件失败:") + shownUrl), qPrintable(logged));
    QVERIFY(logged.contains(QString::fromUtf8("下载路径:") + target));
    QVERIFY(!logged.contains("T0P-SECRET"));
}

// Follows the byte counts over two attempts: 1000 held, 3000 received before the drop, so 4000 are
// kept; the second attempt asks from 4000 and gets the last 1000.
void TestHttpClient::downloadDroppedConnectionThenResume() {
    const QString target = path("dropped.bin");
    QVERIFY(plantPartial(target, B(m_server.content.substr(0, 1000)), "/file", 5000));
    CHttpClient client;
    qint64 offset = -1;
    m_server.dropNextFile = true;
    // The 206 had already arrived, but the body was cut short, so the result is 0 and the target
    // does not appear.
    QCOMPARE(client.download(m_server.url("/file"), toUnicode(target), offset), 0);
    QCOMPARE(offset, qint64(1000));
    QCOMPARE(readBytes(target + ".qirotemp"), B(m_server.content.substr(0, 4000)));
    QVERIFY(!QFile::exists(target));

    // The next attempt continues after the last byte held.
    QCOMPARE(client.download(m_server.url("/file"), toUnicode(target), offset), 206);
    QCOMPARE(offset, qint64(4000));
    // The range starts after the bytes of both earlier pieces, which shows that what the broken
    // attempt received was kept and its source record still matched.
    QCOMPARE(m_server.lastRange(), std::string("bytes=4000-"));
    QCOMPARE(readBytes(target), B(m_server.content));
}

void TestHttpClient::downloadCancelledFromAnotherThread() {
    const QString target = path("cancel.bin");
    CHttpClient client;
    ProgressRecorder progress;
    std::promise<void> firstBytes;
    // /hang sends exactly 1000 bytes before it stalls, so the callback fires once they are all in,
    // and the size of the temporary file is known.
    progress.mark = 1000;
    progress.onPast = [&] { firstBytes.set_value(); };
    client.setProgressSink(&progress);
    std::thread canceller([&] {
        // The limited wait lets the thread end without cancelling if the bytes never come, so
        // join() below cannot hang on it.
        if (firstBytes.get_future().wait_for(std::chrono::seconds(10)) ==
            std::future_status::ready) {
            client.cancel();
        }
    });
    qint64 offset = -1;
    QElapsedTimer timer;
    timer.start();
    const int code = client.download(m_server.url("/hang"), toUnicode(target), offset);
    canceller.join();
    m_server.release();
    // A cancelled download gives 0, as one that broke off does. Both keep the temporary file for a
    // later attempt.
    QCOMPARE(code, 0);
    // Less than the 10 s after which the server would have ended the exchange by itself, so it was
    // the cancel that ended it.
    QVERIFY(timer.elapsed() < 8000);
    QCOMPARE(readBytes(target + ".qirotemp"), B(m_server.content.substr(0, 1000)));
    QVERIFY(!QFile::exists(target));

    // A cancel before the call has no effect on it (the partial came from
    // another address: the file is fetched anew).
    client.cancel();
    client.setProgressSink(nullptr);
    // 200 and not 206: the 1000 bytes from /hang are not used for /file, although they would fit,
    // because the recorded address differs.
    QCOMPARE(client.download(m_server.url("/file"), toUnicode(target), offset), 200);
    QCOMPARE(readBytes(target), B(m_server.content));
}

void TestHttpClient::downloadRedirectToFtpRefused() {
    const QString target = path("redirected.bin");
    CHttpClient client;
    qint64 offset = -1;
    // The redirect is received but not followed, since a server must not be able to steer the
    // client from HTTP to another protocol. No completed answer means 0.
    QCOMPARE(client.download(m_server.url("/to-ftp"), toUnicode(target), offset), 0);
    QVERIFY(!QFile::exists(target));
    QCOMPARE(readBytes(target + ".qirotemp"), QByteArray());
}

void TestHttpClient::downloadLocalFileError() {
    CHttpClient client;
    qint64 offset = -1;
    const QString target = path("no/such/folder/file.bin");
    // The missing folders are not created. The result is then a local error number and not an HTTP
    // status, which begins at 100, so the two cannot be confused.
    QCOMPARE(client.download(m_server.url("/file"), toUnicode(target), offset), 21);
    QVERIFY(!QFile::exists(target));
}

void TestHttpClient::contentRangeOfAResume_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("total");
    QTest::newRow("a range and its total")
        << "bytes 1000-4999/5000" << true << qint64(1000) << qint64(5000);
    QTest::newRow("past 4 GiB") << "bytes 3221225472-3221225481/3221225482" << true
                                << qint64(3221225472) << qint64(3221225482);
    // A star in place of the total is valid, and the total is then given as -1, which no real size
    // can be.
    QTest::newRow("total not known") << "bytes 0-99/*" << true << qint64(0) << qint64(-1);
    QTest::newRow("a refused range") << "bytes */5000" << false << qint64(0) << qint64(0);
    // The last position is counted from 0: a range that ends at byte 99 needs a total of at least
    // 100, so 99 contradicts itself.
    QTest::newRow("total within the range") << "bytes 0-99/99" << false << qint64(0) << qint64(0);
    QTest::newRow("end before start") << "bytes 99-0/200" << false << qint64(0) << qint64(0);
    QTest::newRow("another unit") << "items 0-9/10" << false << qint64(0) << qint64(0);
    QTest::newRow("more after the total") << "bytes 0-9/10x" << false << qint64(0) << qint64(0);
    // Forty nines are far beyond a 64-bit number. They have to be refused rather than wrapped
    // around or cut to some smaller value.
    QTest::newRow("digits without end")
        << "bytes 0-9/" + QString(40, '9') << false << qint64(0) << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0) << qint64(0);
}

// The Content-Range of an answer, from the server: only its one form is
// taken, with numbers a 64-bit count holds.
void TestHttpClient::contentRangeOfAResume() {
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(qint64, first);
    QFETCH(qint64, total);
    qint64 gotFirst = 0;
    qint64 gotTotal = 0;
    QCOMPARE(CPartialSource::parseContentRange(value.toStdString(), gotFirst, gotTotal), valid);
    // The numbers are compared for valid values alone; in the other rows the two zeros are mere
    // placeholders, and nothing is expected of the outputs.
    if (valid) {
        QCOMPARE(gotFirst, first);
        QCOMPARE(gotTotal, total);
    }
}

void TestHttpClient::downloadPast4GiBOffsets() {
    // A sparse temporary file of 3 GiB: the resume point does not fit 32 bits.
    const QString target = path("big.bin");
    {
        QFile temp(target + ".qirotemp");
        QVERIFY(temp.open(QIODevice::WriteOnly));
        // Growing the file without writing to it leaves a hole, which takes hardly any disk space
        // on file systems with sparse files. plantPartial is not used because it would need the 3
        // GiB in memory.
        QVERIFY(temp.resize(kBig));
    }
    CPartialSource source;
    source.address = CPartialSource::addressOf(toUtf8(m_server.url("/big")));
    source.total = kBig + 10;
    QVERIFY(source.write(toUtf8(toUnicode(target + ".qirotemp"))));
    CHttpClient client;
    ProgressRecorder progress;
    client.setProgressSink(&progress);
    qint64 offset = -1;
    QCOMPARE(client.download(m_server.url("/big"), toUnicode(target), offset), 206);
    QCOMPARE(offset, kBig);
    // The full number has to appear in the header. Cut to a signed 32-bit value it would be
    // negative or point elsewhere in the file.
    QCOMPARE(m_server.lastRange(), "bytes=" + std::to_string(kBig) + "-");
    QCOMPARE(progress.maxTotal(), kBig + 10);
    QFile file(target);
    QCOMPARE(file.size(), kBig + 10);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Looks at the tail alone instead of reading the whole file. The digits 0 to 9 are what /big
    // serves from position kBig on, so they prove both the request's offset and the place they
    // were written to.
    QVERIFY(file.seek(kBig));
    QCOMPARE(file.readAll(), QByteArray("0123456789"));
}

// ---- upload ----

void TestHttpClient::uploadFromOffset() {
    const QString file = path(QString::fromUtf8("报告.bin"));
    QVERIFY(writeBytes(file, B(m_server.content)));
    CHttpClient client;
    ProgressRecorder progress;
    client.setProgressSink(&progress);
    // A std::map is ordered by its keys, which fixes the order in which the parts are sent:
    // fileName, md5, size.
    const std::map<std::string, std::string> fields = {
        {"size", "5000"}, {"md5", "abc"}, {"fileName", "报告.bin"}};
    UnicodeString response;
    // An offset of 1000 sends the last 4000 bytes. The size field still says 5000 because the
    // client passes the caller's fields on unchanged.
    QCOMPARE(client.upload(m_server.url("/upload"), fields, toUnicode(file), 1000, response), 200);
    QCOMPARE(toQString(response), QString::fromUtf8("{\"code\":\"0000\",\"msg\":\"上传成功\"}"));

    const std::vector<Part> parts = m_server.lastUpload();
    QCOMPARE(parts.size(), size_t(4));
    // Text parts in ascending order of their names, the file last.
    QCOMPARE(parts[0].name, std::string("fileName"));
    QCOMPARE(parts[0].content, std::string("报告.bin"));
    QCOMPARE(parts[1].name, std::string("md5"));
    QCOMPARE(parts[2].name, std::string("size"));
    QCOMPARE(parts[2].content, std::string("5000"));
    // The file goes under the fixed name stream, with its own name without the folder and in
    // UTF-8.
    QCOMPARE(parts[3].name, std::string("stream"));
    QCOMPARE(parts[3].fileName, std::string("报告.bin"));
    QCOMPARE(parts[3].contentType, std::string("application/octet-stream"));
    QCOMPARE(parts[3].content.size(), size_t(4000));
    QVERIFY(parts[3].content == m_server.content.substr(1000));
    // libcurl adds "Expect: 100-continue" to larger uploads by itself and then waits for a
    // go-ahead before sending the body. The empty value shows that the client suppresses this
    // header.
    QCOMPARE(m_server.expectHeaders.back(), std::string());

    QVERIFY(!progress.reports.empty());
    // Progress counts from the start of the file and not of this transfer, so the first report of
    // a resumed upload is already at 1000.
    QCOMPARE(progress.minDone(), qint64(1000));
}

void TestHttpClient::uploadMissingFileSendsNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << "missing.bin";
    QTest::newRow("a folder") << "";
}

void TestHttpClient::uploadMissingFileSendsNothing() {
    QFETCH(QString, name);
    // The server's list grows over the whole run, so the comparison is with the count before the
    // call and not with zero.
    const size_t before = m_server.uploadCount();
    CHttpClient client;
    UnicodeString response = L"untouched";
    // -1 is the client's own result for a file it cannot send. It is neither an HTTP status nor
    // one of libcurl's codes, which are not negative.
    QCOMPARE(client.upload(m_server.url("/upload"), {}, toUnicode(path(name)), 0, response), -1);
    QCOMPARE(m_server.uploadCount(), before);
}

void TestHttpClient::uploadReadOnlyFile() {
    const QString file = path("readonly.txt");
    QVERIFY(writeBytes(file, "read only contents"));
    // The write permission is taken away from everybody: the upload has to open the file for
    // reading only, or it would fail here.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    CHttpClient client;
    UnicodeString response;
    QCOMPARE(client.upload(m_server.url("/upload"), {{"a", "1"}}, toUnicode(file), 0, response),
             200);
    const std::vector<Part> parts = m_server.lastUpload();
    QCOMPARE(parts.size(), size_t(2));
    QCOMPARE(parts[1].content, std::string("read only contents"));
}

void TestHttpClient::uploadStallIsAborted() {
    // A peer that accepts the connection and never reads: the upload stops moving.
    QTcpServer sink;
    // Listening is enough for a connection to come about: the system completes it in the queue,
    // and nobody reads from it.
    QVERIFY(sink.listen(QHostAddress::LocalHost, 0));
    const QString file = path("stall.bin");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The buffers on both sides swallow the first part of the upload, so the file has to be
        // larger than they are; otherwise it would seem sent and the client would be waiting for
        // an answer instead.
        QVERIFY(f.resize(qint64(64) << 20));  // more than the socket buffers hold
    }
    CHttpClient client;
    // One second without movement is the limit here, so the stall ends the upload long before the
    // 15 s allowed below.
    client.setStallTimeout(1);
    UnicodeString response;
    QElapsedTimer timer;
    timer.start();
    const int code =
        client.upload(fromUtf8("http://127.0.0.1:" + std::to_string(sink.serverPort()) + "/upload"),
                      {}, toUnicode(file), 0, response);
    // Stalling is reported with the same libcurl code as a time-out. An upload passes that code
    // on, where a download would give 0.
    QCOMPARE(code, 28);
    QVERIFY(timer.elapsed() < 15000);
}

void TestHttpClient::connectionNeverUpIsAborted_data() {
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("expected");
    // Both directions fail for the same reason and differ just in how they say so: a download
    // without an answer gives 0, an upload gives libcurl's time-out code.
    QTest::newRow("download") << false << 0;
    QTest::newRow("upload") << true << 28;
}

void TestHttpClient::connectionNeverUpIsAborted() {
    QFETCH(bool, upload);
    QFETCH(int, expected);
    // A port whose queue of connections not yet taken is full: the system
    // drops every further connection request unanswered, as a lost network
    // or a firewall does.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still 0 here, which lets the system choose one. getsockname then puts the chosen
    // port into address, where the filler and the URL below take it from.
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    // With a backlog of 0 the filler's one connection fills the queue. It is never accepted, and
    // the filler has to stay open for as long as the exchange runs.
    QVERIFY(::listen(listener, 0) == 0);
    QTcpSocket filler;
    filler.connectToHost(QHostAddress::LocalHost, ntohs(address.sin_port));
    QVERIFY(filler.waitForConnected(10000));
    const UnicodeString url =
        fromUtf8("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x");
    const QString file = path("never.bin");
    QVERIFY(writeBytes(file, "content"));

    CHttpClient client;
    client.setStallTimeout(1);
    // Runs on its own thread so that the test can stop waiting after 30 s and cancel, instead of
    // being stuck in the call.
    auto exchange = std::async(std::launch::async, [&] {
        UnicodeString response;
        qint64 offset = 0;
        return upload ? client.upload(url, {}, toUnicode(file), 0, response)
                      : client.download(url, toUnicode(path("never.out")), offset);
    });
    // Well within libcurl's own 300 s; cancelled past that so the test ends.
    const bool ended = exchange.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Cancelled in either case and before any check, so get() returns even if the stall limit did
    // not work. An exchange that has already ended is not affected.
    client.cancel();
    const int code = exchange.get();
    ::close(listener);
    QVERIFY2(ended, "the connection was still waited for after 30 s");
    QCOMPARE(code, expected);
}

void TestHttpClient::uploadPast4GiBOffset() {
    const QString file = path("huge.bin");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(kBig));
        // Writing behind the end leaves a hole of 3 GiB with ten bytes after it. Sending from kBig
        // has to bring just those ten; an offset cut to 32 bits would send zeros from elsewhere.
        QVERIFY(f.seek(kBig));
        QCOMPARE(f.write("tail-bytes"), qint64(10));
    }
    CHttpClient client;
    ProgressRecorder progress;
    client.setProgressSink(&progress);
    UnicodeString response;
    QCOMPARE(client.upload(m_server.url("/upload"), {}, toUnicode(file), kBig, response), 200);
    const std::vector<Part> parts = m_server.lastUpload();
    // No fields were given, so the file is the one part there is.
    QCOMPARE(parts.size(), size_t(1));
    QCOMPARE(parts[0].content, std::string("tail-bytes"));
    QCOMPARE(progress.minDone(), kBig);
}

// ---- the program's exit ----

void TestHttpClient::abortAllEndsEveryExchange_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("aborted");
    // 42 is libcurl's code for a transfer stopped by the program's own callback. get() and
    // upload() pass it on, while download() gives 0 as for other broken exchanges.
    QTest::newRow("get") << "get" << 42;
    QTest::newRow("download") << "download" << 0;
    QTest::newRow("upload") << "upload" << 42;
}

void TestHttpClient::abortAllEndsEveryExchange() {
    QFETCH(QString, kind);
    QFETCH(int, aborted);
    // The abort applies to every client of the process, so it has to be taken back even when a
    // check leaves the function early; otherwise later exchanges would end at once. Declared
    // first, it runs last, after the futures and clients below are gone.
    struct Restore {
        ~Restore() { CHttpClient::abortAll(false); }
    } restore;
    // A peer that takes the upload's connection and never reads.
    QTcpServer sink;
    QVERIFY(sink.listen(QHostAddress::LocalHost, 0));
    const std::wstring sinkUrl =
        fromUtf8("http://127.0.0.1:" + std::to_string(sink.serverPort()) + "/upload");
    const QString file = path("out.bin");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(64) << 20));  // more than the socket buffers hold
    }
    const QString target = path("in.bin");
    // Each kind, held by its server: get waits for its answer, the download
    // for more bytes, the upload for the peer to read.
    auto exchange = [&](CHttpClient& client, const std::wstring& uploadUrl) {
        UnicodeString text;
        qint64 offset = 0;
        if (kind == QLatin1String("get")) {
            return client.get(m_server.url("/slow"), text);
        }
        if (kind == QLatin1String("download")) {
            return client.download(m_server.url("/hang"), toUnicode(target), offset);
        }
        return client.upload(uploadUrl, {}, toUnicode(file), 0, text);
    };

    // Taken before the exchange starts, because the count includes the requests of earlier tests.
    const size_t requestsBefore = m_server.requestCount();
    CHttpClient client;
    ProgressRecorder progress;
    std::promise<void> moving;
    // Past 1000 bytes a transfer is really under way: the download has what /hang sends before
    // stalling, the upload has begun to fill the buffers.
    progress.mark = 1000;
    progress.onPast = [&] { moving.set_value(); };
    client.setProgressSink(&progress);
    auto running = std::async(std::launch::async, [&] { return exchange(client, sinkUrl); });
    // No byte of an answer arrives for get, so progress cannot show that it is running. The
    // server's record of the request is watched instead.
    if (kind == QLatin1String("get")) {
        QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount() > requestsBefore, 30000);
    } else {
        QVERIFY(moving.get_future().wait_for(std::chrono::seconds(10)) ==
                std::future_status::ready);
    }
    QElapsedTimer timer;
    timer.start();
    CHttpClient::abortAll(true);
    // The wait has a limit so that an exchange that ignores the abort fails here, before get()
    // could block on it.
    QVERIFY(running.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    QCOMPARE(running.get(), aborted);
    // Well below the 10 and 25 s for which the routes hold their answers, so the end must have
    // come from abortAll.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));

    // A new exchange ends at once, without reaching its server.
    const size_t requestsNow = m_server.requestCount();
    const size_t uploadsNow = m_server.uploadCount();
    CHttpClient late;
    timer.restart();
    // This time the upload goes to the real server and not to the silent peer, so an upload that
    // slipped through would be counted. The abort is still in force and applies to a client
    // created after it.
    QCOMPARE(exchange(late, m_server.url("/upload")), aborted);
    QVERIFY(timer.elapsed() < 1000);
    // Nothing new on either counter: the exchange was refused before a request went out, not
    // broken off after one had.
    QCOMPARE(m_server.requestCount(), requestsNow);
    QCOMPARE(m_server.uploadCount(), uploadsNow);
    // The handlers of /slow and /hang may still be waiting although their clients are gone; this
    // lets them end now.
    m_server.release();
}

// The QCoreApplication it creates is needed by the Qt sockets used as silent peers, and no display
// is required. The moc file follows because the test class is defined in this source file.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"

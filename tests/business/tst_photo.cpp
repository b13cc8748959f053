// Head images and app icons: the group-head composition as a table on
// offscreen images, then against the test server the user-head download rule
// (stamp changed or file missing), event 37, the recomposition of the groups
// that show a user, group heads by size and kind (a system group's own
// picture whichever comes first), app icons (stored, not stored, refused
// addresses) and the "modHead" push; a logout drops the heads still queued
// or downloading for the login it ends; a head whose download failed for a
// dropped link or a busy server is tried again by itself. And a head still downloading when the
// test program ends: its worker is gone before the program's objects go (the
// program itself is run with this test's functions in a child process).
#include <QTest>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <memory>

#include "ModuleTestSupport.h"
#include "Orvel/business/BusPhoto.h"
#include "Orvel/core/LoginEpoch.h"
#include "Orvel/core/ServerWait.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/core/Thread.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/App.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/Photo.h"
#include "Orvel/transfer/TransferRetry.h"
#include "PeerHeads.h"
#include "PeerServices.h"
#include "PeerTransfers.h"
#include "fixtures/ChildProgram.h"
#include "fixtures/DiskFull.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/TestFiles.h"

namespace {

// Asks once for that group's head, from the head worker as it begins a wait
// for work due later.
QString s_groupAskedOnWait;
CBusPhoto* s_photoWaiting = nullptr;
void askForGroupAsTheWorkerWaits(CThread* worker) {
    if (worker != s_photoWaiting || s_groupAskedOnWait.isEmpty()) {
        return;
    }
    const QString groupId = s_groupAskedOnWait;
    s_groupAskedOnWait.clear();
    CPhoto ignored;
    s_photoWaiting->requestImage(toUnicode(groupId), CBusPhoto::KindGroup, ignored);
}

// The head worker's waits for work due later, once counting.
std::atomic<int> s_workerWaits{0};
void countWorkerWaits(CThread* worker) {
    if (worker == s_photoWaiting) {
        ++s_workerWaits;
    }
}

// The child runs the test program with only initTestCase, the function below
// and cleanupTestCase.
const char kChildMark[] = "QIRO_PHOTO_CHILD";
const char kHeldAtTheEnd[] = "headHeldAtTheEnd";

const QString kUserHead = QStringLiteral("://Image/heads/user_blue.png");
const QString kGroupHead = QStringLiteral("://Image/heads/group_blue.png");
const QString kSystemHead = QStringLiteral("://Image/heads/group_system.png");
const QString kAppHead = QStringLiteral("://Image/heads/app.png");
const QColor kBackground(0xdc, 0xdf, 0xdd);

bool near(QColor a, QColor b) {
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 &&
           qAbs(a.blue() - b.blue()) <= 3;
}

QString photoDir() {
    return toQString(CDataManager::instance()->config.paths.photoDir);
}

CGroupMember member(const QString& id) {
    CGroupMember m;
    m.id = toUnicode(id);
    m.name = toUnicode(id);
    return m;
}

}  // namespace

class TestPhoto : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Before the core exists: the facade keeps them and hands them to the
        // head module once that is made.
        orvel()->setDefaultHeadImages(toUnicode(kUserHead), toUnicode(kGroupHead),
                                      toUnicode(kSystemHead), toUnicode(kAppHead));
        // The test server draws a user's initial into each head it serves. The
        // first text drawn sets up the font database: without a font cache
        // (a new machine or container) fontconfig first reads every font,
        // which under the sanitizers on a busy core took longer than a head
        // download waits for its first byte, so the first head failed and
        // every wait behind it ran out. Done here, before anything is timed.
        QVERIFY(!peerDrawnHead(QStringLiteral("u0"), QStringLiteral("张")).isNull());
        m_registry = startLoggedIn(m_peer, m_ui, m_probe);
        QVERIFY2(m_registry, qPrintable(m_peer.errorString()));
        m_photo = m_registry->busPhoto();
        QVERIFY(m_photo);
        m_data = CDataManager::instance();
        for (int i = 0; i < 4; ++i) {
            const QString path = m_tiles.filePath(QStringLiteral("tile%1.png").arg(i));
            QImage tile(30, 40, QImage::Format_RGB32);
            tile.fill(tileColour(i));
            QVERIFY(tile.save(path));
            m_tilePaths << path;
        }
        QVERIFY(!photoDir().isEmpty());
    }

    void cleanupTestCase() { m_registry->dispatchCommand(makeCommand(IC_logout)); }
    void cleanup() { m_peer.clearScript(); }

    // ---- Composition ----

    void composition_data() {
        QTest::addColumn<int>("count");        // tiles handed over
        QTest::addColumn<bool>("unreadable");  // the second path names no picture
        // Probe points: x, y and the tile (0..3) or -1 for the background.
        QTest::addColumn<QList<QPoint>>("points");
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("two side by side, 26 from the top")
            << 2 << false
            << QList<QPoint>{{10, 40}, {80, 40}, {52, 40}, {10, 10}, {80, 90}, {10, 77}, {10, 78}}
            << QList<int>{0, 1, -1, -1, -1, 0, -1};
        QTest::newRow("three: one centred on top, two below")
            << 3 << false
            << QList<QPoint>{{50, 20}, {10, 20}, {95, 20}, {20, 80}, {80, 80}, {52, 80}}
            << QList<int>{0, -1, -1, 1, 2, -1};
        QTest::newRow("four in a grid with a line at 52")
            << 4 << false << QList<QPoint>{{0, 0},  {51, 51},   {53, 0},  {104, 51},
                                           {0, 53}, {104, 104}, {52, 20}, {20, 52}}
            << QList<int>{0, 0, 1, 1, 2, 3, -1, -1};
        QTest::newRow("a fifth head is not used")
            << 5 << false << QList<QPoint>{{20, 20}, {80, 20}, {20, 80}, {80, 80}}
            << QList<int>{0, 1, 2, 3};
        QTest::newRow("an unreadable picture leaves its square empty")
            << 2 << true << QList<QPoint>{{10, 40}, {80, 40}} << QList<int>{0, -1};
    }
    void composition() {
        QFETCH(int, count);
        QFETCH(bool, unreadable);
        QFETCH(QList<QPoint>, points);
        QFETCH(QList<int>, expected);
        std::vector<UnicodeString> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back(toUnicode(m_tilePaths.value(i, m_tilePaths.first())));
        }
        if (unreadable) {
            paths[1] = toUnicode(m_tiles.filePath(QStringLiteral("missing.png")));
        }
        const QImage result = m_photo->composeGroupHead(paths, CBusPhoto::kGroupHeadSize);
        QCOMPARE(result.size(), QSize(105, 105));
        for (int i = 0; i < points.size(); ++i) {
            const QColor want = expected[i] < 0 ? kBackground : tileColour(expected[i]);
            const QColor got = result.pixelColor(points[i]);
            QVERIFY2(near(got, want), qPrintable(QStringLiteral("point %1,%2: %3 instead of %4")
                                                     .arg(points[i].x())
                                                     .arg(points[i].y())
                                                     .arg(got.name(), want.name())));
        }
    }

    // Fewer than two heads: the default group head as it is, not scaled.
    void compositionOfOneOrNone() {
        QImage defaultHead(kGroupHead);
        QVERIFY(!defaultHead.isNull());
        for (int n = 0; n < 2; ++n) {
            std::vector<UnicodeString> paths(n, toUnicode(m_tilePaths.first()));
            QCOMPARE(m_photo->composeGroupHead(paths, 50), defaultHead);
        }
    }

    // ---- User heads ----

    // What a head request downloads, by the stored stamps and the file. A
    // file that is empty or no picture counts as missing.
    void userHeadRule_data() {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("headImg");
        QTest::addColumn<QString>("headImg2");
        QTest::addColumn<bool>("fileHeld");
        QTest::addColumn<bool>("downloads");
        QTest::addColumn<QByteArray>("damage");  // at the head's place instead

        QTest::newRow("stamps equal, file held") << "u1003"
                                                 << "s1"
                                                 << "s1" << true << false << QByteArray();
        QTest::newRow("stamp changed") << "u1011"
                                       << "s2"
                                       << "s1" << true << true << QByteArray();
        QTest::newRow("stamps equal, file missing") << "u1005"
                                                    << "s1"
                                                    << "s1" << false << true << QByteArray();
        QTest::newRow("no stamp, no file") << "u1006"
                                           << ""
                                           << "" << false << true << QByteArray();
        QTest::newRow("no stamp, file held") << "u1007"
                                             << ""
                                             << "" << true << false << QByteArray();
        QTest::newRow("stamps equal, file empty") << "u1008"
                                                  << "s1"
                                                  << "s1" << false << true << QByteArray("<empty>");
        QTest::newRow("no stamp, file no picture")
            << "u1015"
            << ""
            << "" << false << true << CPeerTransfers::undecodableBytes();
    }
    void userHeadRule() {
        QFETCH(QString, userId);
        QFETCH(QString, headImg);
        QFETCH(QString, headImg2);
        QFETCH(bool, fileHeld);
        QFETCH(bool, downloads);
        QFETCH(QByteArray, damage);
        storeUser(userId, headImg, headImg2);
        const QString file = photoDir() + userId + QStringLiteral(".jpg");
        QFile::remove(file);
        if (fileHeld) {
            QVERIFY(QFile::copy(m_tilePaths[0], file));
        } else if (!damage.isEmpty()) {
            QVERIFY(writeBytes(file, damage == "<empty>" ? QByteArray() : damage));
        }
        const int from = m_peer.receivedCount();

        CPhoto now;
        const std::vector<SeenUiEvent> ready = requestAndWork(userId, CBusPhoto::KindUser, now);
        // Handed back at once and without reading the file: the default,
        // since no picture of that file was decoded yet.
        QCOMPARE(toQString(now.id), userId);
        QCOMPARE(toQString(now.path), kUserHead);
        QVERIFY(!now.image.isNull());
        const QList<CPeerLine> heads = headRequests(userId, from);
        if (!downloads) {
            QVERIFY(heads.isEmpty());
            // The worker read the held file and announced its picture; asked
            // again, it comes at once and nothing more is announced.
            QCOMPARE(ready.size(), std::size_t(1));
            const CPhoto* photo = ready[0].recordAs<CPhoto>();
            QVERIFY(photo);
            QCOMPARE(toQString(photo->path), file);
            QVERIFY(near(photo->image.pixelColor(5, 5), tileColour(0)));
            const std::size_t secondEvent = m_ui->events.size();
            CPhoto again;
            m_photo->requestImage(toUnicode(userId), CBusPhoto::KindUser, again);
            QCOMPARE(toQString(again.path), file);
            QVERIFY(near(again.image.pixelColor(5, 5), tileColour(0)));
            waitForWorker();
            QVERIFY(eventsFor(userId, secondEvent).empty());
            QVERIFY(headRequests(userId, from).isEmpty());
            return;
        }
        QCOMPARE(heads.size(), 1);
        QCOMPARE(heads[0].message.value("userId").toString(), userId);
        QCOMPARE(heads[0].message.value("s").toString(), QStringLiteral("0"));
        QCOMPARE(ready.size(), std::size_t(1));
        const CPhoto* photo = ready[0].recordAs<CPhoto>();
        QVERIFY(photo);
        QCOMPARE(toQString(photo->path), file);
        // The server's head, not the tile that was there.
        QVERIFY(!near(photo->image.pixelColor(5, 5), tileColour(0)));
        CUser stored;
        QVERIFY(m_data->getUser(toUnicode(userId), stored));
        QCOMPARE(toQString(stored.headImg2), headImg);
    }

    // A head download that failed for a dropped link or a busy server is
    // tried again by itself, at most five times more; given up, it is tried
    // again at the next ask of the head. No event before the picture.
    void headTriedAgainAfterATransientFailure_data() {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("failedAnswers");
        QTest::addColumn<int>("requests");
        QTest::newRow("link dropped once") << "u1018" << int(CPeerDownloadFailure::Drop) << 1 << 2;
        QTest::newRow("server busy twice") << "u1019" << int(CPeerDownloadFailure::Busy) << 2 << 3;
        QTest::newRow("link dropped at every try, then asked again")
            << "u1020" << int(CPeerDownloadFailure::Drop) << 6 << 6;
    }
    void headTriedAgainAfterATransientFailure() {
        QFETCH(QString, userId);
        QFETCH(int, how);
        QFETCH(int, failedAnswers);
        QFETCH(int, requests);
        CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(20));
        storeUser(userId, QStringLiteral("s2"), QStringLiteral("s1"));
        QFile::remove(photoDir() + userId + QStringLiteral(".jpg"));
        m_peer.failDownloads(CPeerDownloadFailure(how), failedAnswers);
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        CPhoto now;
        m_photo->requestImage(toUnicode(userId), CBusPhoto::KindUser, now);
        // The worker is gone once nothing is left to do, no retry waiting.
        const bool done = QTest::qWaitFor(
            [&] { return headRequests(userId, from).size() >= 1 && m_photo->liveThreads() == 0; },
            60000);
        const int eventsAtEnd = int(eventsFor(userId, firstEvent).size());
        const int requestsAtEnd = headRequests(userId, from).size();
        m_peer.failDownloads(CPeerDownloadFailure::None, 0);
        CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(1000));
        QVERIFY(done);
        QCOMPARE(requestsAtEnd, requests);
        const bool served = requests > failedAnswers;
        QCOMPARE(eventsAtEnd, served ? 1 : 0);
        if (!served) {
            // Given up: the next ask of the head tries again.
            CPhoto again;
            m_photo->requestImage(toUnicode(userId), CBusPhoto::KindUser, again);
            QTRY_COMPARE_WITH_TIMEOUT(eventsFor(userId, firstEvent).size(), std::size_t(1), 30000);
            QCOMPARE(headRequests(userId, from).size(), requests + 1);
        }
        QVERIFY(QFile::exists(photoDir() + userId + QStringLiteral(".jpg")));
    }

    // A head held back by its server's wait is not a try of its own: asked
    // while the server waits, it is held once, then the link drops at five
    // tries (every try it has), and the sixth is served.
    void headHeldBackIsNoFailedTry() {
        const QString userId = QStringLiteral("u1004");
        CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(20));
        storeUser(userId, QStringLiteral("s2"), QStringLiteral("s1"));
        QFile::remove(photoDir() + userId + QStringLiteral(".jpg"));
        // The server waits (300 s asked: 6 s here) until the test ends it.
        CServerWait& waits = CServerWait::instance();
        const UnicodeString url = m_data->resourceServerUrl(L"base/head.do", true);
        waits.report(waits.admit(url), 503, "300");
        QVERIFY(waits.isWaiting(CServerWait::serverOf(url)));
        m_peer.failDownloads(CPeerDownloadFailure::Drop, CTransferRetry::kRetries);
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        // Held back: the worker waits for the server with the task.
        s_photoWaiting = m_photo;
        s_workerWaits = 0;
        CThread::setWaitForLaterHookForTests(&countWorkerWaits);
        CPhoto now;
        m_photo->requestImage(toUnicode(userId), CBusPhoto::KindUser, now);
        const bool held = QTest::qWaitFor([] { return s_workerWaits.load() > 0; }, 30000);
        CThread::setWaitForLaterHookForTests(nullptr);
        const int requestsHeld = headRequests(userId, from).size();
        waits.forgetForTests();
        const bool served =
            QTest::qWaitFor([&] { return !eventsFor(userId, firstEvent).empty(); }, 60000);
        const int requests = headRequests(userId, from).size();
        m_peer.failDownloads(CPeerDownloadFailure::None, 0);
        CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(1000));
        QVERIFY(held);
        QCOMPARE(requestsHeld, 0);
        QVERIFY2(served, qPrintable(QStringLiteral("given up after %1 requests").arg(requests)));
        QCOMPARE(requests, CTransferRetry::kRetries + 1);
    }

    // A head that met a busy server (503, asking for 300 s more) holds back
    // the application icon asked for after it, from the same server, rather
    // than asking it: one wait for the server, shared by both. The server's
    // next answer lets both be fetched, each once more. A second here is
    // 20 ms.
    void headAndIconShareTheirServersWait() {
        const QString userId = QStringLiteral("u1021");
        const QString appId = QStringLiteral("app-wait");
        CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(20));
        storeUser(userId, QStringLiteral("s2"), QStringLiteral("s1"));
        QFile::remove(photoDir() + userId + QStringLiteral(".jpg"));
        CApp app;
        app.id = toUnicode(appId);
        app.name = L"等待图标";
        app.iconMd5 = L"md5-icon-wait";
        app.iconUrl = L"icons/wait.png";
        QVERIFY(m_data->saveApp(app));
        m_peer.failKind(CPeerRequestKind::Head, CPeerDownloadFailure::Busy, QStringLiteral("300"));
        const int heads = m_peer.kindRequests(CPeerRequestKind::Head);
        const int icons = m_peer.kindRequests(CPeerRequestKind::AppIcon);
        const std::size_t firstEvent = m_ui->events.size();
        CPhoto now;
        m_photo->requestImage(toUnicode(userId), CBusPhoto::KindUser, now);
        m_photo->requestImage(toUnicode(appId), CBusPhoto::KindApp, now);
        // A group head needs no download: once it is composed, the worker
        // has tried the two before it.
        const QString groupId = QStringLiteral("g-head-%1").arg(++m_groupSerial);
        storeGroup(groupId, {"u1002", "u1003"}, false);
        requestAndWorkGroup(groupId);
        const int headsInWait = m_peer.kindRequests(CPeerRequestKind::Head) - heads;
        const int iconsInWait = m_peer.kindRequests(CPeerRequestKind::AppIcon) - icons;

        m_peer.failKind(CPeerRequestKind::Head, CPeerDownloadFailure::None);
        const bool fetched = QTest::qWaitFor(
            [&] {
                return !eventsFor(userId, firstEvent).empty() &&
                       !eventsFor(appId, firstEvent).empty();
            },
            60000);
        CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(1000));
        QCOMPARE(headsInWait, 1);
        QCOMPARE(iconsInWait, 0);
        QVERIFY(fetched);
        QCOMPARE(m_peer.kindRequests(CPeerRequestKind::Head) - heads, 2);
        QCOMPARE(m_peer.kindRequests(CPeerRequestKind::AppIcon) - icons, 1);
    }

    // The one head worker, about to wait for a head held back by its
    // server's wait (300 s, asked by the server), is asked for a group head
    // exactly then: it makes it at once, not after the wait.
    void askAsTheHeadWorkerWaitsIsNotMissed() {
        const QString userId = QStringLiteral("u1022");
        storeUser(userId, QStringLiteral("s2"), QStringLiteral("s1"));
        QFile::remove(photoDir() + userId + QStringLiteral(".jpg"));
        const QString groupId = QStringLiteral("g-head-%1").arg(++m_groupSerial);
        storeGroup(groupId, {"u1002", "u1003"}, false);
        m_peer.failKind(CPeerRequestKind::Head, CPeerDownloadFailure::Busy, QStringLiteral("300"));
        s_groupAskedOnWait = groupId;
        s_photoWaiting = m_photo;
        CThread::setWaitForLaterHookForTests(&askForGroupAsTheWorkerWaits);
        const std::size_t firstEvent = m_ui->events.size();
        CPhoto now;
        m_photo->requestImage(toUnicode(userId), CBusPhoto::KindUser, now);
        const bool made =
            QTest::qWaitFor([&] { return !eventsFor(groupId, firstEvent).empty(); }, 60000);
        CThread::setWaitForLaterHookForTests(nullptr);
        const bool asked = s_groupAskedOnWait.isEmpty();
        m_peer.failKind(CPeerRequestKind::Head, CPeerDownloadFailure::None);
        CServerWait::instance().forgetForTests();
        QVERIFY(asked);
        QVERIFY(made);
        QTRY_VERIFY_WITH_TIMEOUT(!eventsFor(userId, firstEvent).empty(), 30000);
    }

    // The same head asked for twice is worked twice, in order: the second
    // finds the stamps equal and does nothing.
    void sameHeadTwice() {
        storeUser(QStringLiteral("u1014"), QStringLiteral("s2"), QStringLiteral("s1"));
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        CPhoto first;
        CPhoto second;
        m_photo->requestImage(L"u1014", CBusPhoto::KindUser, first);
        m_photo->requestImage(L"u1014", CBusPhoto::KindUser, second);
        waitForWorker();
        QCOMPARE(headRequests(QStringLiteral("u1014"), from).size(), 1);
        QCOMPARE(eventsFor(QStringLiteral("u1014"), firstEvent).size(), std::size_t(1));
    }

    // A user who is not stored is asked for first ("getUser" with an empty
    // hash); once the answer is stored, the head follows.
    void unstoredUserIsFetchedFirst() {
        const QString userId = QStringLiteral("u1037");
        CUser stored;
        QVERIFY(!m_data->getUser(toUnicode(userId), stored));
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        CPhoto now;
        m_photo->requestImage(toUnicode(userId), CBusPhoto::KindUser, now);
        QCOMPARE(toQString(now.path), kUserHead);
        QTRY_COMPARE_WITH_TIMEOUT(eventsFor(userId, firstEvent).size(), std::size_t(1), 30000);
        const QList<CPeerLine> asked = socketLines(m_peer, QStringLiteral("getUser"), from);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].message.value("data").toObject(),
                 (QJsonObject{{"userId", userId}, {"md5", ""}}));
        QVERIFY(m_data->getUser(toUnicode(userId), stored));
        QCOMPARE(stored.headImg2, stored.headImg);
        QVERIFY(QFile::exists(photoDir() + userId + QStringLiteral(".jpg")));
    }

    // A new head of a user is shown in every group whose first four heads hold
    // the user, each announced with its own event 37.
    void newHeadRecomposesGroups() {
        storeUser(QStringLiteral("u1013"), QStringLiteral("s9"), QStringLiteral("s1"));
        storeGroup(QStringLiteral("g-photo-a"), {"u1002", "u1013"}, false);
        storeGroup(QStringLiteral("g-photo-b"), {"u1002", "u1003", "u1005", "u1006", "u1013"},
                   false);
        const std::size_t firstEvent = m_ui->events.size();
        CPhoto now;
        m_photo->requestImage(L"u1013", CBusPhoto::KindUser, now);
        QTRY_COMPARE_WITH_TIMEOUT(eventsFor(QStringLiteral("g-photo-a"), firstEvent).size(),
                                  std::size_t(1), 30000);
        waitForWorker();
        QCOMPARE(eventsFor(QStringLiteral("u1013"), firstEvent).size(), std::size_t(1));
        // The fifth head is not shown: that group is not composed again.
        QVERIFY(eventsFor(QStringLiteral("g-photo-b"), firstEvent).empty());
        // The user's event comes first.
        const auto order = eventTexts(*m_ui, NT_HEAD_IMAGE_READY, firstEvent);
        QVERIFY(order.indexOf(QStringLiteral("u1013")) <
                order.indexOf(QStringLiteral("g-photo-a")));
        const QImage group(photoDir() + QStringLiteral("g-photo-a.jpg"));
        QCOMPARE(group.size(), QSize(105, 105));
    }

    // A held head of any size is decoded once, on the worker, at head size
    // (its shorter side 140, the round mask's), and then handed out at once;
    // a group head made of it decodes it at the tile's size.
    void hugeHeldHead_data() {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("head");
        QTest::newRow("20,000 x 20,000 baseline JPEG")
            << "u1016" << handMadeJpeg(QSize(20000, 20000), HandJpegCoding::Baseline)
            << QSize(140, 140);
        QTest::newRow("6,000 x 4,000 camera JPEG")
            << "u1017" << handMadeJpeg(QSize(6000, 4000), HandJpegCoding::Baseline)
            << QSize(210, 140);
    }
    void hugeHeldHead() {
        QFETCH(QString, userId);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, head);
        storeUser(userId, QStringLiteral("s1"), QStringLiteral("s1"));
        QVERIFY(writeBytes(photoDir() + userId + QStringLiteral(".jpg"), bytes));
        const int from = m_peer.receivedCount();
        CPhoto now;
        const std::vector<SeenUiEvent> ready = requestAndWork(userId, CBusPhoto::KindUser, now);
        QCOMPARE(toQString(now.path), kUserHead);
        QCOMPARE(ready.size(), std::size_t(1));
        QCOMPARE(ready[0].recordAs<CPhoto>()->image.size(), head);
        CPhoto again;
        m_photo->requestImage(toUnicode(userId), CBusPhoto::KindUser, again);
        QCOMPARE(again.image.size(), head);
        QVERIFY(headRequests(userId, from).isEmpty());

        const QImage group = m_photo->composeGroupHead(
            {toUnicode(photoDir() + userId + QStringLiteral(".jpg")), toUnicode(m_tilePaths[1])},
            CBusPhoto::kGroupHeadSize);
        QCOMPARE(group.size(), QSize(105, 105));
        QVERIFY(near(group.pixelColor(26, 52), QColor(128, 128, 128)));
        QVERIFY(near(group.pixelColor(80, 52), tileColour(1)));
    }

    // ---- Group heads ----

    void groupHead_data() {
        QTest::addColumn<QStringList>("heads");
        QTest::addColumn<bool>("system");
        QTest::addColumn<QString>("shownNow");  // the path handed back at once
        QTest::addColumn<bool>("composed");     // event 37 with a new file follows

        QTest::newRow("no heads: the default saved as the group's")
            << QStringList{} << false << kGroupHead << true;
        QTest::newRow("one head: the default as well")
            << QStringList{"u1002"} << false << kGroupHead << true;
        QTest::newRow("three heads")
            << QStringList{"u1002", "u1003", "nobody"} << false << kGroupHead << true;
        QTest::newRow("system group: its own picture, nothing queued")
            << QStringList{"u1002", "u1003"} << true << kSystemHead << false;
    }
    void groupHead() {
        QFETCH(QStringList, heads);
        QFETCH(bool, system);
        QFETCH(QString, shownNow);
        QFETCH(bool, composed);
        const QString groupId = QStringLiteral("g-head-%1").arg(++m_groupSerial);
        storeGroup(groupId, heads, system);
        QFile::remove(photoDir() + groupId + QStringLiteral(".jpg"));
        CPhoto now;
        const std::vector<SeenUiEvent> ready = requestAndWork(groupId, CBusPhoto::KindGroup, now);
        QCOMPARE(toQString(now.path), shownNow);
        QVERIFY(!now.image.isNull());
        QCOMPARE(ready.size(), std::size_t(composed ? 1 : 0));
        if (!composed) {
            return;
        }
        const CPhoto* photo = ready[0].recordAs<CPhoto>();
        QVERIFY(photo);
        QCOMPARE(toQString(photo->path), photoDir() + groupId + QStringLiteral(".jpg"));
        QCOMPARE(photo->image.size(), QSize(105, 105));
    }

    // While the disk refuses the client's files, a group whose head it
    // refused is not made again at every ask (each text of the group asks):
    // once per refusal. When writes get through again (here a write of the
    // store), it is made again and announced.
    void groupHeadMadeOncePerRefusal() {
        const QString groupId = QStringLiteral("g-head-%1").arg(++m_groupSerial);
        storeGroup(groupId, {"u1002", "u1003"}, false);
        const QString file = photoDir() + groupId + QStringLiteral(".jpg");
        QFile::remove(file);
        const std::size_t firstEvent = m_ui->events.size();
        const int refusedBefore = DiskFull::refusedCount();
        DiskFull::fill(photoDir().toUtf8());
        m_photo->makeGroupHead(toUnicode(groupId));
        const int refusedOnce = DiskFull::refusedCount() - refusedBefore;
        const bool failing = CStorageHealth::instance().failing(CStorageHealth::Files);
        for (int text = 0; text < 5; ++text) {
            m_photo->makeGroupHead(toUnicode(groupId));
        }
        const int refused = DiskFull::refusedCount() - refusedBefore;
        DiskFull::makeRoom();
        QVERIFY(refusedOnce > 0);
        QVERIFY(failing);
        QCOMPARE(refused, refusedOnce);
        QVERIFY(eventsFor(groupId, firstEvent).empty());
        QVERIFY(!QFile::exists(file));

        storeUser(QStringLiteral("u1023"), QStringLiteral("s"), QStringLiteral("s"));
        QTRY_COMPARE_WITH_TIMEOUT(eventsFor(groupId, firstEvent).size(), std::size_t(1), 30000);
        QVERIFY(QFile::exists(file));
        QVERIFY(!CStorageHealth::instance().failing(CStorageHealth::Files));
    }

    // A system group shows its own picture whatever comes first: no mix of
    // member heads replaces it, neither when a member's new head arrives after
    // the picture was handed out nor when a composition asked for before the
    // group was known runs after it came (the picture it announces then is
    // the system group's).
    void systemGroupInEitherOrder_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("picture first, then a member's new head")
            << QStringList{"request", "memberHead"};
        QTest::newRow("a member's new head first, then the picture")
            << QStringList{"memberHead", "request"};
        QTest::newRow("composition asked for before the group was known") << QStringList{"compose"};
    }
    void systemGroupInEitherOrder() {
        QFETCH(QStringList, steps);
        const QString groupId = QStringLiteral("g-system-%1").arg(++m_groupSerial);
        storeGroup(groupId, {"u1002", "u1003"}, true);
        const QString file = photoDir() + groupId + QStringLiteral(".jpg");
        QFile::remove(file);
        // What a head widget of the group shows: the picture it was handed
        // (the default while the group was unknown), then each announced one.
        QString shown = kGroupHead;
        for (const QString& step : steps) {
            const std::size_t from = m_ui->events.size();
            if (step == QLatin1String("request")) {
                CPhoto now;
                m_photo->requestImage(toUnicode(groupId), CBusPhoto::KindGroup, now);
                shown = toQString(now.path);
            } else if (step == QLatin1String("memberHead")) {
                // What the worker runs once a member's new head is saved.
                m_photo->refreshGroupHeadsOf(L"u1002");
            } else {
                m_photo->makeGroupHead(toUnicode(groupId));
            }
            CUIObserverManager::instance()->dispatch();
            for (const SeenUiEvent& event : eventsFor(groupId, from)) {
                shown = toQString(event.recordAs<CPhoto>()->path);
            }
        }
        QCOMPARE(shown, kSystemHead);
        QVERIFY(!QFile::exists(file));
    }

    // A group stored nowhere shows the default at once; its task does nothing.
    void unknownGroup() {
        CPhoto now;
        const std::vector<SeenUiEvent> ready =
            requestAndWork(QStringLiteral("g-nowhere"), CBusPhoto::KindGroup, now);
        QCOMPARE(toQString(now.path), kGroupHead);
        QVERIFY(ready.empty());
    }

    // A kind other than 0, 1 and 3 leaves the record as it was.
    void otherKind() {
        CPhoto now;
        now.id = L"kept";
        m_photo->requestImage(L"u1002", 2, now);
        QCOMPARE(toQString(now.id), QStringLiteral("kept"));
        QVERIFY(now.image.isNull());
    }

    // ---- App icons ----

    void appIcon_data() {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("iconMd5");
        QTest::addColumn<QString>("iconUrl");
        QTest::addColumn<bool>("downloads");

        QTest::newRow("relative address joined to the app base") << "app-a" << true << "md5-icon-a"
                                                                 << "icons/a.png" << true;
        QTest::newRow("absolute address") << "app-b" << true << "md5-icon-b"
                                          << "http://127.0.0.1:%1/icons/b.png" << true;
        QTest::newRow("no icon hash") << "app-c" << true << ""
                                      << "icons/c.png" << false;
        QTest::newRow("not stored") << "app-d" << false << "md5-icon-d"
                                    << "icons/d.png" << false;
        QTest::newRow("not a web address refused") << "app-e" << true << "md5-icon-e"
                                                   << "file:///etc/passwd" << false;
        QTest::newRow("hash that is no file name stays in the folder")
            << "app-f" << true << "../../escape"
            << "icons/f.png" << true;
    }
    void appIcon() {
        QFETCH(QString, appId);
        QFETCH(bool, stored);
        QFETCH(QString, iconMd5);
        QFETCH(QString, iconUrl);
        QFETCH(bool, downloads);
        if (stored) {
            CApp app;
            app.id = toUnicode(appId);
            app.name = L"图标测试";
            app.iconMd5 = toUnicode(iconMd5);
            app.iconUrl =
                toUnicode(iconUrl.contains("%1") ? iconUrl.arg(m_peer.httpPort()) : iconUrl);
            QVERIFY(m_data->saveApp(app));
        }
        const int from = m_peer.receivedCount();
        CPhoto now;
        const std::vector<SeenUiEvent> ready = requestAndWork(appId, CBusPhoto::KindApp, now);
        QCOMPARE(toQString(now.path), kAppHead);
        QCOMPARE(httpLines(m_peer, QStringLiteral("icons"), from).size(), downloads ? 1 : 0);
        QCOMPARE(ready.size(), std::size_t(downloads ? 1 : 0));
        if (!downloads) {
            return;
        }
        const CPhoto* photo = ready[0].recordAs<CPhoto>();
        QVERIFY(photo);
        QCOMPARE(QFileInfo(toQString(photo->path)).absolutePath() + "/", photoDir());
        QVERIFY(QFile::exists(toQString(photo->path)));
        QCOMPARE(photo->image.size(), QSize(64, 64));
        // Held now: handed back at once, nothing queued.
        const int again = m_peer.receivedCount();
        CPhoto held;
        m_photo->requestImage(toUnicode(appId), CBusPhoto::KindApp, held);
        QCOMPARE(held.path, photo->path);
        waitForWorker();
        QVERIFY(httpLines(m_peer, QStringLiteral("icons"), again).isEmpty());
    }

    // ---- "modHead" ----

    void modHeadPush() {
        storeUser(QStringLiteral("u1009"), QStringLiteral("old"), QStringLiteral("old"));
        QFile::remove(photoDir() + QStringLiteral("u1009.jpg"));
        QVERIFY(QFile::copy(m_tilePaths[1], photoDir() + QStringLiteral("u1009.jpg")));
        const std::size_t firstEvent = m_ui->events.size();
        // Without "data": ignored.
        m_peer.pushEnvelope(QStringLiteral("u1001"),
                            QJsonObject{{"type", "modHead"}, {"action", "request"}, {"id", "x1"}});
        m_peer.pushTo(QStringLiteral("u1001"), QStringLiteral("modHead"),
                      QJsonObject{{"userId", "u1009"}, {"headImg", "new-stamp"}});
        QTRY_COMPARE_WITH_TIMEOUT(eventsFor(QStringLiteral("u1009"), firstEvent).size(),
                                  std::size_t(1), 30000);
        CUser stored;
        QVERIFY(m_data->getUser(L"u1009", stored));
        QCOMPARE(toQString(stored.headImg), QStringLiteral("new-stamp"));
        QCOMPARE(toQString(stored.headImg2), QStringLiteral("new-stamp"));
    }

    // ---- A logout ----

    // One head held by the server while the logout ends its login, one
    // queued behind it: once the first is let go, neither leaves a file, a
    // stamp or an event; the next login downloads the head again.
    void logoutDropsHeads() {
        const QString held = QStringLiteral("u1012");
        const QString queued = QStringLiteral("u1013");
        QDir photos(photoDir());
        for (const QString& id : {held, queued}) {
            storeUser(id, QStringLiteral("new"), QStringLiteral("old"));
            QFile::remove(photos.filePath(id + QStringLiteral(".jpg")));
        }
        const QStringList pattern{QStringLiteral("u1012*"), QStringLiteral("u1013*")};
        QVERIFY(photos.entryList(pattern, QDir::Files).isEmpty());
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_peer.hold(QStringLiteral("base/head.do"));
        CPhoto ignored;
        m_photo->requestImage(toUnicode(held), CBusPhoto::KindUser, ignored);
        m_photo->requestImage(toUnicode(queued), CBusPhoto::KindUser, ignored);
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.heldRequests(QStringLiteral("base/head.do")) > 0, 30000);

        m_registry->dispatchCommand(makeCommand(IC_logout));
        QTRY_COMPARE_WITH_TIMEOUT(CLoginEpoch::current(), quint64(0), 30000);
        m_peer.hold(QStringLiteral("base/head.do"), false);
        QTRY_COMPARE_WITH_TIMEOUT(m_photo->runningThreads(), 0, 30000);
        QVERIFY(flushUi(*m_ui));
        QVERIFY(photos.entryList(pattern, QDir::Files).isEmpty());
        QVERIFY(eventsFor(held, firstEvent).empty());
        QTRY_COMPARE_WITH_TIMEOUT(headRequests(held, from).size(), 1, 30000);
        QVERIFY(headRequests(queued, from).isEmpty());

        const std::size_t loginEvent = m_ui->events.size();
        m_registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_SUCCESS, loginEvent), 30000);
        QVERIFY(photos.entryList(pattern, QDir::Files).isEmpty());
        CUser stored;
        QVERIFY(m_data->getUser(toUnicode(held), stored));
        QCOMPARE(toQString(stored.headImg2), QStringLiteral("old"));
        m_photo->requestImage(toUnicode(held), CBusPhoto::KindUser, ignored);
        QTRY_COMPARE_WITH_TIMEOUT(eventsFor(held, firstEvent).size(), std::size_t(1), 30000);
        QVERIFY(photos.exists(held + QStringLiteral(".jpg")));
        QVERIFY(m_data->getUser(toUnicode(held), stored));
        QCOMPARE(toQString(stored.headImg2), QStringLiteral("new"));
    }

    // ---- The test program's end ----

    void downloadAtTheEnd() {
        // A root of its own: the child logs in as demo too, beside this run.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildMark, "1");
        env.insert("QIRO_TEST_ROOT", root.path());
        env.insert("XDG_DATA_HOME", root.filePath("data"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Its test log goes to a file of its own: opened by name, a log shared
        // with this one (its standard error, when that is a file) is written
        // over from its start.
        const QString childLog = root.filePath(QStringLiteral("child-test.txt"));
        child.start(
            QCoreApplication::applicationFilePath(),
            {QString(kHeldAtTheEnd), QStringLiteral("-o"), childLog + QStringLiteral(",txt")});
        QVERIFY(child.waitForStarted(10000));
        QByteArray pending;
        const QString ended = nextLineOf(child, pending, QStringLiteral("ended"), 60000);
        QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(60000));
        QFile log(childLog);
        const QString why = QStringLiteral("\nThe child's test log:\n") +
                            (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll())
                                                           : QStringLiteral("(none)"));
        QVERIFY2(ended == QLatin1String("ended workers=0"), qPrintable(ended + why));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(QStringLiteral("exit code %1").arg(child.exitCode()) + why));
    }

    // In the child: the test returns while the server holds a head download.
    void headHeldAtTheEnd() {
        if (qEnvironmentVariableIsEmpty(kChildMark)) {
            QSKIP("runs in the child of downloadAtTheEnd");
        }
        m_peer.delayHttp(QStringLiteral("base/head.do"), 120000);
        storeUser(QStringLiteral("u1011"), QStringLiteral("new"), QStringLiteral("old"));
        CPhoto ignored;
        m_photo->requestImage(L"u1011", CBusPhoto::KindUser, ignored);
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.heldRequests(QStringLiteral("base/head.do")) > 0, 30000);
        QCOMPARE(m_photo->runningThreads(), 1);
    }

private:
    static QColor tileColour(int i) {
        static const QColor colours[] = {QColor(200, 30, 30), QColor(30, 160, 40),
                                         QColor(40, 60, 210), QColor(230, 200, 20)};
        return colours[i % 4];
    }

    void storeUser(const QString& id, const QString& headImg, const QString& headImg2) {
        CUser user;
        user.id = toUnicode(id);
        user.name = toUnicode(m_peer.data()->userName(id));
        user.headImg = toUnicode(headImg);
        QVERIFY(m_data->saveUser(user));
        QVERIFY(m_data->setUserHeadImg2(user.id, toUnicode(headImg2)));
    }

    void storeGroup(const QString& id, const QStringList& heads, bool system) {
        CGroup group;
        group.id = toUnicode(id);
        group.name = toUnicode(QStringLiteral("测试群 ") + id);
        group.system = system;
        for (const QString& head : heads) {
            group.heads.push_back(member(head));
        }
        QVERIFY(m_data->saveGroup(group, -1));
    }

    // Queues a download behind whatever the worker has and waits for its
    // event: the worker works strictly in order, so everything queued before
    // has been worked.
    void waitForWorker() {
        const QString marker = QStringLiteral("u1010");
        storeUser(marker, QStringLiteral("m"), QStringLiteral("m"));
        QFile::remove(photoDir() + marker + QStringLiteral(".jpg"));
        const std::size_t firstEvent = m_ui->events.size();
        CPhoto ignored;
        m_photo->requestImage(toUnicode(marker), CBusPhoto::KindUser, ignored);
        QTRY_VERIFY_WITH_TIMEOUT(!eventsFor(marker, firstEvent).empty(), 30000);
    }

    // Asks for the group's head and waits for its event.
    void requestAndWorkGroup(const QString& groupId) {
        const std::size_t firstEvent = m_ui->events.size();
        CPhoto ignored;
        m_photo->requestImage(toUnicode(groupId), CBusPhoto::KindGroup, ignored);
        QTRY_VERIFY_WITH_TIMEOUT(!eventsFor(groupId, firstEvent).empty(), 30000);
    }

    // Asks for the head or icon of id (now gets what is handed back at once),
    // lets the worker work the request and returns the head events of id that
    // came meanwhile.
    std::vector<SeenUiEvent> requestAndWork(const QString& id, int kind, CPhoto& now) {
        const std::size_t firstEvent = m_ui->events.size();
        m_photo->requestImage(toUnicode(id), kind, now);
        waitForWorker();
        return eventsFor(id, firstEvent);
    }

    // The head downloads of that user the server received from position from on.
    QList<CPeerLine> headRequests(const QString& userId, int from) const {
        QList<CPeerLine> heads;
        for (const CPeerLine& line : httpLines(m_peer, QStringLiteral("base/head.do"), from)) {
            if (line.message.value("userId").toString() == userId) {
                heads << line;
            }
        }
        return heads;
    }

    std::vector<SeenUiEvent> eventsFor(const QString& id, std::size_t from) const {
        std::vector<SeenUiEvent> out;
        for (const SeenUiEvent& event : m_ui->ofType(NT_HEAD_IMAGE_READY, from)) {
            if (event.text1 == id && event.status == NS_SUCCESS) {
                out.push_back(event);
            }
        }
        return out;
    }

    CPeerServer m_peer;
    CBusinessManager* m_registry = nullptr;
    CBusPhoto* m_photo = nullptr;
    CDataManager* m_data = nullptr;
    std::unique_ptr<UiEventLog> m_ui;
    std::unique_ptr<BusProbe> m_probe;
    QTemporaryDir m_tiles;
    QStringList m_tilePaths;
    int m_groupSerial = 0;
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestPhoto test;
    const bool child = argc >= 2 && std::strcmp(argv[1], kHeldAtTheEnd) == 0 &&
                       !qEnvironmentVariableIsEmpty(kChildMark);
    const int failures = QTest::qExec(&test, argc, argv);
    if (child) {
        // Every test function has run: no worker of the core may be left.
        sayLine(QStringLiteral("ended workers=%1").arg(CThread::unjoinedThreadsInProcess()));
    }
    return failures;
}
#include "tst_photo.moc"

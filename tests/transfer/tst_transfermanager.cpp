// The transfer manager against the test server: its pool of ten, re-queuing,
// status, cancel, dropping a download, one run per transfer id, the retries
// of a download after a transient failure (of a file the user asked for
// whose server fails for good), the end of a login, and a stop that reaches
// every worker, also one waiting for a retry or for a claimed path.
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>

#include "Orvel/core/LoginEpoch.h"
#include "Orvel/core/ServerWait.h"
#include "Orvel/transfer/QiroHttpTransferMamager.h"
#include "Orvel/transfer/TransferRetry.h"
#include "TransferTestSupport.h"
#include "fixtures/DiskFullStdio.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDownload = QStringLiteral("base/download.do");
// The failures in a row whose wait has reached the cap (8 units).
constexpr int kCapStep = 4;

UnicodeString u(const QString& text) {
    return toUnicode(text);
}

// Downloads of one file under the ids prefix0 .. prefix<count - 1>, each to its own file.
void queueDownloads(CQiroHttpTransferMamager& manager, OwnerLog& owner, const QString& fileId,
                    const QString& prefix, int count, const QTemporaryDir& dir) {
    for (int i = 0; i < count; ++i) {
        manager.addDownload(&owner, u(prefix + QString::number(i)), u(fileId),
                            u(dir.filePath(prefix + QString::number(i) + ".dat")));
    }
}

}  // namespace

class TestTransferManager : public QObject {
    Q_OBJECT

private:
    // The server of the file service's downloads.
    std::string fileServer() const {
        return CServerWait::serverOf(m_service.data->resourceServerUrl(L"base/download.do", false));
    }
    UnicodeString thumbnailUrl(const QString& fileId) const {
        return m_service.data->resourceServerUrl(L"base/download.do", true) + L"&id=" + u(fileId) +
               L"&s=1";
    }

private slots:
    void initTestCase() {
        QVERIFY(m_service.start());
        m_fileId = m_service.peer.addFile(plainBytes(20000, 'm'), QStringLiteral("m.dat"));
        // The retries' waits, counted rather than timed: short here.
        CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(20));
    }
    void init() {
        // A test that failed midway leaves no login live to the next.
        CLoginEpoch::end();
        m_service.peer.hold(kDownloadMidway, false);
        m_service.peer.clearScript();
        // A test that failed midway leaves neither its server's failure nor
        // the client's wait for it to the next.
        m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::None);
        m_service.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::None);
        // Also the unit of the waits a test changed (forgetting every server).
        CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(20));
        // The counts and peaks a test reads are its own downloads': a cancelled
        // download of the test before may still be counted until its delay is over.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.peer.transfers()->runningDownloads(), 0, 60000);
        m_service.peer.transfers()->clear();
    }

    // Eleven downloads: ten run at once, the eleventh when one has ended.
    void tenRunAtOnce() {
        m_service.peer.delayHttp(kDownload, 2000);
        QTemporaryDir dir;
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        queueDownloads(manager, owner, m_fileId, QStringLiteral("cap"), 11, dir);
        QVERIFY(manager.runningThreads() <= 10);
        QVERIFY(owner.waitForCount(QStringLiteral("finished:"), 11));
        QCOMPARE(owner.count(QStringLiteral("finished:")), 11);
        QCOMPARE(owner.events().filter(QRegularExpression(":200$")).size(), 11);
        QCOMPARE(m_service.peer.transfers()->peakDownloads(), 10);
        // Written back after the owner heard the end.
        QTRY_COMPARE_WITH_TIMEOUT(manager.runningThreads(), 0, 60000);
        for (int i = 0; i < 11; ++i) {
            QCOMPARE(manager.status(u(QStringLiteral("cap%1").arg(i))), 0);
        }
    }

    // A failed id queued again runs again with the new parameters; its status
    // reads 2 until the new result is written back, and still 2 while the owner
    // hears the end.
    void requeueAfterFailure() {
        QTemporaryDir dir;
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        std::atomic<int> statusAtEnd{-1};
        owner.onEnd = [&](const UnicodeString& id, int) { statusAtEnd = manager.status(id); };

        QCOMPARE(manager.status(L"again"), 3);
        QCOMPARE(manager.status(UnicodeString()), 3);
        manager.addDownload(&owner, L"again", L"missing-id", u(dir.filePath("a.dat")));
        QVERIFY(owner.waitForCount(QStringLiteral("finished:again:404"), 1));
        QCOMPARE(statusAtEnd.load(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(L"again"), 1, 60000);

        m_service.peer.delayHttp(kDownload, 500);
        manager.addDownload(&owner, L"again", u(m_fileId), u(dir.filePath("a.dat")));
        QCOMPARE(manager.status(L"again"), 2);
        QVERIFY(owner.waitForCount(QStringLiteral("finished:again:200"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(L"again"), 0, 60000);
        QVERIFY(QFile::exists(dir.filePath("a.dat")));
    }

    // A download by URL ignores the file id; the empty id runs once, hears its
    // end, but its reports go nowhere and its status stays unknown.
    void urlAndEmptyId() {
        QTemporaryDir dir;
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        const QString url = QStringLiteral("http://127.0.0.1:%1/staticimage?width=8&height=8")
                                .arg(m_service.peer.httpPort());
        manager.addDownloadUrl(&owner, UnicodeString(), u(url), u(dir.filePath("e.png")));
        QVERIFY(owner.waitForCount(QStringLiteral("finished::200"), 1));
        QCOMPARE(owner.count(QStringLiteral("progress:")), 0);
        QCOMPARE(manager.status(UnicodeString()), 3);
        QCOMPARE(QImage(dir.filePath("e.png")).size(), QSize(8, 8));
    }

    // Cancelling a waiting transfer changes nothing; cancelling a running one
    // ends it with 0 and status 1.
    void cancelRunningAndWaiting() {
        m_service.peer.delayHttp(kDownload, 1500);
        QTemporaryDir dir;
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        queueDownloads(manager, owner, m_fileId, QStringLiteral("c"), 11, dir);
        // Ten run (each has reported progress), the eleventh waits.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.peer.transfers()->runningDownloads(), 10, 60000);
        manager.cancel(L"c10");
        manager.cancel(L"c0");
        QVERIFY(owner.waitForCount(QStringLiteral("finished:c0:"), 1, 4000));
        QCOMPARE(owner.events().filter(QStringLiteral("finished:c0:")),
                 QStringList({"finished:c0:0"}));
        QVERIFY(owner.waitForCount(QStringLiteral("finished:"), 11));
        QCOMPARE(owner.events().filter(QStringLiteral("finished:c10:")),
                 QStringList({"finished:c10:200"}));
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(L"c0"), 1, 60000);
    }

    // Dropping a waiting download ends it at once, on the caller's thread,
    // without a request; dropping a running one cancels it; an upload of the
    // id, or an id that runs nothing, is not touched.
    void dropDownload() {
        m_service.peer.delayHttp(kDownload, 1500);
        m_service.peer.delayHttp(QStringLiteral("base/upload/add.do"), 1500);
        QTemporaryDir dir;
        const QString upload = dir.filePath(QStringLiteral("up.bin"));
        QVERIFY(writeBytes(upload, plainBytes(3000, 'd')));
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        const int mark = m_service.peer.receivedCount();
        queueDownloads(manager, owner, m_fileId, QStringLiteral("d"), 11, dir);
        manager.addUpload(&owner, L"up", UnicodeString(), L"u1002", 0, u(upload));
        // Ten run (held by the delay), the eleventh and the upload wait.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.peer.transfers()->runningDownloads(), 10, 60000);

        QVERIFY(manager.dropDownload(L"d10"));
        QCOMPARE(owner.events().filter(QStringLiteral("finished:d10:")),
                 QStringList({"finished:d10:0"}));
        QCOMPARE(manager.status(L"d10"), 1);
        QVERIFY(!manager.dropDownload(L"up"));
        QVERIFY(!manager.dropDownload(L"never-queued"));
        QVERIFY(!manager.dropDownload(UnicodeString()));

        QVERIFY(manager.dropDownload(L"d0"));
        QVERIFY(owner.waitForCount(QStringLiteral("finished:d0:"), 1, 4000));
        QCOMPARE(owner.events().filter(QStringLiteral("finished:d0:")),
                 QStringList({"finished:d0:0"}));
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(L"d0"), 1, 60000);
        // Ended: nothing is left to drop.
        QVERIFY(!manager.dropDownload(L"d0"));

        QVERIFY(owner.waitForCount(QStringLiteral("finished:up:"), 1));
        QCOMPARE(owner.events().filter(QStringLiteral("finished:up:")),
                 QStringList({"finished:up:200"}));
        QVERIFY(owner.waitForCount(QStringLiteral("finished:d"), 11));
        QTRY_COMPARE_WITH_TIMEOUT(manager.runningThreads(), 0, 60000);
        QCOMPARE(owner.count(QStringLiteral("finished:d10:")), 1);
        QCOMPARE(m_service.requests(kDownload, mark).size(), 10);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("d10.dat"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("d0.dat"))));
        QCOMPARE(owner.events().filter(QRegularExpression("^finished:d.*:200$")).size(), 9);
    }

    // An id queued again while it runs runs once more afterwards, never beside
    // itself: the second run takes the new target.
    void requeueWhileRunning() {
        m_service.peer.delayHttp(kDownload, 800);
        QTemporaryDir dir;
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        const int mark = m_service.peer.receivedCount();
        manager.addDownload(&owner, L"same", u(m_fileId), u(dir.filePath("first.dat")));
        QTRY_COMPARE_WITH_TIMEOUT(m_service.peer.transfers()->runningDownloads(), 1, 60000);
        manager.addDownload(&owner, L"same", u(m_fileId), u(dir.filePath("second.dat")));
        QVERIFY(owner.waitForCount(QStringLiteral("finished:same:"), 2));
        QCOMPARE(owner.events().filter(QStringLiteral("finished:")),
                 QStringList({"finished:same:200", "finished:same:200"}));
        QCOMPARE(m_service.peer.transfers()->peakDownloads(), 1);
        QCOMPARE(m_service.requests(kDownload, mark).size(), 2);
        QVERIFY(QFile::exists(dir.filePath("first.dat")));
        QVERIFY(QFile::exists(dir.filePath("second.dat")));
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(L"same"), 0, 60000);
    }

    // Reports reach the owner of the record; an upload's file id too.
    void reportsReachTheOwner() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("up.bin"));
        QVERIFY(writeBytes(path, plainBytes(3000, 'w')));
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        manager.addUpload(&owner, L"up", UnicodeString(), L"u1002", 0, u(path));
        QVERIFY(owner.waitForCount(QStringLiteral("finished:up:"), 1));
        const QStringList milestones = owner.milestones();
        QCOMPARE(milestones.size(), 4);
        QCOMPARE(milestones.at(0), QStringLiteral("result:up:0x0"));
        QVERIFY(milestones.at(1).startsWith(QLatin1String("fileId:up:")));
        QCOMPARE(milestones.at(3), QStringLiteral("finished:up:200"));
        QVERIFY(owner.count(QStringLiteral("progress:up:")) > 0);
    }

    // A download that failed keeps why, from the moment its owner hears the
    // end (status still 2) until it is asked for again: the file gone from
    // the server, not allowed, no room in the folder it goes to, a server
    // that failed until no try was left. A cancel is no failure to tell, and
    // a download that succeeds has none.
    void aFailedDownloadKeepsWhy_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reason");
        QTest::newRow("removed on the server") << "gone" << int(CTransferFailure::Gone);
        QTest::newRow("not allowed") << "forbidden" << int(CTransferFailure::NotAllowed);
        QTest::newRow("its folder's disk full") << "full" << int(CTransferFailure::NoRoom);
        QTest::newRow("the server failing at every try")
            << "busy" << int(CTransferFailure::ServerFailing);
        QTest::newRow("cancelled") << "cancel" << int(CTransferFailure::Stopped);
        QTest::newRow("served") << "" << int(CTransferFailure::None);
    }
    void aFailedDownloadKeepsWhy() {
        QFETCH(QString, how);
        QFETCH(int, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("why.dat"));
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        std::atomic<int> reasonAtEnd{-1};
        owner.onEnd = [&](const UnicodeString& id, int) {
            reasonAtEnd = manager.status(id) == 2 ? int(manager.failure(id).reason) : -2;
        };
        QString fileId = m_fileId;
        if (how == QLatin1String("gone")) {
            fileId = QStringLiteral("removed-id");
        } else if (how == QLatin1String("forbidden")) {
            m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::Forbidden);
        } else if (how == QLatin1String("full")) {
            DiskFull::fill(QFile::encodeName(dir.path()));
        } else if (how == QLatin1String("busy")) {
            m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::Busy);
        } else if (how == QLatin1String("cancel")) {
            m_service.peer.delayHttp(kDownload, 1500);
        }
        // Tried as a picture is, so that a failing server's tries run out.
        manager.addDownload(&owner, L"why", u(fileId), u(path), how == QLatin1String("busy"));
        if (how == QLatin1String("cancel")) {
            QTRY_COMPARE_WITH_TIMEOUT(m_service.peer.transfers()->runningDownloads(), 1, 60000);
            manager.cancel(L"why");
        }
        QVERIFY(owner.waitForCount(QStringLiteral("finished:why:"), 1));
        DiskFull::makeRoom();
        m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::None);
        QCOMPARE(reasonAtEnd.load(), reason);
        QTRY_VERIFY_WITH_TIMEOUT(manager.status(L"why") != 2, 60000);
        const CTransferFailure failure = manager.failure(L"why");
        QCOMPARE(int(failure.reason), reason);
        QCOMPARE(toQString(failure.folder),
                 reason == CTransferFailure::NoRoom ? QDir::toNativeSeparators(dir.path())
                                                    : QString());
        QCOMPARE(QFile::exists(path), reason == CTransferFailure::None);
        // Asked again, it is under way: no failure any more.
        manager.addDownload(&owner, L"why", u(m_fileId), u(path));
        QCOMPARE(int(manager.failure(L"why").reason), int(CTransferFailure::None));
        QVERIFY(owner.waitForCount(QStringLiteral("finished:why:"), 2));
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(L"why"), 0, 60000);
        QCOMPARE(int(manager.failure(L"why").reason), int(CTransferFailure::None));
    }

    // A download asked to retry is tried again after a transient failure
    // (held past the stall time-out, a dropped link, a busy server) until it
    // is served, at most five times more; then, or after any other failure,
    // its owner hears the end once. Meanwhile it reads as waiting. A file
    // the user asked for is tried again too.
    void transientFailuresTriedAgain_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("failedAnswers");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("code");
        const int hold = int(CPeerDownloadFailure::Hold);
        const int drop = int(CPeerDownloadFailure::Drop);
        const int busy = int(CPeerDownloadFailure::Busy);
        const int none = int(CPeerDownloadFailure::None);
        QTest::newRow("held past the time-out once") << hold << 1 << true << true << 2 << 200;
        QTest::newRow("link dropped twice") << drop << 2 << true << true << 3 << 200;
        QTest::newRow("server busy once") << busy << 1 << true << true << 2 << 200;
        QTest::newRow("link dropped at every try") << drop << 99 << true << true << 6 << 0;
        QTest::newRow("server busy at every try") << busy << 99 << true << true << 6 << 503;
        QTest::newRow("not found: no retry") << none << 0 << true << false << 1 << 404;
        QTest::newRow("a file the user asked for, link dropped once")
            << drop << 1 << false << true << 2 << 200;
    }
    void transientFailuresTriedAgain() {
        QFETCH(int, how);
        QFETCH(int, failedAnswers);
        QFETCH(bool, retry);
        QFETCH(bool, known);
        QFETCH(int, requests);
        QFETCH(int, code);
        m_service.peer.failDownloads(CPeerDownloadFailure(how), failedAnswers);
        QTemporaryDir dir;
        OwnerLog owner;
        std::atomic<int> requestsAtEnd{-1};
        CQiroHttpTransferMamager manager;
        manager.setStallTimeout(1);
        owner.onEnd = [&](const UnicodeString&, int) {
            requestsAtEnd = m_service.requests(kDownload, m_mark).size();
        };
        m_mark = m_service.peer.receivedCount();
        manager.addDownload(&owner, L"r", known ? u(m_fileId) : L"missing-id",
                            u(dir.filePath("r.dat")), retry);
        QVERIFY(owner.waitForCount(QStringLiteral("finished:r:"), 1, 60000));
        QCOMPARE(owner.events().filter(QStringLiteral("finished:")),
                 QStringList{QStringLiteral("finished:r:%1").arg(code)});
        // Every try was made before the end was told, and none after it.
        QCOMPARE(requestsAtEnd.load(), requests);
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(L"r"), code == 200 ? 0 : 1, 60000);
        QCOMPARE(m_service.requests(kDownload, m_mark).size(), requests);
        QCOMPARE(QFile::exists(dir.filePath("r.dat")), code == 200);
    }

    // A download waiting for its server's next try (the server asked for
    // 300 s more: 6 s here; for a file the user asked for 100 s, as it is
    // not held past three minutes) is still on its way: asked again, it
    // joins that wait, and runs once more only when the wait is over;
    // dropped, or a file the user asked for cancelled, it ends at once,
    // tried no more.
    void waitingRetryAskedAgainOrDropped_data() {
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("usersFile");
        QTest::newRow("asked again") << false << false;
        QTest::newRow("dropped") << true << false;
        QTest::newRow("a file the user asked for, cancelled") << true << true;
    }
    void waitingRetryAskedAgainOrDropped() {
        QFETCH(bool, dropped);
        QFETCH(bool, usersFile);
        m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::Busy,
                                usersFile ? QStringLiteral("100") : QStringLiteral("300"));
        QTemporaryDir dir;
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        const int mark = m_service.peer.receivedCount();
        const UnicodeString path = u(dir.filePath("w.dat"));
        manager.addDownload(&owner, L"w", u(m_fileId), path, !usersFile);
        QVERIFY(manager.isUnderWay(L"w"));
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requests(kDownload, mark).size(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(CServerWait::instance().isWaiting(fileServer()), 60000);
        QCOMPARE(manager.status(L"w"), 2);
        QVERIFY(manager.isUnderWay(L"w"));
        QCOMPARE(owner.count(QStringLiteral("finished:")), 0);
        if (dropped) {
            if (usersFile) {
                // Its owner is told it is held back once it waits again.
                QVERIFY(owner.waitForCount(QStringLiteral("held:w:1"), 1));
                manager.cancel(L"w");
            } else {
                QVERIFY(manager.dropDownload(L"w"));
            }
            // Told by the worker that let the download go.
            QTRY_COMPARE_WITH_TIMEOUT(owner.events().filter(QStringLiteral("finished:")),
                                      QStringList{"finished:w:0"}, 60000);
            QTRY_COMPARE_WITH_TIMEOUT(manager.status(L"w"), 1, 60000);
        } else {
            manager.addDownload(&owner, L"w", u(m_fileId), path, true);
            QVERIFY(CServerWait::instance().isWaiting(fileServer()));
            m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::None);
            QVERIFY(owner.waitForCount(QStringLiteral("finished:w:"), 1));
            QCOMPARE(owner.events().filter(QStringLiteral("finished:")),
                     QStringList{"finished:w:200"});
            QCOMPARE(m_service.requests(kDownload, mark).size(), 2);
        }
        manager.stopTransfers();
        QCOMPARE(owner.count(QStringLiteral("finished:")), 1);
        CServerWait::instance().forgetForTests();
    }

    // While the file server fails (503 asking for 300 s more: 6 s here) one
    // wait holds back every download from it, of every manager: a group
    // file's thumbnail queued in another manager does not ask, and a file
    // the user asked for is held back, not failed, and its owner is told.
    // The server's answer to the wait's next try lets both go at once.
    void oneWaitForEveryDownloadFromAServer() {
        m_service.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::Busy,
                                QStringLiteral("300"));
        const QString groupFile = m_service.peer.addFile(
            CPeerTransfers::pictureBytes(300, 200, "PNG"), QStringLiteral("g.png"),
            QStringLiteral("u1002"), QStringLiteral("group"));
        const QString picture = m_service.peer.addFile(
            CPeerTransfers::pictureBytes(300, 200, "PNG"), QStringLiteral("p.png"));
        QTemporaryDir dir;
        OwnerLog owner;
        CQiroHttpTransferMamager chat;
        CQiroHttpTransferMamager groupFiles;
        const int thumbnails = m_service.peer.kindRequests(CPeerRequestKind::Thumbnail);
        const int groupThumbnails =
            m_service.peer.kindRequests(CPeerRequestKind::GroupFileThumbnail);
        const int files = m_service.peer.kindRequests(CPeerRequestKind::File);
        chat.addDownloadUrl(&owner, L"thumbnail", thumbnailUrl(picture), u(dir.filePath("t.png")),
                            true);
        QTRY_VERIFY_WITH_TIMEOUT(CServerWait::instance().isWaiting(fileServer()), 60000);
        groupFiles.addDownloadUrl(&owner, L"group", thumbnailUrl(groupFile),
                                  u(dir.filePath("g.png")), true);
        chat.addDownload(&owner, L"file", u(m_fileId), u(dir.filePath("f.dat")));
        QVERIFY(owner.waitForCount(QStringLiteral("held:file:1"), 1));
        QCOMPARE(chat.status(L"file"), 2);
        QCOMPARE(m_service.peer.kindRequests(CPeerRequestKind::Thumbnail) - thumbnails, 1);
        QCOMPARE(
            m_service.peer.kindRequests(CPeerRequestKind::GroupFileThumbnail) - groupThumbnails, 0);
        QCOMPARE(m_service.peer.kindRequests(CPeerRequestKind::File) - files, 0);

        m_service.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::None);
        QVERIFY(owner.waitForCount(QStringLiteral("finished:"), 3));
        QCOMPARE(owner.events().filter(QStringLiteral("finished:")).size(), 3);
        QCOMPARE(owner.count(QStringLiteral("finished:file:200")), 1);
        QCOMPARE(owner.count(QStringLiteral("finished:group:")), 1);
        QCOMPARE(owner.count(QStringLiteral("held:file:0")), 1);
        QCOMPARE(
            m_service.peer.kindRequests(CPeerRequestKind::GroupFileThumbnail) - groupThumbnails, 1);
        QCOMPARE(m_service.peer.kindRequests(CPeerRequestKind::File) - files, 1);
        CServerWait::instance().forgetForTests();
    }

    // After a failure the first request let through to the server is a long
    // download (a file the user asked for, whose body takes long: here it
    // stops midway until the test lets it go on, past a good part of it).
    // The server is judged by that download's answer and a good part of its
    // body, not by the end of its body: thumbnails asked meanwhile are
    // fetched while it still runs.
    void aLongDownloadDoesNotHoldTheOthers() {
        const QString big =
            m_service.peer.addFile(plainBytes(200000, 'b'), QStringLiteral("b.dat"));
        const QString picture = m_service.peer.addFile(
            CPeerTransfers::pictureBytes(300, 200, "PNG"), QStringLiteral("p.png"));
        // The next file's body stops after a good part of it (thumbnails of
        // pictures are answered before the pause is looked at).
        m_service.peer.pauseNextDownload(CServerWait::kGoodPartBytes + 4096);
        m_service.peer.hold(kDownloadMidway);
        m_service.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::Busy);
        // Waits of seconds: a probe out is taken as lost only after 120 s.
        CServerWait::setTimeUnitForTests(std::chrono::milliseconds(1000));
        QTemporaryDir dir;
        OwnerLog owner;
        // The failure: another manager's thumbnail, stopped once it failed
        // (asked as a file the user asked for, it would wait for the server).
        CQiroHttpTransferMamager other;
        other.addDownloadUrl(&owner, L"failed", thumbnailUrl(picture), u(dir.filePath("x.png")));
        QTRY_VERIFY_WITH_TIMEOUT(CServerWait::instance().failures(fileServer()) > 0, 60000);
        other.stopTransfers();
        m_service.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::None);
        // The file is the first request let through once the wait is over;
        // the thumbnails are asked while its body comes.
        CQiroHttpTransferMamager manager;
        // A body that takes long, not one that stalls: it is not given up.
        manager.setStallTimeout(600);
        manager.addDownload(&owner, L"big", u(big), u(dir.filePath("b.dat")));
        QTRY_COMPARE_WITH_TIMEOUT(m_service.peer.heldRequests(kDownloadMidway), 1, 30000);
        QElapsedTimer sinceAnswer;
        sinceAnswer.start();
        for (const QString& id : {QStringLiteral("t1"), QStringLiteral("t2")}) {
            manager.addDownloadUrl(&owner, u(id), thumbnailUrl(picture),
                                   u(dir.filePath(id + ".png")), true);
        }
        // Far below the 120 s a probe out may take before another goes.
        const bool others = QTest::qWaitFor(
            [&] {
                return owner.count(QStringLiteral("finished:t1:200")) == 1 &&
                       owner.count(QStringLiteral("finished:t2:200")) == 1;
            },
            60000);
        const qint64 took = sinceAnswer.elapsed();
        const int midway = m_service.peer.heldRequests(kDownloadMidway);
        const int bigEnds = owner.count(QStringLiteral("finished:big:"));
        m_service.peer.hold(kDownloadMidway, false);
        qInfo("thumbnails asked during the long download: fetched in %lld ms", took);
        QVERIFY2(others, "the others waited for the long download's body");
        QCOMPARE(midway, 1);
        QCOMPARE(bigEnds, 0);
        QVERIFY(owner.waitForCount(QStringLiteral("finished:big:200"), 1));
        QCOMPARE(QFileInfo(dir.filePath("b.dat")).size(), 200000);
        CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(20));
    }

    // A file server whose downloads answer 200 or 206 and break off after
    // `cut` bytes of their body (a resetting proxy, a cache serving cut
    // bodies), three downloads asked at once. Cut after their first bytes,
    // the server is spared as one that fails outright: after the first
    // failure one probe at a time, each making the wait one step longer (4:
    // its cap), however each begins. Cut each after a good part, every
    // request brings the file on: the server counts as answering (its wait
    // never past its first step) and the file ends whole. Counted in
    // requests, not timed.
    void aServerWhoseBodiesBreakIsSpared_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("cut");
        QTest::addColumn<int>("downloads");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<int>("mostRequests");
        QTest::newRow("cut after its first bytes: the wait grows to its cap")
            << qint64(200000) << qint64(1000) << 3 << true << 6;
        QTest::newRow("cut each after a good part: the file comes on")
            << qint64(300000) << CServerWait::kGoodPartBytes + 6000 << 1 << false << 5;
    }
    void aServerWhoseBodiesBreakIsSpared() {
        QFETCH(qint64, size);
        QFETCH(qint64, cut);
        QFETCH(int, downloads);
        QFETCH(bool, failing);
        QFETCH(int, mostRequests);
        const QString file =
            m_service.peer.addFile(plainBytes(int(size), 'c'), QStringLiteral("c.dat"));
        m_service.peer.cutDownloads(cut);
        const std::string server = fileServer();
        // The most failures in a row the server had, and the requests let
        // through to it when they first reached the cap's step.
        std::atomic<int> worst{0};
        std::atomic<int> requestsAtCap{-1};
        const int listener =
            CServerWait::instance().addListener([&worst, &requestsAtCap, server](bool) {
                CServerWait& waits = CServerWait::instance();
                const int now = waits.failures(server);
                if (now > worst.load()) {
                    worst = now;
                }
                if (now >= kCapStep && requestsAtCap.load() < 0) {
                    requestsAtCap = waits.granted(server);
                }
            });
        QTemporaryDir dir;
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        const int mark = m_service.peer.receivedCount();
        for (int i = 0; i < downloads; ++i) {
            manager.addDownload(&owner, u(QStringLiteral("c%1").arg(i)), u(file),
                                u(dir.filePath(QStringLiteral("c%1.dat").arg(i))), true);
        }
        // Until the wait reaches its cap or every download has ended (each
        // tries six times at most).
        QTRY_VERIFY_WITH_TIMEOUT(
            requestsAtCap.load() >= 0 || owner.count(QStringLiteral("finished:")) == downloads,
            120000);
        manager.stopTransfers();
        m_service.peer.cutDownloads(-1);
        CServerWait::instance().removeListener(listener);
        CServerWait::instance().forgetForTests();
        const int requests = m_service.requests(kDownload, mark).size();
        qInfo("%d requests, the wait at step %d at most; %d requests when at its cap", requests,
              worst.load(), requestsAtCap.load());
        if (failing) {
            QVERIFY2(requestsAtCap.load() >= 0, "the wait never reached its cap");
            QVERIFY2(requestsAtCap.load() <= mostRequests,
                     qPrintable(QString::number(requestsAtCap.load())));
        } else {
            QCOMPARE(worst.load(), 1);
            QVERIFY2(requests <= mostRequests, qPrintable(QString::number(requests)));
            // Its last piece resumed.
            QCOMPARE(owner.events().filter(QStringLiteral("finished:")),
                     QStringList{QStringLiteral("finished:c0:206")});
            QCOMPARE(QFileInfo(dir.filePath("c0.dat")).size(), size);
        }
    }

    // Requests a minute to a file server that fails, three downloads asked
    // again as soon as they end: bodies cut after their first bytes; bodies
    // cut past a good part (70 KiB) by a server that ignores the range, so
    // that every try after the first brings the same bytes again; every
    // request dropped. Each is spared as a server that fails outright: at
    // most 25 requests a minute. Counted over two minutes of the wait's
    // unit, 25 ms here; QIRO_FIGURES=1 gives the figure with the product's
    // unit (1 s). A slower machine makes fewer requests, never more.
    void requestsAMinuteToAFailingServer_data() {
        QTest::addColumn<qint64>("cut");
        QTest::addColumn<bool>("rangesIgnored");
        QTest::newRow("bodies cut after their first bytes") << qint64(1000) << false;
        QTest::newRow("bodies cut past a good part, the range ignored")
            << qint64(70 * 1024) << true;
        QTest::newRow("every request dropped") << qint64(-1) << false;
    }
    void requestsAMinuteToAFailingServer() {
        QFETCH(qint64, cut);
        QFETCH(bool, rangesIgnored);
        const bool figure = !qEnvironmentVariableIsEmpty("QIRO_FIGURES");
        const int unitMs = figure ? 1000 : 25;
        const int minutes = 2;
        const QString file =
            m_service.peer.addFile(plainBytes(200000, 'f'), QStringLiteral("f.dat"));
        if (cut >= 0) {
            m_service.peer.cutDownloads(cut);
        } else {
            m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::Drop);
        }
        m_service.peer.transfers()->answerRangesWhole(rangesIgnored);
        CServerWait::setTimeUnitForTests(std::chrono::milliseconds(unitMs));
        QTemporaryDir dir;
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        std::atomic<bool> asking{true};
        const auto ask = [&](const UnicodeString& id) {
            manager.addDownload(&owner, id, u(file), u(dir.filePath(toQString(id))), true);
        };
        owner.onEnd = [&](const UnicodeString& id, int) {
            if (asking) {
                ask(id);
            }
        };
        const int mark = m_service.peer.receivedCount();
        QElapsedTimer span;
        span.start();
        for (const wchar_t* id : {L"f0", L"f1", L"f2"}) {
            ask(id);
        }
        // The span counted, not a wait for something to happen; as long as
        // it took (a loaded machine's wait may end late).
        QTest::qWait(unitMs * 60 * minutes);
        const int requests = m_service.requests(kDownload, mark).size();
        const double counted = double(span.elapsed()) / (unitMs * 60);
        asking = false;
        manager.stopTransfers();
        m_service.peer.cutDownloads(-1);
        m_service.peer.transfers()->answerRangesWhole(false);
        CServerWait::instance().forgetForTests();
        qInfo("%d requests in %.2f minutes of the wait's unit (%d ms)", requests, counted, unitMs);
        QVERIFY2(requests <= 25 * counted, qPrintable(QString::number(requests)));
    }

    // A file the user asked for, from a server whose every body is cut
    // after 70 KiB (a resetting proxy). When the server ignores the range,
    // no try after the first gets further and nothing else fails beside
    // it: it ends shown failed after its tries (its owner told it was held
    // back meanwhile), keeping the 70 KiB it has, and asked again once the
    // server serves whole bodies its next try resumes from them and ends
    // it. When the range is honoured, each try brings 70 KiB more and the
    // file ends through the cuts, never told held back. Counted in
    // requests; the time from the server's healing to the file's end is
    // printed (QIRO_FIGURES=1: with the product's wait).
    void aFileTheUserAskedForGoesOnThroughCutBodies_data() {
        QTest::addColumn<bool>("rangesIgnored");
        QTest::newRow("the range ignored: no try gets further") << true;
        QTest::newRow("the range honoured: each try gets further") << false;
    }
    void aFileTheUserAskedForGoesOnThroughCutBodies() {
        QFETCH(bool, rangesIgnored);
        const bool figure = !qEnvironmentVariableIsEmpty("QIRO_FIGURES");
        const int unitMs = figure ? 1000 : 100;
        const qint64 cut = 70 * 1024;
        const QByteArray content = plainBytes(figure ? 5000000 : 1000000, 'u');
        const QString file = m_service.peer.addFile(content, QStringLiteral("u.dat"));
        m_service.peer.cutDownloads(cut);
        m_service.peer.transfers()->answerRangesWhole(rangesIgnored);
        CServerWait::setTimeUnitForTests(std::chrono::milliseconds(unitMs));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("u.dat"));
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        const int mark = m_service.peer.receivedCount();
        manager.addDownload(&owner, L"file", u(file), u(path));
        int healed = -1;
        qint64 healing = -1;
        if (rangesIgnored) {
            // Tries that get no further, its own failures alone: shown
            // failed after its tries.
            QVERIFY(owner.waitForCount(QStringLiteral("finished:file:"), 1, 120000));
            QCOMPARE(owner.events().filter(QStringLiteral("finished:")),
                     QStringList{QStringLiteral("finished:file:0")});
            QVERIFY(owner.count(QStringLiteral("held:file:1")) > 0);
            const int tries = m_service.requests(kDownload, mark).size();
            QVERIFY2(tries <= 30, qPrintable(QString::number(tries)));
            QTRY_COMPARE_WITH_TIMEOUT(manager.status(L"file"), 1, 60000);
            healed = m_service.peer.receivedCount();
            m_service.peer.cutDownloads(-1);
            m_service.peer.transfers()->answerRangesWhole(false);
            CServerWait::instance().forgetForTests();
            owner.clear();
            manager.addDownload(&owner, L"file", u(file), u(path));
        }
        QElapsedTimer sinceHealing;
        sinceHealing.start();
        QVERIFY(owner.waitForCount(QStringLiteral("finished:file:"), 1, 120000));
        healing = sinceHealing.elapsed();
        m_service.peer.cutDownloads(-1);
        const QList<CPeerLine> requests = m_service.requests(kDownload, mark);
        QCOMPARE(owner.events().filter(QStringLiteral("finished:")),
                 QStringList{QStringLiteral("finished:file:206")});
        QVERIFY(readBytes(path) == content);
        // The end resumed from what the file had.
        QCOMPARE(requests.last().answerCode, QStringLiteral("206"));
        if (rangesIgnored) {
            // At most a try already under way when the server healed, then
            // the one that resumed.
            const int after = m_service.requests(kDownload, healed).size();
            qInfo(
                "%d requests before the server healed; ended %lld ms (%.1f units) after it, "
                "in %d requests",
                int(requests.size()) - after, healing, double(healing) / unitMs, after);
            QVERIFY2(after <= 2, qPrintable(QString::number(after)));
        } else {
            qInfo("ended through the cuts in %d requests", int(requests.size()));
            QCOMPARE(requests.size(), int((content.size() + cut - 1) / cut));
            // Coming in all along: never told it is held back.
            QCOMPARE(owner.events().filter(QStringLiteral("held:")), QStringList());
        }
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(L"file"), 0, 60000);
    }

    // A file the user asked for whose server fails for good (503, 503
    // asking for 300 or 120 s more, every link dropped), nothing else asked of
    // it: its own failures are no server failing beside it, so it ends
    // shown failed after its tries (at most 30 requests), within three
    // minutes of the product's wait, whatever Retry-After asks; asked
    // again once the server serves, it comes. While thumbnails of the same
    // server fail beside it, it is not given up: it waits and comes once
    // the server heals. One row with the product's wait (1 s); the others
    // with 20 ms (50 ms where a row waits long).
    void aFileTheUserAskedForEndsWhenItsServerFailsForGood_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("retryAfter");
        QTest::addColumn<bool>("thumbnailsFail");
        QTest::addColumn<int>("unitMs");
        QTest::addColumn<int>("code");
        const int busy = int(CPeerDownloadFailure::Busy);
        const int drop = int(CPeerDownloadFailure::Drop);
        QTest::newRow("503 for good, the product's wait")
            << busy << QString() << false << 1000 << 503;
        QTest::newRow("503 for good") << busy << QString() << false << 20 << 503;
        QTest::newRow("503 asking for 300 s more")
            << busy << QStringLiteral("300") << false << 20 << 503;
        QTest::newRow("503 asking for 120 s more: asked once more")
            << busy << QStringLiteral("120") << false << 50 << 503;
        QTest::newRow("every link dropped") << drop << QString() << false << 20 << 0;
        QTest::newRow("thumbnails of its server fail beside it")
            << busy << QString() << true << 20 << 200;
    }
    void aFileTheUserAskedForEndsWhenItsServerFailsForGood() {
        QFETCH(int, how);
        QFETCH(QString, retryAfter);
        QFETCH(bool, thumbnailsFail);
        QFETCH(int, unitMs);
        QFETCH(int, code);
        CServerWait::setTimeUnitForTests(std::chrono::milliseconds(unitMs));
        m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure(how), retryAfter);
        const QString picture = m_service.peer.addFile(
            CPeerTransfers::pictureBytes(300, 200, "PNG"), QStringLiteral("p.png"));
        QTemporaryDir dir;
        OwnerLog owner;
        OwnerLog thumbnails;
        std::atomic<bool> asking{true};
        CQiroHttpTransferMamager manager;
        const auto askThumbnail = [&](const UnicodeString& id) {
            manager.addDownloadUrl(&thumbnails, id, thumbnailUrl(picture),
                                   u(dir.filePath(toQString(id) + ".png")), true);
        };
        // Shown again as soon as they end: they keep failing beside it.
        thumbnails.onEnd = [&](const UnicodeString& id, int) {
            if (asking) {
                askThumbnail(id);
            }
        };
        if (thumbnailsFail) {
            m_service.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::Busy);
            for (const wchar_t* id : {L"t0", L"t1", L"t2"}) {
                askThumbnail(id);
            }
        }
        const int files = m_service.peer.kindRequests(CPeerRequestKind::File);
        const int thumbnailRequests = m_service.peer.kindRequests(CPeerRequestKind::Thumbnail);
        const QString path = dir.filePath(QStringLiteral("f.dat"));
        QElapsedTimer span;
        span.start();
        manager.addDownload(&owner, L"file", u(m_fileId), u(path));
        if (thumbnailsFail) {
            // Far more failures of its server than its own tries may be.
            QTRY_VERIFY_WITH_TIMEOUT(
                m_service.peer.kindRequests(CPeerRequestKind::Thumbnail) - thumbnailRequests >=
                        30 ||
                    owner.count(QStringLiteral("finished:")) > 0,
                120000);
            QCOMPARE(owner.events().filter(QStringLiteral("finished:")), QStringList());
            QCOMPARE(manager.status(L"file"), 2);
            m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::None);
            m_service.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::None);
        }
        const bool ended = owner.waitForCount(QStringLiteral("finished:file:"), 1, 240000);
        const qint64 took = span.elapsed();
        const int requests = m_service.peer.kindRequests(CPeerRequestKind::File) - files;
        // What the server asks for is waited out while it fits the three
        // minutes: 120 s once, not twice; 300 s not at all.
        const int asked = retryAfter.isEmpty() ? 0 : retryAfter.toInt();
        asking = false;
        qInfo("ended after %d requests, %lld ms (%.1f units of the wait)", requests, took,
              double(took) / unitMs);
        QVERIFY2(ended, "never shown failed");
        QCOMPARE(owner.events().filter(QStringLiteral("finished:")),
                 QStringList{QStringLiteral("finished:file:%1").arg(code)});
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(L"file"), code == 200 ? 0 : 1, 60000);
        if (code != 200) {
            QVERIFY2(requests <= 30, qPrintable(QString::number(requests)));
            if (asked > 0) {
                // Tried for two and a half minutes while it fails alone.
                const bool waitedOut = asked < 150;
                QCOMPARE(requests, waitedOut ? 2 : 1);
                QVERIFY(!waitedOut || took >= qint64(unitMs) * asked);
            }
            // Three minutes of the product's wait; a slow machine takes
            // longer only in its requests, which are counted above.
            QVERIFY2(took < qint64(unitMs) * 180, qPrintable(QString::number(took)));
            // The user asks again once the server serves: it comes.
            m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::None);
            CServerWait::instance().forgetForTests();
            manager.addDownload(&owner, L"file", u(m_fileId), u(path));
            QVERIFY(owner.waitForCount(QStringLiteral("finished:file:"), 2));
            QCOMPARE(owner.events().filter(QStringLiteral("finished:")).last(),
                     QStringLiteral("finished:file:200"));
        }
        QCOMPARE(QFileInfo(path).size(), qint64(20000));
        manager.stopTransfers();
        CServerWait::instance().forgetForTests();
    }

    // A logout while downloads of its login wait for their server (503
    // asking for 300 s more, 60 s here: a thumbnail waiting for its next
    // try, a file the user asked for and two more thumbnails held back)
    // and one runs (its body held midway): at the logout each waiting one
    // ends (status 1, its owner told 0), and the server sees no request of
    // them, also once it serves again; the running one, asked before, ends
    // as it goes. In the next login the file asked again comes.
    void nothingOfALoginGoesOutAfterItsLogout() {
        CServerWait::setTimeUnitForTests(std::chrono::milliseconds(200));
        const QString big =
            m_service.peer.addFile(plainBytes(300000, 'l'), QStringLiteral("l.dat"));
        const QString picture = m_service.peer.addFile(
            CPeerTransfers::pictureBytes(300, 200, "PNG"), QStringLiteral("p.png"));
        CLoginEpoch::begin();
        QTemporaryDir dir;
        OwnerLog owner;
        CQiroHttpTransferMamager manager;
        const QString running = dir.filePath(QStringLiteral("l.dat"));
        m_service.peer.pauseNextDownload(100000);
        manager.addDownload(&owner, L"running", u(big), u(running));
        QTRY_COMPARE_WITH_TIMEOUT(m_service.peer.heldRequests(kDownloadMidway), 1, 30000);
        m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::Busy,
                                QStringLiteral("300"));
        m_service.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::Busy,
                                QStringLiteral("300"));
        const auto thumbnail = [&](const wchar_t* id) {
            manager.addDownloadUrl(&owner, id, thumbnailUrl(picture),
                                   u(dir.filePath(toQString(id) + ".png")), true);
        };
        thumbnail(L"t0");
        QTRY_VERIFY_WITH_TIMEOUT(CServerWait::instance().isWaiting(fileServer()), 60000);
        manager.addDownload(&owner, L"file", u(m_fileId), u(dir.filePath("f.dat")));
        thumbnail(L"t1");
        thumbnail(L"t2");
        QVERIFY(owner.waitForCount(QStringLiteral("held:file:1"), 1));
        const QStringList ids{"running", "file", "t0", "t1", "t2"};
        for (const QString& id : ids) {
            QCOMPARE(manager.status(u(id)), 2);
        }

        const int mark = m_service.peer.receivedCount();
        CLoginEpoch::end();
        // Far within the server's wait.
        for (const QString& id : ids.mid(1)) {
            QTRY_COMPARE_WITH_TIMEOUT(manager.status(u(id)), 1, 30000);
        }
        m_service.peer.hold(kDownloadMidway, false);
        QVERIFY(owner.waitForCount(QStringLiteral("finished:running:200"), 1));
        // The server serves again: what still waited for it would go now.
        m_service.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::None);
        m_service.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::None);
        CServerWait::instance().forgetForTests();
        QStringList ends = owner.events().filter(QStringLiteral("finished:"));
        ends.sort();
        QCOMPARE(ends, QStringList({"finished:file:0", "finished:running:200", "finished:t0:0",
                                    "finished:t1:0", "finished:t2:0"}));
        QCOMPARE(m_service.requests(kDownload, mark).size(), 0);

        CLoginEpoch::begin();
        manager.addDownload(&owner, L"file", u(m_fileId), u(dir.filePath("f.dat")));
        QVERIFY(owner.waitForCount(QStringLiteral("finished:file:200"), 1));
        CLoginEpoch::end();
        QCOMPARE(m_service.requests(kDownload, mark).size(), 1);
        manager.stopTransfers();
    }

    // The stop reaches a worker that waits, for a retry due later or for the
    // release of its path's claim: it returns at once, and the download
    // waiting for a claimed path is told its end without a request.
    void stopReachesWaitingWorkers_data() {
        QTest::addColumn<bool>("claim");
        QTest::newRow("waiting for a retry") << false;
        QTest::newRow("waiting for a claimed path") << true;
    }
    void stopReachesWaitingWorkers() {
        QFETCH(bool, claim);
        CTransferRetry::setFirstWaitForTests(std::chrono::hours(1));
        m_service.peer.failDownloads(CPeerDownloadFailure::Drop, 99);
        QTemporaryDir dir;
        OwnerLog owner;
        auto manager = std::make_shared<CQiroHttpTransferMamager>();
        const int mark = m_service.peer.receivedCount();
        const UnicodeString path = u(dir.filePath("s.dat"));
        if (claim) {
            QVERIFY(manager->claimPath(path));
        }
        manager->addDownload(&owner, L"s", u(m_fileId), path, true);
        if (claim) {
            QTRY_COMPARE_WITH_TIMEOUT(manager->waitingForClaims(), 1, 60000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_service.requests(kDownload, mark).size(), 1, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(CServerWait::instance().isWaiting(fileServer()), 60000);
        }
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        std::thread stopping([manager, stopped] {
            manager->stopTransfers();
            *stopped = true;
        });
        const bool reached = QTest::qWaitFor([&] { return stopped->load(); }, 30000);
        if (!reached) {
            // Let the stuck worker go, so the test ends.
            manager->releasePath(path);
        }
        stopping.join();
        CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(20));
        QVERIFY2(reached, "the stop waited for a waiting worker");
        QCOMPARE(m_service.requests(kDownload, mark).size(), claim ? 0 : 1);
        QCOMPARE(owner.events().filter(QStringLiteral("finished:")),
                 claim ? QStringList{"finished:s:0"} : QStringList());
    }

private:
    FileServiceFixture m_service;
    int m_mark = 0;
    QString m_fileId;
};

QTEST_GUILESS_MAIN(TestTransferManager)
#include "tst_transfermanager.moc"

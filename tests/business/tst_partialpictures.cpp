// What a picture's download left for its resume once the user stepped past
// the picture (its download dropped, as the viewer drops it): kept within
// the login, under the target's name with ".qirotemp", so that a step back
// resumes it; gone once the session is over, whether it ends by a logout or
// a quit, or by a kill (then at the next start). Thousands of them on a slow
// disk hold neither the window nor the quit, and the clean-up keeps the file
// of a download still running at the logout and at the next login, without
// keeping any other download of that file from its place.
//
// The client runs as a child process (ClientProcessSupport.h).
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ClientProcessSupport.h"
#include "Orvel/business/BusAttach.h"
#include "Orvel/business/BusCloudFile.h"
#include "Orvel/business/PartialPictureSweep.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/transfer/QiroHttpTransferMamager.h"
#include "PeerRateLimit.h"
#include "PeerScript.h"
#include "PeerServices.h"
#include "PeerTransfers.h"
#include "fixtures/GuiThreadWatchdog.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDownloadPath = QStringLiteral("base/download.do");

std::atomic<int> g_removalMs{0};
// The file name whose removal waits until "release".
std::mutex g_heldLock;
std::condition_variable g_heldChanged;
QString g_heldName;

// Before each removal of the clean-up: as on a slow disk, it takes that
// much longer; the held file's waits, its target claimed.
void beforeRemoval(const UnicodeString& partial) {
    std::this_thread::sleep_for(std::chrono::milliseconds(g_removalMs.load()));
    std::unique_lock<std::mutex> hold(g_heldLock);
    if (!g_heldName.isEmpty() && QFileInfo(toQString(partial)).fileName() == g_heldName) {
        sayLine(QStringLiteral("removal held"));
        g_heldChanged.wait(hold, [] { return g_heldName.isEmpty(); });
    }
}

// "fetch <file id>": the picture downloaded into the picture folder, as a
// message's picture is ("path <target>"); "drop <file id>": its download
// dropped, as the viewer drops it; "status <file id>": its transfer's
// status ("status <n>"); "logout"; "folders": the user's two picture
// folders ("folders <pictures>|<thumbnails>"); "slow <ms>": each removal of
// the clean-up that much longer; "holdremoval <name>": the removal of that
// file waits ("removal held") until "release"; "claimwaits": the downloads
// that wait for such a removal ("claimwaits <n>"); "groupfiles <group id>":
// the group's files listed, their thumbnails fetched ("listed");
// "groupthumb <file id>": the status of that thumbnail's transfer
// ("groupthumb <n>"); "chatthumb <file id> <ext>": the thumbnail of a chat
// picture of that file fetched ("path <target>"); "swept": once no clean-up is queued or
// under way (the window's thread waits for it); "watch" starts the window's
// watch, "heldup" tells whether its thread was held up since, and how long.
bool childCommand(const QString& line) {
    static std::unique_ptr<GuiThreadWatchdog> watch;
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const UnicodeString fileId = toUnicode(line.section(QLatin1Char(' '), 1, 1));
    if (verb == QLatin1String("fetch")) {
        const UnicodeString target = orvel()->config()->paths.imgDir + fileId + L".bmp";
        orvel()->downloadFile(fileId, target);
        sayLine(QStringLiteral("path ") + toQString(target));
    } else if (verb == QLatin1String("drop")) {
        orvel()->dropDownload(fileId);
    } else if (verb == QLatin1String("groupfiles")) {
        CBusinessManager::instance()->busCloudFile()->requestGroupFiles(fileId);
        sayLine(QStringLiteral("listed"));
    } else if (verb == QLatin1String("groupthumb")) {
        sayLine(QStringLiteral("groupthumb %1")
                    .arg(CBusinessManager::instance()->busCloudFile()->transfers().status(fileId)));
    } else if (verb == QLatin1String("chatthumb")) {
        CMessage message;
        message.id = L"chat-" + fileId;
        message.sourceId = L"u1002";
        message.targetId = L"u1001";
        message.des = true;
        message.belong = ConversationUser;
        message.status = MessageSent;
        auto* picture = new CMsgImg;
        picture->attachId = fileId;
        picture->attachExt = toUnicode(line.section(QLatin1Char(' '), 2, 2));
        message.attach = picture;
        orvel()->downloadMessageAttachment(message, UnicodeString(), true);
        sayLine(QStringLiteral("path ") + toQString(message.attachLocalPath(true)));
    } else if (verb == QLatin1String("status")) {
        sayLine(QStringLiteral("status %1").arg(orvel()->getTransferStatus(fileId)));
    } else if (verb == QLatin1String("logout")) {
        CBusinessManager::instance()->dispatchCommand(makeCommand(IC_logout));
        sayLine(QStringLiteral("logged out"));
    } else if (verb == QLatin1String("folders")) {
        const CAppPaths& paths = orvel()->config()->paths;
        sayLine(QStringLiteral("folders %1|%2")
                    .arg(toQString(paths.imgDir), toQString(paths.imgThumbnailDir)));
    } else if (verb == QLatin1String("slow")) {
        g_removalMs = toQString(fileId).toInt();
        CPartialPictureSweep::setRemovalHookForTests(&beforeRemoval);
        sayLine(QStringLiteral("slowed"));
    } else if (verb == QLatin1String("claimwaits")) {
        sayLine(QStringLiteral("claimwaits %1")
                    .arg(CBusinessManager::instance()
                             ->busAttach()
                             ->transferManager()
                             .waitingForClaims()));
    } else if (verb == QLatin1String("holdremoval") || verb == QLatin1String("release")) {
        {
            std::lock_guard<std::mutex> hold(g_heldLock);
            g_heldName = toQString(fileId);
        }
        g_heldChanged.notify_all();
        CPartialPictureSweep::setRemovalHookForTests(&beforeRemoval);
        sayLine(verb == QLatin1String("release") ? QStringLiteral("released")
                                                 : QStringLiteral("holding"));
    } else if (verb == QLatin1String("swept")) {
        const bool idle =
            CBusinessManager::instance()->partialPictureSweep()->waitIdle(std::chrono::seconds(280));
        sayLine(QStringLiteral("swept %1").arg(idle ? 1 : 0));
    } else if (verb == QLatin1String("watch")) {
        watch = std::make_unique<GuiThreadWatchdog>();
        sayLine(QStringLiteral("watching"));
    } else if (verb == QLatin1String("heldup")) {
        sayLine(QStringLiteral("heldup %1: %2")
                    .arg(watch && watch->neverHeldUp(250) ? 0 : 1)
                    .arg(watch ? watch->report() : QString()));
    } else {
        return false;
    }
    return true;
}

// The ".qirotemp" files in the picture's folder.
QStringList partialsBeside(const QString& target) {
    return QDir(QFileInfo(target).path())
        .entryList({QStringLiteral("*.qirotemp")}, QDir::Files | QDir::Hidden);
}

// The ".qirotemp" files in a folder.
QStringList partialsIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.qirotemp")}, QDir::Files | QDir::Hidden,
                                  QDir::NoSort);
}

// Once the client's clean-up has nothing queued or running: thousands of
// removals left by a quit take minutes under the sanitizers on a busy
// machine, so the answer is waited for longer than an ordinary ask.
QString sweptAll(ClientProcess& client) {
    client.tell(QStringLiteral("swept"));
    return client.next(QStringLiteral("swept "), 300000);
}

}  // namespace

class TestPartialPictures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }
    void cleanup() {
        m_c.peer.rateLimit()->clear();
        m_c.peer.clearScript();
        m_c.endCase();
    }

    void steppedPastPictureLeavesNothingAfterTheSession_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("logout") << "logout";
        QTest::newRow("quit") << "quit";
        QTest::newRow("kill, then the next start") << "kill";
    }
    void steppedPastPictureLeavesNothingAfterTheSession() {
        QFETCH(QString, end);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QByteArray content = CPeerTransfers::pictureBytes(1200, 900, "BMP");
        const QString fileId = m_c.peer.addFile(content, QStringLiteral("away.bmp"));
        // About eight seconds for the picture.
        m_c.peer.rateLimit()->setRate(kDownloadPath, content.size() / 8);

        auto client = startClient(root.path());
        QVERIFY(client);
        const QString target =
            client->ask(QStringLiteral("fetch ") + fileId, QStringLiteral("path ")).mid(5);
        QVERIFY(!target.isEmpty());
        const QString partial = target + QStringLiteral(".qirotemp");
        QTRY_VERIFY_WITH_TIMEOUT(!partialsBeside(target).isEmpty(), 30000);
        client->tell(QStringLiteral("drop ") + fileId);
        QTRY_COMPARE_WITH_TIMEOUT(
            client->ask(QStringLiteral("status ") + fileId, QStringLiteral("status ")),
            QStringLiteral("status 1"), 30000);
        // Kept within the session, for a step back to resume from.
        const QStringList during = partialsBeside(target);
        QCOMPARE(during.size(), 1);
        const qint64 kept = QFileInfo(QFileInfo(target).dir().filePath(during.first())).size();
        QVERIFY2(kept > 0 && kept < content.size(), qPrintable(QString::number(kept)));
        QVERIFY(!QFileInfo::exists(target));

        if (end == QLatin1String("logout")) {
            QVERIFY(!client->ask(QStringLiteral("logout"), QStringLiteral("logged out")).isEmpty());
            QCOMPARE(sweptAll(*client),
                     QStringLiteral("swept 1"));
            QVERIFY2(partialsBeside(target).isEmpty(), qPrintable(partialsBeside(target).join(',')));
            QVERIFY(client->exit());
        } else if (end == QLatin1String("quit")) {
            QVERIFY(client->exit());
        } else {
            client->process.kill();
            QVERIFY(client->process.waitForFinished(30000));
            QCOMPARE(partialsBeside(target), during);
            client = startClient(root.path());
            QVERIFY(client);
            QCOMPARE(sweptAll(*client),
                     QStringLiteral("swept 1"));
        }
        QVERIFY2(partialsBeside(target).isEmpty(), qPrintable(partialsBeside(target).join(',')));
        QVERIFY(!QFileInfo::exists(target));
        if (client->process.state() != QProcess::NotRunning) {
            QVERIFY(client->exit());
        }
        // Named as the target, its extension once.
        QCOMPARE(during, QStringList{QFileInfo(partial).fileName()});
    }

    // 20,000 partial downloads of 4 KB in the two picture folders, each
    // removal as the disk takes it or a millisecond longer (a slow disk: 20 s
    // for them all): the window's thread never waits for their clean-up at
    // the logout (no stretch of its own over 250 ms), and the quit does not
    // wait for it beyond three seconds.
    // What a quit leaves goes at the next login.
    void manyPartialsHoldNeitherTheWindowNorTheQuit_data() {
        QTest::addColumn<int>("removalMs");
        QTest::newRow("as the disk removes them") << 0;
        QTest::newRow("each removal slowed") << 1;
    }
    void manyPartialsHoldNeitherTheWindowNorTheQuit() {
        QFETCH(int, removalMs);
        const int partials = 20000;
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = startClient(root.path());
        QVERIFY(client);
        const QStringList folders =
            client->ask(QStringLiteral("folders"), QStringLiteral("folders ")).mid(8).split('|');
        QCOMPARE(folders.size(), 2);
        const QByteArray bytes(4096, 'p');
        for (int i = 0; i < partials; ++i) {
            QDir().mkpath(folders.at(i % 2));
            QVERIFY(writeBytes(
                QDir(folders.at(i % 2)).filePath(QStringLiteral("%1.jpg.qirotemp").arg(i)), bytes));
        }
        const auto left = [&folders] {
            return partialsIn(folders.at(0)).size() + partialsIn(folders.at(1)).size();
        };
        QCOMPARE(left(), partials);
        if (removalMs > 0) {
            QVERIFY(!client->ask(QStringLiteral("slow %1").arg(removalMs), QStringLiteral("slowed"))
                         .isEmpty());
        }

        QVERIFY(!client->ask(QStringLiteral("watch"), QStringLiteral("watching")).isEmpty());
        QVERIFY(!client->ask(QStringLiteral("logout"), QStringLiteral("logged out")).isEmpty());
        if (removalMs == 0) {
            QTRY_COMPARE_WITH_TIMEOUT(left(), 0, 60000);
        } else {
            // Well under way, and far from its end.
            QTRY_VERIFY_WITH_TIMEOUT(left() <= partials - 2000, 60000);
        }
        // Not held up: the thread ran 250 ms at most at a stretch, and no
        // second passed without its events handled.
        const QString heldUp = client->ask(QStringLiteral("heldup"), QStringLiteral("heldup "));
        qInfo("the window's thread %s", qPrintable(heldUp.mid(10)));
        QVERIFY2(heldUp.startsWith(QLatin1String("heldup 0")), qPrintable(heldUp));

        const QString quit = client->ask(QStringLiteral("quit"), QStringLiteral("quit "));
        QVERIFY(!quit.isEmpty());
        qInfo("the core stopped in %s ms, %d partials left", qPrintable(quit.mid(5)), left());
        QVERIFY2(quit.mid(5).toLongLong() < 3000, qPrintable(quit));
        QVERIFY(client->process.waitForFinished(30000));
        QCOMPARE(client->process.exitStatus(), QProcess::NormalExit);
        if (removalMs > 0) {
            QVERIFY(left() > 0);
            client = startClient(root.path());
            QVERIFY(client);
            QCOMPARE(sweptAll(*client),
                     QStringLiteral("swept 1"));
            QCOMPARE(left(), 0);
            QVERIFY(client->exit());
        }
    }

    // A picture's download held midway by the server while the session's
    // clean-up runs, at a logout and at the next login: its partial file is
    // kept, and once the server goes on the download ends from there, with
    // no request that starts the picture again. A stray partial beside it
    // shows the clean-up ran.
    void downloadRunsAcrossTheCleanUp_data() {
        QTest::addColumn<bool>("login");
        QTest::newRow("logout") << false;
        QTest::newRow("logout, then a login") << true;
    }
    void downloadRunsAcrossTheCleanUp() {
        QFETCH(bool, login);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QByteArray content = CPeerTransfers::pictureBytes(1200, 900, "BMP");
        const QString fileId = m_c.peer.addFile(content, QStringLiteral("across.bmp"));
        auto client = startClient(root.path());
        QVERIFY(client);
        const int from = m_c.peer.receivedCount();
        m_c.peer.pauseNextDownload(content.size() / 2);
        const QString target =
            client->ask(QStringLiteral("fetch ") + fileId, QStringLiteral("path ")).mid(5);
        QVERIFY(!target.isEmpty());
        const QString partial = target + QStringLiteral(".qirotemp");
        QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.heldRequests(kDownloadMidway), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(partial), 30000);
        const QString stray =
            QFileInfo(target).dir().filePath(QStringLiteral("stray.bmp.qirotemp"));
        QVERIFY(writeBytes(stray, QByteArray(4096, 's')));

        if (login) {
            client->tell(QStringLiteral("relogin"));
            QVERIFY(client->waitSynced());
        } else {
            QVERIFY(!client->ask(QStringLiteral("logout"), QStringLiteral("logged out")).isEmpty());
        }
        QCOMPARE(sweptAll(*client),
                 QStringLiteral("swept 1"));
        QVERIFY(!QFileInfo::exists(stray));
        QVERIFY2(QFileInfo::exists(partial), "the running download's partial file was removed");

        m_c.peer.hold(kDownloadMidway, false);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(target).size(), qint64(content.size()), 30000);
        QCOMPARE(readBytes(target), content);
        QVERIFY(!QFileInfo::exists(partial));
        int requests = 0;
        for (const CPeerLine& line : m_c.peer.receivedLines().mid(from)) {
            requests += line.type == kDownloadPath &&
                        line.message.value(QStringLiteral("id")).toString() == fileId;
        }
        QCOMPARE(requests, 1);
        QVERIFY(client->exit());
    }

    // The next login fetches a picture whose leftover partial file the
    // logout's clean-up is removing (held between its look at the downloads
    // and the removal): the download waits for the removal and fetches the
    // picture whole, neither resuming from the leftover nor losing its own
    // file to the clean-up.
    void nextLoginsDownloadWaitsForTheRemoval() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QByteArray content = CPeerTransfers::pictureBytes(1200, 900, "BMP");
        const QString fileId = m_c.peer.addFile(content, QStringLiteral("next.bmp"));
        auto client = startClient(root.path());
        QVERIFY(client);
        const QString folder = client->ask(QStringLiteral("folders"), QStringLiteral("folders "))
                                   .mid(8)
                                   .section('|', 0, 0);
        QVERIFY(!folder.isEmpty());
        const QString name = fileId + QStringLiteral(".bmp.qirotemp");
        const QString leftover = QDir(folder).filePath(name);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeBytes(leftover, QByteArray(4096, 'x')));
        QVERIFY(!client->ask(QStringLiteral("holdremoval ") + name, QStringLiteral("holding"))
                     .isEmpty());

        client->tell(QStringLiteral("relogin"));
        QVERIFY(!client->next(QStringLiteral("removal held"), 30000).isEmpty());
        QVERIFY(client->waitSynced());
        const int from = m_c.peer.receivedCount();
        const QString target =
            client->ask(QStringLiteral("fetch ") + fileId, QStringLiteral("path ")).mid(5);
        QCOMPARE(target + QStringLiteral(".qirotemp"), leftover);
        // As far as the download gets while the removal is held: it waits
        // for it (or, were it not to, it is at the server).
        const auto asked = [&] {
            for (const CPeerLine& line : m_c.peer.receivedLines().mid(from)) {
                if (line.type == kDownloadPath &&
                    line.message.value(QStringLiteral("id")).toString() == fileId) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            client->ask(QStringLiteral("claimwaits"), QStringLiteral("claimwaits ")) ==
                    QStringLiteral("claimwaits 1") ||
                asked(),
            30000);
        QVERIFY(!client->ask(QStringLiteral("release"), QStringLiteral("released")).isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(target).size(), qint64(content.size()), 30000);
        QCOMPARE(readBytes(target), content);
        QVERIFY(!QFileInfo::exists(leftover));
        QVERIFY(client->exit());
    }

    // A group file's thumbnail downloading at a logout keeps its partial file
    // from the clean-up, which the chat's transfers would have let go: no
    // transfer is left holding the path. A chat picture of the same file
    // then downloads its thumbnail there, and the quit ends at once.
    void refusedRemovalLeavesThePathFree() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString fileId = m_c.peer.services()->addGroupFile(
            QStringLiteral("g-claim"), CPeerTransfers::pictureBytes(64, 32, "PNG"),
            QStringLiteral("shared.png"), QStringLiteral("png"));
        auto client = startClient(root.path());
        QVERIFY(client);
        const QString thumbnails = client->ask(QStringLiteral("folders"), QStringLiteral("folders "))
                                       .mid(8)
                                       .section('|', 1, 1);
        QVERIFY(!thumbnails.isEmpty());
        const QString thumbnail = QDir(thumbnails).filePath(fileId + QStringLiteral(".png"));
        const QString partial = thumbnail + QStringLiteral(".qirotemp");
        // What the thumbnail's download took so far (nothing yet), beside it.
        QVERIFY(QDir().mkpath(thumbnails));
        QVERIFY(writeBytes(partial, QByteArray()));
        m_c.peer.hold(kDownloadPath);
        QVERIFY(!client->ask(QStringLiteral("groupfiles g-claim"), QStringLiteral("listed"))
                     .isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.heldRequests(kDownloadPath), 1, 30000);

        QVERIFY(!client->ask(QStringLiteral("logout"), QStringLiteral("logged out")).isEmpty());
        QCOMPARE(sweptAll(*client), QStringLiteral("swept 1"));
        QVERIFY2(QFileInfo::exists(partial), "the running download's partial file was removed");
        m_c.peer.hold(kDownloadPath, false);
        QTRY_VERIFY_WITH_TIMEOUT(
            client->ask(QStringLiteral("groupthumb ") + fileId, QStringLiteral("groupthumb ")) !=
                QStringLiteral("groupthumb 2"),
            30000);

        client->tell(QStringLiteral("relogin"));
        QVERIFY(client->waitSynced());
        QCOMPARE(sweptAll(*client), QStringLiteral("swept 1"));
        // As a cleared cache leaves it: the chat's thumbnail is to be fetched.
        QFile::remove(thumbnail);
        QFile::remove(partial);
        const int from = m_c.peer.receivedCount();
        QCOMPARE(client->ask(QStringLiteral("chatthumb %1 png").arg(fileId),
                             QStringLiteral("path ")),
                 QStringLiteral("path ") + thumbnail);
        const bool fetched = QTest::qWaitFor(
            [&] { return QImage(thumbnail).size() == QSize(64, 32); }, 30000);
        const QString waiting =
            client->ask(QStringLiteral("claimwaits"), QStringLiteral("claimwaits "));
        // A worker still waiting for the path does not hold the quit.
        const QString quit = client->ask(QStringLiteral("quit"), QStringLiteral("quit "));
        QVERIFY2(!quit.isEmpty(), "the quit waited for the download held by the claim");
        QVERIFY2(fetched, qPrintable(waiting));
        QCOMPARE(waiting, QStringLiteral("claimwaits 0"));
        int requests = 0;
        for (const CPeerLine& line : m_c.peer.receivedLines().mid(from)) {
            requests += line.type == kDownloadPath &&
                        line.message.value(QStringLiteral("id")).toString() == fileId;
        }
        QCOMPARE(requests, 1);
        QVERIFY(client->process.waitForFinished(30000));
    }

private:
    // The client on the data root, logged in and synced; null when it did
    // not get there.
    std::unique_ptr<ClientProcess> startClient(const QString& root) {
        auto client = std::make_unique<ClientProcess>();
        if (!client->start(root, m_c.peer.httpPort(), m_c.clientLog)) {
            return nullptr;
        }
        return client;
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestPartialPictures test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_partialpictures.moc"

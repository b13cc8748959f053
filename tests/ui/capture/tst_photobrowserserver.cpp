// The picture browser against the test server, logged in as "demo": an
// image message pushed by a colleague and opened from the chat window (the
// main window opens the browser) shows the download's rising percentage,
// paced by the server, and then the picture; a file the server does not
// hold fails with the failure text; a download cut off resumes by itself
// with a 206; closing the browser during a download
// cancels it; a GIF the server holds empty or as no picture fails after one
// download, not fetched again and again; pictures stepped past quickly are
// not fetched, and a download stopped by stepping away resumes when the
// user comes back.
#include <QTest>

#include <QTimer>

#include "Orvel/Orvel.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowAlert.h"
#include "UI/capture/PhotoBrowser.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionWin.h"
#include "UI/main/QiroMainWin.h"
#include "business/MessageTestSupport.h"
#include "fixtures/PlayedSounds.h"
#include "fixtures/Sanitized.h"
#include "peer/PeerRateLimit.h"
#include "peer/PeerTransfers.h"

namespace {

const QString kUser = QStringLiteral("u1001");
const QString kPeer = QStringLiteral("u1002");
const QString kDownloadPath = QStringLiteral("base/download.do");
const QRect kScreen(0, 0, 1280, 800);

class NoAlert : public IWindowAlert {
public:
    void start(QWidget*, int, int) override {}
    void stop(QWidget*) override {}
};

// What the browser showed at each report of the transfer bus. Registered
// after the browser, so the browser has taken each report when it comes here.
class BrowserLog : public CTransferObserver {
public:
    void onTransferProgress(const UnicodeString& id, int) override {
        if (browser && toQString(id) == watched && browser->loadState() == 1) {
            tips << browser->tipLabel()->text();
        }
    }
    void onTransferFinished(const UnicodeString& id, int code) override {
        if (toQString(id) == watched) {
            codes << code;
        }
    }
    // The distinct percentages shown strictly between 0 and 100, in order.
    QList<int> steps() const {
        QList<int> out;
        for (const QString& tip : tips) {
            const int value = tip.chopped(1).toInt();
            if (value > 0 && value < 100 && (out.isEmpty() || out.last() != value)) {
                out << value;
            }
        }
        return out;
    }
    QPointer<CPhotoBrowser> browser;
    QString watched;
    QStringList tips;
    QList<int> codes;
};

CPhotoBrowser* openBrowser() {
    return qobject_cast<CPhotoBrowser*>(
        findWidgetByAccessibleName(QStringLiteral("CPhotoBrowser")));
}

}  // namespace

class TestPhotoBrowserServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void downloadShowsPercentagesThenThePicture();
    void fileTheServerLacksFails();
    void cutDownloadResumes();
    void closingCancelsTheDownload();
    void unusableGifIsFetchedOnce_data();
    void unusableGifIsFetchedOnce();
    void emptyGifAskedOncePerOpening();
    void quickStepsFetchOnlyWhereTheyStop();
    void steppedAwayDownloadResumes();
    void backBeforeTheStoppedDownloadEnded();

private:
    // The peer sends an image message of that file; the stored message, once
    // the receipt's own thumbnail download has ended. With withThumbnail, a
    // thumbnail is then put in place, so only the full picture travels.
    // With a time, the message is sent at that time (ms).
    bool receive(const QString& fileId, const QString& ext, CMessage& out,
                 bool withThumbnail = true, qint64 time = 0);
    // The peer sends a BMP of that size whose download takes about the
    // given seconds.
    bool receivePaced(const QSize& size, int seconds, CMessage& out);
    // The chat window's click on the picture.
    CPhotoBrowser* openFromChat(CMessage& message);

    MessageTestClient m_c;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<CFaceManager> m_faces;
    std::unique_ptr<PlayedSounds> m_sounds;
    std::unique_ptr<CQiroMainWin> m_main;
    std::unique_ptr<CSessionWin> m_chat;
    NoAlert m_alert;
    int m_serial = 0;
};

void TestPhotoBrowserServer::initTestCase() {
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_faces = std::make_unique<CFaceManager>();
    m_sounds = std::make_unique<PlayedSounds>();
    new CMsgShowWinManager;
    setWindowAlert(&m_alert);
    CPhotoViewWin::setAvailableAreaForTests(kScreen);
    QVERIFY(m_c.start());
    m_main = std::make_unique<CQiroMainWin>();
    QCOMPARE(windowHub(), static_cast<IWindowHub*>(m_main.get()));
    m_chat = std::make_unique<CSessionWin>(kPeer);
    m_chat->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_chat.get()));
}

void TestPhotoBrowserServer::cleanupTestCase() {
    delete openBrowser();
    m_chat.reset();
    m_main.reset();
    m_c.stop();
    delete CMsgShowWinManager::instance();
    setWindowAlert(nullptr);
    CPhotoViewWin::setAvailableAreaForTests(QRect());
    m_sounds.reset();
    m_faces.reset();
    m_heads.reset();
    m_skin.reset();
}

void TestPhotoBrowserServer::cleanup() {
    if (CPhotoBrowser* browser = openBrowser()) {
        browser->close();
    }
    QTRY_VERIFY(!openBrowser());
    m_c.peer.rateLimit()->clear();
    m_c.peer.clearScript();
    CPhotoBrowser::setSettleMsForTests(0);
}

bool TestPhotoBrowserServer::receive(const QString& fileId, const QString& ext, CMessage& out,
                                     bool withThumbnail, qint64 time) {
    const QString id = QStringLiteral("photo-%1-%2").arg(nowMs()).arg(++m_serial);
    const std::size_t events = m_c.mark();
    m_c.peer.pushTo(kUser, QStringLiteral("message"),
                    CPeerMessages::messageObject(
                        id, time ? time : nowMs(), kPeer, kPeer + "名", "user", kUser, kUser + "名",
                        MsgTypeImage,
                        QJsonObject{{"attachId", fileId}, {"attachExt", ext}, {"length", 100}}));
    QElapsedTimer clock;
    clock.start();
    while (!findEvent(*m_c.ui, NT_NEW_MESSAGE, id, events) && clock.elapsed() < 10000) {
        QTest::qWait(20);
    }
    if (!orvel()->getMessage(out, toUnicode(kPeer), toUnicode(id), ConversationUser)) {
        return false;
    }
    // The receipt's own thumbnail download ends first: on a busy machine its
    // request could otherwise reach the server after a case starts counting,
    // or its file land over the one put in place below.
    clock.restart();
    while (orvel()->getTransferStatus(L"thumbnail_" + out.id) == 2 && clock.elapsed() < 15000) {
        QTest::qWait(20);
    }
    if (orvel()->getTransferStatus(L"thumbnail_" + out.id) == 2) {
        return false;
    }
    if (!withThumbnail) {
        return true;
    }
    // The row's thumbnail is there already: only the full picture travels.
    QFile thumbnail(toQString(out.attachLocalPath(true)));
    QDir().mkpath(QFileInfo(thumbnail).path());
    return thumbnail.open(QIODevice::WriteOnly) &&
           thumbnail.write(CPeerTransfers::pictureBytes(40, 30, "PNG")) > 0;
}

bool TestPhotoBrowserServer::receivePaced(const QSize& size, int seconds, CMessage& out) {
    const QByteArray content = CPeerTransfers::pictureBytes(size.width(), size.height(), "BMP");
    const QString fileId = m_c.peer.addFile(content, QStringLiteral("paced.bmp"), kPeer);
    m_c.peer.rateLimit()->setRate(kDownloadPath, content.size() / seconds);
    return receive(fileId, QStringLiteral("bmp"), out);
}

CPhotoBrowser* TestPhotoBrowserServer::openFromChat(CMessage& message) {
    m_chat->openImage(&message);
    CPhotoBrowser* browser = openBrowser();
    if (browser && browser->currentMessageId() != message.id) {
        return nullptr;
    }
    return browser;
}

void TestPhotoBrowserServer::downloadShowsPercentagesThenThePicture() {
    // About two seconds: several reports on the way.
    CMessage message;
    QVERIFY(receivePaced(QSize(1000, 700), 2, message));

    BrowserLog log;
    log.watched = toQString(message.id);
    CPhotoBrowser* browser = openFromChat(message);
    QVERIFY(browser);
    log.browser = browser;
    QVERIFY(browser->isVisible());
    QCOMPARE(browser->windowTitle(), QStringLiteral("图片查看器"));
    QCOMPARE(browser->loadState(), 1);
    QCOMPARE(browser->tipLabel()->text(), QStringLiteral("0%"));
    QCOMPARE(browser->size(), QSize(600, 500));

    QTRY_COMPARE_WITH_TIMEOUT(browser->loadState(), 0, 30000);
    QVERIFY2(log.steps().size() >= 3, qPrintable(log.tips.join(' ')));
    QList<int> sorted = log.steps();
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(log.steps(), sorted);
    QVERIFY(log.codes.value(0) == 200 || log.codes.value(0) == 206);
    // Decoded by the loader once on disk.
    QTRY_COMPARE_WITH_TIMEOUT(browser->pictureSize(), QSize(1000, 700), 30000);
    QVERIFY(browser->pictureLabel()->isVisible());
    QVERIFY(browser->tipLabel()->isHidden());

    // The same message again: nothing is loaded again.
    const int downloads = m_c.peer.receivedCount();
    QCOMPARE(openFromChat(message), browser);
    QCOMPARE(browser->loadState(), 0);
    QVERIFY(!m_c.peer.waitForRequest(kDownloadPath, 300, nullptr, downloads));
}

void TestPhotoBrowserServer::fileTheServerLacksFails() {
    CMessage message;
    QVERIFY(receive(QStringLiteral("no-such-file"), QStringLiteral("png"), message));
    BrowserLog log;
    log.watched = toQString(message.id);
    CPhotoBrowser* browser = openFromChat(message);
    QVERIFY(browser);
    QTRY_COMPARE_WITH_TIMEOUT(browser->loadState(), 2, 30000);
    QCOMPARE(browser->tipLabel()->text(), QStringLiteral("图片加载失败"));
    QCOMPARE(log.codes, QList<int>{404});
}

// The first download breaks off: it is tried again by itself, from where it
// broke off, while the window shows it loading, and the window hears of one
// end only.
void TestPhotoBrowserServer::cutDownloadResumes() {
    const QByteArray content = CPeerTransfers::pictureBytes(600, 400, "BMP");
    const QString fileId = m_c.peer.addFile(content, QStringLiteral("cut.bmp"), kPeer);
    CMessage message;
    QVERIFY(receive(fileId, QStringLiteral("bmp"), message));
    BrowserLog log;
    log.watched = toQString(message.id);
    const int mark = m_c.peer.receivedCount();
    m_c.peer.cutNextDownload(content.size() / 3);
    CPhotoBrowser* browser = openFromChat(message);
    QVERIFY(browser);
    QTRY_COMPARE_WITH_TIMEOUT(browser->loadState(), 0, 30000);
    QCOMPARE(log.codes, QList<int>{206});
    QStringList answers;
    for (const CPeerLine& line : httpLines(m_c.peer, kDownloadPath, mark)) {
        answers << line.answerCode;
    }
    QCOMPARE(answers, QStringList({"200", "206"}));
    QTRY_COMPARE_WITH_TIMEOUT(browser->pictureSize(), QSize(600, 400), 30000);
}

void TestPhotoBrowserServer::closingCancelsTheDownload() {
    // About a minute: the window is closed long before.
    CMessage message;
    QVERIFY(receivePaced(QSize(1200, 900), 60, message));
    BrowserLog log;
    log.watched = toQString(message.id);
    CPhotoBrowser* browser = openFromChat(message);
    QVERIFY(browser);
    log.browser = browser;
    QTRY_VERIFY_WITH_TIMEOUT(!log.steps().isEmpty(), 30000);
    QCOMPARE(m_c.peer.transfers()->runningDownloads(), 1);

    browser->close();
    QTRY_VERIFY(!openBrowser());
    QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.transfers()->runningDownloads(), 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(orvel()->getTransferStatus(message.id) != 2, 30000);
    QVERIFY(!QFileInfo::exists(toQString(message.attachLocalPath(false))));
}

void TestPhotoBrowserServer::unusableGifIsFetchedOnce_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("state");  // the browser's load state in the end
    const QByteArray gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"
        "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        35);
    QTest::newRow("empty") << QByteArray() << 2;
    QTest::newRow("no picture") << CPeerTransfers::undecodableBytes() << 2;
    QTest::newRow("cut GIF") << gif.left(gif.size() - 4) << 2;
    QTest::newRow("GIF") << gif << 0;
}

// A download whose file is still no picture is a failed one: the browser
// shows the failure instead of asking for the file again at once.
void TestPhotoBrowserServer::unusableGifIsFetchedOnce() {
    QFETCH(QByteArray, content);
    QFETCH(int, state);
    const QString fileId = m_c.peer.addFile(content, QStringLiteral("moving.gif"), kPeer);
    // Downloads are answered, and counted, late: as on a busy machine, the
    // receipt's thumbnail is still on its way when the message is stored.
    m_c.peer.delayHttp(kDownloadPath, 300);
    CMessage message;
    QVERIFY(receive(fileId, QStringLiteral("gif"), message));
    const int from = m_c.peer.receivedCount();
    CPhotoBrowser* browser = openFromChat(message);
    QVERIFY(browser);
    QTRY_COMPARE_WITH_TIMEOUT(browser->loadState(), state, 30000);
    if (state == 2) {
        QCOMPARE(browser->tipLabel()->text(), QStringLiteral("图片加载失败"));
    }
    // A loop asks again within milliseconds of each answer.
    QVERIFY(!m_c.peer.waitForRequest(kDownloadPath, 1500, nullptr, m_c.peer.receivedCount()));
    int downloads = 0;
    for (const CPeerLine& line : httpLines(m_c.peer, kDownloadPath, from)) {
        downloads += line.message.value(QStringLiteral("id")).toString() == fileId ? 1 : 0;
    }
    QCOMPARE(downloads, 1);
}

// A picture the server holds empty, thumbnail included, opened from its
// chat with a double click: each opening of the viewer asks for the picture
// once and the thumbnail at most once, and shows the failure; stepping away
// and back within the window asks for nothing.
void TestPhotoBrowserServer::emptyGifAskedOncePerOpening() {
    const QString fileId = m_c.peer.addFile(QByteArray(), QStringLiteral("empty.gif"), kPeer);
    CMessage empty;
    QVERIFY(receive(fileId, QStringLiteral("gif"), empty, false));
    const QByteArray good = CPeerTransfers::pictureBytes(60, 40, "PNG");
    CMessage after;
    QVERIFY(receive(m_c.peer.addFile(good, QStringLiteral("after.png"), kPeer),
                    QStringLiteral("png"), after));
    auto settled = [&] {
        return orvel()->getTransferStatus(L"thumbnail_" + empty.id) != 2 &&
               orvel()->getTransferStatus(empty.id) != 2;
    };
    auto asked = [&](int from) {
        QStringList out;
        for (const CPeerLine& line : httpLines(m_c.peer, kDownloadPath, from)) {
            if (line.message.value(QStringLiteral("id")).toString() == fileId) {
                out << "s=" + line.message.value(QStringLiteral("s")).toString();
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    for (int opening = 1; opening <= 3; ++opening) {
        const int from = m_c.peer.receivedCount();
        CPhotoBrowser* browser = openFromChat(empty);
        QVERIFY(browser);
        QCOMPARE(openFromChat(empty), browser);
        QTRY_COMPARE_WITH_TIMEOUT(browser->loadState(), 2, 30000);
        QCOMPARE(browser->tipLabel()->text(), QStringLiteral("图片加载失败"));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        // A loop asks again within milliseconds of each answer.
        QVERIFY(!m_c.peer.waitForRequest(kDownloadPath, 1500, nullptr, m_c.peer.receivedCount()));
        const QStringList once = asked(from);
        QVERIFY2(once.size() <= 2 && once.count("s=0") == 1, qPrintable(once.join(' ')));

        if (opening == 1) {
            browser->next();
            QCOMPARE(browser->currentMessageId(), after.id);
            QTRY_COMPARE_WITH_TIMEOUT(browser->loadState(), 0, 30000);
            browser->previous();
            QCOMPARE(browser->currentMessageId(), empty.id);
            QCOMPARE(browser->loadState(), 2);
            QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
            QCOMPARE(asked(from), once);
        }
        browser->close();
        QTRY_VERIFY(!openBrowser());
    }
}

// Fifty pictures stepped through with "下一张" every 50 ms, every download
// held back by the server for a while: the picture where the steps stop is
// asked for at once, not behind those passed over, and of those at most the
// first is asked for (and dropped again).
void TestPhotoBrowserServer::quickStepsFetchOnlyWhereTheyStop() {
    const int count = 50;
    QStringList fileIds;
    QStringList pictures;  // where each full picture belongs
    CMessage first;
    UnicodeString lastId;
    // Strictly increasing times, later than every earlier case's messages
    // and earlier than every later one's.
    const qint64 base = nowMs();
    for (int i = 0; i < count; ++i) {
        const QString fileId = m_c.peer.addFile(CPeerTransfers::pictureBytes(60 + i, 40, "PNG"),
                                                QStringLiteral("step%1.png").arg(i), kPeer);
        fileIds << fileId;
        CMessage message;
        QVERIFY(receive(fileId, QStringLiteral("png"), message, true, base + i));
        pictures << toQString(message.attachLocalPath(false));
        if (i == 0) {
            first.copyFrom(message);
        }
        lastId = message.id;
    }
    m_c.peer.delayHttp(kDownloadPath, 1000);
    // Steps 50 ms apart are quick ones on any machine only when the browser
    // settles for longer than the slowest step takes: a busy machine, or the
    // sanitizers, can hold a step for a few hundred ms.
    const int settle = kSanitized ? 1500 : 600;
    CPhotoBrowser::setSettleMsForTests(settle);
    const int from = m_c.peer.receivedCount();
    CPhotoBrowser* browser = openFromChat(first);
    QVERIFY(browser);

    int steps = 0;
    QElapsedTimer sinceLastStep;
    QTimer clicker;
    clicker.setInterval(50);
    connect(&clicker, &QTimer::timeout, browser, [&] {
        QTest::mouseClick(browser->nextPictureButton(), Qt::LeftButton);
        if (++steps == count - 1) {
            sinceLastStep.start();
            clicker.stop();
        }
    });
    clicker.start();
    QTRY_COMPARE_WITH_TIMEOUT(steps, count - 1, 60000);
    QCOMPARE(browser->currentMessageId(), lastId);
    QTRY_VERIFY_WITH_TIMEOUT(browser->loadState() == 0 && browser->pictureLabel()->isVisible() &&
                                 browser->pictureSize() == QSize(60 + count - 1, 40),
                             60000);
    const qint64 shownAfter = sinceLastStep.elapsed();

    // Every request taken by then is counted once its delay is over.
    QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.heldRequests(kDownloadPath), 0, 30000);
    QStringList asked;
    for (const CPeerLine& line : httpLines(m_c.peer, kDownloadPath, from)) {
        const QString id = line.message.value(QStringLiteral("id")).toString();
        if (fileIds.contains(id) && line.message.value(QStringLiteral("s")).toString() == "0") {
            asked << QString::number(fileIds.indexOf(id));
        }
    }
    int onDisk = 0;
    for (const QString& picture : pictures) {
        onDisk += QFileInfo::exists(picture) ? 1 : 0;
    }
    qInfo("last picture shown %lld ms after the last step; originals asked for: %d (%s); "
          "on disk: %d",
          shownAfter, int(asked.size()), qPrintable(asked.join(',')), onDisk);
    QVERIFY2(asked.size() <= 3, qPrintable(asked.join(',')));
    QVERIFY(asked.contains(QString::number(count - 1)));
    // Within 3 s of the last step with the browser's own settling time.
    QVERIFY2(shownAfter < 3000 + settle - CPhotoBrowser::kSettleMs,
             qPrintable(QString::number(shownAfter)));
}

// A download stopped by stepping away leaves what came in its temporary
// file and nothing at the picture's place; back on the picture the download
// resumes from there (206) and the picture is whole.
void TestPhotoBrowserServer::steppedAwayDownloadResumes() {
    const QByteArray content = CPeerTransfers::pictureBytes(1200, 900, "BMP");
    const QString fileId = m_c.peer.addFile(content, QStringLiteral("away.bmp"), kPeer);
    CMessage away;
    QVERIFY(receive(fileId, QStringLiteral("bmp"), away));
    CMessage next;
    QVERIFY(receive(m_c.peer.addFile(CPeerTransfers::pictureBytes(80, 60, "PNG"),
                                     QStringLiteral("next.png"), kPeer),
                    QStringLiteral("png"), next));
    // About eight seconds for the large one.
    m_c.peer.rateLimit()->setRate(kDownloadPath, content.size() / 8);
    const QString target = toQString(away.attachLocalPath(false));
    const QString temporary = target + QStringLiteral(".qirotemp");

    const int from = m_c.peer.receivedCount();
    CPhotoBrowser* browser = openFromChat(away);
    QVERIFY(browser);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(temporary).size() > 0, 30000);
    browser->next();
    QCOMPARE(browser->currentMessageId(), next.id);
    QTRY_COMPARE_WITH_TIMEOUT(orvel()->getTransferStatus(away.id), 1, 30000);
    QVERIFY(!QFileInfo::exists(target));
    const qint64 kept = QFileInfo(temporary).size();
    QVERIFY2(kept > 0 && kept < content.size(), qPrintable(QString::number(kept)));
    QTRY_COMPARE_WITH_TIMEOUT(browser->loadState(), 0, 30000);

    m_c.peer.rateLimit()->setRate(kDownloadPath, content.size() / 2);
    browser->previous();
    QCOMPARE(browser->currentMessageId(), away.id);
    QTRY_VERIFY_WITH_TIMEOUT(
        browser->loadState() == 0 && browser->pictureSize() == QSize(1200, 900), 30000);
    QStringList codes;
    for (const CPeerLine& line : httpLines(m_c.peer, kDownloadPath, from)) {
        if (line.message.value(QStringLiteral("id")).toString() == fileId) {
            codes << line.answerCode;
        }
    }
    QCOMPARE(codes, QStringList({"200", "206"}));
    QVERIFY(!QFileInfo::exists(temporary));
    QCOMPARE(QImage(target).convertToFormat(QImage::Format_RGB32),
             QImage::fromData(content).convertToFormat(QImage::Format_RGB32));
}

// Away from a picture whose download runs and straight back to it: the end
// of the stopped download comes after the step back (the steps take one
// turn of the window's thread, the end comes with the transfer bus's next
// tick) and is no failure of the picture, which is asked for anew.
void TestPhotoBrowserServer::backBeforeTheStoppedDownloadEnded() {
    const QByteArray content = CPeerTransfers::pictureBytes(300, 200, "PNG");
    CMessage back;
    QVERIFY(receive(m_c.peer.addFile(content, QStringLiteral("back.png"), kPeer),
                    QStringLiteral("png"), back));
    CMessage other;
    QVERIFY(receive(m_c.peer.addFile(content, QStringLiteral("other.png"), kPeer),
                    QStringLiteral("png"), other));
    m_c.peer.hold(kDownloadPath);
    CPhotoBrowser* browser = openFromChat(back);
    QVERIFY(browser);
    BrowserLog log;
    log.watched = toQString(back.id);
    log.browser = browser;
    QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.heldRequests(kDownloadPath), 1, 30000);

    browser->next();
    browser->previous();
    QCOMPARE(browser->currentMessageId(), back.id);
    QCOMPARE(browser->loadState(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(log.codes.size(), 1, 30000);
    QCOMPARE(log.codes.value(0), 0);
    QCOMPARE(browser->loadState(), 1);
    m_c.peer.hold(kDownloadPath, false);
    QTRY_VERIFY_WITH_TIMEOUT(
        browser->loadState() == 0 && browser->pictureSize() == QSize(300, 200), 30000);
    QCOMPARE(log.codes.size(), 2);
    QVERIFY(log.codes.value(1) == 200 || log.codes.value(1) == 206);
}

QTEST_MAIN(TestPhotoBrowserServer)
#include "tst_photobrowserserver.moc"

// The picture browser offscreen over a seeded store of a user "u-photo"
// (no server): stepping through a conversation's image messages (newest and
// oldest ends, equal times, text messages skipped), the transfer events of
// the awaited picture and of others with their codes, an earlier download's
// progress after stepping on, the take-over of another conversation, a
// message that is not stored, pictures that are too large or no pictures
// at all, and a picture still being decoded when the user steps on.
// Messages "being sent" stand for pictures not yet on disk: for them no
// download is started, so the events come from the test.
#include <QSignalSpy>
#include <QTest>

#include <QBuffer>
#include <QTemporaryDir>

#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/transfer/TransferObserverManager.h"
#include "Orvel/transfer/TransferRetry.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "PhotoTestPictures.h"
#include "UI/capture/PhotoBrowser.h"
#include "ui/LoginWndFixture.h"

namespace {

const QRect kScreen(0, 0, 1280, 800);
const QString kUser = QStringLiteral("u-photo");
const QString kPeerA = QStringLiteral("u-peer-a");
const QString kPeerB = QStringLiteral("u-peer-b");
const QString kPeerC = QStringLiteral("u-peer-c");

QString shownId(const CPhotoBrowser& browser) {
    return toQString(browser.currentMessageId());
}

void postProgress(const QString& id, int percent) {
    CTransferObserverManager::instance()->postProgress(toUnicode(id), percent);
    CTransferObserverManager::instance()->dispatch();
}

void postFinished(const QString& id, int code) {
    CTransferObserverManager::instance()->postFinished(toUnicode(id), code);
    CTransferObserverManager::instance()->dispatch();
}

}  // namespace

class TestPhotoBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup() { m_browser.reset(); }

    void constructed();
    void stepsThroughTheConversation();
    void stepsByTheToolBar();
    void transferEvents_data();
    void transferEvents();
    void earlierDownloadDoesNotMoveThePercentage();
    void takesOverAnotherConversation();
    void messageNotStored();
    void picturesThatAreNotShown_data();
    void picturesThatAreNotShown();
    void decodedAfterSteppingOnIsNotShown_data();
    void decodedAfterSteppingOnIsNotShown();

private:
    // Stores an image message of the peer; with a picture its file is
    // written where the message's full picture belongs.
    void store(const QString& id, const QString& peer, qint64 time, const QByteArray& file,
               int status = MessageSent);
    void storeText(const QString& id, const QString& peer, qint64 time);
    void fill(CMessage& message, const QString& id, const QString& peer, qint64 time, int status);
    bool show(const QString& id, const QString& peer);
    // Until every picture asked of the loader came.
    static bool settled() { return waitForPictureLoads(30000); }
    QByteArray picture(int width, int height) const;

    LoginWndFixture m_fixture;
    std::unique_ptr<CPhotoBrowser> m_browser;
    int m_serial = 0;
};

void TestPhotoBrowser::initTestCase() {
    m_fixture.setUp();
    // Without a server a download fails at every try: its retries are not
    // waited for here.
    CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(1));
    CPhotoViewWin::setAvailableAreaForTests(kScreen);
    CConfigService* config = orvel()->config();
    // A fresh store and picture folder: pictures of an earlier run would
    // stand for downloads that have not happened.
    QDir(toQString(config->paths.usersDir) + kUser).removeRecursively();
    QVERIFY(config->switchUser(toUnicode(kUser)));
    CDataManager* data = CDataManager::instance();
    QVERIFY(data);
    data->store.close();
    QVERIFY(data->store.open(config->paths.dbFile));
    QDir().mkpath(toQString(config->paths.imgDir));

    // Conversation A, oldest first; a2 and a3 share their time.
    // 120 megapixels announced.
    const QByteArray bomb = bmpAnnouncing(20000, 6000);
    store("big", kPeerA, 500, bomb);
    store("junk", kPeerA, 600, QByteArray("no picture here"));
    store("a1", kPeerA, 1000, picture(300, 200));
    store("a2", kPeerA, 2000, picture(320, 200));
    store("a3", kPeerA, 2000, picture(340, 200));
    storeText("t1", kPeerA, 2500);
    store("a4", kPeerA, 3000, picture(360, 200));
    store("a5", kPeerA, 4000, QByteArray(), MessageSending);
    store("b1", kPeerB, 1500, picture(200, 300));
}

void TestPhotoBrowser::cleanupTestCase() {
    m_browser.reset();
    CPhotoViewWin::setAvailableAreaForTests(QRect());
    m_fixture.tearDown();
}

void TestPhotoBrowser::init() {
    m_browser = std::make_unique<CPhotoBrowser>();
    m_browser->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_browser.get()));
}

QByteArray TestPhotoBrowser::picture(int width, int height) const {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(60, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void TestPhotoBrowser::fill(CMessage& message, const QString& id, const QString& peer, qint64 time,
                            int status) {
    message.id = toUnicode(id);
    message.sourceId = toUnicode(peer);
    message.sourceName = toUnicode(peer + QStringLiteral("名"));
    message.targetId = toUnicode(kUser);
    message.belong = ConversationUser;
    message.des = true;
    message.time = time;
    message.status = status;
}

void TestPhotoBrowser::store(const QString& id, const QString& peer, qint64 time,
                             const QByteArray& file, int status) {
    CMessage message;
    fill(message, id, peer, time, status);
    auto* image = new CMsgImg;
    image->attachId = toUnicode(QStringLiteral("file-") + id);
    image->attachExt = L"png";
    message.attach = image;
    QVERIFY(CDataManager::instance()->saveMessage(message));
    if (!file.isEmpty()) {
        QFile out(toQString(message.attachLocalPath(false)));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
}

void TestPhotoBrowser::storeText(const QString& id, const QString& peer, qint64 time) {
    CMessage message;
    fill(message, id, peer, time, MessageSent);
    auto* text = new CMsgText;
    text->text = L"在吗";
    message.attach = text;
    QVERIFY(CDataManager::instance()->saveMessage(message));
}

// Hands the browser the stored message, as the main window does.
bool TestPhotoBrowser::show(const QString& id, const QString& peer) {
    CMessage message;
    if (!orvel()->getMessage(message, toUnicode(peer), toUnicode(id), ConversationUser)) {
        return false;
    }
    m_browser->showImageMessage(&message);
    return true;
}

void TestPhotoBrowser::constructed() {
    QCOMPARE(m_browser->windowTitle(), QStringLiteral("图片查看器"));
    QVERIFY(m_browser->currentMessageId().empty());
    QVERIFY(m_browser->conversationId().empty());
    QCOMPARE(m_browser->conversationType(), 4);
}

// Newest and oldest ends change nothing; equal times are stepped through
// by id; text messages are skipped.
void TestPhotoBrowser::stepsThroughTheConversation() {
    QVERIFY(show("a1", kPeerA));
    QCOMPARE(m_browser->loadState(), 0);
    QVERIFY(settled());
    QCOMPARE(toQString(m_browser->conversationId()), kPeerA);
    QCOMPARE(m_browser->conversationType(), int(ConversationUser));
    QCOMPARE(m_browser->pictureSize(), QSize(300, 200));

    const QStringList forward{"a2", "a3", "a4"};
    const QList<int> widths{320, 340, 360};
    for (int i = 0; i < forward.size(); ++i) {
        m_browser->next();
        QCOMPARE(shownId(*m_browser), forward[i]);
        QCOMPARE(m_browser->loadState(), 0);
        QVERIFY(settled());
        QCOMPARE(m_browser->pictureSize().width(), widths[i]);
        QVERIFY(m_browser->pictureLabel()->isVisible());
    }
    // The newest is still on its way: loading.
    m_browser->next();
    QCOMPARE(shownId(*m_browser), QStringLiteral("a5"));
    QCOMPARE(m_browser->loadState(), 1);
    QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("0%"));
    postProgress("a5", 30);
    m_browser->next();
    QCOMPARE(shownId(*m_browser), QStringLiteral("a5"));
    QCOMPARE(m_browser->loadState(), 1);
    QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("30%"));

    const QStringList backward{"a4", "a3", "a2", "a1"};
    for (const QString& id : backward) {
        m_browser->previous();
        QCOMPARE(shownId(*m_browser), id);
        QCOMPARE(m_browser->loadState(), 0);
    }
    // Older ones fail: no picture (fetched again, which fails without a
    // server), then too large a one.
    m_browser->previous();
    QCOMPARE(shownId(*m_browser), QStringLiteral("junk"));
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->loadState(), 2, 30000);
    m_browser->previous();
    QCOMPARE(shownId(*m_browser), QStringLiteral("big"));
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->loadState(), 2, 30000);
    QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("图片加载失败"));
    m_browser->previous();
    QCOMPARE(shownId(*m_browser), QStringLiteral("big"));
    QCOMPARE(m_browser->loadState(), 2);
    QVERIFY(m_browser->tipLabel()->isVisible());
}

void TestPhotoBrowser::stepsByTheToolBar() {
    QVERIFY(show("a2", kPeerA));
    QTest::mouseClick(m_browser->nextPictureButton(), Qt::LeftButton);
    QCOMPARE(shownId(*m_browser), QStringLiteral("a3"));
    QTest::mouseClick(m_browser->beforePictureButton(), Qt::LeftButton);
    QTest::mouseClick(m_browser->beforePictureButton(), Qt::LeftButton);
    QCOMPARE(shownId(*m_browser), QStringLiteral("a1"));
}

void TestPhotoBrowser::transferEvents_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("state");
    QTest::newRow("200 shows the picture") << 200 << 0;
    QTest::newRow("206 shows the picture") << 206 << 0;
    QTest::newRow("404 fails") << 404 << 2;
    QTest::newRow("a transfer error fails") << 28 << 2;
}

// Events of other transfers are ignored; the awaited one's progress shows,
// its end shows the picture or the failure.
void TestPhotoBrowser::transferEvents() {
    QFETCH(int, code);
    QFETCH(int, state);
    const QString id = QStringLiteral("wait-%1").arg(++m_serial);
    store(id, kPeerC, 10000 + m_serial, QByteArray(), MessageSending);
    QVERIFY(show(id, kPeerC));
    QCOMPARE(m_browser->loadState(), 1);
    QVERIFY(m_browser->loadingGif()->isVisible());

    postProgress("another", 60);
    QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("0%"));
    postProgress(id, 45);
    QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("45%"));
    postFinished("another", 200);
    postFinished("thumbnail_" + id, 404);
    QCOMPARE(m_browser->loadState(), 1);

    // The download put the picture where the message's picture belongs.
    CMessage stored;
    QVERIFY(orvel()->getMessage(stored, toUnicode(kPeerC), toUnicode(id), ConversationUser));
    if (state == 0) {
        QFile out(toQString(stored.attachLocalPath(false)));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(picture(250, 150));
    }
    postFinished(id, code);
    QCOMPARE(m_browser->loadState(), state);
    QVERIFY(settled());
    QCOMPARE(shownId(*m_browser), id);
    if (state == 0) {
        QVERIFY(m_browser->pictureLabel()->isVisible());
        QCOMPARE(m_browser->pictureSize(), QSize(250, 150));
        QVERIFY(m_browser->tipLabel()->isHidden());
    } else {
        QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("图片加载失败"));
        QVERIFY(m_browser->loadingGif()->isHidden());
    }
    // A late progress report changes nothing any more.
    postProgress(id, 99);
    QCOMPARE(m_browser->loadState(), state);
    if (state == 2) {
        QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("图片加载失败"));
    }
}

// Stepping on while a download runs leaves it going; its reports no longer
// move the percentage of the picture now awaited.
void TestPhotoBrowser::earlierDownloadDoesNotMoveThePercentage() {
    store("slow-1", kPeerC, 20000, QByteArray(), MessageSending);
    store("slow-2", kPeerC, 20001, QByteArray(), MessageSending);
    QVERIFY(show("slow-1", kPeerC));
    postProgress("slow-1", 70);
    QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("70%"));
    m_browser->next();
    QCOMPARE(shownId(*m_browser), QStringLiteral("slow-2"));
    QCOMPARE(m_browser->loadState(), 1);
    QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("0%"));
    postProgress("slow-1", 80);
    postFinished("slow-1", 200);
    QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("0%"));
    QCOMPARE(m_browser->loadState(), 1);
}

// A message of another conversation is shown, and stepping then walks that
// conversation.
void TestPhotoBrowser::takesOverAnotherConversation() {
    QVERIFY(show("a1", kPeerA));
    QVERIFY(show("b1", kPeerB));
    QCOMPARE(shownId(*m_browser), QStringLiteral("b1"));
    QCOMPARE(toQString(m_browser->conversationId()), kPeerB);
    QCOMPARE(m_browser->loadState(), 0);
    QVERIFY(settled());
    QCOMPARE(m_browser->pictureSize(), QSize(200, 300));
    m_browser->next();
    m_browser->previous();
    QCOMPARE(shownId(*m_browser), QStringLiteral("b1"));
    QVERIFY(show("a4", kPeerA));
    m_browser->previous();
    QCOMPARE(shownId(*m_browser), QStringLiteral("a3"));
}

// Not stored: nothing is started for it, so the failure shows at once.
void TestPhotoBrowser::messageNotStored() {
    CMessage ghost;
    fill(ghost, QStringLiteral("ghost"), kPeerA, 1200, MessageSent);
    auto* image = new CMsgImg;
    image->attachId = L"file-ghost";
    image->attachExt = L"png";
    ghost.attach = image;
    m_browser->showImageMessage(&ghost);
    QCOMPARE(shownId(*m_browser), QStringLiteral("ghost"));
    QCOMPARE(m_browser->loadState(), 2);
    QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("图片加载失败"));
    QCOMPARE(orvel()->getTransferStatus(L"ghost"), 3);
    // Stepping still walks the conversation from nowhere: nothing found.
    m_browser->next();
    QCOMPARE(shownId(*m_browser), QStringLiteral("ghost"));
}

// A picture too large to show is there: nothing is downloaded. A file that is
// no picture is no download: it is fetched again (failing without a server).
void TestPhotoBrowser::picturesThatAreNotShown_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("transfer");
    QTest::newRow("over 100 megapixels") << "big" << 3;
    QTest::newRow("not a picture") << "junk" << 1;
}

void TestPhotoBrowser::picturesThatAreNotShown() {
    QFETCH(QString, id);
    QFETCH(int, transfer);
    QVERIFY(show("a1", kPeerA));
    QVERIFY(show(id, kPeerA));
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->loadState(), 2, 30000);
    QCOMPARE(m_browser->tipLabel()->text(), QStringLiteral("图片加载失败"));
    QVERIFY(m_browser->pictureLabel()->isHidden());
    QVERIFY(m_browser->loadingGif()->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(orvel()->getTransferStatus(toUnicode(id)), transfer, 30000);
}

// The picture of a1 is asked of the loader, and the user steps on before it
// came (no event runs between the two, so it always comes after the step):
// it is never shown, only the picture stepped to, or the wait for it.
void TestPhotoBrowser::decodedAfterSteppingOnIsNotShown_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("shownCount");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("state");
    QTest::newRow("to a picture on disk") << "a1" << true << "a2" << 1 << QSize(320, 200) << 0;
    QTest::newRow("to a picture still downloading") << "a4" << true << "a5" << 0 << QSize() << 1;
    QTest::newRow("to a picture that cannot be shown")
        << "a1" << false << "junk" << 0 << QSize() << 2;
}

void TestPhotoBrowser::decodedAfterSteppingOnIsNotShown() {
    QFETCH(QString, from);
    QFETCH(bool, forward);
    QFETCH(QString, to);
    QFETCH(int, shownCount);
    QFETCH(QSize, size);
    QFETCH(int, state);
    QSignalSpy loaded(m_browser.get(), &CPhotoViewWin::pictureLoaded);
    QVERIFY(show(from, kPeerA));
    QVERIFY(m_browser->isLoadingPicture());
    if (forward) {
        m_browser->next();
    } else {
        // The image message before a1 is "junk", a file that is no picture.
        m_browser->previous();
    }
    QCOMPARE(shownId(*m_browser), to);
    QVERIFY(settled());
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->loadState(), state, 30000);
    QVERIFY(settled());
    int shown = 0;
    for (const QList<QVariant>& call : loaded) {
        shown += call.at(0).toBool() ? 1 : 0;
    }
    QCOMPARE(shown, shownCount);
    if (size.isValid()) {
        QCOMPARE(m_browser->pictureSize(), size);
        QVERIFY(m_browser->pictureLabel()->isVisible());
    } else {
        QVERIFY(m_browser->pictureLabel()->isHidden());
        QVERIFY(!m_browser->gifPlayer()->isVisible());
    }
}

QTEST_MAIN(TestPhotoBrowser)
#include "tst_photobrowser.moc"

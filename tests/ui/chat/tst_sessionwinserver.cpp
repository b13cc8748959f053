// The chat window against the test server: a text typed and sent is
// acknowledged (its row takes the server's id), a pushed message shows and
// its unread count clears when the editor takes the focus, a withdrawal puts
// the notice in place of the row, a failed send leaves a failed row that
// resends, a resend of a kind the window cannot send keeps its row, a
// silent server ends in a failed row after the link's time-out, and picture
// rows whose thumbnails a slow server or a dropped link held back show their
// pictures all the same; a file server that fails for minutes is asked
// little, however the user scrolls, and what is in view is shown as soon as
// it answers again.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTextCursor>
#include <QTest>

#include "Orvel/core/ConfigService.h"

#include "Orvel/Orvel.h"
#include "Orvel/business/BusAttach.h"
#include "Orvel/business/BusinessManager.h"
#include "Orvel/core/ServerWait.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/transfer/TransferObserver.h"
#include "Orvel/transfer/TransferRetry.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionRichItem.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/SessionWin.h"
#include "UI/Core/SessionWinDialogs.h"
#include "UI/chat/ShowMessage.h"
#include "UI/chat/TextEdit.h"
#include "PeerTransfers.h"
#include "business/MessageTestSupport.h"
#include "ui/LoggedInWindows.h"

namespace {

const QString kPeer = QStringLiteral("u1002");

// The id of the last message row of the view; empty when there is none.
QString lastRowId(CSessionView* view) {
    for (int row = view->count() - 1; row >= view->firstItemRow(); --row) {
        CSessionItem* item = view->sessionItemAt(row);
        if (item && item->isRich()) {
            return item->id();
        }
    }
    return QString();
}

int sendStateOf(CSessionView* view, const QString& id) {
    auto* row = dynamic_cast<CSessionRichItem*>(view->itemById(id));
    return row ? row->sendState() : -1;
}

// How many of the rows show their picture file (by message id), rather
// than the placeholder.
int rowsShowingPicture(CSessionView* view, const QHash<QString, QString>& files,
                       const QStringList& ids) {
    int shown = 0;
    for (const QString& id : ids) {
        auto* row = qobject_cast<CSessionImageItem*>(view->itemById(id));
        shown +=
            row && row->showsPicture() && QFileInfo(row->imagePath()).baseName() == files.value(id)
                ? 1
                : 0;
    }
    return shown;
}

// The transfer ends the windows heard of, by transfer id.
class EndLog : public CTransferObserver {
public:
    void onTransferFinished(const UnicodeString& id, int) override { m_ends << toQString(id); }
    int count(const QString& id) const { return m_ends.count(id); }

private:
    QStringList m_ends;
};

// The picture rows (of ids) at least partly inside the viewport, built or not.
QStringList pictureRowsInView(CSessionView* view, const QStringList& ids) {
    QStringList shown;
    const QRect port = view->viewport()->rect();
    for (int row = view->firstItemRow(); row < view->count(); ++row) {
        CSessionItem* item = view->sessionItemAt(row);
        if (item && ids.contains(item->id()) &&
            view->visualItemRect(view->item(row)).intersects(port)) {
            shown << item->id();
        }
    }
    return shown;
}

int storedUnread(const QString& conversation) {
    CSession entry;
    return orvel()->getSession(toUnicode(conversation), entry) ? entry.unread : -1;
}

}  // namespace

class TestSessionWinServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { m_c.peer.clearScript(); }
    void sendTextIsAcknowledged();
    void pushedMessageAndUnread();
    void unreadClearedAfterEveryBurst();
    void withdrawPutsTheNotice();
    void failedSendResends();
    void refusedResendKeepsTheRow();
    void saveAsThroughTheDialog();
    void editorHeightIsStoredWhenEmbedded();
    void silentServerFailsTheRow();
    void unusableThumbnailAskedOnce_data();
    void unusableThumbnailAskedOnce();
    void slowThumbnailsShownAfterAll_data();
    void slowThumbnailsShownAfterAll();
    void failedThumbnailAskedAgainWhenShownAgain();
    void givenUpThumbnailAskedAgainWhenServerBack();
    void failingServerAskedLittle_data();
    void failingServerAskedLittle();

private:
    QString typeAndSend(const QString& text);
    // Pushes picture messages from that user (one picture file each); their ids.
    QStringList pushPictures(const QString& from, int count);
    // How many times the thumbnail of each file was asked for since mark.
    QList<int> thumbnailAsks(const QStringList& fileIds, int mark) const;
    // Pushes one picture into the open chat; its thumbnail's first try waits
    // at the server until the row is in view and built (a row built later
    // asks for its picture itself), then the server answers as scripted.
    // The message's id, in a list; empty when that did not happen.
    QStringList pushPictureIntoView(CSessionWin& chat, const QString& from);
    // The thumbnails' time-out and the retries' waits made short.
    void shortenTransferWaits(bool shorten);

    LoggedInWindows m_c;
    std::unique_ptr<CSessionWin> m_win;
    qint64 m_serial = 0;
    // The picture file of each pushed picture message.
    QHash<QString, QString> m_fileIds;
};

void TestSessionWinServer::initTestCase() {
    QVERIFY(m_c.start());
    m_win = std::make_unique<CSessionWin>(kPeer);
    m_win->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
    // The first show asked for the first page.
    QTRY_VERIFY_WITH_TIMEOUT(m_win->sessionView()->seeMoreState() != 2, 30000);
}

void TestSessionWinServer::cleanupTestCase() {
    m_win.reset();
    m_c.stop();
}

QString TestSessionWinServer::typeAndSend(const QString& text) {
    QTextCursor(m_win->textEdit()->document()).insertText(text);
    m_win->sendEditorContent();
    return lastRowId(m_win->sessionView());
}

void TestSessionWinServer::sendTextIsAcknowledged() {
    const int lines = m_c.peer.receivedCount();
    const QString localId = typeAndSend(QStringLiteral("你好，窗口"));
    QVERIFY(localId.startsWith('q'));
    QCOMPARE(m_win->textEdit()->toPlainText(), QString());
    CPeerLine request;
    QVERIFY(m_c.peer.waitFor([&](const CPeerLine& l) { return l.id == localId; }, 10000, &request,
                             lines));
    QCOMPARE(lineData(request).value("message").toObject().value("txt").toString(),
             QStringLiteral("你好，窗口"));
    // The answer gives the row the server's id and the sent state.
    QTRY_VERIFY_WITH_TIMEOUT(!m_win->sessionView()->itemById(localId), 30000);
    const QString serverId = lastRowId(m_win->sessionView());
    QVERIFY(serverId.startsWith('s'));
    QCOMPARE(sendStateOf(m_win->sessionView(), serverId), int(CSessionRichItem::SendNormal));
}

void TestSessionWinServer::pushedMessageAndUnread() {
    // Another window is active, so the message counts as unread.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    const QString id = QStringLiteral("push-win-%1").arg(++m_serial);
    m_c.peer.pushTo(SocialFixture::kDemoUser, QStringLiteral("message"),
                    textObject(id, 1900000000000 + m_serial, kPeer, SocialFixture::kDemoUser,
                               QStringLiteral("在吗？")));
    QTRY_VERIFY_WITH_TIMEOUT(m_win->sessionView()->itemById(id), 30000);
    QCOMPARE(lastRowId(m_win->sessionView()), id);
    QVERIFY(m_win->session().unread > 0);
    QTRY_VERIFY(storedUnread(kPeer) > 0);

    // The user comes back to the window and the editor takes the focus.
    m_win->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
    m_win->textEdit()->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(m_win->session().unread, 0);
    QTRY_COMPARE_WITH_TIMEOUT(storedUnread(kPeer), 0, 30000);
}

// Texts arriving in bursts into the chat the user has open and active: the
// window clears the conversation's listed unread count once after each
// burst, not only after the first; the list never goes on counting texts
// the user saw.
void TestSessionWinServer::unreadClearedAfterEveryBurst() {
    m_win->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
    QTRY_COMPARE_WITH_TIMEOUT(storedUnread(kPeer), 0, 30000);
    for (int burst = 0; burst < 3; ++burst) {
        QString last;
        for (int i = 0; i < 5; ++i) {
            last = QStringLiteral("burst-%1-%2").arg(burst).arg(++m_serial);
            m_c.peer.pushTo(SocialFixture::kDemoUser, QStringLiteral("message"),
                            textObject(last, 1900000000000 + m_serial, kPeer,
                                       SocialFixture::kDemoUser, QStringLiteral("又一条")));
        }
        // Shown: the list counted each before the window was told of it.
        QTRY_VERIFY_WITH_TIMEOUT(m_win->sessionView()->itemById(last), 30000);
        QCOMPARE(m_win->session().unread, 0);
        QTRY_COMPARE_WITH_TIMEOUT(storedUnread(kPeer), 0, 30000);
    }
}

void TestSessionWinServer::withdrawPutsTheNotice() {
    const QString localId = typeAndSend(QStringLiteral("发错了"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_win->sessionView()->itemById(localId), 30000);
    const QString serverId = lastRowId(m_win->sessionView());
    const int rows = m_win->sessionView()->count();
    QVERIFY(m_win->sendMessage(MsgTypeTurnback, serverId));
    // No row of its own for the request; the notice takes the message's place.
    QCOMPARE(m_win->sessionView()->count(), rows);
    QTRY_VERIFY_WITH_TIMEOUT(!m_win->sessionView()->itemById(serverId) ||
                                 !m_win->sessionView()->itemById(serverId)->isRich(),
                             30000);
    QCOMPARE(m_win->sessionView()->count(), rows);
}

void TestSessionWinServer::failedSendResends() {
    m_c.peer.messages()->failNext(QStringLiteral("message"), QStringLiteral("0401"),
                                  QStringLiteral("对方已不是你的好友"));
    const QString failedId = typeAndSend(QStringLiteral("这条会失败"));
    QTRY_COMPARE_WITH_TIMEOUT(sendStateOf(m_win->sessionView(), failedId),
                              int(CSessionRichItem::SendFailed), 30000);
    QTRY_VERIFY(m_win->sessionView()->bottomTip());

    // The error button resends: a new row at the end, the failed one gone.
    m_win->onItemReset(failedId);
    QVERIFY(!m_win->sessionView()->itemById(failedId));
    const QString newId = lastRowId(m_win->sessionView());
    QVERIFY(newId != failedId);
    QTRY_VERIFY_WITH_TIMEOUT(!m_win->sessionView()->itemById(newId), 30000);
    QCOMPARE(sendStateOf(m_win->sessionView(), lastRowId(m_win->sessionView())),
             int(CSessionRichItem::SendNormal));
    CMessage stored;
    QVERIFY(!storedMessage(kPeer, failedId, ConversationUser, stored));
}

void TestSessionWinServer::refusedResendKeepsTheRow() {
    // A failed position: the window has no send call for it, so resending
    // sends nothing and the failed row and its stored message stay.
    CMessage failed;
    failed.id = L"q-position-failed";
    failed.sourceId = toUnicode(QString(SocialFixture::kDemoUser));
    failed.targetId = toUnicode(kPeer);
    failed.belong = ConversationUser;
    failed.status = MessageFailed;
    failed.time = 1900000000000 + (++m_serial);
    auto* position = new CMsgPosition;
    position->text = L"软件园二期";
    position->lo = 118.1;
    position->la = 24.5;
    failed.attach = position;
    QVERIFY(m_c.data->saveMessage(failed));
    QVERIFY(m_win->showMessage()->showMessage(&failed, true));
    const QString id = toQString(failed.id);
    QCOMPARE(sendStateOf(m_win->sessionView(), id), int(CSessionRichItem::SendFailed));
    const int rows = m_win->sessionView()->count();
    const int lines = m_c.peer.receivedCount();
    m_win->onItemReset(id);
    QVERIFY(m_win->sessionView()->itemById(id));
    QCOMPARE(m_win->sessionView()->count(), rows);
    CMessage stored;
    QVERIFY(storedMessage(kPeer, id, ConversationUser, stored));
    QCOMPARE(socketLines(m_c.peer, QStringLiteral("message"), lines).size(), 0);
}

void TestSessionWinServer::saveAsThroughTheDialog() {
    // A picture whose name carries dashes, on disk in the user's folder.
    CMessage picture;
    picture.id = L"s-picture-save";
    picture.sourceId = toUnicode(kPeer);
    picture.targetId = toUnicode(QString(SocialFixture::kDemoUser));
    picture.belong = ConversationUser;
    picture.des = true;
    picture.status = MessageSent;
    picture.time = 1900000000000 + (++m_serial);
    auto* image = new CMsgImg;
    image->attachId = L"0a1b-2c3d";
    image->attachExt = L"jpg";
    picture.attach = image;
    const QString full = toQString(picture.attachLocalPath(false));
    QVERIFY(!full.isEmpty());
    QDir().mkpath(QFileInfo(full).absolutePath());
    QImage pixels(8, 8, QImage::Format_RGB32);
    pixels.fill(Qt::green);
    QVERIFY(pixels.save(full, "JPG"));
    QVERIFY(m_c.data->saveMessage(picture));
    m_win->sessionView()->setContextItem(m_win->showMessage()->showMessage(&picture, true));

    QTemporaryDir target;
    m_c.data->config.userConfig.update([](CUserSettings& s) { s.defaultFileSaves.clear(); });
    QStringList asked;
    SessionWinDialogs::setSaveAnswer(
        [&](const QString& caption, const QString& suggested, const QString& filter) {
            asked << caption + "|" + suggested + "|" + filter;
            return asked.size() == 1 ? target.filePath("y.jpg") : QString();
        });
    m_win->onActionSave();
    QCOMPARE(asked, QStringList{"另存为|0a1b2c3d.jpg|jpg"});
    QVERIFY(QFile::exists(target.filePath("y.jpg")));
    const QString folder = target.path() + "/";
    QCOMPARE(toQString(m_c.data->config.userConfig.values().defaultFileSaves), folder);
    // The next save starts in that folder; cancelling it changes nothing.
    m_win->onActionSave();
    QCOMPARE(asked.last(), "另存为|" + folder + "0a1b2c3d.jpg|jpg");
    QCOMPARE(toQString(m_c.data->config.userConfig.values().defaultFileSaves), folder);
    SessionWinDialogs::setSaveAnswer({});
}

void TestSessionWinServer::editorHeightIsStoredWhenEmbedded() {
    auto storedHeight = [this] { return m_c.data->config.userConfig.values().InputBoxHeight; };
    m_c.data->config.userConfig.update([](CUserSettings& s) { s.InputBoxHeight = 0; });
    // A split window's drag changes its own editor area only.
    m_win->setSplit(true);
    m_win->editLayout()->setFixedHeight(200);
    m_win->onEditLayoutHeightChanged(200);
    QCOMPARE(storedHeight(), 0);
    m_win->setSplit(false);
    m_win->onEditLayoutHeightChanged(180);
    QCOMPARE(storedHeight(), 180);
    // A window made later starts with the stored height.
    CSessionWin other(QStringLiteral("u1003"));
    QCOMPARE(other.editLayout()->maximumHeight(), 180);
    m_c.data->config.userConfig.update([](CUserSettings& s) { s.InputBoxHeight = 0; });
    m_win->setEditHeight(117);
}

void TestSessionWinServer::silentServerFailsTheRow() {
    m_c.peer.silence(QStringLiteral("message"));
    const QString id = typeAndSend(QStringLiteral("没有回音"));
    QCOMPARE(sendStateOf(m_win->sessionView(), id), int(CSessionRichItem::Sending));
    // The link's own time-out (20 s) fails the request.
    QTRY_COMPARE_WITH_TIMEOUT(sendStateOf(m_win->sessionView(), id),
                              int(CSessionRichItem::SendFailed), 40000);
    m_c.peer.silence(QStringLiteral("message"), false);
    m_win->onItemReset(id);
    QVERIFY(!m_win->sessionView()->itemById(id));
    QTRY_COMPARE_WITH_TIMEOUT(sendStateOf(m_win->sessionView(), lastRowId(m_win->sessionView())),
                              int(CSessionRichItem::SendNormal), 30000);
}

void TestSessionWinServer::unusableThumbnailAskedOnce_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<QString>("ext");
    QByteArray webp("RIFF\x24\x00\x00\x00WEBPVP8 \x18\x00\x00\x00", 20);
    webp.append(QByteArray(24, '\x5a'));
    QTest::newRow("WEBP named .jpg") << "u1005" << webp << "jpg";
    QTest::newRow("empty GIF") << "u1006" << QByteArray() << "gif";
}

// A picture whose thumbnail the server serves as no usable picture: the
// receipt asks for it, and no showing of its chat (each fetches the page
// again) asks again until the user opens the picture; the next showing then
// asks once more.
void TestSessionWinServer::unusableThumbnailAskedOnce() {
    QFETCH(QString, from);
    QFETCH(QByteArray, served);
    QFETCH(QString, ext);
    const QString fileId = m_c.peer.addFile(served, "bad." + ext, from);
    m_serial += 2;
    const QString id = QStringLiteral("bad-picture-%1").arg(m_serial);
    const UnicodeString thumbnailTransfer = toUnicode("thumbnail_" + id);
    const int mark = m_c.peer.receivedCount();
    auto asked = [&] {
        int count = 0;
        for (const CPeerLine& line :
             httpLines(m_c.peer, QStringLiteral("base/download.do"), mark)) {
            count += line.raw.contains("&id=" + fileId.toUtf8() + "&s=1") ? 1 : 0;
        }
        return count;
    };
    const QString later = id + "-later";
    std::unique_ptr<CSessionWin> chat;
    auto showChat = [&] {
        // A later text follows a gap (as when the server holds more than a
        // page of the conversation): each showing fetches what lies before
        // it again, the picture among it.
        if (!m_c.data->setMessageContinuity(toUnicode(from), toUnicode(later), false)) {
            return false;
        }
        chat = std::make_unique<CSessionWin>(from);
        chat->show();
        // The first page is shown once its messages are stored, and a
        // thumbnail asked for meanwhile is on its way.
        return QTest::qWaitForWindowExposed(chat.get()) &&
               QTest::qWaitFor([&] { return chat->sessionView()->itemById(id) != nullptr; },
                               15000) &&
               QTest::qWaitFor([&] { return chat->sessionView()->seeMoreState() != 2; }, 15000) &&
               QTest::qWaitFor([&] { return orvel()->getTransferStatus(thumbnailTransfer) != 2; },
                               15000);
    };
    const QJsonObject message = CPeerMessages::messageObject(
        id, 1900000000000 + m_serial, from, from + "名", "user", SocialFixture::kDemoUser,
        QStringLiteral("演示"), MsgTypeImage,
        QJsonObject{{"attachId", fileId}, {"attachExt", ext}, {"length", 100}});
    m_c.peer.messages()->addHistory(message);
    const std::size_t events = m_c.mark();
    m_c.peer.pushTo(SocialFixture::kDemoUser, QStringLiteral("message"), message);
    QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_NEW_MESSAGE, id, events), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(orvel()->getTransferStatus(thumbnailTransfer) != 2, 30000);
    QCOMPARE(asked(), 1);
    const QJsonObject text =
        textObject(later, 1900000000001 + m_serial, from, SocialFixture::kDemoUser, "后来");
    m_c.peer.messages()->addHistory(text);
    m_c.peer.pushTo(SocialFixture::kDemoUser, QStringLiteral("message"), text);
    QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_NEW_MESSAGE, later, events), 30000);

    for (int showing = 1; showing <= 3; ++showing) {
        QVERIFY(showChat());
    }
    QCOMPARE(asked(), 1);
    auto* row = qobject_cast<CSessionImageItem*>(chat->sessionView()->itemById(id));
    QVERIFY(row);
    QVERIFY(row->imagePath().endsWith("/defualt_img.png"));

    // The user opens the picture, which the viewer then asks for.
    CMessage stored;
    QVERIFY(storedMessage(from, id, ConversationUser, stored));
    chat->openImage(&stored);
    QCOMPARE(
        toQString(orvel()->getOriginalImagePath(stored.conversationId(), stored.id, stored.belong)),
        QString());
    QTRY_VERIFY_WITH_TIMEOUT(orvel()->getTransferStatus(stored.id) != 2, 30000);
    QVERIFY(showChat());
    QCOMPARE(asked(), 2);
    QVERIFY(showChat());
    QCOMPARE(asked(), 2);
}

QStringList TestSessionWinServer::pushPictures(const QString& from, int count) {
    QStringList ids;
    const std::size_t events = m_c.mark();
    for (int i = 0; i < count; ++i) {
        m_serial += 2;
        const QString fileId = m_c.peer.addFile(CPeerTransfers::pictureBytes(600, 300, "PNG"),
                                                QStringLiteral("slow%1.png").arg(i), from);
        const QString id = QStringLiteral("slow-picture-%1").arg(m_serial);
        const QJsonObject message = CPeerMessages::messageObject(
            id, 1900000000000 + m_serial, from, from + "名", "user", SocialFixture::kDemoUser,
            QStringLiteral("演示"), MsgTypeImage,
            QJsonObject{{"attachId", fileId}, {"attachExt", "png"}, {"length", 100}});
        m_c.peer.messages()->addHistory(message);
        m_c.peer.pushTo(SocialFixture::kDemoUser, QStringLiteral("message"), message);
        m_fileIds.insert(id, fileId);
        ids << id;
    }
    for (const QString& id : ids) {
        if (!QTest::qWaitFor([&] { return findEvent(*m_c.ui, NT_NEW_MESSAGE, id, events); },
                             10000)) {
            return QStringList();
        }
    }
    return ids;
}

QList<int> TestSessionWinServer::thumbnailAsks(const QStringList& fileIds, int mark) const {
    QList<int> asks;
    const QList<CPeerLine> lines = httpLines(m_c.peer, QStringLiteral("base/download.do"), mark);
    for (const QString& fileId : fileIds) {
        int count = 0;
        for (const CPeerLine& line : lines) {
            count += line.raw.contains("&id=" + fileId.toUtf8() + "&s=1") ? 1 : 0;
        }
        asks << count;
    }
    return asks;
}

QStringList TestSessionWinServer::pushPictureIntoView(CSessionWin& chat, const QString& from) {
    const QString download = QStringLiteral("base/download.do");
    m_c.peer.hold(download);
    const QStringList ids = pushPictures(from, 1);
    const bool held = QTest::qWaitFor([&] { return m_c.peer.heldRequests(download) == 1; }, 10000);
    const bool built = held && ids.size() == 1 &&
                       QTest::qWaitFor(
                           [&] {
                               CSessionItem* row = chat.sessionView()->itemById(ids.first());
                               return row && row->isBuilt();
                           },
                           10000);
    m_c.peer.hold(download, false);
    return built ? ids : QStringList();
}

void TestSessionWinServer::shortenTransferWaits(bool shorten) {
    CQiroHttpTransferMamager& transfers =
        CBusinessManager::instance()->busAttach()->transferManager();
    // 0: the default of 10 s.
    transfers.setStallTimeout(shorten ? 1 : 0);
    CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(shorten ? 20 : 1000));
}

void TestSessionWinServer::slowThumbnailsShownAfterAll_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("how");
    QTest::newRow("first answers held past the time-out")
        << "u1007" << int(CPeerDownloadFailure::Hold);
    QTest::newRow("link dropped at the first answers")
        << "u1008" << int(CPeerDownloadFailure::Drop);
}

// Four pictures sent into an open chat while the server holds back the
// first answer of each thumbnail past the client's time-out (or drops its
// link): every row shows its picture afterwards, each thumbnail asked again
// by itself.
void TestSessionWinServer::slowThumbnailsShownAfterAll() {
    QFETCH(QString, from);
    QFETCH(int, how);
    shortenTransferWaits(true);
    CSessionWin chat(from);
    chat.resize(700, 900);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    QTRY_VERIFY_WITH_TIMEOUT(chat.sessionView()->seeMoreState() != 2, 30000);
    m_c.peer.failDownloads(CPeerDownloadFailure(how), 1);
    const int mark = m_c.peer.receivedCount();

    const QStringList ids = pushPictures(from, 4);
    QCOMPARE(ids.size(), 4);
    QStringList fileIds;
    for (const QString& id : ids) {
        fileIds << m_fileIds.value(id);
    }
    const bool shown = QTest::qWaitFor(
        [&] { return rowsShowingPicture(chat.sessionView(), m_fileIds, ids) == ids.size(); },
        60000);
    qInfo("%d of %d rows show their picture; thumbnails asked %s times",
          rowsShowingPicture(chat.sessionView(), m_fileIds, ids), int(ids.size()),
          qPrintable(QStringList([&] {
                         QStringList texts;
                         for (int asks : thumbnailAsks(fileIds, mark)) {
                             texts << QString::number(asks);
                         }
                         return texts;
                     }())
                         .join(',')));
    shortenTransferWaits(false);
    QVERIFY(shown);
    // Each given up at least once (a held answer is logged once it is let
    // go), then served: no fetch in a loop.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int asks : thumbnailAsks(fileIds, mark)) {
                if (asks < 2) {
                    return false;
                }
            }
            return true;
        }(),
        30000);
    for (int asks : thumbnailAsks(fileIds, mark)) {
        QVERIFY2(asks <= 1 + CTransferRetry::kRetries, qPrintable(QString::number(asks)));
    }
}

// A thumbnail the server failed at every try (each retry included) is given
// up, and asked no more while its row stays in view; once the row is shown
// again (its chat hidden and shown), it is asked again and shown.
void TestSessionWinServer::failedThumbnailAskedAgainWhenShownAgain() {
    const QString from = QStringLiteral("u1009");
    CSessionWin chat(from);
    chat.resize(700, 900);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    QTRY_VERIFY_WITH_TIMEOUT(chat.sessionView()->seeMoreState() != 2, 30000);
    // The row sees its download under way, then every try fails.
    shortenTransferWaits(false);
    CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(20));
    m_c.peer.failDownloads(CPeerDownloadFailure::Drop, 1000);
    const int mark = m_c.peer.receivedCount();
    EndLog ends;
    const QStringList ids = pushPictureIntoView(chat, from);
    QCOMPARE(ids.size(), 1);
    const QStringList fileIds{m_fileIds.value(ids.first())};
    const UnicodeString transfer = toUnicode("thumbnail_" + ids.first());
    // Given up, and the row heard of it (the log hears after the chat).
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(toQString(transfer)), 1, 30000);
    QCOMPARE(orvel()->getTransferStatus(transfer), 1);
    QCoreApplication::processEvents();
    QCOMPARE(thumbnailAsks(fileIds, mark), QList<int>{1 + CTransferRetry::kRetries});
    QCOMPARE(rowsShowingPicture(chat.sessionView(), m_fileIds, ids), 0);

    m_c.peer.failDownloads(CPeerDownloadFailure::None, 0);
    chat.hide();
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    const bool shown = QTest::qWaitFor(
        [&] { return rowsShowingPicture(chat.sessionView(), m_fileIds, ids) == 1; }, 30000);
    CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(1000));
    QVERIFY(shown);
    QCOMPARE(thumbnailAsks(fileIds, mark), QList<int>{2 + CTransferRetry::kRetries});
}

// A thumbnail given up while its server failed (503 at every try) does not
// stay blank while its row stays in view: once the server answers again
// (here another download's), the row is asked again and shows its picture,
// without being scrolled out and back.
void TestSessionWinServer::givenUpThumbnailAskedAgainWhenServerBack() {
    const QString from = QStringLiteral("u1010");
    CSessionWin chat(from);
    chat.resize(700, 900);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    QTRY_VERIFY_WITH_TIMEOUT(chat.sessionView()->seeMoreState() != 2, 30000);
    shortenTransferWaits(true);
    // Every try fails once the row is in view.
    m_c.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::Busy);
    EndLog ends;
    const QStringList ids = pushPictureIntoView(chat, from);
    QCOMPARE(ids.size(), 1);
    const UnicodeString transfer = toUnicode("thumbnail_" + ids.first());
    const bool givenUp =
        QTest::qWaitFor([&] { return ends.count(toQString(transfer)) == 1; }, 60000);
    m_c.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::None);
    QVERIFY(givenUp);

    // Another download from the server is let through once its wait is
    // over, and answered: the test's own, unless another (the sender's
    // head) went first.
    CServerWait& waits = CServerWait::instance();
    const UnicodeString url =
        CDataManager::instance()->resourceServerUrl(L"base/download.do", false) + L"&id=x";
    QTRY_VERIFY_WITH_TIMEOUT(waits.isOpen(CServerWait::serverOf(url)), 30000);
    const CServerWait::Pass other = waits.admit(url);
    waits.report(other, 200);
    const bool shown = QTest::qWaitFor(
        [&] { return rowsShowingPicture(chat.sessionView(), m_fileIds, ids) == 1; }, 30000);
    shortenTransferWaits(false);
    QVERIFY2(shown, "the row in view was not asked again");
}

void TestSessionWinServer::failingServerAskedLittle_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("scrolling");
    QTest::newRow("nobody scrolling") << "u1011" << false;
    QTest::newRow("the user scrolling up and down") << "u1012" << true;
}

// 200 picture rows come into an open chat while the file server answers
// every thumbnail with 503 (asking for 5 s more), then drops the link, then
// stalls past the time-out, a minute each; then it is healthy. Time runs ten
// times faster here: a second is 100 ms (the client's time-out of 10 s is
// 1 s). The server is asked at most 400 times for thumbnails over the whole
// run, at most once a picture once it answers; every row in view shows its
// picture once it answers, with nobody scrolling.
void TestSessionWinServer::failingServerAskedLittle() {
    QFETCH(QString, from);
    QFETCH(bool, scrolling);
    const int second = 100;  // ms of a second of the run
    const int pictures = 200;
    CQiroHttpTransferMamager& transfers =
        CBusinessManager::instance()->busAttach()->transferManager();
    transfers.setStallTimeout(1);
    CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(second));
    CSessionWin chat(from);
    chat.resize(700, 900);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    QTRY_VERIFY_WITH_TIMEOUT(chat.sessionView()->seeMoreState() != 2, 30000);
    CSessionView* view = chat.sessionView();

    const int before = m_c.peer.kindRequests(CPeerRequestKind::Thumbnail);
    m_c.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::Busy, QStringLiteral("5"));
    QElapsedTimer clock;
    clock.start();
    const QStringList ids = pushPictures(from, pictures);
    QCOMPARE(ids.size(), pictures);

    // Up and down the whole list, a screen at a time.
    QTimer scroller;
    int step = 1;
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        QScrollBar* bar = view->verticalScrollBar();
        if (bar->value() >= bar->maximum()) {
            step = -1;
        } else if (bar->value() <= bar->minimum()) {
            step = 1;
        }
        bar->setValue(bar->value() + step * bar->pageStep());
    });
    if (scrolling) {
        scroller.start(second / 4);
    }
    const auto runUntil = [&](int seconds) {
        return QTest::qWaitFor([&] { return clock.elapsed() >= qint64(seconds) * second; },
                               seconds * second + 60000);
    };
    QVERIFY(runUntil(60));
    m_c.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::Drop);
    QVERIFY(runUntil(120));
    m_c.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::Hold);
    QVERIFY(runUntil(180));
    scroller.stop();
    const int failed = m_c.peer.kindRequests(CPeerRequestKind::Thumbnail) - before;
    const qint64 failedFor = clock.elapsed();
    m_c.peer.failKind(CPeerRequestKind::Thumbnail, CPeerDownloadFailure::None);
    // Healthy answers get the client's own time-out: on a slow machine (the
    // sanitizer build) an answer past the shortened one would be asked for
    // again, which says nothing of the waits.
    transfers.setStallTimeout(0);
    QElapsedTimer sinceBack;
    sinceBack.start();
    // The wait's next try finds the server healthy.
    const bool found = QTest::qWaitFor(
        [&] { return m_c.peer.kindRequests(CPeerRequestKind::Thumbnail) - before > failed; },
        60000);
    const qint64 toFound = sinceBack.elapsed();

    // Nobody scrolls now: every row in view shows its picture.
    const QStringList inView = pictureRowsInView(view, ids);
    QVERIFY(!inView.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString& id : inView) {
                if (!view->itemById(id)->isBuilt()) {
                    return false;
                }
            }
            return true;
        }(),
        30000);
    const bool shown = QTest::qWaitFor(
        [&] { return rowsShowingPicture(view, m_fileIds, inView) == inView.size(); }, 60000);
    const qint64 toShown = sinceBack.elapsed();
    // Then every download asked for has ended.
    const bool settled = QTest::qWaitFor(
        [&] {
            for (const QString& id : ids) {
                if (orvel()->getTransferStatus(toUnicode("thumbnail_" + id)) == 2) {
                    return false;
                }
            }
            return true;
        },
        60000);
    const int total = m_c.peer.kindRequests(CPeerRequestKind::Thumbnail) - before;
    QStringList fileIds;
    for (const QString& id : ids) {
        fileIds << m_fileIds.value(id);
    }
    qInfo(
        "%s: %d thumbnail requests in %.1f minutes of failure (%.1f a minute), %d in all; "
        "the recovery found by a request %.1f s after it, %d of %d rows in view shown %.1f s "
        "after it (scaled)",
        scrolling ? "scrolling" : "idle", failed, failedFor / (60.0 * second),
        failed / (failedFor / (60.0 * second)), total, toFound / double(second),
        rowsShowingPicture(view, m_fileIds, inView), int(inView.size()), toShown / double(second));
    transfers.setStallTimeout(0);
    CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds(1000));
    QVERIFY(found);
    QVERIFY(shown);
    QVERIFY(settled);
    QVERIFY2(total <= 2 * pictures, qPrintable(QString::number(total)));
    // At most one healthy answer a picture.
    QVERIFY2(total - failed <= pictures, qPrintable(QString::number(total - failed)));
}

QTEST_MAIN(TestSessionWinServer)
#include "tst_sessionwinserver.moc"

// The conversation list box, the tray icon, the new-message popup and the
// sounds of the real main window against the test server, logged in as
// "demo" (u1001): a pushed message moves its row to the front of its block,
// flashes the tray with that conversation, adds a popup row and plays the
// message sound; one of a no-disturb conversation does none of that; reading
// the conversation in its chat window clears all three, and leaving its row
// with text in the editor shows the draft.
#include <QTest>

#include "Orvel/core/ConfigService.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/Session.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/chat/BaseSessionWin.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWin.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/TextEdit.h"
#include "UI/main/ConversationBox.h"
#include "UI/main/NewMsgPreviewWin.h"
#include "UI/main/QiroMainWin.h"
#include "UI/main/SystemTrayIcon.h"
#include "business/MessageTestSupport.h"
#include "fixtures/PlayedSounds.h"
#include "ui/LoggedInWindows.h"

namespace {
const QString kUser = QStringLiteral("u1001");
// Not conversations of the demo data.
const QString kPeer = QStringLiteral("u1012");
const QString kMuted = QStringLiteral("u1015");

CSession listed(const QString& id, bool top, bool disturb = true) {
    CSession entry;
    entry.id = toUnicode(id);
    entry.name = toUnicode(id);
    entry.belong = ConversationUser;
    entry.top = top;
    entry.disturb = disturb;
    return entry;
}

int unreadOf(const QString& id) {
    CSession entry;
    return orvel()->getSession(toUnicode(id), entry) ? entry.unread : -1;
}
}  // namespace

class TestConversationServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pushedMessageThenRead();

private:
    void push(const QString& id, const QString& from, const QString& text);

    LoggedInWindows m_c;
    std::unique_ptr<PlayedSounds> m_sounds;
};

void TestConversationServer::initTestCase() {
    QVERIFY(m_c.start());
    // Heads play no part here: asked of the core, they would fetch the users
    // not stored, whose answers set the rows' pinning from the server's data.
    m_c.heads->setHeadSource([](const QString&, int, CPhoto*) {});
    m_sounds = std::make_unique<PlayedSounds>();
    CBaseQiroMainWin::setTrayAvailability([] { return true; });
}

void TestConversationServer::cleanupTestCase() {
    m_sounds.reset();
    m_c.stop();
}

void TestConversationServer::push(const QString& id, const QString& from, const QString& text) {
    const std::size_t mark = m_c.mark();
    m_c.peer.pushTo(kUser, QStringLiteral("message"), textObject(id, nowMs(), from, kUser, text));
    QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_NEW_MESSAGE, id, mark), 30000);
    m_c.mark();
}

void TestConversationServer::pushedMessageThenRead() {
    // Nothing unread before; a pinned conversation, then two others, the
    // peer's the oldest, and a no-disturb one.
    CSession changed;
    for (int i = m_c.data->sessions.count() - 1; i >= 0; --i) {
        CSession entry;
        QVERIFY(m_c.data->sessions.copyAt(i, entry));
        m_c.data->sessions.setUnread(entry.id, 0, changed);
    }
    m_c.data->sessions.addToTop(listed(kMuted, false, false));
    m_c.data->sessions.addToTop(listed(kPeer, false));
    m_c.data->sessions.addToTop(listed("u1013", false));
    m_c.data->sessions.addToTop(listed("u1014", true));
    QCOMPARE(orvel()->getTotalUnread(), 0);
    orvel()->config()->userConfig.update([](CUserSettings& s) {
        s.soundReminder = true;
        s.splitScreen = false;
    });

    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    auto* box = qobject_cast<CConversationBox*>(win.contentBoxById(0));
    auto* tray = qobject_cast<CSystemTrayIcon*>(win.trayIcon());
    auto* popup = qobject_cast<CNewMsgPreviewWin*>(
        findWidgetByAccessibleName(QStringLiteral("CNewMsgPreviewWin")));
    QVERIFY(box && tray && popup);
    CBaseListWidget* list = box->listWidget();
    const int pinned = list->topCount();
    QVERIFY(pinned >= 1);
    QVERIFY(list->indexOfRow(list->findRow(kPeer)) > pinned);
    QVERIFY(!tray->isFlashing());
    m_sounds->played.clear();

    push(QStringLiteral("conv-push-1"), kPeer, QStringLiteral("新消息<b>[微笑]"));
    CBaseListItemEx* row = list->findRow(kPeer);
    QCOMPARE(list->indexOfRow(row), pinned);
    QCOMPARE(list->topCount(), pinned);
    QVERIFY(!row->unreadBadge()->isHidden());
    QVERIFY(row->subLabel()->text().contains("&lt;b&gt;"));
    QVERIFY(tray->isFlashing());
    QCOMPARE(tray->flashConversationId(), kPeer);
    QCOMPARE(popup->listWidget()->count(), 1);
    QCOMPARE(popup->listWidget()->rowAt(0)->id(), kPeer);
    QCOMPARE(m_sounds->played, QStringList{":/sound/msg.wav"});

    // A no-disturb conversation: its row moves and shows a red dot, nothing
    // else notices.
    push(QStringLiteral("conv-push-muted"), kMuted, QStringLiteral("安静"));
    CBaseListItemEx* muted = list->findRow(kMuted);
    QCOMPARE(list->indexOfRow(muted), pinned);
    QVERIFY(muted->unreadBadge()->isHidden());
    QVERIFY(!muted->redDot()->isHidden());
    QCOMPARE(tray->flashConversationId(), kPeer);
    QCOMPARE(popup->listWidget()->count(), 1);
    QCOMPARE(m_sounds->played.size(), 1);

    // Read in the chat window: opening it embedded and the main window
    // active clears the count; the server is told, the badge, the flash and
    // the popup go.
    popup->showWindow();
    const int lines = m_c.peer.receivedCount();
    win.openSession(kPeer, ConversationUser, false);
    QVERIFY(m_c.registry->findWin(kPeer));
    QApplication::setActiveWindow(&win);
    QTRY_COMPARE_WITH_TIMEOUT(unreadOf(kPeer), 0, 30000);
    QVERIFY(m_c.peer.waitForRequest(QStringLiteral("read"), 5000, nullptr, lines));
    m_c.mark();
    QVERIFY(row->unreadBadge()->isHidden());
    QVERIFY(!tray->isFlashing());
    QVERIFY(!popup->isVisible());

    // Leaving the row with text in its chat window's editor shows the draft:
    // the marker and the face as HTML, what was typed escaped.
    auto* chat = qobject_cast<CBaseSessionWin*>(m_c.registry->findWin(kPeer));
    QVERIFY(chat);
    chat->textEdit()->setPlainText(QStringLiteral("明天<b>见[微笑]"));
    list->setCurrentRow(row);
    list->setCurrentRow(list->findRow("u1013"));
    const QString draft = row->subLabel()->text();
    QVERIFY2(draft.contains(QStringLiteral("[草稿]")) && draft.contains("&lt;b&gt;") &&
                 draft.contains("<img"),
             qPrintable(draft));
    QCOMPARE(row->subLabel()->textFormat(), Qt::RichText);
}

QTEST_MAIN(TestConversationServer)
#include "tst_conversationserver.moc"

// The conversation list box, the tray icon and the new-message popup driven
// by the real client against the test server, logged in as "demo" (u1001): a
// pushed message moves its row to the front of its block, flashes the tray
// with that conversation and adds a popup row; reading the conversation
// clears all three.
#include <QtTest>

#include "Orvel/core/Utility.h"
#include "Orvel/data/Session.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/main/ConversationBox.h"
#include "UI/main/NewMsgPreviewWin.h"
#include "UI/main/SystemTrayIcon.h"
#include "business/MessageTestSupport.h"

namespace {
const QString kUser = QStringLiteral("u1001");
// Not a conversation of the demo data.
const QString kPeer = QStringLiteral("u1012");

CSession listed(const QString& id, bool top) {
    CSession entry;
    entry.id = toUnicode(id);
    entry.name = toUnicode(id);
    entry.belong = ConversationUser;
    entry.top = top;
    return entry;
}
}  // namespace

class TestConversationServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pushedMessageThenRead();

private:
    MessageTestClient m_c;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<CFaceManager> m_faces;
    std::unique_ptr<CMsgShowWinManager> m_registry;
};

void TestConversationServer::initTestCase() {
    QVERIFY(m_c.start());
    m_skin = std::make_unique<CSkinManager>("://Image/skin.ini");
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_faces = std::make_unique<CFaceManager>();
    m_registry = std::make_unique<CMsgShowWinManager>();
}

void TestConversationServer::cleanupTestCase() {
    m_c.stop();
}

void TestConversationServer::pushedMessageThenRead() {
    // Nothing unread before; a pinned conversation and two others after it,
    // the peer's the oldest.
    CSession changed;
    for (int i = m_c.data->sessions.count() - 1; i >= 0; --i) {
        CSession entry;
        QVERIFY(m_c.data->sessions.copyAt(i, entry));
        m_c.data->sessions.setUnread(entry.id, 0, changed);
    }
    m_c.data->sessions.addToTop(listed(kPeer, false));
    m_c.data->sessions.addToTop(listed("u1013", false));
    m_c.data->sessions.addToTop(listed("u1014", true));
    QCOMPARE(orvel()->getTotalUnread(), 0);

    CConversationBox box;
    box.resize(700, 500);
    box.show();
    CBaseListWidget* list = box.listWidget();
    const int pinned = list->topCount();
    QVERIFY(pinned >= 1);
    QVERIFY(list->indexOfRow(list->findRow(kPeer)) > pinned);
    CSystemTrayIcon tray;
    tray.refreshFlash();
    QVERIFY(!tray.isFlashing());
    CNewMsgPreviewWin popup;
    popup.refresh();
    QCOMPARE(popup.listWidget()->count(), 0);

    const std::size_t from = m_c.mark();
    m_c.peer.pushTo(kUser, QStringLiteral("message"),
                    textObject(QStringLiteral("conv-push-1"), nowMs(), kPeer, kUser,
                               QStringLiteral("新消息<b>[微笑]")));
    QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_NEW_MESSAGE, "conv-push-1", from), 10000);
    m_c.mark();

    CBaseListItemEx* row = list->findRow(kPeer);
    QCOMPARE(list->indexOfRow(row), pinned);
    QCOMPARE(list->topCount(), pinned);
    QVERIFY(!row->unreadBadge()->isHidden());
    QVERIFY(row->subLabel()->text().contains("&lt;b&gt;"));
    QVERIFY(tray.isFlashing());
    QCOMPARE(tray.flashConversationId(), kPeer);
    QCOMPARE(popup.listWidget()->count(), 1);
    QCOMPARE(popup.listWidget()->rowAt(0)->id(), kPeer);

    // Read: the server is told, event 8 clears the badge, the flash and the
    // popup (nothing else is unread).
    const int lines = m_c.peer.receivedCount();
    popup.showWindow();
    QVERIFY(orvel()->setSessionUnread(toUnicode(kPeer), 0));
    QVERIFY(m_c.peer.waitForRequest(QStringLiteral("read"), 5000, nullptr, lines));
    m_c.mark();
    QVERIFY(row->unreadBadge()->isHidden());
    QCOMPARE(list->indexOfRow(row), pinned);
    QVERIFY(!tray.isFlashing());
    QVERIFY(!popup.isVisible());
}

QTEST_MAIN(TestConversationServer)
#include "tst_conversationserver.moc"

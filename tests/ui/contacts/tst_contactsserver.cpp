// The address book's group, friend-request and partner panels against the
// test server, logged in as "demo" (u1001): the group list asked on first
// show and a group's details on a click; a friend request from the second
// account "test" (u1002, on its own connection) pushed to demo, accepted
// from its row, and the acceptance pushed back to test; the partner
// companies and their people asked and placed.
#include <QTest>

#include <memory>

#include "ContactsTestSupport.h"
#include "Orvel/data/Photo.h"
#include "PeerLineClient.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/contacts/FriendCorpShowBox.h"
#include "UI/contacts/GroupPreViewWinEx.h"
#include "UI/contacts/GroupShowBox.h"
#include "UI/contacts/NewFriendShowBox.h"
#include "business/SocialTestSupport.h"

namespace {
const QString kTest = QStringLiteral("u1002");
}

class TestContactsServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void groupListAndDetails();
    void friendRequestRoundTrip();
    void partnersAskedAndPlaced();

private:
    SocialFixture m_fx;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<RecordingHub> m_hub;
};

void TestContactsServer::initTestCase() {
    QVERIFY(m_fx.start());
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource([](const QString&, int, CPhoto*) {});
    m_hub = std::make_unique<RecordingHub>();
}

void TestContactsServer::cleanupTestCase() {
    m_fx.stop();
}

void TestContactsServer::groupListAndDetails() {
    const int from = m_fx.peer.receivedCount();
    CGroupShowBox panel;
    panel.resize(700, 500);
    panel.show();
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("listGroup"), 10000, nullptr, from));
    // The answer (event 5) lists demo's groups.
    QTRY_VERIFY_WITH_TIMEOUT(panel.listWidget()->findRow(QStringLiteral("g-desktop")), 30000);
    QVERIFY(panel.listWidget()->findRow(QStringLiteral("g-lunch")));
    const int clicked = m_fx.peer.receivedCount();
    panel.onItemClicked(QStringLiteral("g-desktop"));
    CPeerLine query;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("queryGroup"), 10000, &query, clicked));
    QTRY_COMPARE_WITH_TIMEOUT(panel.groupCard()->groupName(), QStringLiteral("桌面客户端讨论组"),
                              30000);
    QVERIFY(!panel.groupCard()->members().isEmpty() || !panel.groupCard()->admins().isEmpty());
}

void TestContactsServer::friendRequestRoundTrip() {
    CNewFriendShowBox panel;
    panel.resize(700, 500);
    panel.show();

    CPeerLineClient test(10000);
    QVERIFY(test.connectTo(m_fx.peer.linkPort()));
    QVERIFY(test.handshake());
    QCOMPARE(test.login(QStringLiteral("test"), QStringLiteral("test123"))
                 .value(QStringLiteral("code"))
                 .toString(),
             QStringLiteral("0000"));
    // Not friends first, so the request is a new one.
    test.request(QStringLiteral("removeFriend"),
                 QJsonObject{{QStringLiteral("userId"), QString(SocialFixture::kDemoUser)}});
    const QJsonObject asked =
        test.request(QStringLiteral("addFriend"),
                     QJsonObject{{QStringLiteral("userId"), QString(SocialFixture::kDemoUser)},
                                 {QStringLiteral("message"), QStringLiteral("加个好友")}});
    QCOMPARE(asked.value(QStringLiteral("code")).toString(), QStringLiteral("0000"));

    // Pushed to demo: the row appears with "接受".
    QTRY_VERIFY_WITH_TIMEOUT(panel.listWidget()->findRow(kTest), 30000);
    CBaseListItemEx* row = panel.listWidget()->findRow(kTest);
    QVERIFY(row->acceptButton()->isEnabled());
    const QString msgId = row->property("msgId").toString();
    QVERIFY(!msgId.isEmpty());

    const int from = m_fx.peer.receivedCount();
    QTest::mouseClick(row->acceptButton(), Qt::LeftButton);
    CPeerLine accept;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("acceptFriend"), 10000, &accept, from));
    QCOMPARE(accept.message.value("data").toObject().value("id").toString(), msgId);
    QJsonObject told;
    QVERIFY(test.readPush(QStringLiteral("acceptFriend"), &told));
    QCOMPARE(told.value("data").toObject().value("userId").toString(),
             QString(SocialFixture::kDemoUser));
    // The server's answer turns the button into "已验证".
    QTRY_VERIFY_WITH_TIMEOUT(!panel.listWidget()->findRow(kTest)->acceptButton()->isEnabled(),
                             30000);
    QCOMPARE(panel.listWidget()->findRow(kTest)->acceptButton()->text(), QStringLiteral("已验证"));
}

void TestContactsServer::partnersAskedAndPlaced() {
    const int from = m_fx.peer.receivedCount();
    CFriendCorpShowBox panel;
    panel.resize(700, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("socialCorp"), 10000, nullptr, from));
    QTRY_VERIFY_WITH_TIMEOUT(panel.listTree()->findRow(QStringLiteral("p-hx")), 30000);
    QVERIFY(panel.listTree()->findRow(QStringLiteral("p-ty")));

    // The second company's people first: the person both companies share
    // stands under the first company of the person's own list.
    const int clicked = m_fx.peer.receivedCount();
    clickTreeRow(panel.listTree(), panel.listTree()->findRow(QStringLiteral("p-ty")));
    CPeerLine asked;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("socialUser"), 10000, &asked, clicked));
    QCOMPARE(asked.message.value("data").toObject().value("id").toString(), QStringLiteral("p-ty"));
    QTRY_VERIFY_WITH_TIMEOUT(panel.listTree()->findRow(QStringLiteral("p3001")), 30000);
    CBaseListItemEx* shared = panel.listTree()->findRow(QStringLiteral("p4001"));
    QVERIFY(shared);
    QCOMPARE(panel.listTree()->rowsById(QStringLiteral("p4001")).size(), 1);
    QVERIFY(panel.listTree()->findChildRow(panel.listTree()->findRow(QStringLiteral("p-hx")),
                                           QStringLiteral("p4001")));
}

QTEST_MAIN(TestContactsServer)
#include "tst_contactsserver.moc"

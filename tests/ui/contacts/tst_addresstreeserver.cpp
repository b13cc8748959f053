// The organisation tree against the test server, logged in as "demo" (u1001):
// showing the tree subscribes presence ("listOnline") and its answer marks the
// online people; opening a department sends "listUser" and the answer
// rebuilds it; hiding sends "unsubscribe"; the second account "test" (u1002)
// logging in and out on its own connection moves its row. The server's
// "status" pushes are scripted here, so the test holds whether or not the
// server relays logins itself.
#include <QTest>

#include <QDateTime>

#include <memory>

#include "ContactsTestSupport.h"
#include "Orvel/data/Photo.h"
#include "PeerLineClient.h"
#include "PeerSocial.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/contacts/AddressTreeShowBox.h"
#include "business/SocialTestSupport.h"

class TestAddressTreeServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void showSubscribesAndMarksOnline();
    void openingAskedTheServerAndRebuilds();
    void secondAccountMovesItsRow();
    void personInTwoDepartments();
    void hideUnsubscribes();

private:
    CBaseListTree* tree() const { return m_panel->listTree(); }
    CBaseListItemEx* row(const QString& id, int index = 0) const {
        const QList<CBaseListItemEx*> rows = tree()->rowsById(id);
        return index < rows.size() ? rows.at(index) : nullptr;
    }
    QString presence(const QString& id, int index = 0) const {
        CBaseListItemEx* found = row(id, index);
        return found ? found->subLabel()->text() : QStringLiteral("(no row)");
    }
    // Opens the department through a click and waits for its level to arrive.
    void open(const QString& id, const QString& awaited);
    void pushStatus(const QString& userId, bool online);

    SocialFixture m_fx;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<RecordingHub> m_hub;
    std::unique_ptr<CAddressTreeShowBox> m_panel;
};

void TestAddressTreeServer::initTestCase() {
    QVERIFY(m_fx.start());
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource([](const QString&, int, CPhoto*) {});
    m_hub = std::make_unique<RecordingHub>();
    setPeerOnline(m_fx.peer.data(), {"u1040"});
}

void TestAddressTreeServer::cleanupTestCase() {
    m_panel.reset();
    m_fx.stop();
}

void TestAddressTreeServer::open(const QString& id, const QString& awaited) {
    QTRY_VERIFY(row(id));
    const int from = m_fx.peer.receivedCount();
    clickTreeRow(tree(), row(id));
    CPeerLine sent;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("listUser"), 5000, &sent, from));
    QCOMPARE(sent.message.value("data").toObject().value("departmentId").toString(), id);
    QTRY_VERIFY_WITH_TIMEOUT(row(awaited), 30000);
}

void TestAddressTreeServer::pushStatus(const QString& userId, bool online) {
    m_fx.peer.pushTo(
        QString(SocialFixture::kDemoUser), QStringLiteral("status"),
        peerStatusData(m_fx.peer.data(), userId, online, QDateTime::currentMSecsSinceEpoch()));
}

void TestAddressTreeServer::showSubscribesAndMarksOnline() {
    const int from = m_fx.peer.receivedCount();
    m_panel = std::make_unique<CAddressTreeShowBox>();
    m_panel->resize(700, 900);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("listOnline"), 5000, nullptr, from));
    // The company's top level from the login; 周国华 (u1040) works there and
    // is online, as is the user; both count for the company.
    QVERIFY(row("qm") && tree()->isExpanded(row("qm")));
    QTRY_COMPARE_WITH_TIMEOUT(presence("u1040"), QStringLiteral("在线"), 30000);
    QVERIFY(row("qm")->name().contains("(2/"));
    QVERIFY(row("qm-rd"));
}

void TestAddressTreeServer::openingAskedTheServerAndRebuilds() {
    open(QStringLiteral("qm-rd"), QStringLiteral("qm-rd-qa"));
    open(QStringLiteral("qm-rd-qa"), QStringLiteral("u1002"));
    QCOMPARE(presence("u1002"), QStringLiteral("离线"));
    QVERIFY(row("qm-rd-qa")->name().startsWith(QStringLiteral("测试部(0/")));
}

void TestAddressTreeServer::secondAccountMovesItsRow() {
    QVERIFY(row("u1002"));
    CPeerLineClient second;
    QVERIFY(second.connectTo(m_fx.peer.linkPort()));
    QVERIFY(second.handshake());
    const QJsonObject login = second.login(QStringLiteral("test"), QStringLiteral("test123"));
    QCOMPARE(login.value("code").toString(), QStringLiteral("0000"));
    pushStatus(QStringLiteral("u1002"), true);
    QTRY_COMPARE_WITH_TIMEOUT(presence("u1002"), QStringLiteral("在线"), 30000);
    QVERIFY(!row("u1002")->headWidget()->isGray());
    QVERIFY(row("qm-rd-qa")->name().startsWith(QStringLiteral("测试部(1/")));

    second.close();
    pushStatus(QStringLiteral("u1002"), false);
    QTRY_COMPARE_WITH_TIMEOUT(presence("u1002"), QStringLiteral("离线"), 30000);
    QVERIFY(row("u1002")->headWidget()->isGray());
    QVERIFY(row("qm-rd-qa")->name().startsWith(QStringLiteral("测试部(0/")));
}

void TestAddressTreeServer::personInTwoDepartments() {
    // 郭靖 (u1025) holds posts in 研发中心 and 总经理办公室.
    QTRY_VERIFY(row("u1025"));
    QVERIFY(row("qm-rd")->name().contains("(1/"));
    open(QStringLiteral("qm-gm"), QStringLiteral("u1039"));
    QCOMPARE(tree()->rowsById("u1025").size(), 2);
    pushStatus(QStringLiteral("u1025"), true);
    QTRY_COMPARE_WITH_TIMEOUT(presence("u1025", 1), QStringLiteral("在线"), 30000);
    QCOMPARE(presence("u1025", 0), QStringLiteral("在线"));
    QVERIFY(row("qm-gm")->name().contains("(1/"));
    // 研发中心 also counts the user, online since the subscription.
    QVERIFY2(row("qm-rd")->name().contains("(2/"), qPrintable(row("qm-rd")->name()));
}

void TestAddressTreeServer::hideUnsubscribes() {
    const int from = m_fx.peer.receivedCount();
    m_panel->hide();
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("unsubscribe"), 5000, nullptr, from));
}

QTEST_MAIN(TestAddressTreeServer)
#include "tst_addresstreeserver.moc"

// The group settings window against the test server, logged in as "demo"
// (u1001: administrator of "g-desktop", ordinary member of "g-lunch" and of
// the system group "g-all"), with the second account "test" (u1002, a member
// of "g-desktop") on its own connection: what OK sends by the role the
// group's record holds when it is pressed (also after the role changed while
// the window was open), members and administrators added through the pickers
// and removed from the lists (the other member is told each time), a server
// refusal that brings a row back, the only-administrator rule, quitting and
// dismissing.
#include <QTest>

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "Orvel/Orvel.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/Photo.h"
#include "PeerLineClient.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LineEditEx.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/groups/CreateGroupBox.h"
#include "UI/groups/GroupSettingsBox.h"
#include "UI/groups/SelGroupAdminsWin.h"
#include "business/SocialTestSupport.h"

namespace {

const QString kDesk = QStringLiteral("g-desktop");
const QString kLunch = QStringLiteral("g-lunch");
const QString kAll = QStringLiteral("g-all");

// Answers the next contact or administrator picker once its modal loop
// runs: chooses the ids and presses "确定", or cancels.
void answerNextPicker(const QStringList& ids, bool accept) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, ids, accept] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) {
                continue;
            }
            if (auto* picker = qobject_cast<CCreateGroupBox*>(w)) {
                for (const QString& id : ids) {
                    picker->choose(id);
                }
                accept ? picker->OKClick() : picker->CancelClick();
            } else if (auto* admins = qobject_cast<CSelGroupAdminsWin*>(w)) {
                for (const QString& id : ids) {
                    admins->onSelItemClicked(id, true);
                }
                accept ? admins->onOkBtnClicked() : admins->onCancelBtnClicked();
            } else {
                continue;
            }
            timer->deleteLater();
            timer->stop();
            return;
        }
    });
    timer->start();
}

QJsonObject dataOf(const CPeerLine& line) {
    return line.message.value(QStringLiteral("data")).toObject();
}

}  // namespace

class TestGroupSettingsServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void okSendsByRole_data();
    void okSendsByRole();
    void membersThroughThePicker();
    void administratorsThroughThePicker();
    void refusalBringsTheRowBack();
    void quitAndDismiss();

private:
    // A window loaded with the group (from the store or the server's answer).
    std::unique_ptr<CGroupSettingsBox> openBox(const QString& groupId);
    // Whether a request of that type was sent since from, known once a later
    // request has reached the server (the queue sends in order).
    bool sentSince(const QString& type, int from);
    bool loginTest();

    SocialFixture m_fx;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<CPeerLineClient> m_test;
    QStringList m_boxes;
};

void TestGroupSettingsServer::initTestCase() {
    QVERIFY(m_fx.start());
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource([](const QString&, int, CPhoto*) {});
    CMessageBox::setAnswerer(
        [this](const QString& title, const QString& text, QWidget*, bool, bool) {
            m_boxes << title + QLatin1Char('|') + text;
            return true;
        });
    QVERIFY(loginTest());
}

void TestGroupSettingsServer::cleanupTestCase() {
    CMessageBox::setAnswerer({});
    m_fx.stop();
}

void TestGroupSettingsServer::cleanup() {
    m_boxes.clear();
    m_fx.peer.clearScript();
}

bool TestGroupSettingsServer::loginTest() {
    m_test = std::make_unique<CPeerLineClient>(10000);
    return m_test->connectTo(m_fx.peer.linkPort()) && m_test->handshake() &&
           m_test->login(QStringLiteral("test"), QStringLiteral("test123"))
                   .value(QStringLiteral("code"))
                   .toString() == QLatin1String("0000");
}

std::unique_ptr<CGroupSettingsBox> TestGroupSettingsServer::openBox(const QString& groupId) {
    auto box = std::make_unique<CGroupSettingsBox>();
    box->setGroup(groupId);
    box->show();
    if (!QTest::qWaitFor([&] { return box->isLoaded(); }, 10000)) {
        qWarning("group %s not loaded", qPrintable(groupId));
    }
    return box;
}

bool TestGroupSettingsServer::sentSince(const QString& type, int from) {
    CGroup group;
    m_fx.roundTrip([&] { orvel()->getGroup(group, toUnicode(kAll), true); },
                   QStringLiteral("queryGroup"));
    return !m_fx.sentSince(type, from).isEmpty();
}

void TestGroupSettingsServer::okSendsByRole_data() {
    QTest::addColumn<QString>("groupId");
    // The user's role in the group record that reaches the open window; -1:
    // the record it was opened with.
    QTest::addColumn<int>("roleNow");
    QTest::addColumn<bool>("modifies");
    QTest::newRow("administrator") << kDesk << -1 << true;
    QTest::newRow("ordinary member") << kLunch << -1 << false;
    QTest::newRow("system group") << kAll << -1 << false;
    // The record at the moment of OK decides, not the edits, which keep the
    // state the window was opened with.
    QTest::newRow("administrator demoted while open") << kDesk << 0 << false;
    QTest::newRow("member made administrator while open") << kLunch << 1 << true;
    QTest::newRow("a role other than 0 and 1") << kDesk << 2 << false;
}

void TestGroupSettingsServer::okSendsByRole() {
    QFETCH(QString, groupId);
    QFETCH(int, roleNow);
    QFETCH(bool, modifies);
    auto box = openBox(groupId);
    QVERIFY(box->isLoaded());
    if (roleNow >= 0) {
        // The window's own query has been answered (the link keeps the
        // order) and its group delivered; then the group changes.
        m_fx.roundTrip(
            [&] {
                CGroup fresh;
                orvel()->getGroup(fresh, toUnicode(groupId), true);
            },
            QStringLiteral("queryGroup"));
        CUIObserverManager::instance()->dispatch();
        const bool editable = box->nameEdit()->isEnabled();
        const UnicodeString me = toUnicode(QLatin1String(SocialFixture::kDemoUser));
        CGroup changed;
        changed.copyFrom(box->group());
        for (CGroupMember& member : changed.members) {
            if (member.id == me) {
                member.role = roleNow;
            }
        }
        CUIObserverManager::instance()->post(NT_GROUP_DETAILS, NS_SUCCESS, changed.id,
                                             UnicodeString(), &changed);
        CUIObserverManager::instance()->dispatch();
        QCOMPARE(box->group().memberRole(me), roleNow);
        QCOMPARE(box->nameEdit()->isEnabled(), editable);
    }
    const bool top = !box->isTopChecked();
    box->setTopChecked(top);
    box->setNoDisturbChecked(true);
    const QString name = box->groupName();
    const QString intro = box->groupIntro();
    const int from = m_fx.peer.receivedCount();
    QTest::mouseClick(box->okButton(), Qt::LeftButton);
    QVERIFY(!box->isVisible());
    CPeerLine set;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("setGroup"), 10000, &set, from));
    QCOMPARE(dataOf(set).value("groupId").toString(), groupId);
    QCOMPARE(dataOf(set).value("top").toBool(), top);
    QCOMPARE(dataOf(set).value("disturb").toInt(-1), 0);
    QCOMPARE(dataOf(set).value("fixed").toBool(), box->isFixedChecked());
    QCOMPARE(dataOf(set).value("showName").toBool(), true);
    QCOMPARE(sentSince(QStringLiteral("modGroup"), from), modifies);
    if (modifies) {
        const CPeerLine mod = m_fx.sentSince(QStringLiteral("modGroup"), from).first();
        QCOMPARE(dataOf(mod).value("groupId").toString(), groupId);
        QCOMPARE(dataOf(mod).value("name").toString(), name);
        QCOMPARE(dataOf(mod).value("intro").toString(), intro);
        // The other member hears of it (the server takes it from an
        // administrator only).
        if (roleNow < 0) {
            QJsonObject told;
            QVERIFY(m_test->readPush(QStringLiteral("modGroup"), &told, 30000));
            QCOMPARE(told.value("data").toObject().value("groupId").toString(), groupId);
        }
    }
}

void TestGroupSettingsServer::membersThroughThePicker() {
    auto box = openBox(kDesk);
    box->onShowMembers();
    CBaseListWidget* list = box->listWidget();
    QVERIFY(list->findRow(QStringLiteral("u1002")));

    // Cancelled: nothing is sent.
    int from = m_fx.peer.receivedCount();
    answerNextPicker({QStringLiteral("u1044")}, false);
    QTest::mouseClick(box->addButton(), Qt::LeftButton);
    QVERIFY(!sentSince(QStringLiteral("addGroupMember"), from));

    from = m_fx.peer.receivedCount();
    answerNextPicker({QStringLiteral("u1044")}, true);
    QTest::mouseClick(box->addButton(), Qt::LeftButton);
    CPeerLine add;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("addGroupMember"), 10000, &add, from));
    QCOMPARE(dataOf(add).value("groupId").toString(), kDesk);
    QCOMPARE(dataOf(add).value("userIds").toString(), QStringLiteral("u1044"));
    QJsonObject told;
    QVERIFY(m_test->readPush(QStringLiteral("addGroupMember"), &told, 30000));
    QCOMPARE(told.value("data").toObject().value("userIds").toString(), QStringLiteral("u1044"));
    // The group as the server has it now reaches the list.
    QTRY_VERIFY_WITH_TIMEOUT(list->findRow(QStringLiteral("u1044")), 30000);

    box->onDelBtn();
    from = m_fx.peer.receivedCount();
    box->onItemChick(list->findRow(QStringLiteral("u1044")));
    QVERIFY(m_boxes.last().startsWith(QStringLiteral("删除成员|是否删除成员")));
    QVERIFY(!list->findRow(QStringLiteral("u1044")));
    CPeerLine removed;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("removeGroupMember"), 10000, &removed, from));
    QCOMPARE(dataOf(removed).value("userIds").toString(), QStringLiteral("u1044"));
    QVERIFY(m_test->readPush(QStringLiteral("removeGroupMember"), &told, 30000));
    QCOMPARE(told.value("data").toObject().value("userIds").toString(), QStringLiteral("u1044"));
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("queryGroup"), 10000, nullptr, from));
    // Once the group as the server has it now is in (a refresh queued before
    // the removal may list the member again for a moment).
    QTRY_VERIFY_WITH_TIMEOUT(!list->findRow(QStringLiteral("u1044")), 30000);
}

void TestGroupSettingsServer::administratorsThroughThePicker() {
    auto box = openBox(kDesk);
    box->onShowAdmins();
    CBaseListWidget* list = box->listWidget();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 30000);

    // The only administrator stays, and nothing is sent.
    box->onDelBtn();
    int from = m_fx.peer.receivedCount();
    box->onItemChick(list->findRow(QString(SocialFixture::kDemoUser)));
    QCOMPARE(m_boxes, QStringList({"提示|不能移除唯一管理员角色"}));
    QVERIFY(list->findRow(QString(SocialFixture::kDemoUser)));
    QVERIFY(!sentSince(QStringLiteral("removeGroupAdmin"), from));
    box->onDelBtn();

    from = m_fx.peer.receivedCount();
    answerNextPicker({QStringLiteral("u1008")}, true);
    QTest::mouseClick(box->addButton(), Qt::LeftButton);
    CPeerLine add;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("addGroupAdmin"), 10000, &add, from));
    QCOMPARE(dataOf(add).value("groupId").toString(), kDesk);
    QCOMPARE(dataOf(add).value("userIds").toString(), QStringLiteral("u1008"));
    QJsonObject told;
    QVERIFY(m_test->readPush(QStringLiteral("addGroupAdmin"), &told, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(list->findRow(QStringLiteral("u1008")), 30000);

    box->onDelBtn();
    m_boxes.clear();
    from = m_fx.peer.receivedCount();
    box->onItemChick(list->findRow(QStringLiteral("u1008")));
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(m_boxes.first().startsWith(QStringLiteral("移除管理员角色|是否要将")));
    CPeerLine removed;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("removeGroupAdmin"), 10000, &removed, from));
    QCOMPARE(dataOf(removed).value("userIds").toString(), QStringLiteral("u1008"));
    QVERIFY(m_test->readPush(QStringLiteral("removeGroupAdmin"), &told, 30000));
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("queryGroup"), 10000, nullptr, from));
    // Once the group as the server has it now is in (a refresh queued before
    // the removal may list the administrator again for a moment).
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 30000);
}

void TestGroupSettingsServer::refusalBringsTheRowBack() {
    auto box = openBox(kDesk);
    box->onShowMembers();
    CBaseListWidget* list = box->listWidget();
    const int rows = list->count();
    QVERIFY(list->findRow(QStringLiteral("u1008")));
    m_fx.script(QStringLiteral("removeGroupMember"), QStringLiteral("0403"), QJsonValue(),
                QStringLiteral("暂时不能移除成员"));
    box->onDelBtn();
    box->onItemChick(list->findRow(QStringLiteral("u1008")));
    QVERIFY(!list->findRow(QStringLiteral("u1008")));
    QTRY_VERIFY_WITH_TIMEOUT(list->findRow(QStringLiteral("u1008")), 30000);
    QCOMPARE(list->count(), rows);
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.last(), QStringLiteral("提示|暂时不能移除成员"), 30000);
}

void TestGroupSettingsServer::quitAndDismiss() {
    {
        auto* box = openBox(kLunch).release();
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<CGroupSettingsBox> alive(box);
        const int from = m_fx.peer.receivedCount();
        QTest::mouseClick(box->quitButton(), Qt::LeftButton);
        QCOMPARE(m_boxes.last(), QStringLiteral("退出群组|是否退出群组?"));
        CPeerLine quit;
        QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("quitGroup"), 10000, &quit, from));
        QCOMPARE(dataOf(quit).value("groupId").toString(), kLunch);
        QTRY_VERIFY(!alive);
    }
    auto* box = openBox(kDesk).release();
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CGroupSettingsBox> alive(box);
    const int from = m_fx.peer.receivedCount();
    QTest::mouseClick(box->dismissButton(), Qt::LeftButton);
    QCOMPARE(m_boxes.last(), QStringLiteral("解散群组|是否解散群组?"));
    CPeerLine removed;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("removeGroup"), 10000, &removed, from));
    QCOMPARE(dataOf(removed).value("groupId").toString(), kDesk);
    QJsonObject told;
    QVERIFY(m_test->readPush(QStringLiteral("removeGroup"), &told, 30000));
    QCOMPARE(told.value("data").toObject().value("groupId").toString(), kDesk);
    QTRY_VERIFY(!alive);
}

QTEST_MAIN(TestGroupSettingsServer)
#include "tst_groupsettingsserver.moc"

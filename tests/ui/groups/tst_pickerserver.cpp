// The contact picker against the test server, logged in as "demo" (u1001):
// the friends asked on first show ("listFriend"), a department opened with
// "listUser" and its people added from the answer, the partner companies and
// a company's people ("socialCorp", "socialUser"), a search whose answer
// brings people and a stored fixed group (only the people listed), and a
// group created from the people picked appearing in the group list.
#include <QTest>

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

#include <memory>

#include "Orvel/data/Group.h"
#include "Orvel/data/Photo.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/groups/BaseCreateGroupTreeShowBox.h"
#include "UI/groups/CreateGroupBox.h"
#include "business/SocialTestSupport.h"
#include "ui/contacts/ContactsTestSupport.h"

class TestPickerServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void friendsAndDepartments();
    void partners();
    void searchPeopleAndFixedGroups();
    void createdGroupListed();

private:
    SocialFixture m_fx;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<RecordingHub> m_hub;
};

void TestPickerServer::initTestCase() {
    QVERIFY(m_fx.start());
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource([](const QString&, int, CPhoto*) {});
    m_hub = std::make_unique<RecordingHub>();
}

void TestPickerServer::cleanupTestCase() {
    m_fx.stop();
}

void TestPickerServer::friendsAndDepartments() {
    const int from = m_fx.peer.receivedCount();
    CCreateGroupBox picker;
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    // Asked with refresh on the first show; demo's friends under initials.
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("listFriend"), 10000, nullptr, from));
    QTRY_VERIFY_WITH_TIMEOUT(picker.mainList()->findRow(QStringLiteral("u1003")), 30000);
    QVERIFY(picker.mainList()->findRow(QStringLiteral("Z")));
    QCOMPARE(picker.mainList()->findRow(QStringLiteral("u1003"))->name(), QStringLiteral("张薇"));

    CBaseListTree* tree = picker.booksTree();
    QVERIFY(tree->findRow(QStringLiteral("qm")));
    QTRY_VERIFY(tree->findRow(QStringLiteral("qm-rd")));
    const int opened = m_fx.peer.receivedCount();
    clickTreeRow(tree, tree->findRow(QStringLiteral("qm-rd")));
    CPeerLine sent;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("listUser"), 10000, &sent, opened));
    QCOMPARE(sent.message.value("data").toObject().value("departmentId").toString(),
             QStringLiteral("qm-rd"));
    QTRY_VERIFY_WITH_TIMEOUT(tree->findRow(QStringLiteral("qm-rd-client")), 30000);
    // Ticking a person in the tree ticks their friend row too.
    QTRY_VERIFY(!tree->childRows(tree->findRow(QStringLiteral("qm-rd"))).isEmpty());
    picker.choose(QStringLiteral("u1003"));
    QVERIFY(picker.mainList()->findRow(QStringLiteral("u1003"))->isChecked());
    QCOMPARE(picker.selectedItems().value(0)->name(), QStringLiteral("张薇"));
}

void TestPickerServer::partners() {
    CCreateGroupBox picker;
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    const int from = m_fx.peer.receivedCount();
    picker.onItemClicked(picker.categoryRow(QStringLiteral("FriendCorp")));
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("socialCorp"), 10000, nullptr, from));
    CBaseListTree* tree = picker.partnerTree();
    QTRY_VERIFY_WITH_TIMEOUT(tree->findRow(QStringLiteral("p-ty")), 30000);
    const int clicked = m_fx.peer.receivedCount();
    clickTreeRow(tree, tree->findRow(QStringLiteral("p-ty")));
    CPeerLine asked;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("socialUser"), 10000, &asked, clicked));
    QCOMPARE(asked.message.value("data").toObject().value("id").toString(), QStringLiteral("p-ty"));
    QTRY_VERIFY_WITH_TIMEOUT(tree->findRow(QStringLiteral("p4001")), 30000);
    // The person of two companies is listed once, under the first one held.
    QCOMPARE(tree->rowsById(QStringLiteral("p4001")).size(), 1);
    QVERIFY(tree->findRow(QStringLiteral("p4001"))->checkBox()->isEnabled());
}

void TestPickerServer::searchPeopleAndFixedGroups() {
    // A fixed group whose name holds the key, as the group list stores it.
    CGroup fixedGroup;
    fixedGroup.id = L"g-zw";
    fixedGroup.name = L"张薇的项目组";
    fixedGroup.fixed = true;
    QVERIFY(m_fx.data->saveGroup(fixedGroup, 9));
    CCreateGroupBox picker;
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    const std::size_t mark = m_fx.mark();
    const int from = m_fx.peer.receivedCount();
    picker.searchBar()->setText(QStringLiteral("张薇"));
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("searchUser"), 10000, nullptr, from));
    QTRY_VERIFY_WITH_TIMEOUT(picker.searchList()->findRow(QStringLiteral("u1003")), 30000);
    // The answer brought both; the picker lists the person only.
    bool groupInAnswer = false;
    for (const SocialEvent& e : m_fx.ui->since(mark)) {
        if (e.type == NT_USER_SEARCH) {
            groupInAnswer = groupInAnswer || e.listIds().contains(QStringLiteral("g-zw"));
        }
    }
    QVERIFY(groupInAnswer);
    QVERIFY(!picker.searchList()->findRow(QStringLiteral("g-zw")));
    QCOMPARE(picker.searchList()->count(), 1);
}

void TestPickerServer::createdGroupListed() {
    CCreateGroupBox picker;
    QTimer::singleShot(0, &picker, [&picker] {
        picker.choose(QStringLiteral("u1008"), QStringLiteral("李楠"));
        picker.choose(QStringLiteral("u1016"), QStringLiteral("黄磊"));
        picker.OKClick();
    });
    picker.exec();
    QVERIFY(picker.isAccepted());
    std::vector<UnicodeString> ids = {L"u1001"};
    for (const UnicodeString& id : picker.selectedIds()) {
        ids.push_back(id);
    }
    const std::size_t mark = m_fx.mark();
    const int from = m_fx.peer.receivedCount();
    orvel()->createGroup(L"张伟,李楠,黄磊", ids);
    CPeerLine sent;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("createGroup"), 10000, &sent, from));
    QCOMPARE(sent.message.value("data").toObject().value("userIds").toString(),
             QStringLiteral("u1001,u1008,u1016"));
    // The server's group is stored with the three people.
    QString groupId;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            m_fx.mark();
            for (const SocialEvent& e : m_fx.ui->since(mark)) {
                if (e.type == NT_GROUP_CREATED && e.status == NS_SUCCESS) {
                    groupId = e.text1;
                }
            }
            return !groupId.isEmpty();
        }(),
        30000);
    CGroup stored;
    QVERIFY(orvel()->getGroup(stored, toUnicode(groupId), false));
    QCOMPARE(stored.name, UnicodeString(L"张伟,李楠,黄磊"));
    QCOMPARE(int(stored.members.size()), 3);
}

QTEST_MAIN(TestPickerServer)
#include "tst_pickerserver.moc"

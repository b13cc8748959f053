// The administrator picker over a group stored through the data layer:
// administrators left out, the chosen list in the order of ticking, both
// lists in step whichever side drops a member, the case-sensitive filter
// that keeps ticks, "确定" and its colours following the choice, the chosen
// ids, and how it closes.
#include <QTest>

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

#include <memory>

#include "Orvel/data/Group.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/groups/SelGroupAdminsWin.h"
#include "PickerTestSupport.h"
#include "ui/contacts/ContactsTestSupport.h"

namespace {

// Builds a member record for the stored groups. A role of 1 makes an administrator, whom the
// picker must leave out, and 0 an ordinary member, whom it must offer.
CGroupMember member(const QString& id, const QString& name, int role) {
    CGroupMember m;
    m.id = toUnicode(id);
    m.name = toUnicode(name);
    m.role = role;
    return m;
}

// The id doubles as the group's name, so a test needs one string to store a group and load it
// again.
CGroup makeGroup(const QString& id, const std::vector<CGroupMember>& members) {
    CGroup group;
    group.id = toUnicode(id);
    group.name = toUnicode(id);
    group.members = members;
    return group;
}

// Flattens a list to ids in row order, with "*" after a ticked one, so a single comparison checks
// order, content and ticks: "u1", "u2*" means two rows with the second ticked. Pass false for
// withHidden to see only what the filter leaves visible.
QStringList rowsOf(CBaseListWidget* list, bool withHidden = true) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        if (!withHidden && list->item(i)->isHidden()) {
            continue;
        }
        CBaseListItemEx* row = list->rowAt(i);
        out << row->id() + (row->isChecked() ? "*" : "");
    }
    return out;
}

// Reads the colour from the style object held in the widget's "StyleManager" property, not from
// painted pixels. The alpha-carrying name format must match the one okStateAndColours uses for its
// expected colours, or equal colours would compare as different strings.
QString background(QWidget* w) {
    return w->property("StyleManager")
        .value<CStyleManager>()
        .backgroundColor()
        .name(QColor::HexArgb);
}

}  // namespace

// The groups are stored once, in initTestCase, and the tests only read them. Each test or data row
// builds its own window, so ticks and filter text do not carry over.
class TestSelGroupAdminsWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void candidates_data();
    void candidates();
    void chosenFollowsTicks();
    void filter();
    void okStateAndColours();
    void closing_data();
    void closing();

private:
    // Loads the members before showing the window and hands ownership to the caller. The result is
    // null if the window is not exposed in time, so callers check it with QVERIFY before use;
    // QVERIFY itself cannot stand here, as it returns without a value.
    std::unique_ptr<CSelGroupAdminsWin> shown(const QString& groupId) {
        auto win = std::make_unique<CSelGroupAdminsWin>();
        win->loadMembers(groupId);
        win->show();
        if (!QTest::qWaitForWindowExposed(win.get())) {
            return nullptr;
        }
        return win;
    }
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    CDataManager* m_data = nullptr;
};

void TestSelGroupAdminsWin::initTestCase() {
    QVERIFY(openOfflineCore(QStringLiteral("me"), QStringLiteral("我")));
    m_data = CDataManager::instance();
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource(solidHeadSource());
    // An empty handler takes the core's commands, so nothing has to answer them.
    orvel()->setCommandSeam([](const QJsonObject&) {});
    // Two of the six have role 1, "me" and "a2", which leaves u1 to u4 as candidates. The names
    // mix "AB" and "ab" for the filter test.
    QVERIFY(
        m_data->saveGroup(makeGroup("g1", {member("me", "我", 1), member("u1", "Alice", 0),
                                           member("u2", "AB 组长", 0), member("u3", "小ab", 0),
                                           member("a2", "另一管理员", 1), member("u4", "老王", 0)}),
                          1));
    QVERIFY(
        m_data->saveGroup(makeGroup("admins", {member("me", "我", 1), member("a2", "二", 1)}), 2));
}

void TestSelGroupAdminsWin::candidates_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("members but administrators") << "g1" << QStringList{"u1", "u2", "u3", "u4"};
    QTest::newRow("administrators only") << "admins" << QStringList{};
    QTest::newRow("not stored") << "nowhere" << QStringList{};
}

void TestSelGroupAdminsWin::candidates() {
    QFETCH(QString, group);
    QFETCH(QStringList, rows);
    auto win = shown(group);
    QVERIFY(win);
    // The expected ids carry no "*", so this also proves that no row starts ticked.
    QCOMPARE(rowsOf(win->memberList()), rows);
    QCOMPARE(win->chosenList()->count(), 0);
    QVERIFY(!win->okButton()->isEnabled());
    QCOMPARE(win->okButton()->text(), QStringLiteral("确定"));
    QCOMPARE(win->cancelButton()->text(), QStringLiteral("取消"));
    QCOMPARE(win->size(), QSize(488, 488));
    QVERIFY(win->findChild<QLabel*>("hintLabel")->isVisible());
    QCOMPARE(win->findChild<QLabel*>("hintLabel")->text(),
             QStringLiteral("请勾选需要添加的管理员"));
    QVERIFY(win->titleBar()->closeButton()->isVisible());
    QVERIFY(!win->titleBar()->maxButton()->isVisible());
    // The groups without candidates have no "u1" row to look up.
    if (!rows.isEmpty()) {
        QCOMPARE(win->memberList()->findRow("u1")->name(), QStringLiteral("Alice"));
    }
}

void TestSelGroupAdminsWin::chosenFollowsTicks() {
    auto win = shown("g1");
    QVERIFY(win);
    CBaseListWidget* members = win->memberList();
    // Ticked in an order unlike the list's own u1, u3, u4, so a chosen list that merely copied row
    // order would fail.
    for (const char* id : {"u3", "u1", "u4"}) {
        clickListRow(members, members->findRow(id));
    }
    QCOMPARE(rowsOf(win->chosenList()), (QStringList{"u3", "u1", "u4"}));
    QCOMPARE(win->chosenList()->findRow("u3")->name(), QStringLiteral("小ab"));
    // Unticked and ticked again: to the end.
    clickListRow(members, members->findRow("u3"));
    QCOMPARE(rowsOf(win->chosenList()), (QStringList{"u1", "u4"}));
    clickListRow(members, members->findRow("u3"));
    QCOMPARE(rowsOf(win->chosenList()), (QStringList{"u1", "u4", "u3"}));
    std::vector<UnicodeString> ids = {L"u1", L"u4", L"u3"};
    QCOMPARE(win->selectedIds(), ids);
    // A click on a chosen row, and its delete button, drop it on both sides.
    clickListRow(win->chosenList(), win->chosenList()->findRow("u4"));
    QTest::mouseClick(win->chosenList()->findRow("u1")->delButton(), Qt::LeftButton);
    // Polls until the removals have taken effect, as they need not be complete when the click
    // returns.
    QTRY_COMPARE(rowsOf(win->chosenList()), QStringList{"u3"});
    QCOMPARE(rowsOf(members), (QStringList{"u1", "u2", "u3*", "u4"}));
    // Slots called for ids that are not there change nothing.
    win->onSelItemClicked("nobody", true);
    // u3 is already chosen, so a repeated tick must not add a second row; the next call unticks
    // u2, which was never chosen.
    win->onSelItemClicked("u3", true);
    win->onSelItemClicked("u2", false);
    QCOMPARE(rowsOf(win->chosenList()), QStringList{"u3"});
}

void TestSelGroupAdminsWin::filter() {
    auto win = shown("g1");
    QVERIFY(win);
    CBaseListWidget* members = win->memberList();
    clickListRow(members, members->findRow("u2"));
    // Case-sensitive substring of the name: "ab" is not "AB".
    win->searchField()->setText("ab");
    QCOMPARE(rowsOf(members, false), QStringList{"u3"});
    win->searchField()->setText("A");
    // "A" matches "Alice" and "AB 组长" but not "小ab", and u2 keeps the tick it got before
    // filtering.
    QCOMPARE(rowsOf(members, false), (QStringList{"u1", "u2*"}));
    win->searchField()->setText("老");
    QCOMPARE(rowsOf(members, false), QStringList{"u4"});
    // Filtered out, still ticked and chosen.
    QCOMPARE(rowsOf(win->chosenList()), QStringList{"u2"});
    win->searchField()->setText("");
    QCOMPARE(rowsOf(members, false), (QStringList{"u1", "u2*", "u3", "u4"}));
}

void TestSelGroupAdminsWin::okStateAndColours() {
    auto win = shown("g1");
    QVERIFY(win);
    // Selects the skin section from which the two colour keys below are read.
    m_skin->beginGroup("ButtonCommonAttribute");
    const QString off = QColor(m_skin->stringValue("Disiblebkcolor_Confirm")).name(QColor::HexArgb);
    const QString on = QColor(m_skin->stringValue("NorBkcolor_Confirm")).name(QColor::HexArgb);
    QCOMPARE(background(win->okButton()), off);
    win->onSelItemClicked("u1", true);
    QVERIFY(win->okButton()->isEnabled());
    QCOMPARE(background(win->okButton()), on);
    win->onSelItemClicked("u2", true);
    win->onCancelItem("u1");
    // u2 is still chosen, so dropping one of two must leave the button in its enabled colour.
    QCOMPARE(background(win->okButton()), on);
    win->onCancelItem("u2");
    QVERIFY(!win->okButton()->isEnabled());
    QCOMPARE(background(win->okButton()), off);
}

void TestSelGroupAdminsWin::closing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("确定") << "ok" << true;
    QTest::newRow("取消") << "cancel" << false;
    QTest::newRow("close button") << "close" << false;
}

void TestSelGroupAdminsWin::closing() {
    QFETCH(QString, how);
    QFETCH(bool, accepted);
    CSelGroupAdminsWin win;
    win.loadMembers("g1");
    // Queued before exec(), which blocks, so the ticks and the click run inside the window's own
    // event loop.
    QTimer::singleShot(0, &win, [&win, how] {
        for (const char* id : {"u1", "u2", "u4"}) {
            win.onSelItemClicked(id, true);
        }
        if (how == "ok") {
            QTest::mouseClick(win.okButton(), Qt::LeftButton);
        } else if (how == "cancel") {
            QTest::mouseClick(win.cancelButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(win.titleBar()->closeButton(), Qt::LeftButton);
        }
    });
    win.exec();
    QVERIFY(!win.isVisible());
    QCOMPARE(win.isAccepted(), accepted);
    std::vector<UnicodeString> ids = {L"u1", L"u2", L"u4"};
    // The choice stays readable after closing, even when cancelled, so a caller must check
    // isAccepted() before using the ids.
    QCOMPARE(win.selectedIds(), ids);
}

QTEST_MAIN(TestSelGroupAdminsWin)
#include "tst_selgroupadminswin.moc"

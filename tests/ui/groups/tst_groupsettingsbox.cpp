// The group settings window offscreen on a store filled through the data
// layer, with every confirmation answered by a recorder: what each role sees,
// the switches taken from the group, the two list pages and delete mode, the
// pinyin filter, removing members and administrators (the only-administrator
// rule, a refusal that brings the row back), and how UI events for this group
// and for others change the window.
#include <QSignalSpy>
#include <QTest>

#include <QCheckBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include "Orvel/Orvel.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/Photo.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/GroupSetItem.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/LineEditEx.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/groups/GroupSettingsBox.h"
#include "fixtures/OfflineCore.h"
#include "ui/contacts/ContactsTestSupport.h"

namespace {

// Only id, name and role are set here; the other fields keep the defaults of CGroupMember. In
// these tests role 0 is an ordinary member and role 1 an administrator.
CGroupMember member(const QString& id, const QString& name, int role) {
    CGroupMember m;
    m.id = toUnicode(id);
    m.name = toUnicode(name);
    m.role = role;
    return m;
}

// The member order me, a, b, c, d is relied on by every row list the tests compare. "d" has role 1
// whatever myRole is, so a group made with myRole 1 has two administrators and either one can be
// removed.
CGroup makeGroup(const QString& id, const QString& name, int myRole, bool system = false) {
    CGroup g;
    g.id = toUnicode(id);
    g.name = toUnicode(name);
    // The intro is derived from the name, so it differs from group to group and a window showing
    // another group's intro would be noticed.
    g.intro = toUnicode(name + QStringLiteral("的介绍"));
    g.system = system;
    g.members = {member("me", "我", myRole), member("a", "张伟", 0), member("b", "李娜", 0),
                 member("c", "Bob Smith", 0), member("d", "王芳", 1)};
    return g;
}

// Every message box asked for, answered with `answer`.
struct BoxCall {
    QString title;
    QString text;
    // Only the presence of a parent is kept, not the pointer, so a record stays valid after its
    // window is destroyed.
    bool hasParent;
    bool cancel;
    bool ok;
};

class BoxRecorder {
public:
    // The installed lambda captures this, so the recorder has to live as long as boxes may be
    // asked for. Tests declare it before the window, which makes it outlive the window at the end
    // of the scope.
    BoxRecorder() {
        CMessageBox::setAnswerer([this](const QString& title, const QString& text, QWidget* parent,
                                        bool showCancel, bool showOk) {
            calls.append({title, text, parent != nullptr, showCancel, showOk});
            // The answer is read at the moment a box is asked for, so a test can change it between
            // two requests without installing anything again.
            return answer;
        });
    }
    // The answerer is set through a static function and would otherwise outlive this object,
    // leaving a lambda with a dangling this for the next test.
    ~BoxRecorder() { CMessageBox::setAnswerer({}); }
    // Each call becomes "title|text", so one list comparison checks the number of boxes, their
    // order and their wording together.
    QStringList texts() const {
        QStringList out;
        for (const BoxCall& c : calls) {
            out << c.title + QLatin1Char('|') + c.text;
        }
        return out;
    }
    QList<BoxCall> calls;
    bool answer = true;
};

// Ids come out in list order. With visibleOnly the rows hidden by the search filter are skipped;
// without it they are listed too, since filtering hides rows and does not remove them.
QStringList rowIds(CBaseListWidget* list, bool visibleOnly = false) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        if (visibleOnly && list->item(i)->isHidden()) {
            continue;
        }
        out << list->rowAt(i)->id();
    }
    return out;
}

// Dispatching right after posting runs the observers before this returns, so callers can check the
// window on the next line. In these tests text1 carries the group id and text2 the server's
// message; data is a local record of the caller or nullptr.
void post(NOTIFY_TYPE type, NOTIFY_STATUS status, const QString& text1, const CDataBase* data,
          const QString& text2 = QString()) {
    CUIObserverManager::instance()->post(type, status, toUnicode(text1), toUnicode(text2), data);
    CUIObserverManager::instance()->dispatch();
}

// Rows 1 to 17 that are not hidden, as "1,2,...".
QString shownRows(CGroupSettingsBox& box) {
    QStringList out;
    for (int n = 1; n <= 17; ++n) {
        // isHidden() reports whether the row itself was hidden, so this also works for a window
        // that was never shown, where isVisible() would be false for every row.
        if (!box.settingsRow(n)->isHidden()) {
            out << QString::number(n);
        }
    }
    return out.join(QLatin1Char(','));
}

}  // namespace

// Each test function opens its own window, but the store filled in initTestCase is shared by all
// of them. A test that needs a different record saves it under an id of its own, as with gSwitch
// and gLongName, because the others count on gAdmin holding its five members.
class TestGroupSettingsBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void builtPage();
    void roleModes_data();
    void roleModes();
    void roleModeSequence();
    void switchesFromTheGroup_data();
    void switchesFromTheGroup();
    void listPagesAndDeleteMode();
    void longNameGivesWayToTheDeleteButton();
    void filter_data();
    void filter();
    void deleteMemberAsksAndRefusalRestores();
    void administratorRemoval();
    void events_data();
    void events();
    void groupGoneClosesTheWindow_data();
    void groupGoneClosesTheWindow();
    void groupGoneDuringAConfirmation();
    void unknownGroupWaitsForTheServer();
    void quitAndDismissConfirmations_data();
    void quitAndDismissConfirmations();

private:
    // Both managers are created once and last for the whole run. Members are destroyed in reverse
    // order, so the head manager goes before the skin manager.
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    // Not owned: it points to the instance returned by CDataManager::instance().
    CDataManager* m_data = nullptr;
};

// Qt Test runs this once before the other functions and skips them if it fails. The core is opened
// as "me", the same id makeGroup puts in the member list; that is how a window finds the user's
// own role.
void TestGroupSettingsBox::initTestCase() {
    QVERIFY(openOfflineCore(QStringLiteral("me"), QStringLiteral("我")));
    m_data = CDataManager::instance();
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource(solidHeadSource());
    QVERIFY(m_data->saveGroup(makeGroup("gAdmin", "管理群", 1), 1));
    QVERIFY(m_data->saveGroup(makeGroup("gMember", "成员群", 0), 2));
    QVERIFY(m_data->saveGroup(makeGroup("gSystem", "全员群", 0, true), 3));
    QVERIFY(m_data->saveGroup(makeGroup("gOwner", "群主群", 2), 4));
    CGroup alone = makeGroup("gAlone", "独管群", 1);
    // The last member is "d", the only other administrator makeGroup creates.
    alone.members.back().role = 0;  // "me" is the only administrator
    QVERIFY(m_data->saveGroup(alone, 5));
    // Names with characters outside GB2312's first level (楠 薇 雯 昊 婷 邝 闾).
    CGroup rare = makeGroup("gRare", "生僻字群", 1);
    // The ten members replace the five from makeGroup. Several names share initials on purpose of
    // the filter cases: r2, r3 and r6 all give "zw", r1 and r7 both give "ln".
    rare.members = {member("me", "我", 1),    member("r1", "李楠", 0), member("r2", "张薇", 0),
                    member("r3", "张雯", 0),  member("r4", "吴昊", 0), member("r5", "徐婷", 0),
                    member("r6", "张伟", 0),  member("r7", "李娜", 0), member("r8", "邝明", 0),
                    member("r9", "闾丘明", 0)};
    QVERIFY(m_data->saveGroup(rare, 6));
}

// Checks the window before setGroup is called: the settings page is in front, the list page and
// both back buttons are hidden, and all 17 rows are present.
void TestGroupSettingsBox::builtPage() {
    CGroupSettingsBox box;
    QCOMPARE(box.size(), QSize(420, 480));
    QVERIFY(box.isFixed());
    QCOMPARE(box.titleLabel()->text(), QStringLiteral("群组设置"));
    QCOMPARE(box.pageMode(), 0);
    QVERIFY(!box.isDeleteMode());
    QVERIFY(!box.isAccepted());
    QVERIFY(box.listPage()->isHidden());
    QVERIFY(box.backArrowButton()->isHidden());
    QVERIFY(box.backTextButton()->isHidden());
    QCOMPARE(box.settingsContent()->size(), QSize(420, 434));
    // The content is 434 px high and the visible area 387, so 47 px of the full page have to be
    // reached by scrolling.
    QCOMPARE(box.scrollArea()->height(), 387);
    QCOMPARE(shownRows(box), QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"));
    // The row heights must add up to exactly the content height, which leaves no room for gaps
    // between rows. Changing one row's height therefore means changing the content height as well.
    int total = 0;
    for (int n = 1; n <= 17; ++n) {
        total += box.settingsRow(n)->height();
    }
    QCOMPARE(total, 434);
    QCOMPARE(box.okButton()->text(), QStringLiteral("确定"));
    QCOMPARE(box.cancelButton()->text(), QStringLiteral("取消"));
    QCOMPARE(box.quitButton()->text(), QStringLiteral("退出群组"));
    QCOMPARE(box.dismissButton()->text(), QStringLiteral("解散群组"));
    QCOMPARE(box.addButton()->text(), QStringLiteral("添加"));
    QCOMPARE(box.delButton()->text(), QStringLiteral("删除"));
    QCOMPARE(box.membersCaption()->fullText(), QStringLiteral("群组成员"));
    QCOMPARE(box.adminsCaption()->fullText(), QStringLiteral("管理员"));
    QCOMPARE(box.fixedBox()->size(), QSize(21, 21));
    // The arrow of a list row stays inside the content beside its caption.
    box.show();
    QWidget* arrow = box.membersArrow();
    // The point at x = width is the arrow's right edge; mapped into the content it may not pass
    // 420, the content's width. The window is shown first so that the layouts have placed the
    // arrow.
    const QPoint right = arrow->mapTo(box.settingsContent(), QPoint(arrow->width(), 0));
    QVERIFY2(right.x() <= 420, qPrintable(QString::number(right.x())));
    // No group yet: nothing can be sent.
    QVERIFY(!box.okButton()->isEnabled());
    QVERIFY(!box.quitButton()->isEnabled());
    QVERIFY(!box.addButton()->isEnabled());
}

// Each row names a stored group, the settings rows it leaves visible, whether name and intro can
// be edited, whether the add and delete buttons are there, and the content height. The ordinary
// member loses only row 17, and the page is 434 - 393 = 41 px shorter.
void TestGroupSettingsBox::roleModes_data() {
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("listButtons");
    QTest::addColumn<int>("height");
    const QString all = QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17");
    QTest::newRow("administrator") << "gAdmin" << all << true << true << 434;
    QTest::newRow("ordinary member")
        << "gMember" << QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16") << false << false
        << 393;
    // The user has role 0 here too, so the system flag decides before the role does: fewer rows
    // are shown than for an ordinary member, yet the add and delete buttons stay.
    QTest::newRow("system group") << "gSystem" << QStringLiteral("1,2,7,8,9,12") << false << true
                                  << 385;
    // Any other role leaves the page as built.
    QTest::newRow("other role") << "gOwner" << all << true << true << 434;
}

void TestGroupSettingsBox::roleModes() {
    QFETCH(QString, groupId);
    QFETCH(QString, rows);
    QFETCH(bool, editable);
    QFETCH(bool, listButtons);
    QFETCH(int, height);
    CGroupSettingsBox box;
    // A group found in the store is loaded within this call, so isLoaded() can be checked at once
    // without waiting for an event.
    box.setGroup(groupId);
    QVERIFY(box.isLoaded());
    QCOMPARE(shownRows(box), rows);
    QCOMPARE(box.nameEdit()->isEnabled(), editable);
    QCOMPARE(box.introEdit()->isEnabled(), editable);
    // The window is never shown in this test, so the check asks whether the button was hidden
    // explicitly rather than whether it is visible.
    QCOMPARE(!box.addButton()->isHidden(), listButtons);
    QCOMPARE(!box.delButton()->isHidden(), listButtons);
    QCOMPARE(box.settingsContent()->height(), height);
    // Name and intro are compared with the stored record instead of literals, so the same checks
    // serve every data row.
    CGroup stored;
    QVERIFY(m_data->getGroup(toUnicode(groupId), stored));
    QCOMPARE(box.groupName(), toQString(stored.name));
    QCOMPARE(box.groupIntro(), toQString(stored.intro));
    QCOMPARE(box.windowTitle(), toQString(stored.name));
    QVERIFY(!box.windowIcon().isNull());
    QVERIFY(box.okButton()->isEnabled());
}

// Applies the modes one after another to a single window without a group, so that each mode has to
// undo what the one before it hid. Mode numbers are not member roles: mode 1 gives the six rows of
// a system group and mode 0 the full page, while a member with role 1 gets the full page.
void TestGroupSettingsBox::roleModeSequence() {
    CGroupSettingsBox box;
    box.show();
    box.setRoleMode(2);
    // The scroll range is updated when the layout is processed; without this the maximum could
    // still belong to the earlier page.
    QCoreApplication::processEvents();
    QCOMPARE(box.scrollArea()->verticalScrollBar()->maximum(), 0);
    box.setRoleMode(1);
    QCOMPARE(shownRows(box), QStringLiteral("1,2,7,8,9,12"));
    box.setRoleMode(0);
    QCOMPARE(shownRows(box), QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"));
    QCoreApplication::processEvents();
    QVERIFY(box.scrollArea()->verticalScrollBar()->maximum() > 0);
    // Values outside 0 to 2 change nothing. The page is still the full one left by mode 0, hence
    // 434 px and an enabled name edit.
    for (int mode : {3, -1}) {
        box.setRoleMode(mode);
        QCOMPARE(box.settingsContent()->height(), 434);
        QVERIFY(box.nameEdit()->isEnabled());
    }
}

// The disturb value works the opposite way to the other two: 0 turns the no-disturb switch on, and
// 1 or 2 leave it off.
void TestGroupSettingsBox::switchesFromTheGroup_data() {
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<bool>("top");
    QTest::addColumn<int>("disturb");
    QTest::newRow("all off") << false << false << 1;
    QTest::newRow("all on") << true << true << 0;
    QTest::newRow("top only") << false << true << 1;
    QTest::newRow("other disturb value") << true << false << 2;
}

void TestGroupSettingsBox::switchesFromTheGroup() {
    QFETCH(bool, fixed);
    QFETCH(bool, top);
    QFETCH(int, disturb);
    CGroup g = makeGroup("gSwitch", "开关群", 1);
    g.fixed = fixed;
    g.top = top;
    g.disturb = disturb;
    // Every data row saves the same id again, and the new window must read the latest values.
    QVERIFY(m_data->saveGroup(g, 9));
    CGroupSettingsBox box;
    box.setGroup("gSwitch");
    QCOMPARE(box.isFixedChecked(), fixed);
    QCOMPARE(box.isTopChecked(), top);
    QCOMPARE(box.isNoDisturbChecked(), disturb == 0);
}

void TestGroupSettingsBox::listPagesAndDeleteMode() {
    BoxRecorder boxes;
    CGroupSettingsBox box;
    box.setGroup("gAdmin");
    box.show();
    // Both list pages use this one widget and refill it, so the pointer stays usable through all
    // the page changes below.
    CBaseListWidget* list = box.listWidget();

    // pageMode() is 0 for the settings page, 1 for the members and 2 for the administrators.
    QTest::mouseClick(box.membersArrow(), Qt::LeftButton);
    QCOMPARE(box.pageMode(), 1);
    QCOMPARE(box.titleLabel()->text(), QStringLiteral("群组成员"));
    QVERIFY(box.settingsPage()->isHidden());
    QVERIFY(!box.listPage()->isHidden());
    QVERIFY(!box.backTextButton()->isHidden());
    // The record's order, not sorted.
    QCOMPARE(rowIds(list), QStringList({"me", "a", "b", "c", "d"}));
    QCOMPARE(list->findRow("b")->name(), QStringLiteral("李娜"));

    // A click without delete mode does nothing.
    box.onItemChick(list->findRow("b"));
    QVERIFY(boxes.calls.isEmpty());
    QCOMPARE(list->count(), 5);

    QTest::mouseClick(box.delButton(), Qt::LeftButton);
    QVERIFY(box.isDeleteMode());
    // Adding while deleting only warns.
    QTest::mouseClick(box.addButton(), Qt::LeftButton);
    QCOMPARE(boxes.texts(), QStringList({"警告:|请先取消删除操作!"}));
    QVERIFY(!boxes.calls.first().hasParent);
    QVERIFY(!boxes.calls.first().cancel);
    // The delete button is a toggle: this click leaves delete mode and the next one enters it
    // again, so that the back button below has a mode to end.
    QTest::mouseClick(box.delButton(), Qt::LeftButton);
    QVERIFY(!box.isDeleteMode());
    QTest::mouseClick(box.delButton(), Qt::LeftButton);
    QVERIFY(box.isDeleteMode());

    // Back ends delete mode; the administrator list has no search row.
    QTest::mouseClick(box.backTextButton(), Qt::LeftButton);
    QCOMPARE(box.pageMode(), 0);
    QVERIFY(!box.isDeleteMode());
    QCOMPARE(box.titleLabel()->text(), QStringLiteral("群组设置"));
    QVERIFY(box.backArrowButton()->isHidden());
    QTest::mouseClick(box.adminsArrow(), Qt::LeftButton);
    QCOMPARE(box.pageMode(), 2);
    QCOMPARE(box.titleLabel()->text(), QStringLiteral("管理员"));
    QVERIFY(box.searchRow()->isHidden());
    // Without the search row the list is 382 px high, with it 355; the 27 px of difference go to
    // the search row.
    QCOMPARE(list->height(), 382);
    // Only the members with role 1 are listed, still in the record's order.
    QCOMPARE(rowIds(list), QStringList({"me", "d"}));
    QTest::mouseClick(box.backArrowButton(), Qt::LeftButton);
    // A click on the caption opens the page just as the arrow does.
    QTest::mouseClick(box.membersCaption(), Qt::LeftButton);
    QVERIFY(!box.searchRow()->isHidden());
    QCOMPARE(list->height(), 355);
    // Five rows on the second visit show that opening a page replaces the old rows instead of
    // adding to them.
    QCOMPARE(list->count(), 5);

    // Cancel closes without sending.
    QTest::mouseClick(box.cancelButton(), Qt::LeftButton);
    QVERIFY(!box.isVisible());
    QVERIFY(!box.isAccepted());
}

// A name too long for its row is cut with an ellipsis where the row ends, so
// the delete button keeps its place inside the list; out of delete mode the
// name takes the button's room as well.
void TestGroupSettingsBox::longNameGivesWayToTheDeleteButton() {
    // The name is longer than one row can show both with and without the delete button, so it is
    // cut in both states and only the cut position moves.
    const QString longName = QStringLiteral("市场营销部华东大区客户服务与渠道拓展项目组") +
                             QStringLiteral("第二季度临时协调负责人王小明同学");
    CGroup g = makeGroup("gLongName", "长名群", 1);
    g.members.push_back(member("long", longName, 0));
    QVERIFY(m_data->saveGroup(g, 10));
    CGroupSettingsBox box;
    box.setGroup("gLongName");
    box.show();
    // Geometry is only meaningful once the window is exposed and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.onShowMembers();
    box.onDelBtn();
    CBaseListWidget* list = box.listWidget();
    CBaseListItemEx* longRow = list->findRow("long");
    CBaseListItemEx* shortRow = list->findRow("b");
    QVERIFY(longRow && shortRow);
    QWidget* viewport = list->viewport();
    // Widgets in different rows have different parents, so their rectangles are mapped to the
    // viewport before they are compared.
    const auto inViewport = [viewport](QWidget* w) {
        return QRect(w->mapTo(viewport, QPoint(0, 0)), w->size());
    };
    // The buttons need not be visible as soon as delete mode starts, so this polls until they are,
    // with the usual time limit of QTRY_VERIFY.
    QTRY_VERIFY(longRow->delButton()->isVisible() && shortRow->delButton()->isVisible());
    QCoreApplication::processEvents();
    const QRect button = inViewport(longRow->delButton());
    QVERIFY2(viewport->rect().contains(button),
             qPrintable(QStringLiteral("button at %1,%2 in a %3 px list")
                            .arg(button.x())
                            .arg(button.y())
                            .arg(viewport->width())));
    // Where the short name's button stands.
    QCOMPARE(button.x(), inViewport(shortRow->delButton()).x());
    CLabelEx* label = longRow->nameLabel();
    const QString inDeleteMode = label->text();
    QVERIFY2(inDeleteMode.endsWith(QChar(0x2026)), qPrintable(inDeleteMode));
    // It takes the room up to the button (the row's default spacing apart).
    QVERIFY(inViewport(label).right() < button.left());
    // QRect::right() is the last pixel inside the rectangle, so the difference is one more than
    // the free pixels: a label ending at 99 and a button at 105 give 6 with 5 pixels between them.
    QVERIFY2(button.left() - inViewport(label).right() <= 12,
             qPrintable(QStringLiteral("name ends at %1, button at %2")
                            .arg(inViewport(label).right())
                            .arg(button.left())));
    // Cutting affects only the label's text; name() must keep returning the full name.
    QCOMPARE(longRow->name(), longName);
    QCOMPARE(shortRow->nameLabel()->text(), QStringLiteral("李娜"));

    box.onDelBtn();
    QTRY_VERIFY(!longRow->delButton()->isVisible());
    // The label is laid out again after the button goes, so the longer text is waited for. It must
    // still end with an ellipsis, because the name does not fit even in the whole row.
    QTRY_VERIFY(label->text().size() > inDeleteMode.size());
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    QVERIFY(viewport->rect().contains(inViewport(label)));
}

// gRare holds names with characters outside GB2312's commonest level: each
// character with a pinyin gives its initial there too.
void TestGroupSettingsBox::filter_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("shown");
    // Expected ids follow list order, not the quality of the match.
    const QStringList all{"me", "a", "b", "c", "d"};
    QTest::newRow("empty") << "gAdmin"
                           << "" << all;
    QTest::newRow("initials lower") << "gAdmin"
                                    << "zw" << QStringList{"a"};
    QTest::newRow("initials upper") << "gAdmin"
                                    << "ZW" << QStringList{"a"};
    QTest::newRow("full pinyin") << "gAdmin"
                                 << "zhangwei" << QStringList{"a"};
    QTest::newRow("full pinyin mixed case") << "gAdmin"
                                            << "LiNa" << QStringList{"b"};
    // The key may match anywhere in the pinyin, and the same holds for "hao" below, which is the
    // second syllable of wuhao.
    QTest::newRow("part of pinyin") << "gAdmin"
                                    << "wang" << QStringList{"d"};
    QTest::newRow("chinese") << "gAdmin"
                             << "芳" << QStringList{"d"};
    QTest::newRow("latin name any case") << "gAdmin"
                                         << "SMITH" << QStringList{"c"};
    QTest::newRow("nothing") << "gAdmin"
                             << "qqq" << QStringList{};
    QTest::newRow("rare: ln") << "gRare"
                              << "ln" << QStringList{"r1", "r7"};
    QTest::newRow("rare: zw") << "gRare"
                              << "zw" << QStringList{"r2", "r3", "r6"};
    QTest::newRow("rare: ZW") << "gRare"
                              << "ZW" << QStringList{"r2", "r3", "r6"};
    QTest::newRow("rare: wh") << "gRare"
                              << "wh" << QStringList{"r4"};
    QTest::newRow("rare: xt") << "gRare"
                              << "xt" << QStringList{"r5"};
    QTest::newRow("rare: surname km") << "gRare"
                                      << "km" << QStringList{"r8"};
    QTest::newRow("rare: surname lqm") << "gRare"
                                       << "lqm" << QStringList{"r9"};
    // r7 is lina and also shares the initials "ln", but the longer key "linan" fits only r1.
    QTest::newRow("rare: full pinyin linan") << "gRare"
                                             << "linan" << QStringList{"r1"};
    QTest::newRow("rare: full pinyin zhangwen") << "gRare"
                                                << "zhangwen" << QStringList{"r3"};
    QTest::newRow("rare: part of pinyin") << "gRare"
                                          << "hao" << QStringList{"r4"};
    QTest::newRow("rare: chinese") << "gRare"
                                   << "婷" << QStringList{"r5"};
}

void TestGroupSettingsBox::filter() {
    QFETCH(QString, group);
    QFETCH(QString, key);
    QFETCH(QStringList, shown);
    CGroupSettingsBox box;
    box.setGroup(group);
    box.onShowMembers();
    // Setting another text first makes the following key a real change even when it is empty, and
    // the key has to bring back rows that "x" hid.
    box.searchBar()->setText(QStringLiteral("x"));
    box.searchBar()->setText(key);
    QCOMPARE(rowIds(box.listWidget(), true), shown);
    // Clearing shows every row again.
    box.searchBar()->setText(QString());
    QCOMPARE(rowIds(box.listWidget(), true).size(), box.listWidget()->count());
    // The count is unchanged by filtering: five members in gAdmin, ten in gRare.
    QCOMPARE(box.listWidget()->count(), group == QLatin1String("gAdmin") ? 5 : 10);
}

// Follows one removal through its whole course: asked and declined, asked and confirmed, then
// refused by the server. The row leaves the list on confirmation, before the server has answered,
// so a refusal has to put it back.
void TestGroupSettingsBox::deleteMemberAsksAndRefusalRestores() {
    BoxRecorder boxes;
    CGroupSettingsBox box;
    box.setGroup("gAdmin");
    box.onShowMembers();
    box.onDelBtn();
    CBaseListWidget* list = box.listWidget();
    QVERIFY(list->findRow("b"));

    // A declined question must leave the row where it is.
    boxes.answer = false;
    box.onItemChick(list->findRow("b"));
    QCOMPARE(boxes.texts(), QStringList({"删除成员|是否删除成员李娜?"}));
    QVERIFY(boxes.calls.first().cancel && boxes.calls.first().ok);
    QVERIFY(list->findRow("b"));

    boxes.answer = true;
    QSignalSpy deleted(&box, SIGNAL(delMember(QString)));
    // The row's own delete button reaches the same request.
    emit list->sigItemDelClicked(QStringLiteral("b"), true);
    QVERIFY(!list->findRow("b"));
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.first().first().toString(), QStringLiteral("b"));

    // Another group's refusal leaves the list; this group's brings the row
    // back and shows the server's text.
    boxes.calls.clear();
    post(NT_MEMBERS_REMOVED, NS_FAILURE, QStringLiteral("gMember"), nullptr,
         QStringLiteral("别的"));
    QVERIFY(!list->findRow("b"));
    post(NT_MEMBERS_REMOVED, NS_FAILURE, QStringLiteral("gAdmin"), nullptr,
         QStringLiteral("只有群主或管理员可以移除成员"));
    QVERIFY(list->findRow("b"));
    // The row returns to its old place between "a" and "c", not to the end of the list.
    QCOMPARE(rowIds(list), QStringList({"me", "a", "b", "c", "d"}));
    // The message may appear only after the dispatch has returned, so it is waited for.
    QTRY_COMPARE(boxes.texts(), QStringList({"提示|只有群主或管理员可以移除成员"}));
    // Delete mode stays: the returned row shows its button like the others.
    QVERIFY(box.isDeleteMode());

    // A refusal the window did not ask for changes nothing.
    boxes.calls.clear();
    // The row is taken from the list directly, without a request by the window. The refusal of "b"
    // has already been used up, so this second one must neither restore "a" nor show a box.
    list->removeRowById("a");
    post(NT_MEMBERS_REMOVED, NS_FAILURE, QStringLiteral("gAdmin"), nullptr, QStringLiteral("x"));
    QVERIFY(!list->findRow("a"));
    // Gives a delayed message the chance to appear; without it the check for no boxes could pass
    // too early.
    QCoreApplication::processEvents();
    QVERIFY(boxes.calls.isEmpty());
}

void TestGroupSettingsBox::administratorRemoval() {
    BoxRecorder boxes;
    {
        CGroupSettingsBox box;
        box.setGroup("gAlone");
        box.onShowAdmins();
        box.onDelBtn();
        QCOMPARE(rowIds(box.listWidget()), QStringList({"me"}));
        // No question is asked for the only administrator, just a notice without a cancel button,
        // and the row stays although the recorder answers yes.
        box.onItemChick(box.listWidget()->findRow("me"));
        QCOMPARE(boxes.texts(), QStringList({"提示|不能移除唯一管理员角色"}));
        QVERIFY(!boxes.calls.first().hasParent && !boxes.calls.first().cancel);
        QVERIFY(box.listWidget()->findRow("me"));
    }
    // The texts are compared as a complete list, so the notice from the first window has to go.
    boxes.calls.clear();
    CGroupSettingsBox box;
    box.setGroup("gAdmin");
    box.onShowAdmins();
    box.onDelBtn();
    QSignalSpy removed(&box, SIGNAL(delAdmin(QString)));
    // "me" is an administrator of gAdmin as well, so removing "d" still leaves one and the
    // question is asked.
    box.onItemChick(box.listWidget()->findRow("d"));
    QCOMPARE(boxes.texts(), QStringList({"移除管理员角色|是否要将王芳移出管理员列表?"}));
    QVERIFY(!box.listWidget()->findRow("d"));
    QCOMPARE(removed.count(), 1);
}

// With status 2 the five listed event types refresh an open list of the same group. Status 1,
// another group's id or another event type leaves the rows as they were.
void TestGroupSettingsBox::events_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("eventGroup");
    QTest::addColumn<bool>("listShown");
    QTest::addColumn<QStringList>("rows");
    const QStringList before{"me", "a", "b", "c", "d"};
    // "n" is the member the event's record adds to the five from makeGroup, so its row shows
    // whether the record was taken over.
    const QStringList after{"me", "a", "b", "c", "d", "n"};
    for (int type : {6, 22, 23, 24, 25}) {
        const QByteArray t = QByteArray::number(type);
        QTest::newRow("this group " + t) << type << 2 << "gAdmin" << true << after;
        QTest::newRow("other group " + t) << type << 2 << "gMember" << true << before;
        QTest::newRow("result 1 " + t) << type << 1 << "gAdmin" << true << before;
    }
    // On the settings page the record changes silently; the list shows it
    // when it opens.
    QTest::newRow("settings page 22") << 22 << 2 << "gAdmin" << false << after;
    QTest::newRow("other event 15") << 15 << 2 << "gAdmin" << true << before;
}

void TestGroupSettingsBox::events() {
    QFETCH(int, type);
    QFETCH(int, status);
    QFETCH(QString, eventGroup);
    QFETCH(bool, listShown);
    QFETCH(QStringList, rows);
    CGroupSettingsBox box;
    box.setGroup("gAdmin");
    if (listShown) {
        box.onShowMembers();
    }
    // The record carries a new group name besides the new member, so the last two checks can show
    // that edit and title keep the old one.
    CGroup changed = makeGroup(eventGroup, "改名了", 1);
    changed.members.push_back(member("n", "新人", 0));
    post(NOTIFY_TYPE(type), NOTIFY_STATUS(status), eventGroup, &changed);
    if (!listShown) {
        // The list is empty until a list page is opened; the changed record is kept and fills the
        // list afterwards.
        QCOMPARE(box.listWidget()->count(), 0);
        box.onShowMembers();
    }
    QCOMPARE(rowIds(box.listWidget()), rows);
    // Events never touch the edits or the title.
    QCOMPARE(box.groupName(), QStringLiteral("管理群"));
    QCOMPARE(box.windowTitle(), QStringLiteral("管理群"));
}

void TestGroupSettingsBox::groupGoneClosesTheWindow_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("eventGroup");
    QTest::addColumn<bool>("closes");
    QTest::newRow("dissolved") << 18 << "gAdmin" << true;
    QTest::newRow("left") << 19 << "gAdmin" << true;
    QTest::newRow("another dissolved") << 18 << "gMember" << false;
    QTest::newRow("another left") << 19 << "gMember" << false;
}

void TestGroupSettingsBox::groupGoneClosesTheWindow() {
    QFETCH(int, type);
    QFETCH(QString, eventGroup);
    QFETCH(bool, closes);
    // The window deletes itself when it closes, so it must be on the heap; QPointer turns null
    // when that happens.
    auto* box = new CGroupSettingsBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CGroupSettingsBox> alive(box);
    box->setGroup("gAdmin");
    box->show();
    // The record is empty, so the window can recognise its group only by the id in the event's
    // text.
    CGroup empty;
    post(NOTIFY_TYPE(type), NS_SUCCESS, eventGroup, &empty);
    if (closes) {
        // Deletion on close goes through the event loop, so the window may still exist right after
        // the dispatch.
        QTRY_VERIFY(!alive);
    } else {
        QVERIFY(alive && alive->isVisible());
        // A window that stays open is not deleted by anything else.
        delete alive.data();
    }
}

// Posts the removal event from inside the confirmation, while onItemChick is still running in the
// window. Deleting the window at that point would leave the rest of that call working on a
// destroyed object.
void TestGroupSettingsBox::groupGoneDuringAConfirmation() {
    auto* box = new CGroupSettingsBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CGroupSettingsBox> alive(box);
    box->setGroup("gAdmin");
    box->show();
    box->onShowMembers();
    box->onDelBtn();
    // The group is dissolved while the user is asked; the answer is yes.
    CMessageBox::setAnswerer([](const QString&, const QString&, QWidget*, bool, bool) {
        CGroup empty;
        post(NT_GROUP_REMOVED, NS_SUCCESS, QStringLiteral("gAdmin"), &empty);
        return true;
    });
    box->onItemChick(box->listWidget()->findRow("b"));
    // Cleared before the checks, because a failed QVERIFY returns at once and would leave this
    // answerer installed for later tests.
    CMessageBox::setAnswerer({});
    // Still there for the code that ran the box; nothing was removed.
    QVERIFY(alive);
    // The yes came after the group had gone, so it must not be carried out.
    QVERIFY(alive->listWidget()->findRow("b"));
    QTRY_VERIFY(!alive);
}

// An id that is not in the store is remembered, but the buttons stay disabled and the title empty
// until a details event with that id brings the record.
void TestGroupSettingsBox::unknownGroupWaitsForTheServer() {
    CGroupSettingsBox box;
    box.setGroup("gLater");
    QVERIFY(!box.isLoaded());
    QCOMPARE(box.groupId(), QStringLiteral("gLater"));
    QVERIFY(!box.okButton()->isEnabled());
    QVERIFY(!box.dismissButton()->isEnabled());
    QVERIFY(box.windowTitle().isEmpty());
    // An empty id keeps the one the window has.
    box.setGroup(QString());
    QCOMPARE(box.groupId(), QStringLiteral("gLater"));
    CGroup other = makeGroup("gElse", "别的群", 1);
    // Details of another group must not be loaded into the waiting window.
    post(NT_GROUP_DETAILS, NS_SUCCESS, "gElse", &other);
    QVERIFY(!box.isLoaded());
    // The name contains markup to show that edit and title return it character for character
    // instead of interpreting it.
    CGroup later = makeGroup("gLater", "<b>后来的群</b>", 0);
    post(NT_GROUP_DETAILS, NS_SUCCESS, "gLater", &later);
    QVERIFY(box.isLoaded());
    QCOMPARE(box.groupName(), QStringLiteral("<b>后来的群</b>"));
    QCOMPARE(box.windowTitle(), QStringLiteral("<b>后来的群</b>"));
    QVERIFY(box.okButton()->isEnabled());
    // An ordinary member: the member role mode.
    QVERIFY(!box.nameEdit()->isEnabled());
    QVERIFY(box.settingsRow(17)->isHidden());
}

void TestGroupSettingsBox::quitAndDismissConfirmations_data() {
    QTest::addColumn<bool>("dismiss");
    QTest::addColumn<bool>("answer");
    QTest::newRow("quit cancelled") << false << false;
    QTest::newRow("quit confirmed") << false << true;
    QTest::newRow("dismiss cancelled") << true << false;
    QTest::newRow("dismiss confirmed") << true << true;
}

// Both buttons ask with a parent and a cancel button. A confirmed question closes the window and a
// declined one leaves it open, so visibility is the opposite of the answer.
void TestGroupSettingsBox::quitAndDismissConfirmations() {
    QFETCH(bool, dismiss);
    QFETCH(bool, answer);
    BoxRecorder boxes;
    boxes.answer = answer;
    CGroupSettingsBox box;
    box.setGroup("gAdmin");
    box.show();
    QTest::mouseClick(dismiss ? box.dismissButton() : box.quitButton(), Qt::LeftButton);
    QCOMPARE(boxes.texts(),
             QStringList({dismiss ? "解散群组|是否解散群组?" : "退出群组|是否退出群组?"}));
    QVERIFY(boxes.calls.first().hasParent && boxes.calls.first().cancel);
    QCOMPARE(box.isVisible(), !answer);
}

// QTEST_MAIN supplies main() with an application object, which widgets need. The .moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestGroupSettingsBox)
#include "tst_groupsettingsbox.moc"

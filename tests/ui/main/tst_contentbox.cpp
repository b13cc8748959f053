// The content box (layout, search states, result rendering, keys in the
// search field, the item menu), the address box's categories and panels, the
// conversation box's rows and the app centre's layout.
#include <QSignalSpy>
#include <QTest>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMovie>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManager.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/LineEdit.h"
#include "UI/Core/Menu.h"
#include "UI/Core/SkinManager.h"
#include "UI/contacts/BaseAddressBox.h"
#include "ui/FakeWindowHub.h"
#include "UI/main/BaseApplicationWin.h"
#include "UI/main/BaseAssistantBox.h"
#include "UI/main/BaseConversationBox.h"
#include "UI/main/BaseQiroMainWin.h"

namespace {

// Notes each call and then hands it to the base class, so the tests see the box's ordinary
// reaction as well, such as the search ending after a choice. A chosen entry reads id|params, for
// example "u2|user".
class SpyBox : public CBaseContentBox {
public:
    QStringList chosen;
    int menus = 0;
    void onSearchItemClicked(QString id, QVariant params) override {
        chosen << id + "|" + params.toString();
        CBaseContentBox::onSearchItemClicked(id, params);
    }
    void onItemContextMenu() override {
        ++menus;
        CBaseContentBox::onItemContextMenu();
    }
};

// Builds a result whose params carry the type, which comes back through the row's "params"
// property and onSearchItemClicked(). It reads the default head from the skin manager, so it can
// only be used after initTestCase().
CSearchResultItem hit(const QString& id, const QString& name, const QString& type) {
    CSearchResultItem item;
    item.id = id;
    item.name = name;
    item.params = type;
    item.headPath = CSkinManager::instance()->defaultUserHead();
    item.headImage = QImage(item.headPath);
    return item;
}

// Which of the three left-column parts are shown.
QString shownParts(CBaseContentBox& box) {
    // isVisibleTo() asks whether a part would show if the box did, so the answer also holds after
    // box.hide(). The parts are joined in a fixed order; two shown at once would read "main,state"
    // and fail a comparison with either one.
    QStringList parts;
    if (box.listWidget()->isVisibleTo(&box))
        parts << "main";
    if (box.searchListWidget()->isVisibleTo(&box))
        parts << "search";
    if (box.statePanel()->isVisibleTo(&box))
        parts << "state";
    return parts.join(',');
}

// Gives each row as type:name. In search results a group caption has type 2 and an item type 1, so
// "2:群聊(1)" is a caption and "1:产品群" an item below it.
QStringList rowTexts(CBaseListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        CBaseListItemEx* row = list->rowAt(i);
        texts << QString::number(row->itemType()) + ":" + row->name();
    }
    return texts;
}

}  // namespace

// The test functions build their own boxes but share one skin manager and one head manager. A
// function that loads another skin must load the shipped one again, or the functions after it
// would run with the wrong colours.
class TestContentBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void layout();
    void searchStates_data();
    void searchStates();
    void typingAndHiding();
    void results();
    void results_empty_data();
    void results_empty();
    void keysInSearchField();
    void itemMenu();
    void cornersFollowMainWindow();
    void conversationBox();
    void addressBoxCategories();
    void addressBoxPanels();
    void addressBoxSkin();
    void applicationWin();

private:
    CSkinManager* m_skin = nullptr;
    CHeadWidgetManager* m_heads = nullptr;
};

// Both managers are made before the first box and kept for all the test functions; hit() and
// results() depend on them.
void TestContentBox::initTestCase() {
    m_skin = new CSkinManager("://Image/skin.ini");
    m_heads = new CHeadWidgetManager;
}

void TestContentBox::layout() {
    CBaseAssistantBox box;
    box.resize(700, 500);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* left = box.findChild<QWidget*>("m_leftVLayout");
    auto* top = box.findChild<QWidget*>("m_lefTopLy");
    // The parts are found by object name, and a missing one must stop the test here, before its
    // pointer is used.
    QVERIFY(left && top);
    QCOMPARE(left->width(), 220);
    QCOMPARE(top->height(), 47);
    QCOMPARE(box.searchBar()->objectName(), QString("searchBar"));
    QCOMPARE(box.searchBar()->size(), QSize(180, 28));
    // The cast is unchecked and rests on "m_lefTopLy" naming a CHBoxLayout.
    QCOMPARE(static_cast<CHBoxLayout*>(top)->boxLayout()->contentsMargins(), QMargins(10, 0, 5, 0));
    auto* add = box.findChild<QWidget*>("m_addGrupBtn");
    QVERIFY(add);
    QCOMPARE(add->size(), QSize(16, 16));
    QCOMPARE(add->toolTip(), QString("发起群聊"));
    QVERIFY(add->styleSheet().contains("/public/addGroupBtn.png"));
    // mapTo() brings both widgets into box coordinates. 183 is the search bar's width of 180 plus
    // a gap of at least 3. With the left margin of 10 the button starts at 193 or later, and its
    // 16 pixels still fit into the 220 wide column before the right margin of 5.
    QVERIFY(add->mapTo(&box, QPoint()).x() >= box.searchBar()->mapTo(&box, QPoint()).x() + 183);
    QVERIFY(box.findChild<QWidget*>("m_mainListWg"));
    QCOMPARE(shownParts(box), QString("main"));
    // The colours are looked for as #aarrggbb text, alpha first; on failure the whole sheet is
    // printed.
    QVERIFY2(left->styleSheet().contains("#ffeaedf1"), qPrintable(left->styleSheet()));
    QVERIFY2(box.searchBar()->styleSheet().contains("#ffdfe3e8"),
             qPrintable(box.searchBar()->styleSheet()));
    QVERIFY(box.loadingAnimation()->movie()->isValid());
    // More than one frame proves that a real animation was loaded and not a still picture.
    QVERIFY(box.loadingAnimation()->movie()->frameCount() > 1);

    // First show: the logo page on the right and the item menu.
    QWidget* logo = box.rightLayout()->childById("logo");
    QVERIFY(logo);
    QCOMPARE(logo->objectName(), QString("logoWin"));
    QVERIFY(logo->isVisible());
    QVERIFY(box.itemMenu());
    QCOMPARE(box.itemMenu()->actions().size(), 1);
    QCOMPARE(box.itemMenu()->actions().first()->text(), QString("删除"));
}

void TestContentBox::searchStates_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("parts");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("loading");
    QTest::newRow("0 results") << 0 << "search"
                               << "" << false;
    QTest::newRow("1 nothing found") << 1 << "state"
                                     << "无搜索结果" << false;
    QTest::newRow("2 searching") << 2 << "state"
                                 << "正在搜索..." << true;
    QTest::newRow("3 off") << 3 << "main"
                           << "" << false;
    // A value outside 0 to 3 behaves like 3: the main list shows and the search is off.
    QTest::newRow("other value") << 9 << "main"
                                 << "" << false;
}

void TestContentBox::searchStates() {
    QFETCH(int, state);
    QFETCH(QString, parts);
    QFETCH(QString, text);
    QFETCH(bool, loading);
    SpyBox box;
    box.show();
    // Put in so that the count of 0 below means something: every state change empties the result
    // list, state 0 included. Result rows therefore have to be added after the switch to state 0,
    // not before it.
    box.searchListWidget()->addRow(new CBaseListItemEx(1));
    box.setSearchState(state);
    QCOMPARE(shownParts(box), parts);
    QCOMPARE(box.searchListWidget()->count(), 0);
    // States without a text of their own do not show the label, so what it holds then is left
    // open.
    if (!text.isEmpty()) {
        QCOMPARE(box.stateLabel()->text(), text);
    }
    QCOMPARE(box.loadingAnimation()->isVisible(), loading);
    // Checks the movie itself as well as its widget, so that a hidden animation does not go on
    // running.
    QCOMPARE(box.loadingAnimation()->movie()->state() == QMovie::Running, loading);
}

void TestContentBox::typingAndHiding() {
    SpyBox box;
    box.show();
    QSignalSpy keys(&box, SIGNAL(searchKeyChanged(QString)));
    // A typed key shows the "nothing found" state at once, before anybody has delivered results;
    // whoever handles searchKeyChanged moves the box on from there.
    QTest::keyClicks(box.searchBar()->lineEdit(), "z");
    QCOMPARE(shownParts(box), QString("state"));
    QCOMPARE(box.stateLabel()->text(), QString("无搜索结果"));
    // takeFirst() removes the entry, so the next takeFirst() below reads the signal caused by the
    // backspace.
    QCOMPARE(keys.takeFirst().at(0).toString(), QString("z"));
    QCOMPARE(box.searchKey(), QString("z"));
    QTest::keyClick(box.searchBar()->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(shownParts(box), QString("main"));
    QCOMPARE(keys.takeFirst().at(0).toString(), QString());

    box.searchBar()->setText(" ");  // blanks count as a key
    QCOMPARE(shownParts(box), QString("state"));
    // Hiding starts from a running search, the state with the most to undo.
    box.setSearchState(2);
    // Hiding the box clears the key, brings the main list back and reports the empty key, so
    // listeners can drop a search still under way.
    box.hide();
    QCOMPARE(box.searchKey(), QString());
    QCOMPARE(shownParts(box), QString("main"));
    QCOMPARE(keys.last().at(0).toString(), QString());
}

void TestContentBox::results() {
    SpyBox box;
    box.show();
    // The map's key is the group's caption without its count; showSearchResults() adds the number
    // of hits.
    QMap<QString, QList<CSearchResultItem>> results;
    results["联系人"] = {hit("u1", "张三", "user"), hit("u2", "<b>李四</b>", "user"),
                         hit("u3", "王五", "user")};
    results["群聊"] = {hit("g1", "产品群", "group")};
    const QStringList titles = {"群聊", "联系人"};
    box.setSearchState(2);
    // The titles are passed by pointer because a null pointer and an empty list differ: null means
    // every group in map order, an empty list means no group at all.
    box.showSearchResults(results, &titles);
    QCOMPARE(shownParts(box), QString("search"));
    QVERIFY(!box.loadingAnimation()->isVisible());
    CBaseListWidget* list = box.searchListWidget();
    // A group takes one caption row plus one row for each hit: 1 + 1 for the group chats and 1 + 3
    // for the contacts make six rows.
    QCOMPARE(rowTexts(list), (QStringList{"2:群聊(1)", "1:产品群", "2:联系人(3)", "1:张三",
                                          "1:<b>李四</b>", "1:王五"}));
    // Row 0 is a caption, so the selection starts on row 1, the first real result.
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(list->rowAt(1)->property("params").toString(), QString("group"));
    QCOMPARE(list->rowAt(1)->id(), QString("g1"));
    // Names are plain text.
    QCOMPARE(list->rowAt(4)->nameLabel()->textFormat(), Qt::PlainText);
    // A later picture of the id reaches the row's head.
    QVERIFY(m_heads->hasHead("u1", list->rowAt(3)->headWidget()));

    // Without titles: the map's own (sorted) order.
    box.showSearchResults(results);
    // QMap sorts its keys by code point, and 群 (U+7FA4) comes before 联 (U+8054).
    QCOMPARE(rowTexts(box.searchListWidget()).first(), QString("2:群聊(1)"));
    // Still six rows and not twelve: a second call replaces the earlier results.
    QCOMPARE(box.searchListWidget()->count(), 6);
}

void TestContentBox::results_empty_data() {
    QTest::addColumn<bool>("giveTitles");
    QTest::addColumn<QStringList>("titles");
    // The first case passes no title list and has only an empty group; the other two pass a list
    // that leads to no item.
    QTest::newRow("all groups empty") << false << QStringList();
    QTest::newRow("given title list empty") << true << QStringList();
    // The first title names a group that is in the map but empty, the second one that the map
    // lacks; neither may leave a bare caption.
    QTest::newRow("titles without items") << true << QStringList{"群聊", "无此组"};
}

void TestContentBox::results_empty() {
    QFETCH(bool, giveTitles);
    QFETCH(QStringList, titles);
    SpyBox box;
    box.show();
    QMap<QString, QList<CSearchResultItem>> results;
    results["群聊"] = {};
    if (giveTitles) {
        // Stays in the map only when the title list is empty. That case then has a real hit which
        // no title names, and the box must still report nothing found.
        results["联系人"] = {hit("u1", "张三", "user")};
        if (!titles.isEmpty()) {
            results.remove("联系人");
        }
    }
    // Starts from "searching", so the state seen below can only come from showSearchResults().
    box.setSearchState(2);
    box.showSearchResults(results, giveTitles ? &titles : nullptr);
    QCOMPARE(shownParts(box), QString("state"));
    QCOMPARE(box.stateLabel()->text(), QString("无搜索结果"));
}

void TestContentBox::keysInSearchField() {
    SpyBox box;
    box.show();
    QLineEdit* edit = box.searchBar()->lineEdit();
    // QLineEdit emits returnPressed when it handles Return or Enter itself, so a count of 0 proves
    // that the box took the key first.
    QSignalSpy edited(edit, SIGNAL(returnPressed()));
    // Return without results: nothing reported, not passed to the field.
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(box.chosen.isEmpty());
    QCOMPARE(edited.count(), 0);

    QMap<QString, QList<CSearchResultItem>> results;
    results["联系人"] = {hit("u1", "张三", "user"), hit("u2", "李四", "user")};
    results["群聊"] = {hit("g1", "产品群", "group")};
    // This order is the reverse of the map's. The rows become 0 caption, 1 u1, 2 u2, 3 caption, 4
    // g1, and the row numbers below rest on that.
    const QStringList titles = {"联系人", "群聊"};
    box.showSearchResults(results, &titles);
    CBaseListWidget* list = box.searchListWidget();
    // Up at the first item never lands on its caption.
    QTest::keyClick(edit, Qt::Key_Up);
    QCOMPARE(list->currentRow(), 1);
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 2);
    QTest::keyClick(edit, Qt::Key_Down);  // over the caption "群聊(1)"
    QCOMPARE(list->currentRow(), 4);
    QTest::keyClick(edit, Qt::Key_Down);
    // Row 4 is the last one; Down stays there and does not wrap round to the top.
    QCOMPARE(list->currentRow(), 4);
    QTest::keyClick(edit, Qt::Key_Up);
    // Up skips the caption in row 3 as well, going from 4 to 2.
    QCOMPARE(list->currentRow(), 2);
    QTest::keyClick(edit, Qt::Key_Enter);
    // Enter reports the selected row 2 exactly once, with the id and type given to hit().
    QCOMPARE(box.chosen, QStringList{"u2|user"});
    QCOMPARE(edited.count(), 0);
    // The base choice ends the search.
    QCOMPARE(shownParts(box), QString("main"));
    // Other keys reach the field.
    QTest::keyClick(edit, Qt::Key_A);
    // No text was typed before, as the results were set directly, so the key is just this one
    // letter.
    QCOMPARE(box.searchKey(), QString("a"));
}

void TestContentBox::itemMenu() {
    SpyBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
    // sendEvent() returns true only if the event was handled, which shows that the box takes the
    // list's context menu event.
    QVERIFY(QApplication::sendEvent(box.listWidget(), &event));
    QCOMPARE(box.menus, 1);
    // Retried, so the menu may also open a little after the event has been handled.
    QTRY_VERIFY(box.itemMenu()->isVisible());
    box.itemMenu()->hide();
    // Without a menu the event is still taken and nothing shows.
    box.setItemMenu(nullptr);
    QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(5, 5));
    QVERIFY(QApplication::sendEvent(box.listWidget(), &again));
    // onItemContextMenu() is still called without a menu, so the base version has to cope with a
    // null one.
    QCOMPARE(box.menus, 2);
    // A right click over the rows reaches the list's viewport.
    QContextMenuEvent overRows(QContextMenuEvent::Mouse, QPoint(5, 5));
    QVERIFY(QApplication::sendEvent(box.listWidget()->viewport(), &overRows));
    QCOMPARE(box.menus, 3);
}

void TestContentBox::cornersFollowMainWindow() {
    {
        // With no hub in place the box falls back to a radius of 3. The inner scope destroys it
        // before the window and the hub are made.
        CBaseAssistantBox alone;
        QCOMPARE(alone.radiusValue(), 3);
    }
    // The main window is reached through the hub.
    CBaseQiroMainWin win;
    // The order matters: the hub knows the window before the box is built, and at the end the box
    // goes first, then the hub, then the window it points to.
    FakeWindowHub hub;
    hub.window = &win;
    CBaseAssistantBox box;
    // The qualified calls read the values held by the CStyleManager base. Only the right corners
    // are rounded, as the left side of the box lies inside the window.
    QCOMPARE(box.CStyleManager::radius().topRightRadius, 3);
    QCOMPARE(box.CStyleManager::radius().bottomRightRadius, 3);
    QVERIFY(box.CStyleManager::radius().topLeftRadius < 1);
    QCOMPARE(box.CStyleManager::borderWidth(), 1);
}

void TestContentBox::conversationBox() {
    CBaseConversationBox box;
    box.show();
    auto* row = new CBaseListItemEx(3);
    row->setId("u1");
    box.listWidget()->addRow(row);
    // Read after addRow(), once the row belongs to the conversation list; a 40 pixel head in a 60
    // pixel row leaves 20 pixels of height.
    QCOMPARE(row->sizeHint().height(), 60);
    QCOMPARE(row->headWidget()->size(), QSize(40, 40));
    QVERIFY(box.rightLayout()->childById("logo"));
}

void TestContentBox::addressBoxCategories() {
    CBaseAddressBox box;
    CBaseListWidget* list = box.listWidget();
    // The box is never shown here, so the four categories must be there from construction on.
    QCOMPARE(rowTexts(list), (QStringList{"1:新的好友", "1:通讯录", "1:群组", "1:友好企业"}));
    // Ids are the row numbers as text, so the preselected "1" is the second row, 通讯录.
    QCOMPARE(list->currentRowItem()->id(), QString("1"));
    QCOMPARE(list->topCount(), 4);
    const QStringList names = {"NewFriend", "CorpAddBook", "GroupList", "FriendCorp"};
    // Ties the three ways to name a category together: "GroupList", for instance, has the number
    // 2, the id "2" and row 2. Moving a row without its number would break this.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(CBaseAddressBox::categoryId(names[i]), i);
        QCOMPARE(box.categoryItem(names[i]), list->rowAt(i));
        QVERIFY(box.isCategoryId(QString::number(i)));
    }
    for (const QString& other : QStringList{"CorpGroup", "newfriend", ""}) {
        // 6 is the answer for a name that is no category; names are matched with their case, so
        // "newfriend" is unknown too.
        QCOMPARE(CBaseAddressBox::categoryId(other), 6);
        QVERIFY(!box.categoryItem(other));
    }
    // Only ids that name one of the categories count: the "unknown" number 6, a negative number,
    // text, an empty id and "1.0" are all refused.
    for (const QString& id : QStringList{"6", "-1", "x", "", "1.0"}) {
        QVERIFY2(!box.isCategoryId(id), qPrintable(id));
    }
    QVERIFY(!box.isCategoryId("6"));  // asking twice enters nothing
}

void TestContentBox::addressBoxPanels() {
    CBaseAddressBox box;
    box.resize(700, 500);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Unlike the other boxes tested here, this one opens on a category's panel and has no logo
    // page.
    QVERIFY(!box.rightLayout()->childById("logo"));
    for (int i = 0; i < 4; ++i) {
        // A panel is stored under its category's id, which is how a clicked row finds it. All four
        // exist at once, and only that of the preselected row 1 is visible.
        QWidget* panel = box.rightLayout()->childById(QString::number(i));
        QVERIFY(panel);
        QCOMPARE(panel->isVisible(), i == 1);
    }
    QCOMPARE(box.currentPanel(), box.rightLayout()->childById("1"));
    QVERIFY(box.itemMenu());

    // Calls the handler directly, without a mouse event; the panel with the row's id takes the
    // place of the one shown before.
    box.onItemClicked(box.listWidget()->rowAt(3));
    QVERIFY(box.rightLayout()->childById("3")->isVisible());
    QVERIFY(!box.rightLayout()->childById("1")->isVisible());
    // A row that is not a category leaves the pane alone.
    auto* stranger = new CBaseListItemEx(1);
    stranger->setId("friend-7");
    box.listWidget()->addRow(stranger);
    box.onItemClicked(stranger);
    // "friend-7" is no number at all, while "9" is one but names no category; both must leave
    // panel 3 showing.
    auto* nine = new CBaseListItemEx(1);
    nine->setId("9");
    box.listWidget()->addRow(nine);
    box.onItemClicked(nine);
    QVERIFY(box.rightLayout()->childById("3")->isVisible());
    box.listWidget()->setCurrentRow(nine);
    // currentPanel() goes by the list's current row and not by the last panel opened: it is null
    // for row "9" and, below, when no row is selected.
    QVERIFY(!box.currentPanel());
    box.listWidget()->setCurrentRow(-1);
    QVERIFY(!box.currentPanel());
}

void TestContentBox::addressBoxSkin() {
    // A skin whose address colours differ from the conversation list's.
    QFile shipped("://Image/skin.ini");
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QByteArray text = shipped.readAll();
    // replace() changes nothing if the entry is not found; the second check would then fail, as
    // the old colour would remain.
    text.replace("AddressListItemSelectBkColor=#fffff1bd",
                 "AddressListItemSelectBkColor=#ff102030");
    QTemporaryDir dir;
    QFile skinFile(dir.path() + "/skin.ini");
    QVERIFY(skinFile.open(QIODevice::WriteOnly));
    skinFile.write(text);
    // Closing writes out the buffered text, so loadSkin() below reads the complete file.
    skinFile.close();

    CBaseAddressBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Reads the sheet and the icon paths afresh on each call. A failing QVERIFY leaves only the
    // lambda, so the shipped skin is still loaded again at the end.
    const auto check = [&box](const QString& selected) {
        const QString sheet = box.listWidget()->styleSheet();
        QVERIFY2(sheet.contains("selected{background:" + selected), qPrintable(sheet));
        QVERIFY(box.listWidget()->rowAt(0)->headWidget()->imagePath().endsWith(
            "/AddressBox/newFirend.png"));
        QVERIFY(box.listWidget()->rowAt(3)->headWidget()->imagePath().endsWith(
            "/AddressBox/friendCorps.png"));
    };
    // The sheet holds the skin's colours as decimal rgb: fffff1bd without its alpha ff is ff, f1,
    // bd, or 255, 241, 189.
    check("rgb(255,241,189)");
    QVERIFY(m_skin->loadSkin(skinFile.fileName()));
    // The open box must follow the new skin without being rebuilt: 10, 20, 30 in hex are 16, 32,
    // 48.
    check("rgb(16,32,48)");
    // Puts the shared skin back for the test functions that follow.
    QVERIFY(m_skin->loadSkin("://Image/skin.ini"));
}

void TestContentBox::applicationWin() {
    CBaseApplicationWin win;
    win.resize(700, 500);
    QSignalSpy spy(win.corpComboBox(), SIGNAL(currentTextChanged(QString)));
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QCOMPARE(win.titleLabel()->text(), QString("应用中心"));
    QVERIFY(win.titleBar());
    QCOMPARE(win.titleBar()->width(), 200);
    QCOMPARE(win.titleBar()->height(), 47);
    QCOMPARE(win.appListWidget()->viewMode(), QListView::IconMode);
    QCOMPARE(win.appListWidget()->iconSize(), QSize(100, 100));
    QCOMPARE(win.appListWidget()->spacing(), 15);
    QCOMPARE(win.appListWidget()->movement(), QListView::Static);
    QCOMPARE(win.appListWidget()->resizeMode(), QListView::Adjust);
    auto* line = win.findChild<QWidget*>("topLine");
    QVERIFY(line);
    QCOMPARE(line->height(), 1);
    // The line sits directly below the title bar, whose height is 47.
    QCOMPARE(line->mapTo(&win, QPoint()).y(), 47);
    QVERIFY2(line->styleSheet().contains("#ffe0e0e0"), qPrintable(line->styleSheet()));
    // Kept as a copy, to be compared with the sheet after the skin is loaded again.
    const QString comboSheet = win.corpComboBox()->styleSheet();
    QVERIFY(comboSheet.contains("/public/arrow_down1.png"));
    QVERIFY(comboSheet.startsWith("QComboBox{border:0px solid gray;"));

    const int titleX = win.titleLabel()->mapTo(&win, QPoint()).x();
    // The title starts to the right of the 200 pixel wide title bar and does not run under it.
    QVERIFY(titleX >= 200);
    QVERIFY(win.corpComboBox()->isVisible());
    win.setCorpRowVisible(false);
    QVERIFY(!win.corpComboBox()->isVisible());
    // Hiding the selector makes Qt lay the row out again later, through posted events, so the
    // position is retried; the title must end up at its old x.
    QTRY_COMPARE(win.titleLabel()->mapTo(&win, QPoint()).x(), titleX);
    win.setCorpRowVisible(true);
    QVERIFY(win.corpComboBox()->isVisible());

    win.corpComboBox()->addItem("示例科技");
    // The first entry of an empty combo box becomes the current one by itself, so adding it
    // already changes the text and emits one signal.
    QCOMPARE(spy.count(), 1);
    // A skin change keeps the selector's own sheet.
    QVERIFY(m_skin->loadSkin("://Image/skin.ini"));
    QCOMPARE(win.corpComboBox()->styleSheet(), comboSheet);
}

QTEST_MAIN(TestContentBox)
#include "tst_contentbox.moc"

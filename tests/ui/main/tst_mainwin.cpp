// The main window's frame: size, title, guide bar, page switching (the circle
// button's restore included), badge and red dots, close versus hide versus
// quit, Escape, both tray paths, and the tray menu.
#include <QSignalSpy>
#include <QTest>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>

#include "UI/Core/BoxLayout.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/RadioButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/main/QiroMainWin.h"
#include "UI/main/QiroTrayIconMenu.h"

namespace {

// A base window with pages "0" to "3" like the concrete one, and the window
// as its own event filter.
class PagedWin : public CBaseQiroMainWin {
public:
    // Each page carries its number as a string in the dynamic property "id", and contentBoxById()
    // is expected to find it by number. There is no page 4, though the guide bar has a button with
    // that id.
    PagedWin() {
        installEventFilter(this);
        for (int id = 0; id < 4; ++id) {
            auto* page = new CWidget;
            page->setProperty("id", QString::number(id));
            contentArea()->addWidget(page);
            // Page 0 alone starts shown, in step with button 0, which the window checks at the
            // start.
            page->setVisible(id == 0);
        }
    }
    // The result of the call that returned last. When one call runs inside another, the outer one
    // returns later and overwrites the inner one's result.
    bool switchResult = false;
    // Counts calls, not page changes; a test that needs a fresh count sets it back to 0 itself.
    int switches = 0;
    // The count goes up before the base class runs, so a further switch the base starts from
    // inside this call is counted as well.
    bool onLeftMenuButtonClicked(int id) override {
        ++switches;
        switchResult = CBaseQiroMainWin::onLeftMenuButtonClicked(id);
        return switchResult;
    }
};

// Returns the shown page with the lowest id, or null when all four are hidden. isVisibleTo()
// ignores whether the window itself is on screen, so the answer depends only on the page
// switching. Pages 0 to 3 must exist, as the result of contentBoxById() is used unchecked.
QWidget* shownPage(CBaseQiroMainWin& win) {
    for (int id = 0; id < 4; ++id) {
        if (win.contentBoxById(id)->isVisibleTo(&win)) {
            return win.contentBoxById(id);
        }
    }
    return nullptr;
}

}  // namespace

class TestMainWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void frameAndGuideBar();
    void pageSwitch_data();
    void pageSwitch();
    void circleRestoresOldPage();
    void leftMenuIdByName_data();
    void leftMenuIdByName();
    void badgeAndRedDots();
    void closeHidesWithTray_data();
    void closeHidesWithTray();
    void closeMinimizesWithoutTray();
    void reloginAndQuitClose();
    void trayActivation();
    void trayIcon();
    void guideBarMenuWithoutTray();
    void trayMenu();
    void concreteWindowPages();

private:
    CSkinManager* m_skin = nullptr;
};

void TestMainWin::initTestCase() {
    m_skin = new CSkinManager("://Image/skin.ini");
    // The window title checked in frameAndGuideBar() is this name, so it has to be set before the
    // first window is made.
    m_skin->setProjectName("启络");
}

// Qt Test calls this after each test function and each data row, failed ones included, so a tray
// answer set by one test cannot reach the next.
void TestMainWin::cleanup() {
    CBaseQiroMainWin::setTrayAvailability(nullptr);
}

void TestMainWin::frameAndGuideBar() {
    PagedWin win;
    QCOMPARE(CBaseQiroMainWin::instance(), &win);
    QVERIFY(!win.isQuit());
    QVERIFY(!win.isRelogin());
    QCOMPARE(win.size(), QSize(912, 590));
    QCOMPARE(win.minimumSize(), QSize(912, 590));
    QCOMPARE(win.windowTitle(), QString("启络"));
    QVERIFY(!win.windowIcon().isNull());
    QCOMPARE(win.radiusValue(), 3);
    QCOMPARE(win.CStyleManager::borderWidth(), 1);

    win.show();
    // The positions and widths below come from the layouts, which are settled once the window is
    // on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    auto* guide = win.findChild<QWidget*>("mainBox");
    QVERIFY(guide);
    QCOMPARE(guide->width(), 50);
    // Eight digits are read by Qt as alpha, red, green, blue: ff is opaque, then 21, 89 and b0.
    QVERIFY2(guide->styleSheet().contains("#ff2189b0"), qPrintable(guide->styleSheet()));
    QVERIFY2(win.styleSheet().contains("#2b3e55"), qPrintable(win.styleSheet()));

    // The index in both lists is the button's id, so their order has to match the guide bar's from
    // top to bottom of the id range, 0 to 4.
    const QStringList names = {"selCoversationListBtn", "selAddressBookBtn", "selWorkAssistantBtn",
                               "selApplicationBtn", "selCircleBtn"};
    const QStringList tips = {"消息", "通讯录", "工作助手", "应用", "圈子"};
    QCOMPARE(win.leftMenuButtons().size(), 5);
    for (int id = 0; id < 5; ++id) {
        auto* button = win.findChild<QAbstractButton*>(names[id]);
        QVERIFY2(button, qPrintable(names[id]));
        QCOMPARE(button->toolTip(), tips[id]);
        QVERIFY(button->styleSheet().contains("/QiroMainWnd/"));
    }
    QCOMPARE(win.checkedLeftMenuId(), 0);

    QCOMPARE(win.headButton()->objectName(), QString("headButton"));
    QCOMPARE(win.headButton()->size(), QSize(30, 30));
    QCOMPARE(win.headButton()->cursor().shape(), Qt::PointingHandCursor);
    win.setHeadToolTip("张三");
    QCOMPARE(win.headButton()->toolTip(), QString("张三"));

    auto* manager = win.findChild<CPushButton*>("msgManager");
    auto* config = win.findChild<CPushButton*>("sysConfig");
    QVERIFY(manager && config);
    QCOMPARE(manager->toolTip(), QString("消息管理器"));
    QCOMPARE(config->toolTip(), QString("设置"));
    QCOMPARE(config->size(), QSize(22, 22));
    QVERIFY(config->styleSheet().contains("/QiroMainWnd/setNormal.png"));
    QVERIFY(manager->styleSheet().contains("/QiroMainWnd/msgBtnNormal.png"));
    // The settings button sits below the message manager near the bottom.
    QVERIFY(config->mapTo(&win, QPoint()).y() > manager->mapTo(&win, QPoint()).y());
    // At the height of 590 the button's top edge has to lie below y = 530.
    QVERIFY(config->mapTo(&win, QPoint()).y() > win.height() - 60);
    // The content area takes everything right of the guide bar.
    QCOMPARE(win.contentArea()->geometry().left(), guide->mapTo(&win, QPoint(50, 0)).x());
}

// Each row gets a new window that starts on page 0, so the row with id 0 clicks a button that is
// already checked. The circle button, id 4, has no page and is tested on its own.
void TestMainWin::pageSwitch_data() {
    QTest::addColumn<int>("id");
    QTest::newRow("address book") << 1;
    QTest::newRow("assistant") << 2;
    QTest::newRow("apps") << 3;
    QTest::newRow("conversations again") << 0;
}

void TestMainWin::pageSwitch() {
    QFETCH(int, id);
    PagedWin win;
    win.show();
    win.leftMenuButtons().at(id)->click();
    QVERIFY(win.switchResult);
    QCOMPARE(shownPage(win), win.contentBoxById(id));
    QCOMPARE(win.currentContentBox(), win.contentBoxById(id));
    QCOMPARE(win.property("oldSelMenuId").toInt(), id);
    // Clicking the checked button again shows the same page, and is a user's switch.
    win.leftMenuButtons().at(id)->click();
    QVERIFY(win.switchResult);
    QCOMPARE(shownPage(win), win.contentBoxById(id));
    // An id without a page gives null, not the current page.
    QVERIFY(!win.contentBoxById(7));
}

// The circle button never keeps the selection: the window goes back to the button and page that
// were current before the click, whether that was the initial one or one chosen later.
void TestMainWin::circleRestoresOldPage() {
    PagedWin win;
    win.show();
    // Before any other click: the conversation page stays, its button checked.
    win.leftMenuButtons().at(4)->click();
    // The click on button 4 makes the first call, and going back to button 0 makes the second. The
    // result left behind is false, so the click does not count as a switch.
    QCOMPARE(win.switches, 2);
    QVERIFY(!win.switchResult);
    QCOMPARE(win.checkedLeftMenuId(), 0);
    QCOMPARE(shownPage(win), win.contentBoxById(0));
    // A property that was never set also reads as an empty string, so this asks only that no mark
    // is left behind.
    QVERIFY(win.property("notToTop").toString().isEmpty());

    win.selectLeftMenu(2);
    // switchResult was false after the circle click, so true here shows that selectLeftMenu() goes
    // through the same virtual method as a click.
    QVERIFY(win.switchResult);
    // selectLeftMenu() was counted too; without the reset the count below would not be that of the
    // circle click alone.
    win.switches = 0;
    win.leftMenuButtons().at(4)->click();
    QCOMPARE(win.switches, 2);
    QVERIFY(!win.switchResult);
    QCOMPARE(win.checkedLeftMenuId(), 2);
    QCOMPARE(shownPage(win), win.contentBoxById(2));
    QVERIFY(win.property("notToTop").toString().isEmpty());
    // The next user's switch counts again.
    win.leftMenuButtons().at(1)->click();
    QVERIFY(win.switchResult);
}

void TestMainWin::leftMenuIdByName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::newRow("Recent") << "Recent" << 0;
    QTest::newRow("AddressBook") << "AddressBook" << 1;
    QTest::newRow("WorkAssistant") << "WorkAssistant" << 2;
    QTest::newRow("AppCenter") << "AppCenter" << 3;
    QTest::newRow("CorpCircle") << "CorpCircle" << 4;
    // The comparison is case-sensitive. Every unknown name, the empty one included, gives 5, one
    // past the last button's id.
    QTest::newRow("case differs") << "recent" << 5;
    QTest::newRow("empty") << "" << 5;
    QTest::newRow("other") << "CorpGroup" << 5;
}

void TestMainWin::leftMenuIdByName() {
    QFETCH(QString, name);
    QFETCH(int, id);
    QCOMPARE(CBaseQiroMainWin::leftMenuIdByName(name), id);
    PagedWin win;
    QAbstractButton* button = win.leftMenuButtonByName(name);
    // For the id 5 there is no button, and the list must not be indexed with it: it holds only 0
    // to 4.
    if (id == 5) {
        QVERIFY(!button);
    } else {
        QCOMPARE(button, win.leftMenuButtons().at(id));
    }
}

void TestMainWin::badgeAndRedDots() {
    PagedWin win;
    win.show();
    CNewMsgTipBox* badge = win.unreadBadge();
    QVERIFY(badge->isHidden());
    // The position is relative to the guide bar, the badge's parent: x = 25 is the middle of its
    // 50 pixels.
    QCOMPARE(badge->pos(), QPoint(25, 75));
    QCOMPARE(badge->parentWidget(), win.findChild<QWidget*>("mainBox"));
    win.setUnreadCount(7);
    QVERIFY(badge->isVisible());
    QCOMPARE(badge->countLabel()->text(), QString("7"));
    // A count too large for the badge is cut to a fixed text: 7 is shown as it is, 120 as "99+".
    win.setUnreadCount(120);
    QCOMPARE(badge->countLabel()->text(), QString("99+"));
    win.setUnreadCount(0);
    QVERIFY(badge->isHidden());

    auto* address = qobject_cast<CRadioButton*>(win.leftMenuButtons().at(1));
    win.setMenuRedDot(1, true);
    // A button may have no dot widget at all, so the pointer is tested before its visibility; the
    // loop below accepts both cases.
    QVERIFY(address->redDot() && address->redDot()->isVisible());
    win.setMenuRedDot(1, false);
    QVERIFY(!address->redDot()->isVisible());
    win.setMenuRedDot(9, true);  // no such button: nothing happens
    for (QAbstractButton* b : win.leftMenuButtons()) {
        auto* radio = qobject_cast<CRadioButton*>(b);
        QVERIFY(!radio->redDot() || !radio->redDot()->isVisible());
    }

    QVERIFY(win.settingsRedDot()->isHidden());
    QCOMPARE(win.settingsRedDot()->pos(), QPoint(33, 2));
    win.setSettingsRedDotVisible(true);
    QVERIFY(win.settingsRedDot()->isVisible());
    win.setSettingsRedDotVisible(false);
    QVERIFY(win.settingsRedDot()->isHidden());
}

void TestMainWin::closeHidesWithTray_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("close") << false;
    QTest::newRow("escape") << true;
}

void TestMainWin::closeHidesWithTray() {
    QFETCH(bool, escape);
    // Replaces the desktop's own answer, so the result does not depend on whether the machine
    // running the test has a tray.
    CBaseQiroMainWin::setTrayAvailability([] { return true; });
    PagedWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    if (escape) {
        QTest::keyClick(&win, Qt::Key_Escape);
    } else {
        // QWidget::close() returns false when the close event was ignored: the window hides itself
        // but is not closed, so neither the quit nor the relogin flag is set.
        QVERIFY(!win.close());
    }
    QVERIFY(win.isHidden());
    QVERIFY(!win.isQuit());
    QVERIFY(!win.isRelogin());
    // Other keys do nothing.
    win.show();
    QTest::keyClick(&win, Qt::Key_A);
    QVERIFY(win.isVisible());
}

void TestMainWin::closeMinimizesWithoutTray() {
    CBaseQiroMainWin::setTrayAvailability([] { return false; });
    PagedWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QTest::keyClick(&win, Qt::Key_Escape);
    // Without a tray icon a hidden window could not be brought back, so it is minimized and stays
    // reachable.
    QVERIFY(!win.isHidden());
    QVERIFY(win.isMinimized());
    // Undoes the minimizing by Escape; otherwise the check after close() would pass on the state
    // left from before.
    win.showNormal();
    QVERIFY(!win.close());
    QVERIFY(win.isMinimized());
    QVERIFY(!win.isQuit());
}

void TestMainWin::reloginAndQuitClose() {
    {
        PagedWin win;
        // winClose is the signal of the frame's ordinary close handling; the spy shows whether a
        // relogin close goes through it.
        QSignalSpy frameClose(&win, SIGNAL(winClose(QWidget*)));
        win.show();
        win.closeForRelogin();
        QVERIFY(win.isRelogin());
        QVERIFY(!win.isQuit());
        QVERIFY(win.isHidden());
        // The main window's close skips the frame's own handling.
        QCOMPARE(frameClose.count(), 0);
    }
    {
        PagedWin win;
        win.show();
        QWidget chat;  // a chat window shown on its own
        chat.show();
        QWidget hidden;
        QSignalSpy closed(&chat, SIGNAL(destroyed()));
        bool chatClosedFirst = false;
        // Notes, at the moment the chat window gets its close event, whether the main window is
        // still showing. That proves the order, which the final state, with both hidden, could
        // not.
        struct Watch : QObject {
            bool* flag;
            CBaseQiroMainWin* win;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Close) {
                    *flag = !win->isHidden();
                }
                // False lets the event go on to the chat window, which would otherwise not close.
                return false;
            }
        } watch;
        watch.flag = &chatClosedFirst;
        watch.win = &win;
        chat.installEventFilter(&watch);
        auto* icon = new QSystemTrayIcon(&win);
        win.setTrayIcon(icon);
        // Triggering the menu's action takes the user's path: the menu's signal has to reach the
        // window, which then closes the other windows, itself last.
        win.trayMenu()->quitAction()->trigger();
        QVERIFY(win.isQuit());
        QVERIFY(!win.isRelogin());
        QVERIFY(win.isHidden());
        QVERIFY(chat.isHidden());
        QVERIFY(chatClosedFirst);
        QVERIFY(!icon->isVisible());
    }
}

void TestMainWin::trayActivation() {
    PagedWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    win.hide();
    // A context-menu activation and a middle click change nothing.
    win.onTrayIconActive(QSystemTrayIcon::Context);
    win.onTrayIconActive(QSystemTrayIcon::MiddleClick);
    QVERIFY(win.isHidden());
    // The slot is called directly, without an icon; trayIcon() covers the connection from a real
    // one.
    win.onTrayIconActive(QSystemTrayIcon::Trigger);
    QVERIFY(win.isVisible());
    win.hide();
    win.onTrayIconActive(QSystemTrayIcon::DoubleClick);
    QVERIFY(win.isVisible());
    // Visible and active: a click changes nothing.
    win.onTrayIconActive(QSystemTrayIcon::Trigger);
    QVERIFY(win.isVisible());
}

void TestMainWin::trayIcon() {
    PagedWin win;
    QVERIFY(!win.trayIcon());
    // Setting null is allowed and leaves the window without an icon.
    win.setTrayIcon(nullptr);
    QVERIFY(!win.trayIcon());
    auto* icon = new QSystemTrayIcon(&win);
    win.setTrayIcon(icon);
    QCOMPARE(win.trayIcon(), icon);
    // QCOMPARE needs the same type on both sides, hence the cast to the base class.
    QCOMPARE(icon->contextMenu(), static_cast<QMenu*>(win.trayMenu()));
    // Without a parent the menu does not take over the window's style sheet, and Qt does not
    // delete it along with the window's children.
    QVERIFY(!win.trayMenu()->parent());
    // The icon's activation reaches the window.
    win.show();
    win.hide();
    // Emitted by hand in place of a click in the desktop's tray.
    emit icon->activated(QSystemTrayIcon::Trigger);
    QVERIFY(win.isVisible());
}

void TestMainWin::guideBarMenuWithoutTray() {
    PagedWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    auto* guide = win.findChild<QWidget*>("mainBox");
    // sendEvent() delivers the event before it returns, so the event can live on the stack and a
    // menu wrongly opened at once would already be visible in the next check.
    const auto rightClick = [guide] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 300),
                                guide->mapToGlobal(QPoint(10, 300)));
        QApplication::sendEvent(guide, &event);
    };
    CBaseQiroMainWin::setTrayAvailability([] { return true; });
    rightClick();
    QVERIFY(!win.trayMenu()->isVisible());
    // The same window now gets the other answer, so the tray has to be asked about at each right
    // click and not just once when the window is made.
    CBaseQiroMainWin::setTrayAvailability([] { return false; });
    rightClick();
    QTRY_VERIFY(win.trayMenu()->isVisible());
    // An open popup menu takes the mouse and keyboard input, so it is closed before the test ends.
    win.trayMenu()->hide();
}

void TestMainWin::trayMenu() {
    CQiroTrayIconMenu menu;
    const QList<QAction*> actions = menu.actions();
    QCOMPARE(actions.size(), 3);
    QStringList texts;
    for (QAction* action : actions) {
        texts << action->text();
        QVERIFY(!action->isIconVisibleInMenu());
        QCOMPARE(action->parent(), &menu);
    }
    // The order counts as well as the texts.
    QCOMPARE(texts, (QStringList{"关于", "修改密码", "退出"}));
    const QString sheet = menu.styleSheet();
    QVERIFY2(sheet.contains("#fff2f2f2") &&
                 sheet.contains("::item{padding-left:20px;padding-top:8px;padding-right:20px;"
                                "padding-bottom:8px;background-color:#00000000;}") &&
                 sheet.contains("12px") && sheet.contains("Microsoft YaHei"),
             qPrintable(sheet));

    // The names are matched as text at run time, so they must be spelled exactly as the menu
    // declares them; a different spelling still compiles but the spy would count nothing.
    QSignalSpy about(&menu, SIGNAL(aboutMenuCliced()));
    QSignalSpy password(&menu, SIGNAL(modifyPsdMenuCliced()));
    QSignalSpy quit(&menu, SIGNAL(quitMenuCliced()));
    menu.aboutAction()->trigger();
    menu.modifyPsdAction()->trigger();
    // Triggered twice so that the counts differ, 1, 2 and 0, and a signal wired to the wrong
    // action shows up.
    menu.modifyPsdAction()->trigger();
    QCOMPARE(about.count(), 1);
    QCOMPARE(password.count(), 2);
    QCOMPARE(quit.count(), 0);
    menu.quitAction()->trigger();
    QCOMPARE(quit.count(), 1);
}

void TestMainWin::concreteWindowPages() {
    // Set before the window is made, as the concrete window creates its tray icon itself, unlike
    // PagedWin.
    CBaseQiroMainWin::setTrayAvailability([] { return true; });
    CQiroMainWin win;
    QCOMPARE(CQiroMainWin::instance(), &win);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    for (int id = 0; id < 4; ++id) {
        QVERIFY(win.contentBoxById(id));
    }
    // The circle button has no page in the concrete window either.
    QVERIFY(!win.contentBoxById(4));
    QVERIFY(win.trayIcon());
    QCOMPARE(win.currentContentBox(), win.contentBoxById(0));
    win.selectLeftMenu(1);
    QVERIFY(win.contentBoxById(1)->isVisible());
    QVERIFY(!win.contentBoxById(0)->isVisible());
    QTest::keyClick(&win, Qt::Key_Escape);
    QVERIFY(win.isHidden());
}

QTEST_MAIN(TestMainWin)
#include "tst_mainwin.moc"

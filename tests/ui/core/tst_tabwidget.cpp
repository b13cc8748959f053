// The tab strip: arrows only when the tabs overflow, 10 px scroll steps, the
// current tab's id reported once per choice, and the underline colours.
#include <QSignalSpy>
#include <QTest>

#include "UI/Core/PushButton.h"
#include "UI/Core/RadioLabel.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/TabItem.h"
#include "UI/Core/TabWidget.h"

// Drives a real tab strip through its public calls and reads the result from the arrows, the
// strip's x position, the buttonClicked signal and the underlines' style sheets. Each test builds
// its own strip, while one skin manager serves them all. Scrolling tests first wait until the
// arrows match the overflow, because the strip's start position is only meaningful after that.
// Arrow clicks are made by calling the click slots directly, without mouse events.
class TestTabWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void emptyStrip();
    void narrowTabsNoArrows();
    void wideTabsScroll();
    void currentTabReportsId();
    void setCurrentTabTwice();
    void underlineColours();

private:
    // Created before the first test and deleted after the last, so it outlives every strip the
    // tests build.
    CSkinManager* m_skin = nullptr;
};

void TestTabWidget::initTestCase() {
    m_skin = new CSkinManager("://Image/skin.ini");
}

void TestTabWidget::cleanupTestCase() {
    delete m_skin;
}

void TestTabWidget::emptyStrip() {
    CTabWidget tabs;
    tabs.resize(300, 30);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    // Without tabs the strip is at both ends at once, which is why neither arrow shows.
    QVERIFY(tabs.isMostLeft());
    QVERIFY(tabs.isMostRight());
    // Polled, since the arrows may be updated only when events are processed.
    QTRY_VERIFY(tabs.leftArrow()->isHidden() && tabs.rightArrow()->isHidden());
    QCOMPARE(tabs.leftArrow()->size(), QSize(7, 13));
}

void TestTabWidget::narrowTabsNoArrows() {
    CTabWidget tabs;
    tabs.resize(400, 30);
    tabs.show();
    tabs.addTab("公司", -1);
    tabs.addTab("部门", -1);
    QTRY_VERIFY(tabs.rightArrow()->isHidden());
    QVERIFY(tabs.leftArrow()->isHidden());
}

void TestTabWidget::wideTabsScroll() {
    CTabWidget tabs;
    tabs.resize(200, 30);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    // Six long names need far more than the 200 px of the widget, so the strip overflows to the
    // right.
    for (int i = 0; i < 6; ++i) {
        tabs.addTab(QString("很长的公司名称%1").arg(i), -1);
    }
    QTRY_VERIFY(tabs.leftArrow()->isHidden() && !tabs.rightArrow()->isHidden());
    // Taken after the layout has settled; the checks compare against this value and do not assume
    // it is 0.
    const int start = tabs.strip()->x();
    tabs.onRBtnClicked();
    // Scrolling right moves the strip left, so x falls by one step.
    QCOMPARE(tabs.strip()->x(), start - 10);
    QVERIFY(!tabs.leftArrow()->isHidden());
    // The bound ends the loop after 1000 steps, or 10000 px, if the right end is never reached;
    // the checks below would then fail instead of the test hanging.
    int guard = 0;
    while (!tabs.isMostRight() && guard++ < 1000) {
        tabs.onRBtnClicked();
    }
    QVERIFY(tabs.rightArrow()->isHidden());
    QVERIFY(!tabs.leftArrow()->isHidden());
    // A single step back from the end is enough to bring the right arrow back.
    tabs.onLBtnClicked();
    QVERIFY(!tabs.rightArrow()->isHidden());
}

void TestTabWidget::currentTabReportsId() {
    CTabWidget tabs;
    CTabItem* a = tabs.addTab("甲", -1);
    CTabItem* b = tabs.addTab("乙", -1);
    a->setId("c1");
    // Attached after the tabs were added, so only the explicit choices are counted.
    QSignalSpy clicked(&tabs, SIGNAL(buttonClicked(QString)));
    tabs.setCurrentTab(a);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toString(), QString("c1"));
    tabs.setCurrentTab(b);
    QCOMPARE(clicked.count(), 2);
    // The second tab was given no id, so its choice reports an empty text.
    QCOMPARE(clicked.at(1).at(0).toString(), QString());
}

void TestTabWidget::setCurrentTabTwice() {
    CTabWidget tabs;
    tabs.resize(200, 30);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    CTabItem* a = nullptr;
    for (int i = 0; i < 6; ++i) {
        CTabItem* tab = tabs.addTab(QString("很长的公司名称%1").arg(i), -1);
        // Keeps the first tab, the one at the start of the strip.
        a = a ? a : tab;
    }
    // Makes the tab current before the spy exists, so the later call is a true repeat.
    tabs.setCurrentTab(a);
    QTRY_VERIFY(tabs.leftArrow()->isHidden() && !tabs.rightArrow()->isHidden());
    const int start = tabs.strip()->x();
    tabs.onRBtnClicked();
    QSignalSpy clicked(&tabs, SIGNAL(buttonClicked(QString)));
    // Choosing the current tab again reports nothing but still scrolls it back into view.
    tabs.setCurrentTab(a);
    QCOMPARE(clicked.count(), 0);
    QTRY_COMPARE(tabs.strip()->x(), start);
    tabs.onRBtnClicked();
    // A null tab is accepted and also brings the strip back to its start.
    tabs.setCurrentTab(nullptr);
    QTRY_COMPARE(tabs.strip()->x(), start);
}

void TestTabWidget::underlineColours() {
    CTabWidget tabs;
    CTabItem* a = tabs.addTab("甲", -1);
    CTabItem* b = tabs.addTab("乙", -1);
    tabs.setCurrentTab(a);
    QVERIFY(a->underline()->styleSheet().contains("#ff1eb1e9"));
    QVERIFY(b->underline()->styleSheet().contains("#ffececec"));
    tabs.setCurrentTab(b);
    QVERIFY(a->underline()->styleSheet().contains("#ffececec"));
    QVERIFY(b->underline()->styleSheet().contains("#ff1eb1e9"));
    const QString sheet = a->underline()->styleSheet();
    // The colour it already has must leave the sheet unchanged.
    a->setNormalBkColor(QColor("#ffececec"));
    QCOMPARE(a->underline()->styleSheet(), sheet);
    // The tab is not the current one, so a new normal colour shows in its underline at once.
    a->setNormalBkColor(QColor("#ff00ff00"));
    QVERIFY(a->underline()->styleSheet().contains("#ff00ff00"));
}

QTEST_MAIN(TestTabWidget)
#include "tst_tabwidget.moc"

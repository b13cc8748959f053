// The widget base: page switching by "id", emptying layouts, showForMs and the
// window of a widget.
#include <QTest>

#include <QLabel>
#include <QPointer>

#include "UI/Core/BoxLayout.h"

namespace {
// A widget with pages "0", "1", "2" in its vertical layout.
struct Pages {
    // The box has to be shown, because isVisible() is false for any child of a hidden window and
    // every page would look hidden.
    Pages() {
        for (const char* id : {"0", "1", "2"}) {
            auto* page = new QLabel(id);
            page->setProperty("id", QString(id));
            box.addWidget(page);
            pages.append(page);
        }
        box.show();
    }
    CVBoxLayout box;
    // Plain pointers to the pages in the box, in the order they were added; valid only while the
    // box keeps them.
    QList<QWidget*> pages;
};

// Lists ids in page order, and only for pages the struct added itself; a widget added to the box
// later needs its own check.
QStringList visibleIds(const Pages& p) {
    QStringList ids;
    for (QWidget* page : p.pages) {
        if (page->isVisible()) {
            ids.append(page->property("id").toString());
        }
    }
    return ids;
}
}  // namespace

// Most slots fill a box layout, make one call, and read back visibility, item counts or parents.
// The remaining ones use a plain CWidget to check timed showing, the search for its window, and
// painting.
class TestWidgetBase : public QObject {
    Q_OBJECT
private slots:
    void showOnlyById_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("visible");
        QTest::newRow("existing page") << "2" << true << QStringList{"2"};
        QTest::newRow("missing page changes nothing") << "9" << false << QStringList{"0", "1", "2"};
    }

    void showOnlyById() {
        QFETCH(QString, id);
        QFETCH(bool, result);
        QFETCH(QStringList, visible);
        Pages p;
        QCOMPARE(p.box.showOnlyById(id), result);
        QCOMPARE(visibleIds(p), visible);
    }

    // An id may be shared: showOnlyById shows every match, while childById returns the first one
    // added.
    void samePageIdTwiceAndIntegerIds() {
        Pages p;
        auto* twin = new QLabel("twin");
        twin->setProperty("id", 1);  // an integer matches the text "1"
        p.box.addWidget(twin);
        QVERIFY(p.box.showOnlyById("1"));
        QVERIFY(twin->isVisible());
        QCOMPARE(visibleIds(p), QStringList{"1"});
        QCOMPARE(p.box.childById("1"), p.pages.at(1));
        QCOMPARE(p.box.childById("x"), nullptr);
    }

    void showOnly() {
        Pages p;
        // Never added to the box. Asking for it, or for null, must fail without hiding the pages
        // that are visible.
        QLabel outside;
        QVERIFY(!p.box.showOnly(&outside));
        QVERIFY(!p.box.showOnly(nullptr));
        QCOMPARE(visibleIds(p), (QStringList{"0", "1", "2"}));
        QVERIFY(p.box.showOnly(p.pages.at(0)));
        QCOMPARE(visibleIds(p), QStringList{"0"});
    }

    // The search looks at the box layout's direct items only, so a widget inside a layout within
    // it is not found.
    void nestedLayoutsAreNotSearched() {
        CHBoxLayout box;
        auto* inner = new QHBoxLayout;
        auto* nested = new QLabel;
        nested->setProperty("id", "n");
        inner->addWidget(nested);
        box.addLayout(inner);
        QCOMPARE(box.childById("n"), nullptr);
        QVERIFY(!box.showOnlyById("n"));
    }

    void boxLayoutsStartWithoutMarginOrSpacing() {
        CHBoxLayout h;
        CVBoxLayout v;
        QCOMPARE(h.boxLayout()->objectName(), QString("HBoxLayout"));
        QCOMPARE(v.boxLayout()->objectName(), QString("VBoxLayout"));
        QCOMPARE(h.boxLayout()->direction(), QBoxLayout::LeftToRight);
        QCOMPARE(v.boxLayout()->direction(), QBoxLayout::TopToBottom);
        // The casts give the braced list a single element type; pointers to two different classes
        // could not be deduced.
        for (CBoxLayout* box : {static_cast<CBoxLayout*>(&h), static_cast<CBoxLayout*>(&v)}) {
            QCOMPARE(box->layout(), box->boxLayout());
            QCOMPARE(box->boxLayout()->spacing(), 0);
            QCOMPARE(box->boxLayout()->contentsMargins(), QMargins());
            QVERIFY(box->hasMouseTracking());
        }
        h.setMargin(3);
        h.setSpacing(4);
        QCOMPARE(h.boxLayout()->contentsMargins(), QMargins(3, 3, 3, 3));
        QCOMPARE(h.boxLayout()->spacing(), 4);
        // 7 is no QBoxLayout direction, and the box falls back to top to bottom.
        CBoxLayout other(7);
        QCOMPARE(other.boxLayout()->direction(), QBoxLayout::TopToBottom);
    }

    // QPointer turns null when its object is destroyed. No events run between clear() and the
    // checks, so the deletion has to happen inside the call and not through deleteLater().
    void clearDeletesWidgetsAndNestedLayouts() {
        CVBoxLayout box;
        QPointer<QLabel> first = new QLabel;
        box.addWidget(first);
        auto* inner = new QHBoxLayout;
        QPointer<QLabel> second = new QLabel;
        QPointer<QLabel> third = new QLabel;
        inner->addWidget(second);
        inner->addWidget(third);
        QPointer<QHBoxLayout> innerGuard = inner;
        box.addLayout(inner);
        // Stretch and spacing are items with neither widget nor layout; the count of 0 below shows
        // they are removed too.
        box.addStretch(1);
        box.addSpacing(5);
        box.clear();
        QVERIFY(first.isNull());
        QVERIFY(second.isNull());
        QVERIFY(third.isNull());
        QVERIFY(innerGuard.isNull());
        QCOMPARE(box.boxLayout()->count(), 0);
        // The box's own layout survives clear(), so the box can be filled again.
        QCOMPARE(box.layout(), box.boxLayout());
        clearLayout(nullptr);
    }

    void showForMs() {
        CWidget tip;
        // With 0 ms the call returns and the widget stays visible until someone closes it.
        tip.showForMs(0, 0, 0);
        QVERIFY(tip.isVisible());
        tip.close();

        CWidget timed;
        QElapsedTimer timer;
        timer.start();
        // The call blocks for the given time and then hides the widget. The check allows 10 ms
        // less than the 150 asked for, as timers may fire slightly early.
        timed.showForMs(150, 10, 20);
        QVERIFY(timer.elapsed() >= 140);
        QCOMPARE(timed.pos(), QPoint(10, 20));
        QVERIFY(!timed.isVisible());
    }

    // The search climbs the parents, from row over list to window; a widget without a parent is
    // its own window.
    void topWidget() {
        CWidget alone;
        QCOMPARE(alone.topWidget(), &alone);
        QWidget window;
        auto* list = new QWidget(&window);
        auto* row = new CWidget(list);
        QCOMPARE(row->topWidget(), &window);
        // The mix-in's own version stops at the window.
        CCustomWidget& mixin = *row;
        // The qualified name calls the mix-in's version even if CWidget overrides it.
        QCOMPARE(mixin.CCustomWidget::topWidget(), &window);
    }

    // A plain QWidget subclass does not draw its style sheet background unless its paint event
    // asks the style to, so a red pixel proves that CWidget does this.
    void paintsItsStyleSheetBackground() {
        CWidget widget;
        widget.setObjectName("w");
        widget.setStyleSheet("CWidget#w{background-color:#ff0000;}");
        widget.resize(20, 20);
        // grab() renders the widget without showing it.
        const QImage image = widget.grab().toImage();
        QCOMPARE(QColor(image.pixel(10, 10)), QColor("#ff0000"));
    }
};

QTEST_MAIN(TestWidgetBase)
#include "tst_widgetbase.moc"

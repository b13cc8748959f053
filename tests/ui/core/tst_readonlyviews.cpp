// The read-only message views: the bubble text sizing itself once, the
// history text reporting every resize, wheel and clicks reaching the row.
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "UI/Core/HistoryTextEdit.h"
#include "UI/Core/ShowTextEdit.h"

namespace {
// Stands for the list row or list that holds a view.
class EventCounter : public QWidget {
public:
    int wheels = 0;
    int presses = 0;
    int releases = 0;

protected:
    // Accepting the event stops it at this widget, so one turn of the wheel adds exactly one to
    // the count.
    void wheelEvent(QWheelEvent* e) override {
        ++wheels;
        e->accept();
    }
    // Neither mouse handler calls the base class, which would ignore the event, so a press or
    // release stays accepted and goes no further up.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

// Sends one wheel step down, an angle delta of -120, to the viewport. sendEvent delivers it before
// returning, so callers can check the result at once. The cast is unchecked: the view must be a
// QAbstractScrollArea.
void turnWheel(QWidget* view) {
    QWidget* target = static_cast<QAbstractScrollArea*>(view)->viewport();
    const QPoint pos(5, 5);
    QWheelEvent wheel(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// Counts laid-out lines, not paragraphs: a single block wrapped into five lines adds 5. The
// document must have been laid out before the call.
int lineCount(QTextDocument* doc) {
    int lines = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        lines += b.layout()->lineCount();
    }
    return lines;
}

// Joins "message0 " to "message39 ": 10 words of 9 characters and 30 of 10, 390 in all. It holds
// no line break, so a second line can come only from wrapping.
QString longText() {
    QString text;
    for (int i = 0; i < 40; ++i) {
        text += QStringLiteral("message%1 ").arg(i);
    }
    return text;
}
}  // namespace

class TestReadOnlyViews : public QObject {
    Q_OBJECT
private slots:
    void construction();
    void shortTextSizesOnce();
    void longTextWrapsAtMaximum();
    void withoutMaximumWidthOnlySignals();
    void wheelGoesToParent_data();
    void wheelGoesToParent();
    void wheelWithoutParentScrollsView();
    void historyResizeSignals();
    void historyClickReachesRow();
};

void TestReadOnlyViews::construction() {
    CShowTextEdit show;
    QVERIFY(show.isReadOnly());
    QVERIFY(show.openExternalLinks());
    QCOMPARE(show.contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(show.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // An invalid property means it was never set, which is not the same as false; the tests below
    // wait for it to turn true.
    QVERIFY(!show.property("HasAdjustSize").isValid());

    CHistoryTextEdit history;
    QVERIFY(history.isReadOnly());
    QVERIFY(history.openExternalLinks());
    QCOMPARE(history.contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(history.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

void TestReadOnlyViews::shortTextSizesOnce() {
    QWidget row;
    auto* view = new CShowTextEdit(&row);
    // Without a frame the widget is as large as its text alone, so its size can be compared with
    // the probe's.
    view->setFrameStyle(QFrame::NoFrame);
    view->setMaximumWidth(300);
    view->setPlainText(QStringLiteral("你好 hi"));
    QSignalSpy resized(view, &CShowTextEdit::sigResize);
    view->resize(300, 40);
    row.resize(400, 200);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QTRY_VERIFY(view->property("HasAdjustSize").toBool());
    QCOMPARE(resized.count(), 1);

    // A separate document with the same font and text gives the expected size, so the test holds
    // whatever fonts are installed.
    QTextDocument probe;
    probe.setDefaultFont(view->document()->defaultFont());
    probe.setPlainText(QStringLiteral("你好 hi"));
    probe.adjustSize();
    const QSize line(qCeil(probe.size().width()), qCeil(probe.size().height()));
    // Guards the comparison: the probe must fit below the maximum of 300, so that no wrapping is
    // involved, and must not be nearly empty.
    QVERIFY2(line.width() < 300 && line.width() >= 10, qPrintable(QString::number(line.width())));
    QCOMPARE(view->size(), line);
    QCOMPARE(lineCount(view->document()), 1);

    // A later, larger request must end at the text's size again and send no second signal.
    view->resize(350, 120);
    QCOMPARE(view->size(), line);
    QCOMPARE(resized.count(), 1);
}

void TestReadOnlyViews::longTextWrapsAtMaximum() {
    QWidget row;
    auto* view = new CShowTextEdit(&row);
    view->setFrameStyle(QFrame::NoFrame);
    view->setMaximumWidth(300);
    view->setPlainText(longText());
    QSignalSpy resized(view, &CShowTextEdit::sigResize);
    // Starts well below the maximum, so the final width of 300 has to come from the view itself.
    view->resize(120, 30);
    row.resize(400, 400);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QTRY_VERIFY(view->property("HasAdjustSize").toBool());
    QCOMPARE(resized.count(), 1);
    QCOMPARE(view->width(), 300);
    QCOMPARE(view->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The text is laid out one pixel narrower than the view: 299 inside 300.
    QCOMPARE(view->document()->textWidth(), 299.0);
    QVERIFY(lineCount(view->document()) > 1);
    QCOMPARE(view->height(), qCeil(view->document()->size().height()));
    // Equal minimum and maximum mean the height has been fixed.
    QCOMPARE(view->minimumHeight(), view->maximumHeight());
}

void TestReadOnlyViews::withoutMaximumWidthOnlySignals() {
    QWidget row;
    auto* view = new CShowTextEdit(&row);
    view->setPlainText(longText());
    QSignalSpy resized(view, &CShowTextEdit::sigResize);
    view->resize(200, 50);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QTRY_VERIFY(resized.count() >= 1);
    // Showing the window may already have sent signals, so the checks count from here.
    const int before = resized.count();
    view->resize(260, 70);
    QCOMPARE(view->size(), QSize(260, 70));
    QCOMPARE(resized.count(), before + 1);
    view->resize(180, 90);
    QCOMPARE(view->size(), QSize(180, 90));
    QCOMPARE(resized.count(), before + 2);
    QVERIFY(!view->property("HasAdjustSize").isValid());
}

void TestReadOnlyViews::wheelGoesToParent_data() {
    QTest::addColumn<bool>("history");
    QTest::newRow("bubble text") << false;
    QTest::newRow("history text") << true;
}

void TestReadOnlyViews::wheelGoesToParent() {
    QFETCH(bool, history);
    EventCounter list;
    QTextEdit* view = history ? static_cast<QTextEdit*>(new CHistoryTextEdit(&list))
                              : static_cast<QTextEdit*>(new CShowTextEdit(&list));
    // 780 characters in a 100 by 40 view leave plenty to scroll, so an unchanged scroll position
    // means something.
    view->setPlainText(longText() + longText());
    view->resize(100, 40);
    list.resize(200, 100);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const int scrolled = view->verticalScrollBar()->value();
    turnWheel(view);
    QCOMPARE(list.wheels, 1);
    QCOMPARE(view->verticalScrollBar()->value(), scrolled);
}

void TestReadOnlyViews::wheelWithoutParentScrollsView() {
    CHistoryTextEdit view;
    view.setPlainText(longText() + longText());
    view.resize(100, 40);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    turnWheel(&view);
    QVERIFY(view.verticalScrollBar()->value() > 0);
}

void TestReadOnlyViews::historyResizeSignals() {
    QWidget row;
    auto* view = new CHistoryTextEdit(&row);
    view->setPlainText(QStringLiteral("历史消息"));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // The spy starts after the window is shown, so earlier resizes are not counted. Each size
    // below differs from the one before, because an unchanged size sends no resize event.
    QSignalSpy resized(view, &CHistoryTextEdit::sigResize);
    const QList<QSize> sizes{{200, 40}, {240, 60}, {120, 80}};
    for (int i = 0; i < sizes.size(); ++i) {
        view->resize(sizes[i]);
        QCOMPARE(view->size(), sizes[i]);
        QCOMPARE(resized.count(), i + 1);
    }
}

void TestReadOnlyViews::historyClickReachesRow() {
    EventCounter row;
    auto* view = new CHistoryTextEdit(&row);
    view->setPlainText(QStringLiteral("abcdef"));
    view->resize(200, 60);
    row.resize(220, 80);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QTextCursor cursor = view->textCursor();
    // The cursor starts at 0, so position 6, the end of "abcdef", can only come from the click.
    cursor.setPosition(0);
    view->setTextCursor(cursor);
    // A click after the text puts the view's cursor there, and the row sees it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 40));
    QCOMPARE(row.presses, 1);
    QCOMPARE(row.releases, 1);
    QCOMPARE(view->textCursor().position(), 6);
}

QTEST_MAIN(TestReadOnlyViews)
#include "tst_readonlyviews.moc"

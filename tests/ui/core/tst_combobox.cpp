// The combo box: popup heights, the current entry and its signals, user
// choices, removing entries, the tick, and clearing that leaves the box's own
// style values alone.
#include <QSignalSpy>
#include <QTest>

#include <QLayout>

#include "UI/Core/BaseComboBox.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"

namespace {

// The three sigcurrenIndex forms, as "row/index/text".
struct CurrentSpy {
    // One change of the current entry adds three strings, in the order the signals arrive, so
    // comparing the whole list also checks the order row, index, text.
    QStringList seen;
    explicit CurrentSpy(CBaseComboBox& box) {
        // The box is both sender and context, so the connections last as long as the box. The
        // lambdas write through this, so the spy must stay in place while the box can still emit.
        QObject::connect(
            &box, QOverload<CBaseListItemEx*>::of(&CBaseComboBox::sigcurrenIndex), &box,
            [this](CBaseListItemEx* row) { seen << (row ? "row:" + row->id() : "row:null"); });
        QObject::connect(&box, QOverload<int>::of(&CBaseComboBox::sigcurrenIndex), &box,
                         [this](int n) { seen << "index:" + QString::number(n); });
        QObject::connect(&box, QOverload<QString>::of(&CBaseComboBox::sigcurrenIndex), &box,
                         [this](QString s) { seen << "text:" + s; });
    }
};

// Sends a press without a release, since the box opens and closes its popup on the press alone.
// The point (20, 15) lies inside a box 30 pixels high.
void pressBox(CBaseComboBox& box, Qt::MouseButton button) {
    QTest::mousePress(&box, button, Qt::NoModifier, QPoint(20, 15));
}

}  // namespace

// Each test builds its own box on the stack, so entries and signals never carry over from one test
// to the next. The skin manager is the one thing they share.
class TestComboBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void popupHeight_data();
    void popupHeight();
    void addAndSetCurrent();
    void setCurrentOutOfRange();
    void userChoice();
    void removeItems();
    void setItemText();
    void rightPressDoesNothing();
    void tickOnCurrentOnly();
    void clearKeepsOwnStyle();
    void indents();

private:
    // Owned here as a raw pointer: made once before the first test and deleted after the last one.
    CSkinManager* m_skin = nullptr;
};

void TestComboBox::initTestCase() {
    m_skin = new CSkinManager("://Image/skin.ini");
}

void TestComboBox::cleanupTestCase() {
    delete m_skin;
}

void TestComboBox::popupHeight_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("height");
    // Up to 13 entries the height is 30 pixels a row plus 1: 3 * 30 + 1 = 91 and 13 * 30 + 1 =
    // 391. With 14 rows that would be 421, so the last case pins the cap of 400.
    QTest::newRow("3") << 3 << 91;
    QTest::newRow("13") << 13 << 391;
    QTest::newRow("14") << 14 << 400;
}

void TestComboBox::popupHeight() {
    QFETCH(int, entries);
    QFETCH(int, height);
    CBaseComboBox box;
    box.resize(200, 30);
    box.show();
    for (int i = 0; i < entries; ++i) {
        box.addItem(QString::number(i), i);
    }
    pressBox(box, Qt::LeftButton);
    QVERIFY(box.popup()->isVisible());
    QCOMPARE(box.popup()->height(), height);
    QCOMPARE(box.popup()->width(), box.width());
    // The popup's position is in screen coordinates, so the box's bottom left corner has to be
    // mapped before the two can be compared.
    QCOMPARE(box.popup()->pos(), box.mapToGlobal(QPoint(0, box.height())));
    // The same press that opened the popup closes it again.
    pressBox(box, Qt::LeftButton);
    QVERIFY(!box.popup()->isVisible());
}

void TestComboBox::addAndSetCurrent() {
    CBaseComboBox box;
    CurrentSpy spy(box);
    box.addItem("Enter", 0);
    box.addItem("Ctrl + Enter", 0);
    // Adding an entry also makes it current, so the caption shows the last one added. Two
    // additions with three signals each give the 6 strings below.
    QCOMPARE(box.captionLabel()->text(), QString("Ctrl + Enter"));
    QCOMPARE(spy.seen.size(), 6);
    QCOMPARE(box.currentIndex(), 1);
    // Drops the reports made by the additions, leaving just those of setCurrentIndex().
    spy.seen.clear();
    box.setCurrentIndex(0);
    QCOMPARE(box.captionLabel()->text(), QString("Enter"));
    QCOMPARE(spy.seen, (QStringList{"row:Enter", "index:0", "text:Enter"}));
    QCOMPARE(box.height(), 30);
}

void TestComboBox::setCurrentOutOfRange() {
    CBaseComboBox box;
    for (const char* text : {"a", "b", "c"}) {
        box.addItem(text, QVariant());
    }
    CurrentSpy spy(box);
    box.setCurrentIndex(5);
    // Index 5 with three entries is reported as no entry, yet the caption and the current index
    // stay at "c" and 2. Listeners therefore hear -1 while the box keeps its choice.
    QCOMPARE(spy.seen, (QStringList{"row:null", "index:-1", "text:"}));
    QCOMPARE(box.captionLabel()->text(), QString("c"));
    QCOMPARE(box.currentIndex(), 2);
}

void TestComboBox::userChoice() {
    CBaseComboBox box;
    box.resize(200, 30);
    box.show();
    for (const char* text : {"a", "b", "c"}) {
        box.addItem(text, QVariant());
    }
    pressBox(box, Qt::LeftButton);
    QStringList order;
    // Connected after the entries are added, because each addition emits sigcurrenIndex too and
    // would end up in the order list.
    connect(&box, QOverload<int>::of(&CBaseComboBox::sigSelIndex), this,
            [&](int n) { order << QString("sel %1").arg(n); });
    connect(&box, QOverload<int>::of(&CBaseComboBox::sigcurrenIndex), this,
            [&](int n) { order << QString("cur %1").arg(n); });
    QSignalSpy selText(&box, SIGNAL(sigSelIndex(QString)));
    CBaseListWidget* list = box.listWidget();
    QTRY_VERIFY(list->isVisible());
    // visualItemRect() gives viewport coordinates, so the click below goes to the viewport and not
    // to the list itself.
    const QPoint p = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    // The user's choice is announced by sigSelIndex first and by the general change signal second.
    // setCurrentIndex() in the other tests is observed through the second one alone.
    QCOMPARE(order, (QStringList{"sel 1", "cur 1"}));
    QCOMPARE(selText.at(0).at(0).toString(), QString("b"));
    QCOMPARE(box.captionLabel()->text(), QString("b"));
    QVERIFY(!box.popup()->isVisible());
    // The list keeps no current row of its own after the choice, so the chosen entry can't be read
    // from currentRow().
    QCOMPARE(list->currentRow(), -1);
}

void TestComboBox::removeItems() {
    CBaseComboBox box;
    for (const char* text : {"a", "b", "c"}) {
        box.addItem(text, QVariant());
    }
    // "c" is current at index 2. Removing an entry before it keeps "c" current and shifts its
    // index to 1.
    box.removeItem(0);
    QCOMPARE(box.captionLabel()->text(), QString("c"));
    QCOMPARE(box.currentIndex(), 1);
    box.addItem("d", QVariant());
    box.setCurrentIndex(2);
    // Here the current entry itself goes, and it is the last one: the entry before it, "c" at
    // index 1, takes over.
    box.removeItem(2);
    QCOMPARE(box.currentIndex(), 1);
    QCOMPARE(box.captionLabel()->text(), QString("c"));
    // An index past the end removes nothing, so "b" and "c" both remain.
    box.removeItem(9);
    QCOMPARE(box.listWidget()->count(), 2);
    box.removeItem(0);
    box.setCurrentIndex(0);
    CurrentSpy spy(box);
    // Removing the only entry left empties the caption and reports the change as a null row, -1
    // and an empty text.
    box.removeItem(0);
    QCOMPARE(box.currentIndex(), -1);
    QVERIFY(box.captionLabel()->text().isEmpty());
    QCOMPARE(spy.seen, (QStringList{"row:null", "index:-1", "text:"}));
}

void TestComboBox::setItemText() {
    CBaseComboBox box;
    box.addItem("a", QVariant());
    box.addItem("b", QVariant());
    QSignalSpy current(&box, SIGNAL(sigcurrenIndex(int)));
    // With two entries the valid indexes are 0 and 1, so 2 is refused with false.
    QVERIFY(!box.setItemText(2, "x"));
    QVERIFY(box.setItemText(0, "x"));
    QCOMPARE(box.captionLabel()->text(), QString("b"));
    // Renaming the current entry also updates the caption, whereas renaming entry 0 above left it
    // alone. The row's id follows the text, so an id remembered from before a rename no longer
    // matches.
    QVERIFY(box.setItemText(1, "y"));
    QCOMPARE(box.captionLabel()->text(), QString("y"));
    QCOMPARE(box.listWidget()->rowAt(1)->id(), QString("y"));
    QCOMPARE(box.listWidget()->rowAt(1)->plainLabel()->text(), QString("y"));
    // A rename leaves the same entry current, so no change is reported.
    QCOMPARE(current.count(), 0);
}

void TestComboBox::rightPressDoesNothing() {
    CBaseComboBox box;
    box.resize(200, 30);
    box.show();
    box.addItem("a", QVariant());
    pressBox(box, Qt::RightButton);
    QVERIFY(!box.popup()->isVisible());
    pressBox(box, Qt::LeftButton);
    // The popup is already open here, so a right press that toggled it like a left one would close
    // it.
    pressBox(box, Qt::RightButton);
    QVERIFY(box.popup()->isVisible());
}

void TestComboBox::tickOnCurrentOnly() {
    CBaseComboBox box;
    for (const char* text : {"a", "b", "c"}) {
        box.addItem(text, QVariant());
    }
    box.setCurrentIndex(1);
    CBaseListWidget* list = box.listWidget();
    for (int i = 0; i < 3; ++i) {
        // The box is never shown, so isVisible() would be false for every mark. isHidden() tells
        // whether the mark itself was hidden. Row 2 was current after the additions, so this also
        // checks that its tick is taken away.
        QCOMPARE(list->rowAt(i)->selectMark()->isHidden(), i != 1);
    }
}

void TestComboBox::clearKeepsOwnStyle() {
    CBaseComboBox box;
    box.resize(200, 30);
    box.show();
    box.addItem("a", QVariant());
    // Made after the addition, so the single signal expected below comes from reset() and clear()
    // together.
    QSignalSpy counts(box.listWidget(), SIGNAL(sigItemCount(int)));
    box.reset();
    // reset() keeps the entries; clear() is the call that removes them, along with the caption and
    // the current index.
    QCOMPARE(box.listWidget()->count(), 1);
    box.clear();
    QCOMPARE(box.listWidget()->count(), 0);
    QCOMPARE(counts.count(), 1);
    QVERIFY(box.captionLabel()->text().isEmpty());
    QCOMPARE(box.currentIndex(), -1);
}

void TestComboBox::indents() {
    CBaseComboBox box;
    box.setIndent(60);
    box.setItemWidth(25);
    box.addItem("Enter", 0);
    box.show();
    CBaseListItemEx* row = box.listWidget()->rowAt(0);
    row->ensureBuilt();
    // The indent is measured as the width of the first widget in the layout around the caption.
    // That item must stay a widget and stay first: for a plain spacer, widget() would return null.
    QCOMPARE(box.captionLabel()->parentWidget()->layout()->itemAt(0)->widget()->width(), 60);
    QCOMPARE(row->data().toInt(), 0);
}

QTEST_MAIN(TestComboBox)
#include "tst_combobox.moc"

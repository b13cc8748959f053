// The edit box's clear-button rule, focus underline and signals, and the
// search bar's look.
#include <QSignalSpy>
#include <QTest>

#include <QVBoxLayout>

#include "UI/Core/EditBox.h"
#include "UI/Core/Label.h"
#include "UI/Core/LineEdit.h"
#include "UI/Core/PushButton.h"

namespace {
// An active window with an edit box and a second line edit, which gives the focus somewhere else
// to go.
struct Form {
    Form() {
        auto* layout = new QVBoxLayout(&window);
        box = new CEditBox;
        other = new CLineEdit;
        // Adding the widgets to the window's layout makes them children of the window, which then
        // deletes them; box and other are plain pointers that need no delete.
        layout->addWidget(box);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // Focus events reach a widget only while its window is active, so the tests cannot start
        // before this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    QWidget window;
    CEditBox* box = nullptr;
    CLineEdit* other = nullptr;
};

// The underline's colour is checked through its style sheet text, written as #aarrggbb.
QString lineSheet(CEditBox* box) {
    return box->underline()->styleSheet();
}
}  // namespace

// The rule under test: the clear button shows only while the line edit has focus, holds text and
// clearing is enabled. Typing, setText(), focus changes and the button itself each reach that rule
// by another path.
class TestEditBox : public QObject {
    Q_OBJECT
private slots:
    void construction();
    void typingShowsAndHidesClear();
    void clearButtonEmptiesText();
    void setTextWithoutFocus();
    void focusMovesAway();
    void clearDisabled();
    // The underscore is needed because Qt defines signals as a macro.
    void signals_();
    void searchBarLook();
};

void TestEditBox::construction() {
    CEditBox box;
    QCOMPARE(box.height(), 28);
    QCOMPARE(box.lineEdit()->objectName(), QString("edit"));
    QCOMPARE(box.iconButton()->size(), QSize(20, 20));
    QCOMPARE(box.clearButton()->size(), QSize(16, 16));
    // This box is never shown, so isVisible() would be false for every part of it. isHidden()
    // tells whether the part itself is hidden.
    QVERIFY(box.caption()->isHidden());
    QVERIFY(box.clearButton()->isHidden());
    QCOMPARE(box.underline()->maximumHeight(), 1);
    QVERIFY2(lineSheet(&box).contains("#ffffffff"), qPrintable(lineSheet(&box)));
    box.setLabelVisible(true);
    box.setLabelText("帐号");
    QCOMPARE(box.caption()->text(), QString("帐号"));
}

void TestEditBox::typingShowsAndHidesClear() {
    Form f;
    f.box->lineEdit()->setFocus();
    QTRY_VERIFY(f.box->lineEdit()->hasFocus());
    // Focus alone is not enough while the text is empty.
    QVERIFY(!f.box->clearButton()->isVisible());
    QTest::keyClick(f.box->lineEdit(), Qt::Key_A);
    QVERIFY(f.box->clearButton()->isVisible());
    QTest::keyClick(f.box->lineEdit(), Qt::Key_Backspace);
    QVERIFY(!f.box->clearButton()->isVisible());
}

void TestEditBox::clearButtonEmptiesText() {
    Form f;
    f.box->lineEdit()->setFocus();
    QTRY_VERIFY(f.box->lineEdit()->hasFocus());
    QTest::keyClicks(f.box->lineEdit(), "abc");
    // The spy is made after the typing, so the three changes from "abc" are not counted and the
    // single one left comes from the click.
    QSignalSpy changed(f.box, SIGNAL(textChanged(QString)));
    QTest::mouseClick(f.box->clearButton(), Qt::LeftButton);
    QCOMPARE(f.box->text(), QString());
    QVERIFY(!f.box->clearButton()->isVisible());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QString());
}

void TestEditBox::setTextWithoutFocus() {
    Form f;
    // The focus is put elsewhere first, so that setText() meets a box without it.
    f.other->setFocus();
    QTRY_VERIFY(f.other->hasFocus());
    QSignalSpy changed(f.box, SIGNAL(textChanged(QString)));
    f.box->setText("张三");
    QCOMPARE(changed.count(), 1);
    QVERIFY(!f.box->clearButton()->isVisible());
    f.box->lineEdit()->setFocus();
    // The text is already there; gaining the focus is what brings the button up.
    QTRY_VERIFY(f.box->clearButton()->isVisible());
    QVERIFY2(lineSheet(f.box).contains("#ff1eb1e9"), qPrintable(lineSheet(f.box)));
}

void TestEditBox::focusMovesAway() {
    Form f;
    f.box->lineEdit()->setFocus();
    QTRY_VERIFY(f.box->lineEdit()->hasFocus());
    QTest::keyClicks(f.box->lineEdit(), "x");
    QVERIFY(f.box->clearButton()->isVisible());
    QVERIFY(lineSheet(f.box).contains("#ff1eb1e9"));
    f.other->setFocus();
    QTRY_VERIFY(!f.box->clearButton()->isVisible());
    QVERIFY2(lineSheet(f.box).contains("#ffffffff"), qPrintable(lineSheet(f.box)));
    // A new line colour shows at once; the focus colour from the next focus-in.
    f.box->setLineColor(QColor("#ffeaedf1"));
    // Checked without waiting: the box has no focus, so its line uses this colour now.
    QVERIFY(lineSheet(f.box).contains("#ffeaedf1"));
    f.box->setLineFocusColor(QColor("#ff112233"));
    f.box->lineEdit()->setFocus();
    QTRY_VERIFY(lineSheet(f.box).contains("#ff112233"));
}

void TestEditBox::clearDisabled() {
    Form f;
    f.box->setClearEnabled(false);
    f.box->lineEdit()->setFocus();
    QTRY_VERIFY(f.box->lineEdit()->hasFocus());
    QTest::keyClicks(f.box->lineEdit(), "abc");
    QVERIFY(!f.box->clearButton()->isVisible());
    // Leaving and coming back with "abc" in place takes the focus-in path, which would show the
    // button if clearing were enabled.
    f.other->setFocus();
    f.box->lineEdit()->setFocus();
    QTRY_VERIFY(f.box->lineEdit()->hasFocus());
    QVERIFY(!f.box->clearButton()->isVisible());
}

void TestEditBox::signals_() {
    Form f;
    QSignalSpy returned(f.box, SIGNAL(returnPressed()));
    QSignalSpy finished(f.box, SIGNAL(editingFinished(QString)));
    QSignalSpy edited(f.box, SIGNAL(textEdited(QString)));
    QSignalSpy icon(f.box, SIGNAL(iconClicked()));
    f.box->lineEdit()->setFocus();
    QTRY_VERIFY(f.box->lineEdit()->hasFocus());
    QTest::keyClicks(f.box->lineEdit(), "hi");
    // textEdited comes once per key, so two keys give two signals.
    QCOMPARE(edited.count(), 2);
    QTest::keyClick(f.box->lineEdit(), Qt::Key_Return);
    QCOMPARE(returned.count(), 1);
    // QLineEdit also reports the end of editing on Return. Clearing the spy leaves only the signal
    // from the focus loss to count.
    finished.clear();
    f.other->setFocus();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), QString("hi"));
    QTest::mouseClick(f.box->iconButton(), Qt::LeftButton);
    QCOMPARE(icon.count(), 1);
}

void TestEditBox::searchBarLook() {
    CSearchBar bar;
    // The bar must be shown, or the check that its underline is not visible would pass whatever
    // its state.
    bar.show();
    QCOMPARE(bar.objectName(), QString("searchBar"));
    QCOMPARE(bar.height(), 28);
    QCOMPARE(bar.lineEdit()->placeholderText(), QString("搜索"));
    QVERIFY(!bar.underline()->isVisible());
    QCOMPARE(bar.iconButton()->size(), QSize(16, 16));
    QVERIFY(bar.iconButton()->styleSheet().contains("search.png"));
    const QString sheet = bar.styleSheet();
    // The selector names class and object, so the border and background rules stay on the bar and
    // do not spread to its child widgets.
    QVERIFY2(sheet.contains("CSearchBar#searchBar"), qPrintable(sheet));
    QVERIFY2(sheet.contains("#ffcfd7e2"), qPrintable(sheet));
    QVERIFY2(sheet.contains("radius:3px"), qPrintable(sheet));
}

QTEST_MAIN(TestEditBox)
#include "tst_editbox.moc"

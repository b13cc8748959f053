// Small composite controls: the progress bar's value and geometry, skinned
// labels, radio labels as text tabs, the vertical radio bar, the settings rows
// and the hot-key text.
#include <QSignalSpy>
#include <QTest>

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>

#include "UI/Core/GroupSetItem.h"
#include "UI/Core/HotKeyText.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/LineEditEx.h"
#include "UI/Core/ProgressBar.h"
#include "UI/Core/RadioButton.h"
#include "UI/Core/RadioLabel.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/VRadioGroupBar.h"

// Each test builds its own controls; the skin manager is the one object they share. A slot ending
// in _data supplies the rows for the test of the same name, which runs once for each row.
class TestComposites : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void progressValue();
    void progressGeometry();
    void progressBarHeight();
    void labelExTypes();
    void lineEditExShowsStart();
    void radioLabelsAsTabs();
    void vRadioGroupBar();
    void groupSetItems_data();
    void groupSetItems();
    void hotKeyText_data();
    void hotKeyText();

private:
    // Owned here: created before the first test and deleted after the last one.
    CSkinManager* m_skin = nullptr;
};

void TestComposites::initTestCase() {
    m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));
}

void TestComposites::cleanupTestCase() {
    delete m_skin;
}

void TestComposites::progressValue() {
    CProgressBar bar;
    QCOMPARE(bar.value(), 0);
    QCOMPARE(bar.percentLabel()->text(), QString("0%"));
    bar.setValue(40);
    // A value of 0 is ignored once the bar stands at 40, so setValue() can't take it back to the
    // start; reset() below does that.
    bar.setValue(0);
    QCOMPARE(bar.value(), 40);
    QCOMPARE(bar.percentLabel()->text(), QString("40%"));
    // Values above 100 are cut to 100, in the number as well as in the text.
    bar.setValue(150);
    QCOMPARE(bar.value(), 100);
    QCOMPARE(bar.percentLabel()->text(), QString("100%"));
    bar.reset();
    QCOMPARE(bar.value(), 0);
    QCOMPARE(bar.percentLabel()->text(), QString("0%"));
}

void TestComposites::progressGeometry() {
    CProgressBar bar;
    bar.resize(300, 8);
    bar.show();
    bar.setValue(50);
    QFont font = bar.percentLabel()->font();
    // The expected text width is measured in this family and weight, with the label's other font
    // properties kept. Another font would give a different number of pixels and fail the
    // comparison.
    font.setFamily("Microsoft YaHei");
    font.setWeight(50);
    const int text = QFontMetrics(font).horizontalAdvance("50%");
    // The filled part is a share of what the percent text leaves free. If "50%" took 24 pixels,
    // the width would be int(0.5 * 276) = 138. At 100 the longer text "100%" is subtracted, so a
    // full bar still ends short of 300.
    QCOMPARE(bar.bar()->width(), int(0.5 * (300 - text)));
    bar.setValue(100);
    QCOMPARE(bar.bar()->width(), 300 - QFontMetrics(font).horizontalAdvance("100%"));
}

void TestComposites::progressBarHeight() {
    CProgressBar bar;
    QCOMPARE(bar.height(), 8);
    bar.setBarHeight(3);
    // The height passed in applies to the filled part and the track, while the whole control is
    // limited to 12.
    QCOMPARE(bar.maximumHeight(), 12);
    QCOMPARE(bar.bar()->maximumHeight(), 3);
    QCOMPARE(bar.track()->maximumHeight(), 3);
    // A height of 0 leaves the limit of 12 in place.
    bar.setBarHeight(0);
    QCOMPARE(bar.maximumHeight(), 12);
}

void TestComposites::labelExTypes() {
    CLabelEx none(0);
    QCOMPARE(none.contextMenuPolicy(), Qt::NoContextMenu);
    CLabelEx selectable(1);
    // For type 1 the flags must be exactly these two; for type 2 just the keyboard link flag is
    // checked.
    QCOMPARE(int(selectable.textInteractionFlags()),
             int(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
    CLabelEx links(2);
    QVERIFY(links.textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
    QCOMPARE(int(selectable.alignment()), int(Qt::AlignLeft | Qt::AlignVCenter));
    // The shipped skin's text colour, in the short form of sheets.
    QVERIFY2(selectable.styleSheet().contains("#434444"), qPrintable(selectable.styleSheet()));
    QVERIFY(selectable.styleSheet().contains("12px"));
}

void TestComposites::lineEditExShowsStart() {
    CLineEditEx edit;
    edit.setText("一个很长很长的名字");
    // Puts the cursor in the middle of the nine characters, so that the return to 0 is a real
    // move. With the cursor at 0 the field shows the beginning of a long text.
    edit.setCursorPosition(5);
    edit.onEditTitle();
    QCOMPARE(edit.cursorPosition(), 0);
}

void TestComposites::radioLabelsAsTabs() {
    QWidget host;
    QButtonGroup group;
    auto* a = new CRadioLabel(&host);
    auto* b = new CRadioLabel(&host);
    a->move(0, 0);
    b->move(0, 40);
    // The id before the label joins a button group. setButtonGroup() replaces it with the id
    // passed in.
    QCOMPARE(a->id(), -9999);
    a->setText("全部");
    b->setText("图片");
    a->setButtonGroup(&group, 1);
    b->setButtonGroup(&group, 2);
    QCOMPARE(b->id(), 2);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The click goes to the inner text label, and the radio label around it must become checked.
    // The window has to be exposed first for the mouse events to be dependable.
    QTest::mouseClick(a->label(), Qt::LeftButton);
    QVERIFY(a->isChecked());
    QTest::mouseClick(b->label(), Qt::LeftButton);
    QVERIFY(b->isChecked());
    // A QButtonGroup is exclusive by default, so checking b unchecks a. The colours below follow
    // that state for both labels.
    QVERIFY(!a->isChecked());
    QVERIFY2(b->label()->styleSheet().contains("#2dc1fd"), qPrintable(b->label()->styleSheet()));
    QVERIFY2(a->label()->styleSheet().contains("#676767"), qPrintable(a->label()->styleSheet()));
    // The same colour as in the sheet, with its alpha written in front as ff.
    QCOMPARE(b->checkedColor(), QColor("#ff2dc1fd"));
}

void TestComposites::vRadioGroupBar() {
    CVRadioGroupBar bar;
    QSignalSpy ids(&bar, SIGNAL(buttonClicked(int)));
    QSignalSpy buttons(&bar, SIGNAL(buttonClicked(QAbstractButton*)));
    bar.addButton(1);
    CRadioButton* seven = bar.addButton(7);
    QCOMPARE(seven->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(bar.checkedId(), -1);
    // No button has the id 9, so the call emits nothing.
    bar.setChecked(9);
    QCOMPARE(ids.count(), 0);
    bar.setChecked(7);
    // Checking the button that is already checked emits the id again, hence 2 signals. Listeners
    // must cope with repeats.
    bar.setChecked(7);
    QCOMPARE(ids.count(), 2);
    QCOMPARE(ids.at(1).at(0).toInt(), 7);
    // setChecked() reports through the id form alone; the form with the button pointer stays
    // silent.
    QCOMPARE(buttons.count(), 0);
    QCOMPARE(bar.checkedButton(), static_cast<QAbstractButton*>(seven));
    QCOMPARE(bar.buttons().size(), 2);
}

void TestComposites::groupSetItems_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("background");
    QTest::newRow("row") << 1 << 41 << "#ffffffff";
    QTest::newRow("gap") << 2 << 20 << "#fff0f0f0";
    // The colour is that of the item's own background. The thin line inside it has a separate
    // colour, checked at the end of the test.
    QTest::newRow("line") << 3 << 1 << "#ffffffff";
    QTest::newRow("empty row") << 4 << 41 << "#ffffffff";
    QTest::newRow("section title") << 5 << 25 << "#ffffffff";
}

void TestComposites::groupSetItems() {
    QFETCH(int, type);
    QFETCH(int, height);
    QFETCH(QString, background);
    QWidget parent;
    GroupSetItem item(type, &parent);
    // The widget passed in doesn't become the item's parent, so it won't delete the item. Here the
    // item lives on the stack.
    QVERIFY(!item.parentWidget());
    QCOMPARE(item.maximumHeight(), height);
    QVERIFY2(item.styleSheet().contains(background), qPrintable(item.styleSheet()));
    if (type == 5) {
        item.setText("通用");
        QCOMPARE(item.title()->text(), QString("通用"));
        QCOMPARE(item.title()->minimumWidth(), 58);
        QVERIFY(item.title()->alignment() & Qt::AlignRight);
        QCOMPARE(item.line()->size(), QSize(360, 1));
        QVERIFY(item.line()->styleSheet().contains("#ffe6e6e6"));
        QVERIFY(item.title()->styleSheet().contains("#434141"));
    }
    if (type == 3) {
        QVERIFY(item.line()->styleSheet().contains("#fff0f0f0"));
    }
}

void TestComposites::hotKeyText_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    // The modifiers are Qt's flags added together: Shift 0x02000000, Ctrl 0x04000000, Alt
    // 0x08000000. Ctrl + Alt is thus 0x0C000000, and all three make 0x0E000000.
    QTest::newRow("Ctrl+Alt+A") << int(Qt::Key_A) << 0x0C000000 << "Ctrl + Alt + A";
    QTest::newRow("Ctrl+Shift+Alt+Z") << int(Qt::Key_Z) << 0x0E000000 << "Ctrl + Shift + Alt + Z";
    QTest::newRow("Ctrl+Shift+1") << int(Qt::Key_1) << 0x06000000 << "Ctrl + Shift + 1";
    QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << 0x04000000 << "Ctrl + Q";
    // 0x0A000000 is Shift and Alt without Ctrl, and that combination yields the bare key.
    QTest::newRow("Shift+Alt+A: no prefix") << int(Qt::Key_A) << 0x0A000000 << "A";
    // Without modifiers the text is empty, although a key is given.
    QTest::newRow("no modifiers") << int(Qt::Key_A) << 0 << "";
    // Qt::Key_Return is 0x01000004. Its low byte, 0x04, becomes the character after the prefix.
    QTest::newRow("Return: low byte only")
        << int(Qt::Key_Return) << 0x04000000 << QString("Ctrl + ") + QChar(0x04);
}

void TestComposites::hotKeyText() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    // The leading :: is needed because the test slot of the same name hides the free function.
    QCOMPARE(::hotKeyText(key, modifiers), text);
    // The pair holds the key first and the modifiers second. Any modifier counts here, so the
    // Shift and Alt row gives true even though its text has no prefix.
    QCOMPARE(hotKeyHasModifier(qMakePair(key, modifiers)), modifiers != 0);
}

QTEST_MAIN(TestComposites)
#include "tst_composites.moc"

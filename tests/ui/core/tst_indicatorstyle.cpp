// Styles of sub-controls: check-indicator looks, indicators and item styles,
// whose rules start with the placeholder the style manager replaces.
#include <QTest>

#include "UI/Core/IndicatorStyle.h"

namespace {
const QString kChecked = QStringLiteral("://Image/sessionWin/checkbox_select.png");

// Gives a look that holds just a state and an image, so its text shows the state's suffix and one
// property.
CCheckStyle look(int state, const QString& image) {
    CCheckStyle style(state);
    style.setImage(image);
    return style;
}
}  // namespace

class TestIndicatorStyle : public QObject {
    Q_OBJECT
private slots:
    // The rows store finished texts: each toString() runs while the table is built, so the local
    // styles may go away or be changed afterwards.
    void texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("fresh item style") << CItemStyle().toString() << QString();
        QTest::newRow("check look normal")
            << look(0, kChecked).toString() << "replacestr{image: url(" + kChecked + ");}";
        QTest::newRow("check look hover")
            << look(1, kChecked).toString() << "replacestr:hover {image: url(" + kChecked + ");}";
        QTest::newRow("check look selected state")
            << look(3, kChecked).toString()
            << "replacestr:selected {image: url(" + kChecked + ");}";
        // A state without a name still writes the colon and the space, only with nothing between
        // them.
        QTest::newRow("check look outside table")
            << look(9, kChecked).toString() << "replacestr: {image: url(" + kChecked + ");}";
        CCheckStyle sized(0);
        // The image is set first but written third: the text has a fixed order of width, height,
        // image and colour, whatever the order of the calls.
        sized.setImage(kChecked);
        sized.width = 16;
        sized.height = 14;
        sized.color = "#ff000000";
        QTest::newRow("check look all fields")
            << sized.toString()
            << "replacestr{width:16px;height:14px;image: url(" + kChecked + ");color:#ff000000;}";

        CIndicator checked(CIndicator::Checked);
        checked.setNormal(look(0, kChecked));
        QTest::newRow("checked indicator")
            << checked.toString()
            << " replacestr::indicator:checked{image: url(" + kChecked + ");}";
        // Working on a copy keeps checked without a hover look for the row that clears it further
        // down.
        CIndicator withHover = checked;
        withHover.hover = look(1, kChecked);
        QTest::newRow("checked indicator with hover")
            << withHover.toString()
            << " replacestr::indicator:checked{image: url(" + kChecked +
                   ");} replacestr::indicator:checked:hover {image: url(" + kChecked + ");}";
        CIndicator fromHoverLook(CIndicator::Unchecked);
        // setNormal() drops the look's own hover state, so no ":hover" appears in the rule.
        fromHoverLook.setNormal(look(1, kChecked));
        QTest::newRow("normal look forced to normal state")
            << fromHoverLook.toString()
            << " replacestr::indicator:unchecked{image: url(" + kChecked + ");}";
        // An unknown kind leaves its name empty, so the pressed rule gets two colons in a row: one
        // before the missing kind and one before the state.
        CIndicator kind7(7);
        kind7.setNormal(look(0, kChecked));
        kind7.pressed = look(2, kChecked);
        QTest::newRow("indicator kind outside table")
            << kind7.toString()
            << " replacestr::indicator:{image: url(" + kChecked +
                   ");} replacestr::indicator::pressed {image: url(" + kChecked + ");}";
        CIndicator cleared = checked;
        cleared.clear();
        QTest::newRow("cleared indicator") << cleared.toString() << QString();

        CItemStyle menu;
        // The four numbers are left, top, right and bottom. The margin set below leaves no trace
        // in the text, and colours are written with alpha first, so 242 in each component gives
        // #fff2f2f2.
        menu.normalPadding = CPadding(32, 8, 32, 8);
        menu.normalBackground.setColor(QColor(255, 255, 255, 255));
        menu.margin = CMargin(8, 0, 8, 0);
        menu.selectedBackground.setColor(QColor(242, 242, 242, 255));
        QTest::newRow("menu items")
            << menu.toString()
            << " replacestr::item{padding-left:32px;padding-top:8px;padding-right:32px;"
               "padding-bottom:8px;background-color:#ffffffff;} "
               "replacestr::item:selected{background-color:#fff2f2f2;}";
        CItemStyle marginOnly;
        marginOnly.margin = CMargin(8, 0, 8, 0);
        QTest::newRow("item margin only") << marginOnly.toString() << QString();
        // Paddings alone produce no rule, though the menu row above writes them next to a
        // background.
        CItemStyle paddingOnly;
        paddingOnly.normalPadding = CPadding(1, 1, 1, 1);
        QTest::newRow("item paddings only") << paddingOnly.toString() << QString();
        CItemStyle width;
        width.width = 200;
        QTest::newRow("item width") << width.toString() << " replacestr::item{width:200px;}";
        CItemStyle negative;
        // A width of -2 is written as it stands, so a negative number is not taken as "no width".
        negative.width = -2;
        QTest::newRow("item negative width")
            << negative.toString() << " replacestr::item{width:-2px;}";
    }

    void texts() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void subControlFlags() {
        // A look holding only its state writes nothing even when set.
        CCheckStyle onlyState(1);
        onlyState.setImage("x");
        // Taking the image away again does not undo the set flag, so isSet() alone does not
        // promise any text.
        onlyState.setImage(QString());
        QVERIFY(onlyState.isSet());
        QCOMPARE(onlyState.toString(), QString());

        CIndicator indicator(CIndicator::Checked);
        QVERIFY(!indicator.isSet());
        indicator.setNormal(look(0, kChecked));
        indicator.clear();
        // clear() empties the text but leaves the indicator marked as set. The kind and the states
        // of the hover and pressed looks survive too, so looks filled in later still get the right
        // suffixes.
        QVERIFY(indicator.isSet());
        QCOMPARE(indicator.kind, int(CIndicator::Checked));
        QCOMPARE(indicator.hover.state, 1);
        QCOMPARE(indicator.pressed.state, 2);

        CItemStyle items;
        items.width = 10;
        items.normalFont.setSize(12);
        items.margin = CMargin(1, 2, 3, 4);
        items.clear();
        // Unlike the indicator, a cleared item style counts as unset again. Its margin is kept,
        // however, so a reused object still carries the old one.
        QVERIFY(!items.isSet());
        QCOMPARE(items.margin.left, 1);
    }
};

QTEST_MAIN(TestIndicatorStyle)
#include "tst_indicatorstyle.moc"

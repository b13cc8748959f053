// Style values: the declarations each writes, and the change reports of
// their setters.
#include <QTest>

#include "UI/Core/StyleObj.h"

namespace {
// setWidth writes the common width and all four sides, so sizeWidth(1) produces five declarations,
// not one.
CBorderSize sizeWidth(int width) {
    CBorderSize size;
    size.setWidth(width);
    return size;
}

// The default -1 leaves the top right corner unset. radius(4, 2) gives every corner 4 and that one
// corner a 2 of its own.
CRadius radius(int all, int topRight = -1) {
    CRadius value;
    value.setRadius(all);
    value.setTopRight(topRight);
    return value;
}

// style is an index into a table of style names: 4 writes solid, 0 writes none, and an index past
// the end such as 11 writes no style at all.
CBorder borderWithRadius(int radiusValue, int style = 4) {
    CBorder border;
    border.setRadius(radiusValue);
    border.setStyle(style);
    return border;
}

// Weights are numbers that map to names: 50 is written as normal and 75 as bold.
CFont fontColor(const QColor& color, int weight = 50) {
    CFont font;
    font.setColor(color);
    font.setWeight(weight);
    return font;
}
}  // namespace

// The table-driven slot compares finished texts: each row calls toString() while the table is
// built, so no value object has to outlive texts_data(). The other slots work on live values and
// check what the setters return, which getters fall back to a common value, and what clear()
// leaves behind.
class TestStyleValues : public QObject {
    Q_OBJECT
private slots:
    void texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // A value nobody has set writes nothing, so it can be joined into a sheet without adding a
        // declaration.
        QTest::newRow("fresh border colour") << CBorderColor().toString() << QString();
        QTest::newRow("fresh border size") << CBorderSize().toString() << QString();
        QTest::newRow("fresh radius") << CRadius().toString() << QString();
        QTest::newRow("fresh border") << CBorder().toString() << QString();
        QTest::newRow("fresh padding") << CPadding().toString() << QString();
        QTest::newRow("fresh background") << CBackground().toString() << QString();
        QTest::newRow("fresh font") << CFont().toString() << QString();

        QTest::newRow("width 1") << sizeWidth(1).toString()
                                 << "border-width:1px;border-left-width:1px;border-top-width:1px;"
                                    "border-right-width:1px;border-bottom-width:1px;";
        // For widths 0 is a real value and is written; only -1 means unset. Radii differ, see the
        // rows below.
        QTest::newRow("width 0") << sizeWidth(0).toString()
                                 << "border-width:0px;border-left-width:0px;border-top-width:0px;"
                                    "border-right-width:0px;border-bottom-width:0px;";
        // The arguments run left, top, right, bottom; the three sides at -1 are left out.
        QTest::newRow("top side only")
            << CBorderSize(-1, 2, -1, -1).toString() << "border-top-width:2px;";

        // Once a corner has its own radius only that corner is written; the common 4 does not
        // appear in the text.
        QTest::newRow("corner wins over all corners")
            << radius(4, 2).toString() << "border-top-right-radius:2px;";
        QTest::newRow("radius 0") << radius(0).toString() << QString();
        // A corner of 0 counts as having no radius of its own, so the common form is written
        // instead.
        QTest::newRow("corner 0 not written") << radius(5, 0).toString() << "border-radius:5px;";

        QTest::newRow("border with radius only")
            << borderWithRadius(3).toString() << "border-style:solid;border-radius:3px;";
        QTest::newRow("border style none")
            << borderWithRadius(3, 0).toString() << "border-style:none;border-radius:3px;";
        QTest::newRow("border style out of table")
            << borderWithRadius(3, 11).toString() << "border-radius:3px;";

        CBorderColor allSides;
        // Border colours are kept in the short #rrggbb form, so the ff alpha is gone from the
        // expected text.
        allSides.setColor(QColor("#ffe3e3e3"));
        QTest::newRow("border colour") << allSides.toString() << "border-color:#e3e3e3;";
        CBorderColor withRight = allSides;
        withRight.setRightColor(QColor(255, 0, 0));
        QTest::newRow("border colour and right side")
            << withRight.toString() << "border-color:#e3e3e3;border-right-color:#ff0000;";

        QTest::newRow("font colour only")
            << fontColor(QColor("#ffffff")).toString() << "color:#ffffff;font-weight:normal;";
        QTest::newRow("font weight outside table")
            << fontColor(QColor("#ffffff"), 60).toString() << "color:#ffffff;font-weight:;";
        CFont full;
        full.setSize(14);
        full.setFamily("Microsoft YaHei");
        full.setWeight(75);
        QTest::newRow("font size family weight")
            << full.toString() << "font-size:14px;font-family:Microsoft YaHei;font-weight:bold;";

        CBackground background;
        // Backgrounds keep their alpha and write #aarrggbb: 255, 30, 177, 233 become ff, 1e, b1,
        // e9.
        background.setColor(QColor(30, 177, 233, 255));
        QTest::newRow("background colour")
            << background.toString() << "background-color:#ff1eb1e9;";
        CBackground image;
        image.setImage("://Image/a.png");
        // A fully transparent colour is still a valid one and is written, unlike a default QColor.
        image.setColor(QColor(0, 0, 0, 0));
        QTest::newRow("background image and colour")
            << image.toString() << "border-image:url(://Image/a.png);background-color:#00000000;";

        QTest::newRow("padding of four sides")
            << CPadding(32, 8, 32, 8).toString()
            << "padding-left:32px;padding-top:8px;padding-right:32px;padding-bottom:8px;";
        CPadding zero;
        // One call sets all four sides, and 0 counts as set.
        zero.setPadding(0);
        QTest::newRow("padding 0 is written")
            << zero.toString()
            << "padding-left:0px;padding-top:0px;padding-right:0px;padding-bottom:0px;";
    }

    void texts() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // These setters return true only when the stored value changes, so repeating a call must give
    // false.
    void settersReportChanges() {
        CBorderColor color;
        QVERIFY(color.setColor(QColor("#ff112233")));
        QVERIFY(!color.setColor(QColor("#ff112233")));
        // Alpha is not part of the short form.
        QVERIFY(!color.setColor(QColor("#00112233")));
        // An invalid colour for a single side is refused: the side stays empty, and its getter
        // falls back to the colour for all sides.
        QVERIFY(!color.setRightColor(QColor()));
        QCOMPARE(color.right, QString());
        QCOMPARE(color.rightColor(), QColor("#112233"));
        // An invalid colour for all sides is stored as black.
        QVERIFY(color.setColor(QColor()));
        QCOMPARE(color.color, QString("#000000"));

        CBackground background;
        // Unlike the border colour above, a background refuses an invalid colour and stays unset.
        QVERIFY(!background.setColor(QColor()));
        QVERIFY(!background.isSet());
        QCOMPARE(background.toString(), QString());

        // One side is enough to make the size set. The right side has neither its own nor a common
        // width, so it reads as -1.
        CBorderSize size(-1, 2, -1, -1);
        QVERIFY(size.isSet());
        QCOMPARE(size.right(), -1);
        QVERIFY(size.setWidth(3));
        QVERIFY(!size.setWidth(3));
        // Storing 0 is a change from 3 and is reported, yet the getter treats 0 as no own width
        // and returns the common 3.
        QVERIFY(size.setRight(0));
        QCOMPARE(size.right(), 3);

        // Both 0 and -1 on a corner make the getter fall back to the common radius of 4.
        CRadius corners = radius(4, 0);
        QCOMPARE(corners.topRight(), 4);
        corners.setTopRight(-1);
        QCOMPARE(corners.topRight(), 4);

        CPadding padding;
        // Assigning an unset padding to an unset one is no change and must not mark it as set.
        QVERIFY(!padding.assign(CPadding()));
        QVERIFY(!padding.isSet());
        QVERIFY(padding.assign(CPadding(1, 2, 3, 4)));
        QVERIFY(!padding.assign(CPadding(1, 2, 3, 4)));
        padding.clear();
        QVERIFY(!padding.isSet());

        CFont font;
        // 50 is the weight a fresh font already has, so setting it neither reports a change nor
        // makes the font set.
        QVERIFY(!font.setWeight(50));
        QVERIFY(!font.isSet());
        QVERIFY(font.setFamily("Microsoft YaHei"));
        font.clear();
        QCOMPARE(font.toString(), QString());
    }

    void borderComparisons() {
        // Unset sides never equal the other value's fallback names.
        CBorderColor a;
        a.setColor(QColor("#e3e3e3"));
        CBorderColor b = a;
        QVERIFY(!(a == b));
        CBorder border;
        border.setBorderColor(a);
        // A value with unset sides is not even equal to its own copy, so setting the same colour
        // again still reports a change.
        QVERIFY(border.setBorderColor(a));
        QVERIFY(border.isSet());

        // Sides filled by setWidth compare equal; a second setSize reports no change.
        CBorder sized;
        QVERIFY(sized.setSize(sizeWidth(2)));
        QVERIFY(!sized.setSize(sizeWidth(2)));
        // The style was never set here: a border starts as solid, and that is written once a size
        // or radius exists.
        QCOMPARE(sized.toString(),
                 QString("border-width:2px;border-left-width:2px;border-top-width:2px;"
                         "border-right-width:2px;border-bottom-width:2px;border-style:solid;"));

        CBorder rounded;
        // The border resolves the radius for each corner while storing it, 4, 2, 4, 4. The text
        // therefore lists four corners where the plain radius value wrote only one.
        QVERIFY(rounded.setRadius(radius(4, 2)));
        QVERIFY(!rounded.setRadius(radius(4, 2)));
        QCOMPARE(rounded.radius.topLeftRadius, 4);
        QCOMPARE(rounded.radius.topRightRadius, 2);
        QCOMPARE(rounded.toString(),
                 QString("border-style:solid;border-top-left-radius:4px;"
                         "border-top-right-radius:2px;border-bottom-left-radius:4px;"
                         "border-bottom-right-radius:4px;"));

        // A copy, so that clearing it leaves rounded as it was. After clear() the style still
        // reads 4, but a style alone writes nothing and the text is empty.
        CBorder cleared = rounded;
        cleared.setColor(Qt::red);
        cleared.clear();
        QCOMPARE(cleared.toString(), QString());
        QCOMPARE(cleared.style, 4);
        QVERIFY(!cleared.radius.isSet() && !cleared.size.isSet() && !cleared.color.isSet());
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this .cpp and not in
// a header.
QTEST_MAIN(TestStyleValues)
#include "tst_stylevalues.moc"

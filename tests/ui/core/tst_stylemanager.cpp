// The style manager: generated sheets, binding through the widget's property
// "StyleManager", object names for unnamed widgets and when sheets are applied.
#include <QTest>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "UI/Core/StyleManager.h"

namespace {
// The expected sheets in workedExample_data() are built from this selector, so it must match the
// class and object name of the button in workedExample().
const QString kSelector = QStringLiteral("QPushButton#sendBtn");

// Counts how often a sheet is applied.
class CountingManager : public CStyleManager {
public:
    using CStyleManager::CStyleManager;
    // Counts the call before handing the sheet to the base class, so a test can compare both the
    // count and what the widget really ended up with. A call counts even if the base then leaves
    // the widget alone.
    void applyStyleSheet(const QString& css) override {
        ++applied;
        CStyleManager::applyStyleSheet(css);
    }
    int applied = 0;
};

// Reads the manager kept in the widget's dynamic property. QVariant::value() gives a
// default-constructed manager when the property is absent, so a test for absence has to ask the
// property's isValid() instead.
CStyleManager storedManager(QWidget* widget) {
    return widget->property("StyleManager").value<CStyleManager>();
}
}  // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one with the same name plus
// "_data". The class has no fields: tests make their widgets and managers as locals, so none
// passes from one test to the next.
class TestStyleManager : public QObject {
    Q_OBJECT
private slots:
    // The send button of the chat window, step by step.
    void workedExample_data() {
        // How many calls from the list in workedExample() are run, counted from its start.
        // Reordering that list changes what the rows for 1 and 2 steps mean.
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("font size") << 1 << kSelector + " {font-size:14px;font-weight:normal;}";
        // The radius is set after the font size but stands before it: the sheet has its own
        // property order, whatever the order of the calls. The radius also brings
        // border-style:solid with it.
        QTest::newRow("radius") << 2
                                << kSelector +
                                       " {border-style:solid;border-radius:3px;font-size:14px;"
                                       "font-weight:normal;}";
        // Background colours are written with alpha (#fff5f5f5), while the font colour given as
        // #ff606060 comes out as #606060. One border width of 1 yields five width properties. The
        // hover block has a font colour and so a font-weight; the pressed block has only a
        // background and gets none.
        QTest::newRow("all")
            << 10
            << kSelector +
                   " {background-color:#fff5f5f5;border-width:1px;border-left-width:1px;"
                   "border-top-width:1px;border-right-width:1px;border-bottom-width:1px;"
                   "border-style:solid;border-radius:3px;border-color:#e3e3e3;color:#606060;"
                   "font-size:14px;font-family:Microsoft YaHei;font-weight:normal;}" +
                   kSelector +
                   ":hover {background-color:#ff1eb1e9;color:#ffffff;font-weight:normal;}" +
                   kSelector + ":pressed {background-color:#ff17a6dd;}";
    }

    void workedExample() {
        QFETCH(int, steps);
        QFETCH(QString, sheet);
        QPushButton button;
        button.setObjectName("sendBtn");
        // The name has to be set before this line, because binding an unnamed widget gives it a
        // generated name and the selector would differ.
        CStyleManager manager(&button);
        const std::function<void()> calls[] = {
            [&] { manager.setFontSize(14); },
            [&] { manager.setRadius(3); },
            [&] { manager.setFontFamily("Microsoft YaHei"); },
            [&] { manager.setFontColor(QColor("#ff606060")); },
            [&] { manager.setHoverFontColor(QColor("#ffffffff")); },
            [&] { manager.setBackgroundColor(QColor("#fff5f5f5")); },
            [&] { manager.setHoverBackgroundColor(QColor("#ff1eb1e9")); },
            [&] { manager.setPressedBackgroundColor(QColor("#ff17a6dd")); },
            [&] { manager.setBorderWidth(1); },
            [&] { manager.setBorderColor(QColor("#ffe3e3e3")); },
        };
        // The bound is not checked against the array, so a row's step count must stay between 0
        // and 10.
        for (int i = 0; i < steps; ++i) {
            calls[i]();
        }
        QCOMPARE(button.styleSheet(), sheet);
        QCOMPARE(manager.toString(), sheet);
        // The copy on the widget writes the same sheet once bound again.
        CStyleManager again(&button);
        QCOMPARE(again.toString(), sheet);
        QVERIFY(again.isSet());
    }

    void checkBoxIndicator() {
        QCheckBox box;
        box.setObjectName("box");
        CStyleManager manager(&box);
        CCheckStyle look(0);
        look.setImage("://Image/sessionWin/checkbox_select.png");
        CIndicator indicator(CIndicator::Unchecked);
        indicator.setNormal(look);
        // The setter decides the state in the selector: the indicator was built as Unchecked, yet
        // the sheet says :checked.
        manager.setCheckedIndicator(indicator);
        // The comparison is exact, including the leading space. No plain value is set, so there is
        // no block for the box itself.
        QCOMPARE(box.styleSheet(), QString(" QCheckBox#box::indicator:checked{image: "
                                           "url(://Image/sessionWin/checkbox_select.png);}"));
    }

    void itemStyleAndPlaceholderInValues() {
        QLabel label;
        label.setObjectName("menu");
        CStyleManager manager(&label);
        CItemStyle items = manager.itemStyle();
        // This changes a local copy only; setItemStyle() has to hand it back before the sheet can
        // show it.
        items.selectedBackground.setColor(QColor(242, 242, 242));
        manager.setItemStyle(items);
        // A value that holds the placeholder gets the selector too.
        manager.setBackgroundImage("://Image/replacestr.png");
        QCOMPARE(label.styleSheet(),
                 QString("QLabel#menu {border-image:url(://Image/QLabel#menu.png);} "
                         "QLabel#menu::item:selected{background-color:#fff2f2f2;}"));
    }

    void nothingAppliedBeforeAChange() {
        QPushButton button;
        button.setObjectName("b");
        button.setStyleSheet("QPushButton{color:red;}");
        CountingManager manager(&button);
        // These four calls pass values that count as nothing to set: -1, weight 50, an invalid
        // colour and an empty path. They must not mark the manager as set, or the sheet the button
        // already has would be lost.
        manager.setBorderWidth(-1);
        manager.setFontWeight(50);
        manager.setBackgroundColor(QColor());
        manager.setHoverBackgroundImage(QString());
        QCOMPARE(manager.applied, 0);
        QVERIFY(!manager.isSet());
        QCOMPARE(button.styleSheet(), QString("QPushButton{color:red;}"));
        // Binding alone does not write the property.
        QVERIFY(!button.property("StyleManager").isValid());

        manager.setFontSize(12);
        QCOMPARE(manager.applied, 1);
        // Once set, every setter call re-applies, changed or not.
        manager.setFontSize(12);
        QCOMPARE(manager.applied, 2);
        // clear() and the setter after it raise the count by one together, from 2 to 3, although
        // there is no longer anything to write.
        manager.clear();
        manager.setBorderWidth(-1);
        QCOMPARE(manager.applied, 3);
        // An empty sheet is never applied: the last one stays.
        QCOMPARE(manager.toString(), QString());
        QCOMPARE(button.styleSheet(),
                 QString("QPushButton#b {font-size:12px;font-weight:normal;}"));
    }

    void unnamedWidgetGetsUuidName() {
        QLabel label;
        label.setStyleSheet("QLabel{color:red;}");
        // Binding does two things here: it names the label and rewrites the sheet already there,
        // so that "QLabel{color:red;}" applies to this one label.
        CStyleManager first(&label);
        const QString name = label.objectName();
        // The name is different on each run, so only its form can be tested: lower-case hex digits
        // in groups of 8-4-4-4-12, without braces.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(name)
                    .hasMatch());
        // "#" and the name, or the quoted name where it starts with a digit.
        const QString selector =
            name.at(0).isDigit() ? "QLabel[objectName=\"" + name + "\"]" : "QLabel#" + name;
        QCOMPARE(label.styleSheet(), selector + "{color:red;}");
        // A second binding must keep the name, or the selector the first manager writes would no
        // longer match the label.
        CStyleManager second(&label);
        QCOMPARE(label.objectName(), name);
        // The generated sheet replaces the rewritten one as a whole, so color:red is gone
        // afterwards.
        first.setFontSize(13);
        QCOMPARE(label.styleSheet(), selector + " {font-size:13px;font-weight:normal;}");
    }

    void secondManagerStartsFromTheFirst() {
        QPushButton button;
        button.setObjectName("b");
        {
            // The inner scope ends this manager before the second is bound, so the colour can only
            // come from the copy stored on the widget.
            CStyleManager first(&button);
            first.setBackgroundColor(QColor("#ff010203"));
        }
        CStyleManager second(&button);
        QCOMPARE(second.backgroundColor(), QColor("#ff010203"));
        second.setFontSize(9);
        QCOMPARE(button.styleSheet(),
                 QString("QPushButton#b {background-color:#ff010203;font-size:9px;"
                         "font-weight:normal;}"));
        // The stored copy names no widget.
        QCOMPARE(storedManager(&button).widget(), nullptr);
        // Without a widget there is no selector to write, so the stored copy gives an empty sheet
        // even though it holds values.
        QCOMPARE(storedManager(&button).toString(), QString());
    }

    void rebindingCarriesWhatClearKeeps() {
        QPushButton a;
        a.setObjectName("a");
        QPushButton b;
        b.setObjectName("b");
        CStyleManager manager(&a);
        manager.setHoverFontColor(QColor("#ff00ff00"));
        manager.setBackgroundColor(QColor("#ff0000ff"));
        // Binding to another widget drops the plain background colour but carries the hover font
        // colour along, as the sheet of b shows below.
        manager.setWidget(&b);
        QCOMPARE(manager.widget(), &b);
        // A null widget is ignored, and the manager stays bound to b.
        manager.setWidget(nullptr);
        QCOMPARE(manager.widget(), &b);
        manager.setFontSize(10);
        QCOMPARE(b.styleSheet(),
                 QString("QPushButton#b {font-size:10px;font-weight:normal;}"
                         "QPushButton#b:hover {color:#00ff00;font-weight:normal;}"));
    }

    void backgroundImages() {
        const QString image = QStringLiteral("://Image/heads/app.png");
        const QSize size = QImage(image).size();
        // Guards the comparisons below: if the resource were not built in, the size would be empty
        // and they would prove nothing.
        QVERIFY(!size.isEmpty());
        QPushButton button;
        button.setObjectName("b");
        CStyleManager manager(&button);
        // With 0 for both lengths the button is fixed to the picture's own size, minimum and
        // maximum alike.
        manager.setBackgroundImage(image, true, true, 0, 0);
        QCOMPARE(button.minimumSize(), size);
        QCOMPARE(button.maximumSize(), size);
        // With a normal picture set, an empty hover picture falls back to the normal one. The
        // button without a picture further down shows the other case, where the same call applies
        // nothing.
        manager.setHoverBackgroundImage(QString());
        QVERIFY(
            button.styleSheet().contains("QPushButton#b:hover {border-image:url(" + image + ");}"));

        QPushButton sized;
        CStyleManager other(&sized);
        // One length given is enough to turn off the picture's size: 20 and 0 give 20 by 0, and
        // the zero is not filled in from the picture.
        other.setBackgroundImage(image, true, true, 20, 0);
        QCOMPARE(sized.minimumSize(), QSize(20, 0));

        QPushButton plain;
        CountingManager none(&plain);
        none.setHoverBackgroundImage(QString());
        QCOMPARE(none.applied, 0);
    }

    void clearKeepsHoverFont() {
        QPushButton button;
        button.setObjectName("b");
        CStyleManager manager(&button);
        manager.setHoverFontColor(Qt::white);
        manager.setBackgroundColor(Qt::black);
        manager.setDisabledBackgroundImage("://x.png");
        // Removes the black background but keeps the hover font colour and the disabled picture.
        // With no plain value left, the whole first block disappears, font-weight included.
        manager.clear();
        manager.reapply();
        QCOMPARE(button.styleSheet(),
                 QString("QPushButton#b:hover {color:#ffffff;font-weight:normal;}"
                         "QPushButton#b:disabled {border-image:url(://x.png);}"));
    }

    void stateNames_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        // The position in this array is the state's number, so the order is part of what is
        // tested. The rows for 7 and -1 lie just outside the range and expect an empty name.
        const char* names[] = {"normal",  "hover",     "pressed", "selected",
                               "checked", "unchecked", "disabled"};
        for (int i = 0; i < 7; ++i) {
            QTest::newRow(names[i]) << i << QString(names[i]);
        }
        QTest::newRow("other") << 7 << QString();
        QTest::newRow("negative") << -1 << QString();
    }

    void stateNames() {
        QFETCH(int, state);
        QFETCH(QString, name);
        QCOMPARE(CStyleManager::stateName(state), name);
    }

    void withoutWidget() {
        // With no widget the values are still stored and the apply step is still reached, but the
        // sheet is empty.
        CountingManager manager(nullptr);
        manager.setFontSize(3);
        QVERIFY(manager.isSet());
        QCOMPARE(manager.applied, 1);
        QCOMPARE(manager.toString(), QString());
        QCOMPARE(manager.fontSize(), 3);
    }

    // Inside a batch the sheets wait; each widget gets its last one when the
    // outermost batch ends, while the stored values are there at once.
    void batchAppliesTheLastSheetOnce() {
        QPushButton button;
        button.setObjectName("b");
        QLabel label;
        label.setObjectName("l");
        label.setStyleSheet("QLabel{color:red;}");
        auto* gone = new QLabel;
        gone->setObjectName("gone");
        {
            // The batch lasts as long as this object, so the braces around it decide when the
            // sheets are applied.
            const CStyleBatch outer;
            {
                const CStyleBatch inner;
                CStyleManager style(&button);
                style.setFontSize(12);
                style.setBackgroundColor(QColor("#ff102030"));
                // The temporary manager is gone at the end of this statement, so the waiting sheet
                // cannot depend on it.
                CStyleManager(gone).setFontSize(9);
            }
            QVERIFY(CStyleBatch::isActive());
            // The inner batch has ended by now, but the outer one still holds the sheet back.
            QCOMPARE(button.styleSheet(), QString());
            // A manager bound meanwhile starts from the values already set.
            CStyleManager again(&button);
            QCOMPARE(again.fontSize(), 12);
            again.setFontColor(QColor("#ff000000"));
            CStyleManager(&label).setFontSize(11);
            // The label is deleted while its sheet is still waiting; ending the batch must pass
            // over it.
            delete gone;
        }
        QVERIFY(!CStyleBatch::isActive());
        // One sheet with the values of both managers: size and background from the first, font
        // colour from the second.
        QCOMPARE(button.styleSheet(),
                 QString("QPushButton#b {background-color:#ff102030;color:#000000;"
                         "font-size:12px;font-weight:normal;}"));
        QCOMPARE(label.styleSheet(), QString("QLabel#l {font-size:11px;font-weight:normal;}"));
    }

    // A widget deleted inside a batch and a new one made at its address, as
    // the allocator may hand it out again (here made to): the new widget gets
    // its own sheet, nothing of the old one's.
    void batchWidgetAtAFreedAddress() {
        // Raw storage with the size and alignment of a button. Building both buttons in it makes
        // the shared address certain instead of leaving it to the allocator.
        struct Place {
            alignas(QPushButton) unsigned char bytes[sizeof(QPushButton)];
            QPushButton* widget = nullptr;
            QPushButton* make(const char* name) {
                widget = new (bytes) QPushButton;
                widget->setObjectName(name);
                return widget;
            }
            void destroy() {
                // Clearing the pointer makes a second call do nothing, so the destructor below
                // does not destroy a button twice.
                if (widget) {
                    widget->~QPushButton();
                    widget = nullptr;
                }
            }
            ~Place() { destroy(); }
        } place;
        {
            // The storage is declared outside this scope, so the new button is still alive when
            // the batch ends and applies its sheet.
            const CStyleBatch batch;
            CStyleManager(place.make("gone")).setFontSize(9);
            place.destroy();
            QPushButton* fresh = place.make("fresh");
            CStyleManager style(fresh);
            // -1 is the size when none is set; 9 here would mean that values of the destroyed
            // button had reached the new one.
            QCOMPARE(style.fontSize(), -1);
            style.setFontSize(12);
        }
        QCOMPARE(place.widget->styleSheet(),
                 QString("QPushButton#fresh {font-size:12px;font-weight:normal;}"));
    }

    // A sheet the widget gets directly after the manager's last one stays;
    // one set before it is replaced, as without a batch.
    void batchKeepsLaterDirectSheets() {
        QPushButton later;
        later.setObjectName("later");
        QPushButton earlier;
        earlier.setObjectName("earlier");
        {
            const CStyleBatch batch;
            // The two buttons differ only in order: this one gets the manager's sheet first and
            // the direct one second, the other the reverse. In both cases the later sheet wins.
            CStyleManager(&later).setFontSize(12);
            later.setStyleSheet("QPushButton{color:red;}");
            earlier.setStyleSheet("QPushButton{color:blue;}");
            CStyleManager(&earlier).setFontSize(13);
        }
        QCOMPARE(later.styleSheet(), QString("QPushButton{color:red;}"));
        QCOMPARE(earlier.styleSheet(),
                 QString("QPushButton#earlier {font-size:13px;font-weight:normal;}"));
    }

    void imageSize_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("resource") << "://Image/SessionView/defualt_img.png" << QSize(71, 100);
        // A picture that cannot be read gives 0 by 0, not the invalid size of -1 by -1 that a
        // default QSize has.
        QTest::newRow("missing") << "/no/such/picture.png" << QSize(0, 0);
        QTest::newRow("missing resource") << "://Image/no_such_picture.png" << QSize(0, 0);
    }

    void imageSize() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        // Twice: the second answer may come from what the first one kept.
        QCOMPARE(CStyleManager::imageSize(path), size);
        QCOMPARE(CStyleManager::imageSize(path), size);
    }

    // A picture on disk is read anew: it may have changed.
    void imageSizeOfAFileFollowsTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.png");
        QImage(30, 20, QImage::Format_RGB32).save(path);
        QCOMPARE(CStyleManager::imageSize(path), QSize(30, 20));
        // Same path, but both width and height differ from the first picture, so a remembered size
        // would show in either.
        QImage(40, 10, QImage::Format_RGB32).save(path);
        QCOMPARE(CStyleManager::imageSize(path), QSize(40, 10));
    }
};

// Provides main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestStyleManager)
#include "tst_stylemanager.moc"

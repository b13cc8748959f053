// Generated style sheets take effect whatever the widget's object name: a
// name that is no style-sheet identifier (a generated UUID that starts with a
// digit, for one) must not make the toolkit drop the whole sheet, and a rule
// still reaches only the widget it was written for.
#include <QTest>

#include <QLabel>
#include <QVBoxLayout>

#include "UI/Core/StyleManager.h"

namespace {
const QColor kColour(200, 40, 90);

// The colour at the middle of what the widget paints.
QColor painted(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}
}  // namespace

class TestStyleSheetNames : public QObject {
    Q_OBJECT
private slots:
    void anyNameIsStyled_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("selector");
        QTest::newRow("identifier") << "sendBtn"
                                    << "QLabel#sendBtn";
        QTest::newRow("identifier with dash and digits") << "send-2_x"
                                                         << "QLabel#send-2_x";
        QTest::newRow("leading digit") << "1abc"
                                       << "QLabel[objectName=\"1abc\"]";
        QTest::newRow("generated UUID with a leading digit")
            << "0f8e2c3a-1b2c-4d5e-8f90-a1b2c3d4e5f6"
            << "QLabel[objectName=\"0f8e2c3a-1b2c-4d5e-8f90-a1b2c3d4e5f6\"]";
        QTest::newRow("digits only") << "2024"
                                     << "QLabel[objectName=\"2024\"]";
        QTest::newRow("dash then digit") << "-9lives"
                                         << "QLabel[objectName=\"-9lives\"]";
        QTest::newRow("space") << "send btn"
                               << "QLabel[objectName=\"send btn\"]";
        QTest::newRow("dot") << "send.btn"
                             << "QLabel[objectName=\"send.btn\"]";
        QTest::newRow("Chinese") << "发送"
                                 << "QLabel#发送";
    }
    void anyNameIsStyled() {
        QFETCH(QString, name);
        QFETCH(QString, selector);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new QLabel;
        auto* other = new QLabel;
        for (QLabel* b : {button, other}) {
            b->setFixedSize(60, 30);
            layout->addWidget(b);
        }
        button->setObjectName(name);
        other->setObjectName(QStringLiteral("x") + name);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QColor before = painted(other);

        CStyleManager manager(button);
        manager.setBackgroundColor(kColour);
        QCOMPARE(manager.selector(), selector);
        QVERIFY(button->styleSheet().startsWith(selector + " {"));
        QCOMPARE(button->objectName(), name);
        QCOMPARE(painted(button), kColour);
        // The window's sheet names only that widget.
        window.setStyleSheet(button->styleSheet());
        button->setStyleSheet(QString());
        QCOMPARE(painted(button), kColour);
        QCOMPARE(painted(other), before);
    }

    // Unnamed widgets get a generated name; those that start with a digit
    // are styled like the rest, and a class rule written before the name was
    // given comes to name that widget only.
    void generatedNamesAreStyled() {
        int leadingDigit = 0;
        for (int i = 0; i < 200 && leadingDigit < 3; ++i) {
            QLabel button;
            button.setFixedSize(60, 30);
            button.setStyleSheet(QStringLiteral("QLabel {color:#123456;}"));
            CStyleManager manager(&button);
            const QString name = button.objectName();
            QVERIFY(!name.isEmpty());
            if (!name.at(0).isDigit()) {
                continue;
            }
            ++leadingDigit;
            QCOMPARE(button.styleSheet(),
                     QStringLiteral("QLabel[objectName=\"%1\"] {color:#123456;}").arg(name));
            manager.setBackgroundColor(kColour);
            button.show();
            QVERIFY(QTest::qWaitForWindowExposed(&button));
            QCOMPARE(painted(&button), kColour);
        }
        QCOMPARE(leadingDigit, 3);
    }
};

QTEST_MAIN(TestStyleSheetNames)
#include "tst_stylesheetnames.moc"

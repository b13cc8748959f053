// The shared message box run for real (its answer from the button that
// closed it, its least size, which buttons show) and the logo panel.
#include <QtTest>

#include <QApplication>
#include <QPushButton>
#include <QToolButton>

#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/Label.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/login/LogoWin.h"

namespace {

// Acts on the box once its modal run has started; records what it showed.
struct BoxSeen {
    QSize size;
    QStringList buttons;
    QString text;
    int textWidth = 0;
};
void onceOpen(BoxSeen* seen, const std::function<void(CMessageBox*)>& action) {
    QTimer::singleShot(0, [seen, action] {
        CMessageBox* box = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<CMessageBox*>(top)) {
                if (candidate->isInModalLoop()) {
                    box = candidate;
                }
            }
        }
        if (!box) {
            onceOpen(seen, action);
            return;
        }
        seen->size = box->size();
        seen->text = box->textLabel()->text();
        seen->textWidth = box->textLabel()->width();
        for (CPushButton* button : box->findChildren<CPushButton*>()) {
            if (!button->isHidden()) {
                seen->buttons << button->text();
            }
        }
        action(box);
    });
}

CPushButton* buttonOf(CMessageBox* box, const QString& text) {
    for (CPushButton* button : box->findChildren<CPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

}  // namespace

class TestMessageBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_skin = std::make_unique<CSkinManager>("://Image/skin.ini"); }
    void cleanupTestCase() { m_skin.reset(); }

    void answers_data() {
        QTest::addColumn<bool>("showCancel");
        QTest::addColumn<bool>("showOk");
        QTest::addColumn<QString>("press");  // a button's text, or "close"
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("answer");
        QTest::newRow("ok") << true << true << "确定" << QStringList{"确定", "取消"} << true;
        QTest::newRow("cancel") << true << true << "取消" << QStringList{"确定", "取消"} << false;
        QTest::newRow("ok only, closed")
            << false << true << "close" << QStringList{"确定"} << false;
        QTest::newRow("no buttons, closed") << false << false << "close" << QStringList{} << false;
    }
    void answers() {
        QFETCH(bool, showCancel);
        QFETCH(bool, showOk);
        QFETCH(QString, press);
        QFETCH(QStringList, buttons);
        QFETCH(bool, answer);
        BoxSeen seen;
        onceOpen(&seen, [press](CMessageBox* box) {
            if (press == QLatin1String("close")) {
                QTest::mouseClick(box->titleBar()->closeButton(), Qt::LeftButton);
            } else {
                QTest::mouseClick(buttonOf(box, press), Qt::LeftButton);
            }
        });
        const QString text = QStringLiteral("很长的一段提示文字，").repeated(8);
        QCOMPARE(CMessageBox::showMessage("提示", text, nullptr, true, showCancel, showOk), answer);
        QCOMPARE(seen.buttons, buttons);
        QCOMPARE(seen.text, text);
        QVERIFY(seen.size.width() >= 500 && seen.size.height() >= 250);
        QVERIFY(seen.textWidth >= 450);
        // The box is gone once the call returns.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QVERIFY(!qobject_cast<CMessageBox*>(top));
        }
    }

    void logoPanel_data() {
        QTest::addColumn<bool>("withTitleBar");
        QTest::newRow("plain") << false;
        QTest::newRow("with title bar") << true;
    }
    void logoPanel() {
        QFETCH(bool, withTitleBar);
        CLogoWin panel(nullptr, withTitleBar);
        panel.resize(400, 500);
        auto* logo = panel.findChild<QPushButton*>("logoWidget");
        QVERIFY(logo);
        QCOMPARE(bool(panel.titleBar()), withTitleBar);
        QVERIFY(!logo->styleSheet().contains("StartLogo"));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(logo->size(), QSize(100, 100));
        QVERIFY(logo->styleSheet().contains("://Image/public/StartLogo.png"));
        // Centred across, a little above the middle of the space below the bar.
        const int top = withTitleBar ? panel.titleBar()->geometry().bottom() + 1 : 0;
        QCOMPARE(logo->x() + logo->width() / 2, panel.width() / 2);
        const int middle = top + (panel.height() - top) / 2;
        QVERIFY(logo->geometry().center().y() < middle);
        QVERIFY(logo->geometry().center().y() > middle - 47);
    }

private:
    std::unique_ptr<CSkinManager> m_skin;
};

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"

// The shared message box run for real (its answer from the button that
// closed it, its least size, which buttons show, where it stands without a
// parent, text shown as text with addresses as links) and the logo panel.
#include <QTimer>
#include <QTest>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/Label.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/LogoWin.h"

namespace {

// Acts on the box once its modal run has started; records what it showed.
struct BoxSeen {
    QSize size;
    QRect geometry;
    // Starts as a value that neither expected result uses, so a record that was not filled in
    // fails the compare.
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
    QString text;
    int textWidth = 0;
};
// Must be called before showMessage, which blocks until the box closes. The zero timer then fires
// inside the box's own event loop, and action has to close the box from there. The record is
// reached through a pointer and so has to outlive the run; the callers keep it on their stack.
void onceOpen(BoxSeen* seen, const std::function<void(CMessageBox*)>& action) {
    QTimer::singleShot(0, [seen, action] {
        CMessageBox* box = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<CMessageBox*>(top)) {
                // A box can exist before its loop runs; closing it then would come too early.
                if (candidate->isInModalLoop()) {
                    box = candidate;
                }
            }
        }
        if (!box) {
            // Not open yet: a new timer lets the event loop go on before the next try, and action
            // still runs once.
            onceOpen(seen, action);
            return;
        }
        // Copied now, since the box is gone by the time showMessage returns.
        seen->size = box->size();
        seen->geometry = box->geometry();
        seen->format = box->textLabel()->textFormat();
        seen->text = box->textLabel()->text();
        seen->textWidth = box->textLabel()->width();
        for (CPushButton* button : box->findChildren<CPushButton*>()) {
            // isHidden tells whether the button itself was hidden, whatever the state of the
            // windows around it.
            if (!button->isHidden()) {
                seen->buttons << button->text();
            }
        }
        action(box);
    });
}

// Looks among hidden buttons too and gives null when no text matches, so callers have to name a
// button that the box has.
CPushButton* buttonOf(CMessageBox* box, const QString& text) {
    for (CPushButton* button : box->findChildren<CPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

}  // namespace

// Each message test follows one order: set the action with onceOpen, block in showMessage, then
// compare the answer and what BoxSeen recorded.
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
        // Closing by the title bar answers false, even where OK is the only button.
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
        // The label gets at least 450 of the least width of 500, so long text is not wrapped into
        // a narrow column.
        QVERIFY(seen.textWidth >= 450);
        // The box is gone once the call returns.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QVERIFY(!qobject_cast<CMessageBox*>(top));
        }
    }

    // Without a parent and without an active window the box stands in the
    // middle of the screen's available area, also when its text is long.
    void centredWithoutParent_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("操作成功");
        QTest::newRow("several lines")
            << QStringLiteral("网络连接已断开，请检查网络设置。").repeated(12);
    }
    void centredWithoutParent() {
        QFETCH(QString, text);
        QApplication::setActiveWindow(nullptr);
        QVERIFY(!QApplication::activeWindow());
        BoxSeen seen;
        // onOkClick closes the box as accepted: showMessage returns true although the argument is
        // false.
        onceOpen(&seen, [](CMessageBox* box) { box->onOkClick(false); });
        QVERIFY(CMessageBox::showMessage("提示", text, nullptr, true, false, true));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::center rounds down for even sizes, so box and screen may differ by one pixel when
        // one size is odd and the other even.
        QVERIFY2(qAbs(seen.geometry.center().x() - area.center().x()) <= 1 &&
                     qAbs(seen.geometry.center().y() - area.center().y()) <= 1,
                 qPrintable(QString("box %1,%2 %3x%4 in %5x%6")
                                .arg(seen.geometry.x())
                                .arg(seen.geometry.y())
                                .arg(seen.geometry.width())
                                .arg(seen.geometry.height())
                                .arg(area.width())
                                .arg(area.height())));
    }

    // A server's text is shown as text: its markup stays visible, and only
    // web addresses become links.
    void textAndLinks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rich");
        QTest::addColumn<QStringList>("contains");
        QTest::newRow("plain") << QStringLiteral("密码错误") << false
                               << QStringList{QStringLiteral("密码错误")};
        QTest::newRow("address") << QStringLiteral("请升级：www.example.com/download") << true
                                 << QStringList{"<a href=\"http://www.example.com/download\""};
        // No address, so the label stays in plain-text format and the tags are kept unescaped as
        // they came.
        QTest::newRow("markup") << QStringLiteral("<b>警告</b><img src=\"x.png\">") << false
                                << QStringList{QStringLiteral("<b>警告</b><img src=\"x.png\">")};
        // A link needs rich text, so the rest has to be escaped: its angle brackets become
        // entities and the reader still sees the tag as typed.
        QTest::newRow("markup and address")
            << QStringLiteral("<i>维护中</i> 详见 https://example.org/notice") << true
            << QStringList{"&lt;i&gt;", "<a href=\"https://example.org/notice\""};
    }
    void textAndLinks() {
        QFETCH(QString, text);
        QFETCH(bool, rich);
        QFETCH(QStringList, contains);
        BoxSeen seen;
        onceOpen(&seen, [](CMessageBox* box) { box->onOkClick(false); });
        QVERIFY(CMessageBox::showMessage("提示", text, nullptr, true, false, true));
        QCOMPARE(seen.format, rich ? Qt::RichText : Qt::PlainText);
        for (const QString& part : contains) {
            QVERIFY2(seen.text.contains(part), qPrintable(seen.text));
        }
        if (rich) {
            QVERIFY(!seen.text.contains("<i>"));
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
        // titleBar gives null when the panel is made without one, so the computation of top below
        // must not read it then.
        QCOMPARE(bool(panel.titleBar()), withTitleBar);
        // The picture is put in when the panel is shown, so the style sheet has no logo before
        // show and names the file after it.
        QVERIFY(!logo->styleSheet().contains("StartLogo"));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(logo->size(), QSize(100, 100));
        QVERIFY(logo->styleSheet().contains("://Image/public/StartLogo.png"));
        // Centred across, a little above the middle of the space below the bar.
        const int top = withTitleBar ? panel.titleBar()->geometry().bottom() + 1 : 0;
        QCOMPARE(logo->x() + logo->width() / 2, panel.width() / 2);
        // With a height of 500 and no title bar, top is 0 and middle is 250, so the centre of the
        // logo has to lie between 204 and 249.
        const int middle = top + (panel.height() - top) / 2;
        QVERIFY(logo->geometry().center().y() < middle);
        QVERIFY(logo->geometry().center().y() > middle - 47);
    }

private:
    std::unique_ptr<CSkinManager> m_skin;
};

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"

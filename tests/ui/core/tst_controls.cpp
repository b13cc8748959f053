// The kit's basic controls: label fitting and eliding, plain outside text,
// clicks and copy menus, the red dot, the button group's change reports, the
// GIF label (its frames within the budget of kept pictures) and the push
// button's double click.
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include <QClipboard>
#include <QMenu>
#include <QMovie>

#include "Orvel/core/pictures/KeptPictures.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "UI/Core/ButtonGroup.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/LineEdit.h"
#include "UI/Core/Menu.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/RadioButton.h"
#include "UI/Core/Widget.h"

namespace {

// A text of about the wanted width in the label's font.
QString textOfWidth(const QFontMetrics& fm, int width) {
    QString text;
    while (fm.horizontalAdvance(text + "x") <= width) {
        text += "x";
    }
    return text;
}

// Runs fn on the menu that pops up next, then closes it.
void onNextMenu(std::function<void(QMenu*)> fn) {
    QTimer::singleShot(0, [fn] {
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        fn(menu);
        if (menu->isVisible()) {
            menu->close();
        }
    });
}

QStringList visibleActions(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) {
        if (a->isVisible()) {
            texts << a->text();
        }
    }
    return texts;
}

// Opens the widget's context menu, chooses its first action ("复制") and
// returns the texts of its visible actions.
QStringList copyFromContextMenu(QWidget* widget) {
    QApplication::clipboard()->clear();
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget)) {
        return {};
    }
    QStringList seen;
    onNextMenu([&](QMenu* menu) {
        seen = visibleActions(menu);
        menu->actions().first()->trigger();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
    QCoreApplication::sendEvent(widget, &event);
    return seen;
}

class PressCounter : public QWidget {
public:
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

}  // namespace

class TestControls : public QObject {
    Q_OBJECT
private slots:
    void labelFitsWidth_data();
    void labelFitsWidth();
    void labelNarrowsForGood();
    void labelElides();
    void labelShowsWholeNameThatFits_data();
    void labelShowsWholeNameThatFits();
    void labelShowsOutsideTextPlain();
    void labelClicksAndBlockedPress();
    void labelCopyWithoutSelection();
    void labelCopyMenu();
    void lineEditMenu_data();
    void lineEditMenu();
    void menuLook();
    void radioRedDot();
    void buttonGroupReportsChanges();
    void gifControl();
    void gifFramesWithinTheBudget();
    void gifFramesLeftOutOnTheirWay();
    void pushButton();
};

void TestControls::labelFitsWidth_data() {
    QTest::addColumn<int>("textWidth");
    QTest::addColumn<bool>("fixed");
    QTest::newRow("60 px text in 100") << 60 << true;
    QTest::newRow("150 px text in 100") << 150 << false;
}

void TestControls::labelFitsWidth() {
    QFETCH(int, textWidth);
    QFETCH(bool, fixed);
    CLabel label;
    label.setMaximumWidth(100);
    const QFontMetrics fm(label.font());
    const QString text = textOfWidth(fm, textWidth);
    label.setText(text);
    if (fixed) {
        QCOMPARE(label.minimumWidth(), fm.horizontalAdvance(text));
        QCOMPARE(label.maximumWidth(), fm.horizontalAdvance(text));
    } else {
        QCOMPARE(label.minimumWidth(), 100);
        QCOMPARE(label.maximumWidth(), 100);
        QCOMPARE(label.text(), text);
    }
    // An empty text leaves the width alone.
    const int min = label.minimumWidth();
    label.setText(QString());
    QCOMPARE(label.minimumWidth(), min);
}

void TestControls::labelNarrowsForGood() {
    CLabel label;
    label.setMaximumWidth(100);
    const QFontMetrics fm(label.font());
    label.setText(textOfWidth(fm, 60));
    const int w = label.maximumWidth();
    label.setText(textOfWidth(fm, 90));
    QCOMPARE(label.maximumWidth(), w);
    QCOMPARE(label.minimumWidth(), w);
}

void TestControls::labelElides() {
    CLabel label;
    label.setMaximumWidth(100);
    label.setElideMode(Qt::ElideRight);
    const QFontMetrics fm(label.font());
    const QString text = textOfWidth(fm, 150);
    label.setText(text);
    QVERIFY(label.text().endsWith(QChar(0x2026)));
    QVERIFY(fm.horizontalAdvance(label.text()) <= 100);
    QCOMPARE(label.maximumWidth(), QWIDGETSIZE_MAX);
    QCOMPARE(label.fullText(), text);
    label.setElideMode(3);
    QCOMPARE(label.text(), text);
}

void TestControls::labelShowsWholeNameThatFits_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("latin") << "report.txt";
    QTest::newRow("chinese") << "季度报告.docx";
    QTest::newRow("digits") << "2026-12-13.log";
}

void TestControls::labelShowsWholeNameThatFits() {
    // A file name in a 150 px label that elides at the right (as in the
    // message manager's file cards), in a styled font: a name far narrower
    // than the label is shown whole, as plain text.
    QFETCH(QString, name);
    QWidget parent;
    auto* label = new CLabel(&parent);
    label->setStyleSheet("font-family:'Microsoft YaHei';font-size:12px;");
    label->setFixedWidth(150);
    label->setElideMode(Qt::ElideRight);
    label->setText(name);
    label->setFixedWidth(150);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCOMPARE(label->text(), name);
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestControls::labelShowsOutsideTextPlain() {
    CLabel label;
    label.setText("<b>张三</b><img src=x>");
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.text(), QString("<b>张三</b><img src=x>"));
    // Schemes other than http never become links.
    label.setText("javascript:alert(1) file:///etc/passwd");
    QCOMPARE(label.textFormat(), Qt::PlainText);
    // An address becomes a link; the markup around it stays text.
    label.setMaximumWidth(400);
    const QString text = "<b>看</b> www.example.com";
    label.setText(text);
    QCOMPARE(label.textFormat(), Qt::RichText);
    QVERIFY2(label.text().contains("href=\"http://www.example.com\""), qPrintable(label.text()));
    QVERIFY2(label.text().contains("&lt;b&gt;"), qPrintable(label.text()));
    QVERIFY(!label.text().contains("<b>"));
    // The width is that of the plain text.
    QCOMPARE(label.maximumWidth(), QFontMetrics(label.font()).horizontalAdvance(text));
}

void TestControls::labelClicksAndBlockedPress() {
    PressCounter parent;
    auto* label = new CLabel(&parent);
    label->setText("名字");
    label->resize(80, 20);
    parent.resize(200, 100);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy clickedBool(label, SIGNAL(clicked(bool)));
    QSignalSpy clickedInt(label, SIGNAL(clicked(int)));
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(clickedBool.count(), 1);
    QCOMPARE(clickedBool.at(0).at(0).toBool(), false);
    QCOMPARE(clickedInt.count(), 1);
    QCOMPARE(clickedInt.at(0).at(0).toInt(), 1);
    QCOMPARE(parent.presses, 1);
    QCOMPARE(parent.releases, 1);

    label->setBlockMousePress(true);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(parent.presses, 1);
    QCOMPARE(parent.releases, 2);
}

void TestControls::labelCopyWithoutSelection() {
    QApplication::clipboard()->setText("before");
    CLabel label;
    label.setText("abc");
    label.copy();
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    // A selectable label copies its selection.
    label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label.selectAll();
    label.copy();
    QCOMPARE(QApplication::clipboard()->text(), QString("abc"));
}

void TestControls::labelCopyMenu() {
    CLabel label;
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    label.setText("名片 abc");
    QCOMPARE(copyFromContextMenu(&label), QStringList{"复制"});
    // Nothing was selected, so the whole text is copied.
    QCOMPARE(QApplication::clipboard()->text(), QString("名片 abc"));
}

void TestControls::lineEditMenu_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("read-only") << true << QStringList{"复制"};
    QTest::newRow("editable") << false << QStringList{"复制", "粘贴", "剪切"};
}

void TestControls::lineEditMenu() {
    QFETCH(bool, readOnly);
    QFETCH(QStringList, actions);
    CLineEdit edit;
    edit.setText("abc");
    edit.setReadOnly(readOnly);
    QCOMPARE(copyFromContextMenu(&edit), actions);
    QCOMPARE(QApplication::clipboard()->text(), QString("abc"));
}

void TestControls::menuLook() {
    CMenu menu;
    QCOMPARE(menu.objectName(), QString("CMenu"));
    const QString sheet = menu.styleSheet();
    QVERIFY2(sheet.contains("CMenu#CMenu"), qPrintable(sheet));
    QVERIFY2(sheet.contains("#ffffffff"), qPrintable(sheet));
    QVERIFY2(sheet.contains("::item:selected"), qPrintable(sheet));
    QVERIFY2(sheet.contains("#fff2f2f2"), qPrintable(sheet));
    QVERIFY2(sheet.contains("padding-left:32px"), qPrintable(sheet));
}

void TestControls::radioRedDot() {
    CRadioButton radio;
    radio.resize(40, 40);
    radio.show();
    QCOMPARE(radio.focusPolicy(), Qt::NoFocus);
    QVERIFY(!radio.redDot());
    radio.setRedDotVisible(false);
    CWidget* dot = radio.redDot();
    QVERIFY(dot);
    QVERIFY(!dot->isVisible());
    radio.setRedDotVisible(true);
    QCOMPARE(radio.redDot(), dot);
    QVERIFY(dot->isVisible());
    QCOMPARE(dot->geometry(), QRect(22, 0, 6, 6));
}

void TestControls::buttonGroupReportsChanges() {
    QWidget host;
    CButtonGroup group(&host);
    QCOMPARE(group.selId(), -9999);
    for (int id : {1, 2, 3}) {
        auto* b = new CPushButton(&host);
        b->setCheckable(true);
        group.addButton(b, id);
    }
    QSignalSpy changes(&group, SIGNAL(selectChanged(int, int)));
    for (int id : {2, 3, 3, 1}) {
        group.button(id)->click();
    }
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(0), (QList<QVariant>{2, 3}));
    QCOMPARE(changes.at(1), (QList<QVariant>{3, 1}));
    QCOMPARE(group.selId(), 1);
}

void TestControls::gifControl() {
    QWidget host;
    auto* gif = new CGifControl(&host);
    QCOMPARE(gif->contextMenuPolicy(), Qt::NoContextMenu);
    host.show();
    gif->start();
    QVERIFY(gif->isVisible());
    gif->stop(false);
    QVERIFY(gif->isVisible());
    QCOMPARE(gif->movie()->state(), QMovie::NotRunning);
    gif->stop(true);
    QVERIFY(!gif->isVisible());
    gif->start();
    QVERIFY(gif->isVisible());
    // A label without parent owns its movie.
    QPointer<QMovie> movie;
    {
        CGifControl orphan;
        movie = orphan.movie();
    }
    QVERIFY(!movie);
}

// A label on screen that gets no room shows the first frame still and asks
// for nothing while it stays there; hidden and shown again, it asks for its
// frames. Hidden, it gives its frames back at once. One whose room another
// holder takes while it is in sight stays still.
void TestControls::gifFramesWithinTheBudget() {
    CKeptPictures& budget = CKeptPictures::instance();
    QWidget host;
    host.resize(100, 100);
    auto* gif = new CGifControl(&host);
    gif->setFixedSize(10, 10);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVector<QImage> frames;
    for (const QColor& colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        QImage frame(10, 10, QImage::Format_ARGB32);
        frame.fill(colour);
        frames << frame;
    }
    const QVector<int> delays = {100, 100, 100};
    const qint64 bytes = 3 * frames.first().sizeInBytes();
    QSignalSpy wanted(gif, &CGifControl::framesWanted);
    const auto showsStill = [&] {
        return gif->showsAnimationStill() && gif->frameCount() == 1 && !gif->isPlayingFrames() &&
               gif->currentImage() == frames.first() && gif->keptBytes() == 0;
    };

    // What a window shows leaves less than the frames need.
    const CKeptPictures::Id window = budget.add(nullptr);
    budget.hold(window, budget.budgetBytes() - budget.keptBytes() - bytes + 1);
    gif->setFrames(frames, delays, -1);
    QVERIFY(showsStill());
    gif->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(wanted.count(), 0);

    budget.release(window);
    gif->hide();
    gif->show();
    QTRY_COMPARE(wanted.count(), 1);
    gif->setFrames(frames, delays, -1);
    QVERIFY(gif->isPlayingFrames());
    QCOMPARE(gif->keptBytes(), bytes);

    gif->hide();
    QVERIFY(showsStill());
    gif->show();
    QTRY_COMPARE(wanted.count(), 2);
    gif->setFrames(frames, delays, -1);
    QCOMPARE(gif->keptBytes(), bytes);

    const CKeptPictures::Id other = budget.add(nullptr);
    QVERIFY(budget.claim(other, budget.budgetBytes()));
    QVERIFY(showsStill());
    gif->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(wanted.count(), 2);
    budget.remove(other);
    budget.remove(window);
}

// The loader's answer whose frames found no room on their way: a label in
// sight shows the first frame still and asks for the frames once more; left
// out again, it asks nothing more until it is shown again.
void TestControls::gifFramesLeftOutOnTheirWay() {
    QWidget host;
    host.resize(100, 100);
    auto* gif = new CGifControl(&host);
    gif->setFixedSize(10, 10);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    CDecodedPicture leftOut;
    leftOut.image = QImage(10, 10, QImage::Format_ARGB32);
    leftOut.image.fill(Qt::red);
    leftOut.framesLeftOut = true;
    QSignalSpy wanted(gif, &CGifControl::framesWanted);

    gif->setPicture(leftOut);
    QVERIFY(gif->showsAnimationStill());
    QCOMPARE(gif->currentImage(), leftOut.image);
    gif->repaint();
    QTRY_COMPARE(wanted.count(), 1);
    gif->setPicture(leftOut);
    gif->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(wanted.count(), 1);
    QVERIFY(gif->showsAnimationStill());

    gif->hide();
    gif->show();
    QTRY_COMPARE(wanted.count(), 2);
    gif->setPicture(leftOut);
    gif->repaint();
    QTRY_COMPARE(wanted.count(), 3);
}

void TestControls::pushButton() {
    PressCounter parent;
    auto* button = new CPushButton(&parent);
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy doubles(button, SIGNAL(doubleClicked()));
    QTest::mouseDClick(button, Qt::LeftButton);
    QCOMPARE(doubles.count(), 1);
    QVERIFY(parent.presses >= 1);
    const int presses = parent.presses;
    button->setBlockMousePress(true);
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(parent.presses, presses);
    CPushButton texted("确定", nullptr);
    QCOMPARE(texted.focusPolicy(), Qt::StrongFocus);
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"

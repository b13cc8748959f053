// The hot-key capture dialog: what each press shows and stores (the eight
// rules in their order), OK with and without a capture, Cancel, and Esc,
// which does not close it.
#include <QTimer>
#include <QTest>

#include <QApplication>
#include <QKeyEvent>

#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/settings/BaseHotKeys.h"

namespace {
// Plain ints, so the flags can be or-ed, passed to press() and streamed into the int columns. Qt
// gives Shift 0x02000000, Ctrl 0x04000000 and Alt 0x08000000, which makes kCtrl | kShift the
// 0x06000000 written out in the rows.
const int kCtrl = Qt::ControlModifier;
const int kShift = Qt::ShiftModifier;
const int kAlt = Qt::AltModifier;
const int kMeta = Qt::MetaModifier;

// A press as the system delivers it: key code and the modifiers held before
// it. (QKeyEvent reports a modifier key's own bit toggled, so pressing Ctrl
// alone reads as Ctrl.)
QPoint press(int key, int modifiers) {
    // QPoint serves as the pair because QVariant can hold it without a registered type, so a row
    // can list its presses in a QVariantList. x is the key and y the modifiers; sendPress()
    // unpacks them in that order.
    return QPoint(key, modifiers);
}

// Sends the event straight to the target, whatever has the focus. sendEvent() returns after the
// handler has run, so the label and the stored pair can be compared at once.
void sendPress(QWidget* target, const QPoint& p) {
    QKeyEvent event(QEvent::KeyPress, p.x(), Qt::KeyboardModifiers(p.y()));
    QApplication::sendEvent(target, &event);
}

// Finds the running dialog from inside a timer callback, which does not capture it. Returns null
// when no CBaseHotKeys is visible, so callers check the result first.
CBaseHotKeys* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<CBaseHotKeys*>(w)) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
    }
    return nullptr;
}
}  // namespace

// Each test has its own dialog on the stack, so no capture carries over, and the skin manager
// outlives them. Where exec() blocks, the user's actions are queued with a zero timer beforehand
// and run inside the dialog's own event loop.
class TestHotKeysDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini")); }
    void cleanupTestCase() { delete m_skin; }

    void capture_data();
    void capture();
    void looksAsBuilt();
    void okWithoutCaptureGivesNothing();
    void cancelAfterCapture();
    void escapeDoesNotClose();

private:
    CSkinManager* m_skin = nullptr;
};

void TestHotKeysDialog::capture_data() {
    QTest::addColumn<QVariantList>("presses");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The dialog opened on Ctrl + Shift + A (the default screenshot key).
    QTest::newRow("ctrl alone") << QVariantList{press(Qt::Key_Control, 0)} << "Ctrl +"
                                << int(Qt::Key_Control) << kCtrl;
    QTest::newRow("ctrl shift Q") << QVariantList{press(Qt::Key_Q, kCtrl | kShift)}
                                  << "Ctrl + Shift + Q" << 0x51 << 0x06000000;
    QTest::newRow("ctrl alt Z") << QVariantList{press(Qt::Key_Z, kCtrl | kAlt)} << "Ctrl + Alt + Z"
                                << 0x5A << 0x0C000000;
    QTest::newRow("ctrl shift alt letter") << QVariantList{press(Qt::Key_K, kCtrl | kShift | kAlt)}
                                           << "Ctrl + Shift + Alt + K" << 0x4B << 0x0E000000;
    // Unlike the letter row above, the digit is stored (0x31) but not shown: the text stops after
    // the prefix. The mask is 0x02000000 + 0x04000000 + 0x08000000 = 0x0E000000.
    QTest::newRow("ctrl shift alt digit") << QVariantList{press(Qt::Key_1, kCtrl | kShift | kAlt)}
                                          << "Ctrl + Shift + Alt +" << 0x31 << 0x0E000000;
    // Another modifier than the four sets: rule 2 only, the mask as pressed.
    QTest::newRow("ctrl meta A") << QVariantList{press(Qt::Key_A, kCtrl | kMeta)} << "Ctrl + A"
                                 << 0x41 << (kCtrl | kMeta);
    // Each modifier press replaces the stored key, so the last one, Alt, remains. Its own bit is
    // added to the held Ctrl and Shift, giving 0x0E000000.
    QTest::newRow("growing prefix")
        << QVariantList{press(Qt::Key_Control, 0), press(Qt::Key_Shift, kCtrl),
                        press(Qt::Key_Alt, kCtrl | kShift)}
        << "Ctrl + Shift + Alt +" << int(Qt::Key_Alt) << 0x0E000000;
    QTest::newRow("ctrl then alt")
        << QVariantList{press(Qt::Key_Control, 0), press(Qt::Key_Alt, kCtrl)} << "Ctrl + Alt +"
        << int(Qt::Key_Alt) << 0x0C000000;
    // Only the first of the seven presses counts. The bare letter, Ctrl with F2 or a digit, Shift
    // alone, Shift + Alt with a letter, and Esc change neither the text nor the pair.
    QTest::newRow("ignored presses keep the last")
        << QVariantList{press(Qt::Key_Q, kCtrl | kShift), press(Qt::Key_A, 0),
                        press(Qt::Key_F2, kCtrl),         press(Qt::Key_1, kCtrl),
                        press(Qt::Key_Shift, 0),          press(Qt::Key_A, kShift | kAlt),
                        press(Qt::Key_Escape, 0)}
        << "Ctrl + Shift + Q" << 0x51 << 0x06000000;
    // The text is still the one set on opening while the pair is 0, 0: setHotKey() fills the label
    // but does not count as a capture.
    QTest::newRow("letter alone") << QVariantList{press(Qt::Key_A, 0)} << "Ctrl + Shift + A" << 0
                                  << 0;
}

void TestHotKeysDialog::capture() {
    QFETCH(QVariantList, presses);
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    CBaseHotKeys dialog;
    dialog.setHotKey(0x41, 0x06000000);
    dialog.show();
    for (const QVariant& p : presses) {
        sendPress(&dialog, p.toPoint());
    }
    QCOMPARE(dialog.keyLabel()->text(), text);
    QCOMPARE(dialog.hotKey(), qMakePair(key, modifiers));
    // Presses only store; the dialog becomes accepted through the OK button.
    QVERIFY(!dialog.isAccepted());
}

void TestHotKeysDialog::looksAsBuilt() {
    CBaseHotKeys dialog;
    dialog.show();
    QCOMPARE(dialog.size(), QSize(320, 165));
    QVERIFY(dialog.isFixed());
    QVERIFY(!dialog.titleBar());
    QCOMPARE(dialog.hintLabel()->text(), QString("   请直接在键盘上输入新的快捷键"));
    QCOMPARE(dialog.okButton()->text(), QString("确定"));
    QCOMPARE(dialog.cancelButton()->text(), QString("取消"));
    QCOMPARE(dialog.okButton()->size(), QSize(65, 30));
    QCOMPARE(dialog.keyLabel()->height(), 30);
    // The buttons never take the keys the user types.
    QCOMPARE(dialog.okButton()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(dialog.cancelButton()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(dialog.hotKey(), qMakePair(0, 0));
}

void TestHotKeysDialog::okWithoutCaptureGivesNothing() {
    CBaseHotKeys dialog;
    dialog.setHotKey(0x51, 0x06000000);
    // Queued before exec(), because exec() does not return until the dialog has closed.
    QTimer::singleShot(0, [] {
        CBaseHotKeys* open = openDialog();
        QVERIFY(open);
        open->okButton()->click();
    });
    dialog.exec();
    QVERIFY(dialog.isAccepted());
    // OK without a press reports 0, 0 and not the key the dialog opened with, so a caller can tell
    // that nothing new was chosen.
    QCOMPARE(dialog.hotKey(), qMakePair(0, 0));
    QCOMPARE(dialog.keyLabel()->text(), QString("Ctrl + Shift + Q"));
}

void TestHotKeysDialog::cancelAfterCapture() {
    CBaseHotKeys dialog;
    QTimer::singleShot(0, [] {
        CBaseHotKeys* open = openDialog();
        QVERIFY(open);
        // A valid capture comes first, to show that Cancel leaves the dialog unaccepted even when
        // a key is stored.
        sendPress(open, press(Qt::Key_S, kCtrl | kShift));
        open->cancelButton()->click();
    });
    dialog.exec();
    QVERIFY(!dialog.isAccepted());
    QVERIFY(!dialog.isVisible());
}

void TestHotKeysDialog::escapeDoesNotClose() {
    CBaseHotKeys dialog;
    bool stillOpen = false;
    QTimer::singleShot(0, [&stillOpen] {
        CBaseHotKeys* open = openDialog();
        QVERIFY(open);
        // Esc is sent two ways: keyClick() makes a press and a release, sendPress() the bare press
        // event.
        QTest::keyClick(open, Qt::Key_Escape);
        sendPress(open, press(Qt::Key_Escape, 0));
        QCoreApplication::processEvents();
        // Read after pending events have run, so a delayed close would be noticed, and before the
        // Cancel click, which ends exec() and hides the dialog.
        stillOpen = open->isVisible();
        open->cancelButton()->click();
    });
    dialog.exec();
    QVERIFY(stillOpen);
    QVERIFY(!dialog.isAccepted());
}

QTEST_MAIN(TestHotKeysDialog)
#include "tst_hotkeysdialog.moc"

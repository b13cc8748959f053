// The system settings window offscreen: what it shows for the user and the
// settings, config.txt after each change (the write at opening included),
// the folder choice, the hot-key change against a recording hub (success,
// refusal, cancel), autostart entries under a private XDG_CONFIG_HOME, and,
// with the real main window, "升级最新版" and "退出登录".
#include <QTimer>
#include <QTest>

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include "Orvel/core/pictures/PictureLoader.h"
#include "ui/FakeWindowHub.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/Position.h"
#include "Orvel/data/User.h"
#include "UI/Core/BaseComboBox.h"
#include "UI/Core/FolderDialog.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/Widget.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/main/QiroMainWin.h"
#include "UI/settings/BaseHotKeys.h"
#include "UI/settings/NewVersionWin.h"
#include "UI/settings/SystemSettingsWin.h"
#include "SettingsTestSupport.h"

namespace {
QJsonObject userFile() {
    return SettingsFixture::userFile();
}

// The form in which config.txt keeps a hot key: pair(0x41, 0x06000000) is the object with "key" 65
// and "modifierKey" 100663296, so a comparison with it checks both numbers at once.
QJsonObject pair(int key, int modifiers) {
    return QJsonObject{{"key", key}, {"modifierKey", modifiers}};
}

// Answers the next capture dialog: the presses, then OK (or Cancel).
void answerCapture(QList<QPoint> presses, bool accept) {
    // Has to be queued before the click that opens the dialog, because the tests check the result
    // as soon as that click returns. The zero timer then fires in the event loop running while the
    // dialog is open. The arguments are captured by value since answerCapture() has long returned
    // by that time.
    QTimer::singleShot(0, [presses, accept] {
        CBaseHotKeys* dialog = nullptr;
        // Only a visible dialog counts, so one that is hidden but not yet deleted is passed over.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<CBaseHotKeys*>(w)) {
                dialog = d->isVisible() ? d : dialog;
            }
        }
        // A failed check here leaves only the lambda, before the null pointer is used; the failure
        // is recorded, but the test function itself goes on.
        QVERIFY(dialog);
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        // Each point carries a key in x and its modifiers in y. sendEvent() delivers straight to
        // the dialog and returns after it was handled, so neither keyboard focus nor a wait is
        // needed before the button is clicked.
        for (const QPoint& p : presses) {
            QKeyEvent event(QEvent::KeyPress, p.x(), Qt::KeyboardModifiers(p.y()));
            QApplication::sendEvent(dialog, &event);
        }
        (accept ? dialog->okButton() : dialog->cancelButton())->click();
    });
}

// Plain ints, because they travel in the y of a QPoint: Ctrl (0x04000000) and Shift (0x02000000)
// give 0x06000000, Ctrl and Alt (0x08000000) give 0x0C000000.
const int kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
const int kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;
}  // namespace

// QtTest runs the slots in the order declared here, with init() and cleanup() around each data
// row. The tests share one process-wide configuration and current user, so a test that changes
// something init() does not reset has to put it back itself, as the autostart tests do with the
// global flag and XDG_CONFIG_HOME.
class TestSystemSettingsWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void showsUserAndSettings();
    void department_data();
    void department();
    void writesAtOpeningAndOnEveryClick();
    void savePathFromFolderDialog();
    void hotKeyChange_data();
    void hotKeyChange();
    void autostartEntry();
    void autostartRefused_data();
    void autostartRefused();
    void headImageAndPathCursor();
    void upgradeButtonBothAnswers();
    void logoutReturnsToLogin();

private:
    // Records the message boxes raised during a test in its boxes list; the tests compare exact
    // counts, which holds only because init() clears the records first.
    SettingsFixture m_fixture;
    // Shared by the folder test and the head picture test, which use different names in it; it is
    // deleted together with the test object.
    QTemporaryDir m_temp;
};

void TestSystemSettingsWin::initTestCase() {
    m_fixture.setUpWithUser();
}

void TestSystemSettingsWin::cleanupTestCase() {
    m_fixture.tearDownWithUser();
}

void TestSystemSettingsWin::init() {
    m_fixture.clearRecords();
    // Back to the defaults, so that a hot key or an ignored version stored by one test does not
    // reach the next. The save path is then filled in, since the tests compare it with the files
    // folder.
    orvel()->config()->userConfig.update([](CUserSettings& s) {
        s = CUserSettings();
        s.fileSavePath = orvel()->config()->paths.filesDir;
    });
    // This user has no company and no position, which is why the department is empty outside the
    // department() test.
    CUser user;
    user.id = L"u1";
    user.name = L"张三";
    CDataManager::instance()->setCurrentUser(user);
}

// Runs after a failed test too. The folder answer and one of the version sources capture locals of
// their test by reference, so they must be dropped here before anything calls them again.
void TestSystemSettingsWin::cleanup() {
    FolderDialog::setAnswer({});
    CQiroMainWin::setVersionSource({});
    SettingsFixture::closeAllWindows();
}

void TestSystemSettingsWin::showsUserAndSettings() {
    CSystemSettingsWin win;
    win.show();
    QCOMPARE(win.size(), QSize(463, 640));
    QVERIFY(win.isFixed());
    QCOMPARE(win.windowTitle(), QString("设置"));
    QCOMPARE(win.headingLabel()->text(), QString("设置"));
    QCOMPARE(win.nameLabel()->text(), QString("张三"));
    QCOMPARE(win.department(), QString());
    QCOMPARE(win.logoutButton()->text(), QString("退出登录"));
    QCOMPARE(win.newMsgBox()->text(), QString("  开启新消息声音提醒"));
    QCOMPARE(win.autoStartBox()->text(), QString("  开机时自动启动"));
    QCOMPARE(win.splitScreenBox()->text(), QString("  开启分屏聊天"));
    QVERIFY(win.newMsgBox()->isChecked());
    QVERIFY(!win.splitScreenBox()->isChecked());
    QVERIFY(win.enterSends());
    QCOMPARE(win.sendKeyBox()->size(), QSize(255, 30));
    QCOMPARE(win.savePathEdit()->objectName(), QString("m_labSavePaths"));
    QCOMPARE(win.savePath(), toQString(orvel()->config()->userConfig.values().fileSavePath));
    // The default pairs in their text form.
    QCOMPARE(win.screenShotButton()->text(), QString("Ctrl + Shift + A"));
    QCOMPARE(win.homeButton()->text(), QString("Ctrl + Shift + Q"));
    // The same pair as the button text above, as numbers: 0x41 is Qt::Key_A and 0x06000000 is Ctrl
    // with Shift.
    QCOMPARE(win.screenShotHotKey(), qMakePair(0x41, 0x06000000));
    QCOMPARE(win.versionText(), CSkinManager::instance()->projectName() + "2.0.2.2");
    QCOMPARE(win.upgradeButton()->text(), QString("升级最新版"));
    // No version announced: no dot; the clear-cache button never shows.
    QVERIFY(!win.isNewVersionDotVisible());
    QCOMPARE(win.newVersionDot()->size(), QSize(6, 6));
    QVERIFY(!win.clearCacheButton()->isVisible());
    QCOMPARE(win.clearCacheButton()->text(), QString("清除缓存"));
    // The version label keeps its own fixed width, whatever its text.
    QCOMPARE(win.versionLabel()->width(), 120);

    // A newer version known when the window opens: the dot beside the button.
    CQiroMainWin::setVersionSource([](UnicodeString& v, UnicodeString&, UnicodeString&) {
        v = L"9.9.9.9";
        return true;
    });
    // A second window is made because the first one opened before the version source was set.
    CSystemSettingsWin announced;
    announced.show();
    QVERIFY(announced.isNewVersionDotVisible());
    QVERIFY(announced.newVersionDot()->isVisible());
    // QRect::right() is left + width - 1, so a dot that touches the button's edge still passes.
    QVERIFY(announced.newVersionDot()->geometry().left() >=
            announced.upgradeButton()->geometry().right());
}

// The rows pin down one rule: the department comes from the first position, and only if that
// belongs to the first company. With companies c1, c2 and positions c2, c1 the result is empty;
// the matching second position is not searched for.
void TestSystemSettingsWin::department_data() {
    QTest::addColumn<QStringList>("companies");
    QTest::addColumn<QStringList>("posts");  // "company:department"
    QTest::addColumn<QString>("shown");
    QTest::newRow("first post of first company")
        << QStringList{"c1", "c2"} << QStringList{"c1:研发部", "c2:市场部"} << "研发部";
    QTest::newRow("first post of another company")
        << QStringList{"c1", "c2"} << QStringList{"c2:市场部", "c1:研发部"} << "";
    QTest::newRow("no company") << QStringList{} << QStringList{"c1:研发部"} << "";
    QTest::newRow("no post") << QStringList{"c1"} << QStringList{} << "";
    // Outside text stays plain text.
    QTest::newRow("markup") << QStringList{"c1"} << QStringList{"c1:<b>部</b>"} << "<b>部</b>";
}

void TestSystemSettingsWin::department() {
    QFETCH(QStringList, companies);
    QFETCH(QStringList, posts);
    QFETCH(QString, shown);
    CUser user;
    user.id = L"u1";
    user.name = L"张三";
    for (const QString& c : companies) {
        CEntrance entrance;
        entrance.id = toUnicode(c);
        user.entrances.push_back(entrance);
    }
    for (const QString& p : posts) {
        CPosition post;
        post.corpId = toUnicode(p.section(':', 0, 0));
        // Without an end index section() takes everything after the first colon, so "c1:<b>部</b>"
        // splits into "c1" and "<b>部</b>", and a department name could itself contain a colon.
        post.departmentName = toUnicode(p.section(':', 1));
        user.positions.push_back(post);
    }
    CDataManager::instance()->setCurrentUser(user);
    CSystemSettingsWin win;
    QCOMPARE(win.department(), shown);
    QCOMPARE(win.departmentLabel()->textFormat() == Qt::RichText, false);
}

void TestSystemSettingsWin::writesAtOpeningAndOnEveryClick() {
    // Off is the opposite of the default, so a window that wrote defaults at opening would be
    // noticed. The file is removed after this change, which leaves the window as the source of
    // what is read back.
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.sendMsgHotKey = false; });
    QFile::remove(toQString(orvel()->config()->userConfig.filePath()));
    CSystemSettingsWin win;
    win.show();
    // Opening wrote the file once, with the send key unchanged.
    QCOMPARE(userFile().value("sendMsgHotKey"), QJsonValue(false));
    QVERIFY(!win.enterSends());

    // The sound reminder is on by default, so the first click turns it off and the second turns it
    // on again. The file is read anew after each click, so no write may wait until the window
    // closes.
    win.newMsgBox()->click();
    QCOMPARE(userFile().value("soundReminder"), QJsonValue(false));
    win.newMsgBox()->click();
    QCOMPARE(userFile().value("soundReminder"), QJsonValue(true));
    win.splitScreenBox()->click();
    QCOMPARE(userFile().value("splitScreen"), QJsonValue(true));
    // Index 0 means Enter sends, index 1 that it does not. The box starts at 1 here, and this
    // order makes both calls real changes; setting the index it already has would emit no change
    // signal.
    win.sendKeyBox()->setCurrentIndex(0);
    QCOMPARE(userFile().value("sendMsgHotKey"), QJsonValue(true));
    win.sendKeyBox()->setCurrentIndex(1);
    QCOMPARE(userFile().value("sendMsgHotKey"), QJsonValue(false));
    // The other settings stay as they were.
    QCOMPARE(userFile().value("screensHotKey").toObject(), pair(0x41, 0x06000000));
}

void TestSystemSettingsWin::savePathFromFolderDialog() {
    QVERIFY(m_temp.isValid());
    const QString files = toQString(orvel()->config()->userConfig.values().fileSavePath);
    QStringList starts;
    QString answer;
    // Captures by reference, so assigning to answer later changes what the next click gets. An
    // empty answer stands for a cancelled dialog.
    FolderDialog::setAnswer([&](const QString& caption, const QString& start) {
        starts << start;
        // On failure QCOMPARE executes a return without a value, which a lambda returning QString
        // cannot contain; the inner void lambda gives it a place to return from.
        [&] { QCOMPARE(caption, QString("选择要保存的文件夹")); }();
        return answer;
    });
    CSystemSettingsWin win;
    win.show();
    // Cancelled: nothing changes.
    win.changePathButton()->click();
    QCOMPARE(win.savePath(), files);
    const QString chosen = m_temp.path() + "/下载";
    QVERIFY(QDir().mkpath(chosen));
    answer = chosen;
    win.changePathButton()->click();
    // The dialog answers without a final slash; the window adds one before showing and storing the
    // path.
    QCOMPARE(win.savePath(), chosen + "/");
    QCOMPARE(userFile().value("fileSavePath").toString(), chosen + "/");
    // A folder that is gone: the dialog starts at home.
    QVERIFY(QDir(chosen).removeRecursively());
    answer.clear();
    win.changePathButton()->click();
    // The second start is still the old folder because the first dialog was cancelled. The third
    // is home because the chosen folder no longer exists, yet the stored path is kept, as the next
    // check shows.
    QCOMPARE(starts, (QStringList{files, files, QDir::homePath()}));
    QCOMPARE(userFile().value("fileSavePath").toString(), chosen + "/");
}

// An empty refusal leaves the hub's own answer in place. A row expects the new pair to be stored
// only if a registration was asked for and neither a refusal nor a box is given; otherwise
// buttonText is the old default.
void TestSystemSettingsWin::hotKeyChange_data() {
    QTest::addColumn<bool>("screenShot");
    QTest::addColumn<QList<QPoint>>("presses");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("refusal");  // what the hub answers
    QTest::addColumn<int>("registered");   // registrations asked for
    QTest::addColumn<QString>("box");      // message box text, "" for none
    QTest::addColumn<QString>("buttonText");

    const QList<QPoint> ctrlShiftS{QPoint(Qt::Key_S, kCtrlShift)};
    QTest::newRow("screenshot registered") << true << ctrlShiftS << true << "" << 1 << ""
                                           << "Ctrl + Shift + S";
    QTest::newRow("main window registered")
        << false << QList<QPoint>{QPoint(Qt::Key_W, kCtrlAlt)} << true << "" << 1 << ""
        << "Ctrl + Alt + W";
    QTest::newRow("refused") << true << ctrlShiftS << true << "热键Ctrl + Shift + S注册失败!" << 1
                             << "热键Ctrl + Shift + S注册失败!"
                             << "Ctrl + Shift + A";
    // OK without any key press still asks the hub once, but ends with a failure message that names
    // no hot key, and the old pair stays.
    QTest::newRow("nothing typed") << true << QList<QPoint>{} << true << "" << 1 << "热键注册失败!"
                                   << "Ctrl + Shift + A";
    QTest::newRow("cancelled") << false << ctrlShiftS << false << "" << 0 << ""
                               << "Ctrl + Shift + Q";
}

void TestSystemSettingsWin::hotKeyChange() {
    QFETCH(bool, screenShot);
    QFETCH(QList<QPoint>, presses);
    QFETCH(bool, accept);
    QFETCH(QString, refusal);
    QFETCH(int, registered);
    QFETCH(QString, box);
    QFETCH(QString, buttonText);
    // Declared before the window, so it is destroyed after it and is there for as long as the
    // window may register hot keys.
    FakeWindowHub hub;
    if (!refusal.isEmpty()) {
        hub.answer = [refusal](int, int) { return refusal; };
    }
    CSystemSettingsWin win;
    win.show();
    // Taken after the window has opened, because opening writes the file as well; only the effect
    // of the hot-key change is left to compare.
    const QJsonObject before = userFile();
    answerCapture(presses, accept);
    (screenShot ? win.screenShotButton() : win.homeButton())->click();

    QCOMPARE(hub.registrations.size(), registered);
    if (registered) {
        QCOMPARE(hub.registrations[0].screenShot, screenShot);
    }
    if (box.isEmpty()) {
        QVERIFY(m_fixture.boxes.isEmpty());
    } else {
        QCOMPARE(m_fixture.boxes.size(), 1);
        QCOMPARE(m_fixture.boxes[0].title, QString("提示"));
        QCOMPARE(m_fixture.boxes[0].text, box);
        QVERIFY(!m_fixture.boxes[0].parent);
        QVERIFY(!m_fixture.boxes[0].showCancel);
    }
    QPushButton* changed = screenShot ? win.screenShotButton() : win.homeButton();
    QPushButton* other = screenShot ? win.homeButton() : win.screenShotButton();
    QCOMPARE(changed->text(), buttonText);
    QCOMPARE(other->text(), QString(screenShot ? "Ctrl + Shift + Q" : "Ctrl + Shift + A"));
    const QString key = screenShot ? "screensHotKey" : "openMainPanelHotKey";
    const QString otherKey = screenShot ? "openMainPanelHotKey" : "screensHotKey";
    QCOMPARE(userFile().value(otherKey), before.value(otherKey));
    // For "nothing typed" this is false because of the box text, although one registration was
    // counted. That also keeps presses.last() below from being called on an empty list.
    const bool stored = registered && refusal.isEmpty() && box.isEmpty();
    if (stored) {
        const QPoint p = presses.last();
        QCOMPARE(userFile().value(key).toObject(), pair(p.x(), p.y()));
        QCOMPARE(screenShot ? win.screenShotHotKey() : win.homeHotKey(), qMakePair(p.x(), p.y()));
    } else {
        QCOMPARE(userFile().value(key), before.value(key));
    }
}

void TestSystemSettingsWin::autostartEntry() {
    QTemporaryDir xdg;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Set before the window is made, so that the entry is looked for and written in the temporary
    // folder and not in the real autostart folder of whoever runs the test.
    qputenv("XDG_CONFIG_HOME", xdg.path().toLocal8Bit());
    {
        CSystemSettingsWin win;
        win.show();
        QVERIFY(!win.autoStartBox()->isChecked());
        win.autoStartBox()->click();
        const QStringList entries = QDir(xdg.path() + "/autostart").entryList({"*.desktop"});
        QCOMPARE(entries.size(), 1);
        QVERIFY(orvel()->config()->globalConfig.autoStart());
        // The second click is also the clean-up: init() resets only the user settings, so the
        // global flag has to be off again when the test ends.
        win.autoStartBox()->click();
        QVERIFY(QDir(xdg.path() + "/autostart").entryList({"*.desktop"}).isEmpty());
        QVERIFY(!orvel()->config()->globalConfig.autoStart());
        QVERIFY(m_fixture.boxes.isEmpty());
    }
    qputenv("XDG_CONFIG_HOME", saved);
}

void TestSystemSettingsWin::autostartRefused_data() {
    QTest::addColumn<bool>("turnOn");
    QTest::addColumn<QString>("text");
    QTest::newRow("on") << true << "设置开机自动启动失败!";
    QTest::newRow("off") << false << "取消开机自动启动失败!";
}

void TestSystemSettingsWin::autostartRefused() {
    QFETCH(bool, turnOn);
    QFETCH(QString, text);
    QTemporaryDir xdg;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", xdg.path().toLocal8Bit());
    if (turnOn) {
        // "autostart" is a file: no entry can be made below it.
        QFile blocker(xdg.path() + "/autostart");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        // Goes through the configuration directly, to get a real entry and a set flag before the
        // window opens. The variable must already point to the temporary folder.
        QVERIFY(orvel()->config()->globalConfig.setAutoStart(true));
        // The entry replaced by a folder: it cannot be removed as a file.
        const QString entry = QDir(xdg.path() + "/autostart")
                                  .entryInfoList({"*.desktop"})
                                  .value(0)
                                  .absoluteFilePath();
        // The path is taken from the entry just found, so the test does not depend on its file
        // name. If there were none, the path would be empty and this check would fail.
        QVERIFY(QFile::remove(entry));
        QVERIFY(QDir().mkpath(entry + "/inside"));
    }
    {
        CSystemSettingsWin win;
        win.show();
        QCOMPARE(win.autoStartBox()->isChecked(), !turnOn);
        // The click itself toggles the check box, so the window has to set it back after the
        // failure. For "on" the box goes from unchecked to checked and must end unchecked, with
        // the flag still off and exactly one message.
        win.autoStartBox()->click();
        QCOMPARE(win.autoStartBox()->isChecked(), !turnOn);
        QCOMPARE(orvel()->config()->globalConfig.autoStart(), !turnOn);
        QCOMPARE(m_fixture.boxes.size(), 1);
        QCOMPARE(m_fixture.boxes[0].text, text);
    }
    // The flag as it was before the test.
    if (!turnOn) {
        // The folder standing in for the entry must go first, or switching off would be refused
        // here just as it was for the click.
        QVERIFY(QDir(xdg.path() + "/autostart").removeRecursively());
        QVERIFY(orvel()->config()->globalConfig.setAutoStart(false));
    }
    qputenv("XDG_CONFIG_HOME", saved);
}

void TestSystemSettingsWin::headImageAndPathCursor() {
    CSystemSettingsWin win;
    win.show();
    // The head picture is painted as the texture of the widget's Window brush, so it can be read
    // back from the palette without a screenshot.
    const QImage before = win.headWidget()->palette().brush(QPalette::Window).textureImage();
    QCOMPARE(before.size(), QSize(56, 56));
    win.setHeadImage(m_temp.path() + "/missing.png");
    // Without this wait the comparison below could pass merely because the load had not finished
    // yet.
    QVERIFY(waitForPictureLoads(10000));
    QCOMPARE(win.headWidget()->palette().brush(QPalette::Window).textureImage(), before);
    QImage red(10, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    // A PNG under another name: read by its content.
    QVERIFY(red.save(m_temp.path() + "/head.jpg", "PNG"));
    win.setHeadImage(m_temp.path() + "/head.jpg");
    // Decoded away from the window, then set.
    QVERIFY(waitForPictureLoads(10000));
    const QImage shown = win.headWidget()->palette().brush(QPalette::Window).textureImage();
    // The source is 10 by 20, neither square nor of the right size, so 56 by 56 shows that the
    // picture was scaled to the widget. The pixel checked next is its centre, away from the edges.
    QCOMPARE(shown.size(), QSize(56, 56));
    QCOMPARE(QColor(shown.pixel(28, 28)), QColor(Qt::red));

    // 80 letters and the slash make 81 characters, so position 81 is the very end of the text.
    // Starting there makes the 0 after the click on the window a real move back to the beginning.
    win.setSavePath(QString(80, QChar('x')) + "/");
    win.savePathEdit()->setCursorPosition(81);
    QTest::mouseClick(&win, Qt::LeftButton, Qt::NoModifier, QPoint(20, 300));
    QCOMPARE(win.savePathEdit()->cursorPosition(), 0);
}

void TestSystemSettingsWin::upgradeButtonBothAnswers() {
    CQiroMainWin main;
    bool newer = false;
    // The text is the same for both answers; only the returned flag changes. The first click
    // therefore shows that the flag decides, not a comparison of the version numbers.
    CQiroMainWin::setVersionSource([&newer](UnicodeString& v, UnicodeString&, UnicodeString&) {
        v = L"9.9.9.9";
        return newer;
    });
    main.showSystemSettings();
    auto* win = qobject_cast<CSystemSettingsWin*>(findWidgetByAccessibleName("SystemSettingsWin"));
    QVERIFY(win);
    win->upgradeButton()->click();
    QCOMPARE(m_fixture.boxes.size(), 1);
    QCOMPARE(m_fixture.boxes[0].title, QString("提示:"));
    QCOMPARE(m_fixture.boxes[0].text, QString("当前已是最新版本!"));
    QVERIFY(!findWidgetByAccessibleName("CNewVersionWin"));
    // A newer version, even one the user chose to ignore, opens the box.
    newer = true;
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.IgnoreVersion = L"9.9.9.9"; });
    win->upgradeButton()->click();
    QVERIFY(qobject_cast<CNewVersionWin*>(findWidgetByAccessibleName("CNewVersionWin")));
    // Still the one box from the first click: the second opened the new version window and raised
    // no message.
    QCOMPARE(m_fixture.boxes.size(), 1);
}

void TestSystemSettingsWin::logoutReturnsToLogin() {
    CQiroMainWin main;
    main.show();
    main.onSysConfigBtnClicked(false);
    // Logging out may delete the window, and a QPointer then becomes null where a plain pointer
    // would dangle.
    QPointer<QWidget> win = findWidgetByAccessibleName("SystemSettingsWin");
    QVERIFY(win);
    QVERIFY(win->isVisible());
    static_cast<CSystemSettingsWin*>(win.data())->logoutButton()->click();
    QVERIFY(main.isRelogin());
    // Hidden or deleted are both accepted. The event loop is run until one of them is true, since
    // the window need not be gone when click() returns, whereas isRelogin() above must already be
    // set by then.
    QTRY_VERIFY(win.isNull() || !win->isVisible());
}

QTEST_MAIN(TestSystemSettingsWin)
#include "tst_systemsettingswin.moc"

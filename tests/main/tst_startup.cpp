// Start-up: the core and the window-level singletons, the data root with its
// emptied temporary folder, the Chinese toolkit texts, and the login/main
// cycle ending when the login window closes without a login.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>
#include <QTest>

#include <QDialogButtonBox>
#include <QFont>
#include <QPushButton>
#include <QSqlDatabase>

#include "Orvel/Orvel.h"
#include "Orvel/core/BusinessObserverManager.h"
#include "Orvel/core/Communication.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/Logger.h"
#include "Orvel/core/MessageQueue.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/DataManager.h"
#include "Startup.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/TempPath.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/contacts/UserMenu.h"
#include "UI/login/LoginWnd.h"
#include "UI/main/QiroMainWin.h"
#include "fixtures/TestFiles.h"

namespace {

// What the scripted windows of one cycle do, and what they saw.
struct CycleScript {
    // A window whose index is past the end of this list is closed, not logged in.
    QList<bool> logins;      // per login window: logs in, or is closed
    // A round past the end of this list quits, so a script that is too short still ends the event
    // loop.
    QStringList mainRounds;  // per run of the event loop: what the main window does
    int loginWindows = 0;
    // QPointer turns null when its window is deleted, which lets loginMainCycle check the
    // deletions after the loop has returned.
    QList<QPointer<QWidget>> mainWindows;
    // Its size is also the number of rounds played so far, and step() takes the next round's
    // number from it.
    QList<int> roundWindow;  // which main window acted in each round
};
// Points at a local of loginMainCycle. The scripted windows use it without a null check, so it
// must be set before runUiLoop makes the first of them.
CycleScript* g_script = nullptr;

// A login window that logs in, or is closed, as soon as its modal loop runs.
class ScriptedLoginWnd : public CBaseLoginWnd {
public:
    ScriptedLoginWnd() {
        // The count before the increment is this window's index. With logins {true, false}, window
        // 0 logs in and window 1 is closed.
        const int index = g_script->loginWindows++;
        m_succeed = index < g_script->logins.size() && g_script->logins.at(index);
    }

protected:
    void showEvent(QShowEvent* event) override {
        CBaseLoginWnd::showEvent(event);
        // The zero timer puts the close off until events are handled again, after the show has
        // finished. With this as its context, the call is dropped if the window is deleted first.
        QTimer::singleShot(0, this, [this] {
            if (m_succeed) {
                closeWithResult(true);
            } else {
                close();
            }
        });
    }

private:
    bool m_succeed = false;
};

// A main window that does the next step of the script each time the event
// loop runs: "relogin", "quit", "both" flags, or "hide" (close, which only
// hides it, and end the event loop).
class ScriptedMainWin : public CBaseQiroMainWin {
public:
    ScriptedMainWin() {
        // "hide" is the tray host's path; without one closing minimizes.
        setTrayAvailability([] { return true; });
        g_script->mainWindows.append(this);
        // Read after the append, so the first main window gets 0 and the one made after a relogin
        // gets 1.
        m_index = g_script->mainWindows.size() - 1;
        // The timer belongs to the window and keeps firing while the window is hidden. That is how
        // the same window plays the next round after "hide".
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &ScriptedMainWin::step);
        timer->start(10);
    }

private:
    // Plays one round. The flag check comes first because the timer can still fire after runUiLoop
    // has returned, when g_script is null again and must not be read.
    void step() {
        // A window that has asked to go only waits for its deletion.
        if (isRelogin() || isQuit()) {
            return;
        }
        // Taken before the append below: with {"hide", "hide", "quit"} the rounds are 0, 1 and 2,
        // and roundWindow ends as {0, 0, 0}.
        const int round = g_script->roundWindow.size();
        g_script->roundWindow.append(m_index);
        const QString action =
            round < g_script->mainRounds.size() ? g_script->mainRounds.at(round) : "quit";
        if (action == "relogin") {
            closeForRelogin();
        } else if (action == "both") {
            // Both requests are made in one step, before the loop can act on the first. The row
            // for this expects a single login window, so the quit has to win over the relogin.
            closeForRelogin();
            quitApplication();
        } else if (action == "hide") {
            close();
            QVERIFY(isHidden());
            // Ends the event loop without setting either flag, so the UI loop finds a main window
            // that asked for nothing and has to run again with it.
            QCoreApplication::quit();
        } else {
            quitApplication();
        }
    }

    int m_index = 0;
};

}  // namespace

// The slots run in the order they are declared and share one initialised process. A test that
// changes the data root or the singletons therefore affects those after it.
class TestStartup : public QObject {
    Q_OBJECT

private:
    QString m_root;     // the data root, without the trailing "/"
    QString m_outside;  // a folder outside the data root

private slots:
    void initTestCase() {
        // Must come before the removals below: with the variable empty, m_outside would become
        // "/outside" at the root of the file system.
        QVERIFY2(!qEnvironmentVariableIsEmpty("QIRO_TEST_ROOT"), "run through ctest");
        m_root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(m_root.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
        QDir(m_root).removeRecursively();
        m_outside = qEnvironmentVariable("QIRO_TEST_ROOT") + "/outside";
        QDir(m_outside).removeRecursively();

        // What an earlier run left in "temp/", links out of it included.
        const QString temp = m_root + "/temp/";
        // Stands outside the data root as the target of the links below. If the clean-up followed
        // a link instead of removing it, this file would be gone.
        QVERIFY(writeBytes(m_outside + "/keep.txt", "keep"));
        QVERIFY(writeBytes(temp + "shot.png", "png"));
        QVERIFY(writeBytes(temp + ".hidden", "h"));
        QVERIFY(writeBytes(temp + "crop/inner/avatar.jpg", "jpg"));
        // The links are made after the files because QFile::link creates no parent folders:
        // "temp/" exists through shot.png, and "temp/crop/" through avatar.jpg.
        QVERIFY(QFile::link(m_outside, temp + "link-to-folder"));
        QVERIFY(QFile::link(m_outside + "/keep.txt", temp + "crop/link-to-file"));
        // QFile::exists is false for a link whose target is missing, so a clean-up that asks it
        // first would leave this one behind.
        QVERIFY(QFile::link(m_outside + "/missing", temp + "broken-link"));

        QVERIFY(!orvel()->isInitialised());
        // The leftovers have to be in place by now, since the emptying of "temp/" that a later
        // test checks happens in this call.
        initApplication(*qApp);
    }

    void coreAndSingletonsExist() {
        QVERIFY(orvel()->isInitialised());
        QVERIFY(orvel()->config());
        // The configuration service is the data manager's own.
        QVERIFY(CDataManager::instance());
        // Compares addresses, so a copy with equal contents would fail.
        QCOMPARE(orvel()->config(), &CDataManager::instance()->config);
        QVERIFY(CLogger::instance());
        QVERIFY(QSqlDatabase::contains(QSqlDatabase::defaultConnection));
        // The false asks for the connection without opening it, so the check has no side effect on
        // the database.
        QCOMPARE(QSqlDatabase::database(QSqlDatabase::defaultConnection, false).driverName(),
                 QString("QSQLITE"));
        QVERIFY(CBusinessObserverManager::instance());
        QVERIFY(CCommunication::instance());
        QVERIFY(CMessageQueue::instance());
        QVERIFY(CUIObserverManager::instance());
        QVERIFY(CSkinManager::instance());
        QVERIFY(CMsgShowWinManager::instance());
        QVERIFY(CFaceManager::instance());
        QVERIFY(CHeadWidgetManagerEx::instance());
        QVERIFY(CUserMenuHolder::instance());
        QVERIFY(CUserMenuHolder::instance()->menu());
        QVERIFY(CUserMenuHolder::instance()->menu()->parent() == nullptr);
        QVERIFY(CUserMenuHolder::instance()->menu()->userId().isEmpty());
    }

    void secondInitCreatesNothing() {
        CConfigService* config = orvel()->config();
        CDataManager* data = CDataManager::instance();
        CLogger* logger = CLogger::instance();
        CBusinessObserverManager* businessBus = CBusinessObserverManager::instance();
        CUIObserverManager* uiBus = CUIObserverManager::instance();
        // The pointers were taken before this call. If it built anything anew, the comparisons
        // below would see other addresses.
        orvel()->init();
        QCOMPARE(orvel()->config(), config);
        QCOMPARE(CDataManager::instance(), data);
        QCOMPARE(CLogger::instance(), logger);
        QCOMPARE(CBusinessObserverManager::instance(), businessBus);
        QCOMPARE(CUIObserverManager::instance(), uiBus);
    }

    void dataRootIsLaidOut() {
        const CAppPaths& paths = orvel()->config()->paths;
        QCOMPARE(toQString(paths.root), m_root + "/");
        for (const char* folder : {"Users", "temp", "log"}) {
            QVERIFY2(QFileInfo(m_root + "/" + folder).isDir(), qPrintable(folder));
        }
        // No login has happened yet, so there is no user whose folder could be set.
        QVERIFY(paths.userDir.empty());
    }

    void temporaryFolderIsEmptiedButKept() {
        const QString temp = m_root + "/temp";
        QCOMPARE(tempPath(), temp + "/");
        QVERIFY(QFileInfo(temp).isDir());
        // Hidden is needed to see ".hidden", and System to see the broken link. Without them the
        // list could be empty while those two were still there.
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                      QDir::System),
                 QStringList());
        // The links were removed, not followed.
        QVERIFY(QFileInfo(m_outside).isDir());
        QVERIFY(QFile::exists(m_outside + "/keep.txt"));
    }

    void removeDirRecursivelyOfAMissingFolderIsFalse() {
        QVERIFY(!removeDirRecursively(m_root + "/no-such-folder"));
        // Has to run after temporaryFolderIsEmptiedButKept, which needs "temp" to be there.
        QVERIFY(removeDirRecursively(m_root + "/temp"));
    }

    void skinCarriesTheProductTexts() {
        const CAppSettings& settings = orvel()->config()->settings;
        CSkinManager* skin = CSkinManager::instance();
        QCOMPARE(skin->property("projectName").toString(), toQString(settings.appName));
        QCOMPARE(skin->property("companyName").toString(), toQString(settings.corpName));
        QCOMPARE(skin->property("copyRight").toString(), toQString(settings.copyright));
        // The comparisons above would also hold if both sides were empty; the literal rules that
        // out for the company name.
        QCOMPARE(skin->property("companyName").toString(), QString("示例科技有限公司"));
        QCOMPARE(skin->projectName(), toQString(settings.appName));
        QCOMPARE(skin->companyName(), toQString(settings.corpName));
        QCOMPARE(skin->copyRight(), toQString(settings.copyright));
        // The real skin file is loaded.
        QCOMPARE(skin->skinPath(), QString("://Image"));
        skin->beginGroup("public");
        QCOMPARE(skin->stringValue("MainWindowBorderColor"), QString("#ff2b3e55"));
        // Sheets name "Microsoft YaHei"; the installed CJK face stands in.
        QVERIFY(QFont::substitutes("Microsoft YaHei")
                    .contains("WenQuanYi Micro Hei", Qt::CaseInsensitive));
        // QFontInfo gives the family really used, where QFont::family() would only repeat the name
        // asked for. The face must be installed on the machine that runs the test.
        QCOMPARE(QFontInfo(QFont("Microsoft YaHei")).family(), QString("WenQuanYi Micro Hei"));
    }

    void defaultHeadImagesReachTheCore_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("minimum");
        // Data functions run after initTestCase, so the paths are already set when the rows are
        // built.
        const DefaultHeadImages heads = orvel()->defaultHeadImages();
        QTest::newRow("user") << toQString(heads.userHead) << QSize(40, 40);
        QTest::newRow("group") << toQString(heads.groupHead) << QSize(105, 105);
        QTest::newRow("system group") << toQString(heads.systemGroupHead) << QSize(40, 40);
        QTest::newRow("app") << toQString(heads.appHead) << QSize(16, 16);
    }

    void defaultHeadImagesReachTheCore() {
        QFETCH(QString, path);
        QFETCH(QSize, minimum);
        QVERIFY2(path.startsWith("://Image/heads/"), qPrintable(path));
        // The image is null when the resource is missing or cannot be decoded, so a path that
        // merely looks right does not pass.
        QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QVERIFY(image.width() >= minimum.width() && image.height() >= minimum.height());
        if (path.endsWith("group_blue.png")) {
            QCOMPARE(image.size(), QSize(105, 105));
        }
    }

    void toolkitTextsAreChinese() {
        // translate() returns the source text when it finds no translation, so a translator that
        // was not installed shows up here as "Cancel".
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("取消"));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QString("取消"));
    }

    void logLandsInTheDataRoot() {
        writeLog(QStringLiteral("启动"), QStringLiteral("测试"));
        const QString info =
            m_root + "/log/" + QDate::currentDate().toString("yyyy-MM-dd") + "/info.log";
        QFile file(info);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is opened without QIODevice::Text, which would turn "\r\n" into "\n" and make
        // this comparison fail.
        QVERIFY(QString::fromUtf8(file.readAll()).contains("[INFO] - 启动:测试\r\n"));
    }

    void closingTheLoginWindowEndsTheCycle() {
        QPointer<CLoginWnd> seen;
        QTimer closer;
        // runUiLoop blocks this function, so the window is closed from a timer that fires inside
        // its loop. It repeats because the window does not exist yet when the timer starts.
        connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* login = qobject_cast<CLoginWnd*>(w);
                if (login && login->isVisible()) {
                    seen = login;
                    login->close();
                }
            }
        });
        closer.start(20);
        QElapsedTimer clock;
        clock.start();
        runUiLoop(*qApp);
        closer.stop();
        QVERIFY(seen);
        // The window can still be read here because its deletion waits for the event loop, which
        // has not run since runUiLoop returned.
        QVERIFY(!seen->isLoginSucceeded());
        QVERIFY(!CQiroMainWin::instance());
        QVERIFY(clock.elapsed() < 60000);
        // The login window was only scheduled for deletion.
        QTRY_VERIFY_WITH_TIMEOUT(seen.isNull(), 30000);
    }

    void loginMainCycle_data() {
        QTest::addColumn<QList<bool>>("logins");
        QTest::addColumn<QStringList>("mainRounds");
        QTest::addColumn<int>("loginWindows");
        QTest::addColumn<QList<int>>("roundWindow");
        // In round 0 window 0 logs out, then the second login leads to window 1, which quits in
        // round 1: two login windows and roundWindow {0, 1}.
        QTest::newRow("logout brings a new login, then a new main window")
            << QList<bool>{true, true} << QStringList{"relogin", "quit"} << 2 << QList<int>{0, 1};
        QTest::newRow("logout, then the login window is closed")
            << QList<bool>{true, false} << QStringList{"relogin"} << 2 << QList<int>{0};
        QTest::newRow("a hidden main window stays and the loop runs again")
            << QList<bool>{true} << QStringList{"hide", "hide", "quit"} << 1 << QList<int>{0, 0, 0};
        // The second login is scripted but must stay unused. A relogin that won over the quit
        // would take it and raise loginWindows to 2.
        QTest::newRow("both flags end the program")
            << QList<bool>{true, true} << QStringList{"both"} << 1 << QList<int>{0};
    }

    void loginMainCycle() {
        QFETCH(QList<bool>, logins);
        QFETCH(QStringList, mainRounds);
        QFETCH(int, loginWindows);
        QFETCH(QList<int>, roundWindow);
        CycleScript script;
        script.logins = logins;
        script.mainRounds = mainRounds;
        g_script = &script;

        CConfigService* config = orvel()->config();
        CBusinessObserverManager* businessBus = CBusinessObserverManager::instance();
        CCommunication* link = CCommunication::instance();
        CUIObserverManager* uiBus = CUIObserverManager::instance();

        UiLoopWindows windows;
        windows.newLoginWindow = []() -> CBaseLoginWnd* { return new ScriptedLoginWnd; };
        windows.newMainWindow = []() -> CBaseQiroMainWin* { return new ScriptedMainWin; };
        runUiLoop(*qApp, windows);
        // Cleared before the checks, since a failing one returns at once and would leave the
        // pointer aimed at a dead local.
        g_script = nullptr;

        QCOMPARE(script.loginWindows, loginWindows);
        QCOMPARE(script.roundWindow, roundWindow);
        // Windows are numbered from 0 in order of creation, so {0, 1} means two of them. last()
        // needs a non-empty list, so each row must have at least one round.
        QCOMPARE(script.mainWindows.size(), roundWindow.last() + 1);
        // A relogin reuses the core.
        QCOMPARE(orvel()->config(), config);
        QCOMPARE(CBusinessObserverManager::instance(), businessBus);
        QCOMPARE(CCommunication::instance(), link);
        QCOMPARE(CUIObserverManager::instance(), uiBus);
        // Every main window was scheduled for deletion.
        for (const QPointer<QWidget>& window : script.mainWindows) {
            // Deferred deletion needs the event loop, which this macro keeps running while it
            // waits.
            QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000);
        }
    }

    // The program itself starts offscreen and lays out its own data root.
    void programStartsOffscreen() {
        const QString program = QStringLiteral(QIRO_BINARY_DIR "/main/Qiro");
        QVERIFY(QFileInfo(program).isExecutable());
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A data root of its own keeps the child's folders apart from those this process is using.
        env.insert("XDG_DATA_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess qiro;
        qiro.setProcessEnvironment(env);
        qiro.start(program, QStringList());
        QVERIFY(qiro.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(home.path() + "/Qiro/log").isDir(), 30000);
        QVERIFY(QFileInfo(home.path() + "/Qiro/Users").isDir());
        QVERIFY(QFileInfo(home.path() + "/Qiro/temp").isDir());
        // It waits in its login window.
        QCOMPARE(qiro.state(), QProcess::Running);
        // Nobody logs in, so the program would wait on. It is ended before home goes out of scope
        // and removes the folder it writes to.
        qiro.kill();
        QVERIFY(qiro.waitForFinished(10000));
    }

    void cleanupTestCase() {
        // Runs last because the tests above use these objects. Each instance() must be null
        // afterwards, so that no caller is handed a deleted object.
        deleteWindowSingletons();
        QVERIFY(!CSkinManager::instance());
        QVERIFY(!CMsgShowWinManager::instance());
        QVERIFY(!CFaceManager::instance());
        QVERIFY(!CHeadWidgetManagerEx::instance());
        QVERIFY(!CUserMenuHolder::instance());
    }
};

// QTEST_MAIN creates the QApplication before the first slot runs, and initTestCase relies on that
// when it passes *qApp on.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

// Quitting the program while work is in flight: the program runs as a child
// process logged in to its own test server, which holds back a head image,
// an answer on the link, a group file's deletion and two file transfers (an
// upload and a download), and the child quits while all of them are still on
// their way, through the tray menu's "退出" or through a logout followed by
// closing the login window. The process must end with 0, with no worker
// thread of the core still there when main() returns, and (in the sanitizer
// build) with no error or leak report.
//
// A signal to end (SIGTERM, SIGINT, SIGHUP; a second one while it quits)
// takes the same way out, with the same work in flight and a change of the
// conversation list that waits for its sync: the list file holds it, synced.
//
// A signal the program was started with ignored (SIGHUP under nohup) stays
// ignored. What the program makes in its data root is its user's alone,
// whatever the umask it was started with; an older root is narrowed. The
// program keeps that umask: what the user saves elsewhere and the programs
// it starts follow it.
//
// Rounds: QIRO_QUIT_ROUNDS (scripts/sanitize.sh sets 50), else 8; they run
// QIRO_QUIT_LANES at a time (default 4), each with its own server and data
// root, the two ways of quitting taking turns. Each batch is a data row, so
// that QtTest's limit for one test function bounds a batch, not all rounds.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/DeferredFileSync.h"
#include "Orvel/core/GlobalConfig.h"
#include "Orvel/core/Thread.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/User.h"
#include "Orvel/transfer/QiroHttpTransfer.h"
#include "PeerMessages.h"
#include "PeerRateLimit.h"
#include "PeerServer.h"
#include "PeerServices.h"
#include "PeerTransfers.h"
#include "MainTestSupport.h"
#include "Startup.h"
#include "fixtures/ChildProgram.h"
#include "fixtures/TestFiles.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SessionWinDialogs.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/capture/PhotoViewWin.h"
#include "UI/login/LoginWnd.h"
#include "UI/main/QiroMainWin.h"
#include "UI/main/QiroTrayIconMenu.h"

#define main qiroProgramMain
#include "../../main/main.cpp"
#undef main

namespace {

const char kAsProgram[] = "--as-program";
// The same, started with SIGHUP ignored, as nohup starts it.
const char kAsProgramNoHangUp[] = "--as-program-nohup";
const QString kPeerId = QStringLiteral("u1002");
// Large enough to stay in flight for the whole round at the server's rate.
const int kTransferBytes = 4 * 1024 * 1024;
const int kTransferRate = 64 * 1024;
// Longer than any round: these answers never come before the quit.
const int kHoldMs = 120000;

// ---- The child: the program, with a small command reader beside it ----

bool g_loggedOut = false;

void sayFileSynced(const QString& path) {
    sayLine(QStringLiteral("synced ") + QFileInfo(path).fileName());
}

// The picture viewer's "另存为", the target picked as a user picks it.
void saveFromViewer(const QString& picture, const QString& target) {
    auto* viewer = new CPhotoViewWin;
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    SessionWinDialogs::setSaveAnswer(
        [target](const QString&, const QString&, const QString&) { return target; });
    const bool shown = viewer->showPicture(picture);
    if (shown) {
        viewer->saveButton()->click();
    }
    SessionWinDialogs::setSaveAnswer({});
    viewer->close();
    sayLine(shown ? QStringLiteral("save done") : QStringLiteral("save: the picture not shown"));
}

// "busy <upload path> <download file id> <download target> <group file id>":
// heads, an answer, a deletion and two transfers on their way. "download
// <file id> <target>". "save as <picture> <target>": the picture viewer's
// save. "open folder <file>": the chat window's. "quit tray" / "quit
// logout". "hold syncs": files wait for their sync until the quit, and each
// one synced is told. "expect <time>": tells the list file's path once the
// conversation list's last-sync time has come to the time.
void runCommand(const QString& line) {
    const QStringList words = line.split(QLatin1Char(' '));
    if (words.value(0) == QLatin1String("busy") && words.size() == 5) {
        for (const wchar_t* id : {L"u1002", L"u1003", L"u1004"}) {
            CPhoto head;
            orvel()->loadHeadImage(id, 0, head);
        }
        CPhoto group;
        orvel()->loadHeadImage(L"g-desktop", 1, group);
        CUser user;
        orvel()->getUser(user, toUnicode(kPeerId), true);
        orvel()->uploadFile(UnicodeString(), toUnicode(kPeerId), UploadOffline,
                            toUnicode(words[1]));
        orvel()->downloadFile(toUnicode(words[2]), toUnicode(words[3]));
        // Its worker is one of the facade's own, not a module's.
        orvel()->deleteGroupFile(toUnicode(words[4]));
        orvel()->loadEarlierMessages(toUnicode(kPeerId), UnicodeString(), 0);
        sayLine(QStringLiteral("busy"));
    } else if (words.value(0) == QLatin1String("download") && words.size() == 3) {
        orvel()->downloadFile(toUnicode(words[1]), toUnicode(words[2]));
    } else if (line.startsWith(QLatin1String("save as ")) && words.size() == 4) {
        saveFromViewer(words[2], words[3]);
    } else if (line.startsWith(QLatin1String("open folder ")) && words.size() == 3) {
        openFileOrFolder(words[2], true);
        sayLine(QStringLiteral("opened"));
    } else if (line == QLatin1String("quit tray")) {
        CBaseQiroMainWin* window = CBaseQiroMainWin::instance();
        for (QAction* action : window ? window->trayMenu()->actions() : QList<QAction*>()) {
            if (action->text() == QStringLiteral("退出")) {
                sayLine(QStringLiteral("quitting"));
                action->trigger();
            }
        }
    } else if (line == QLatin1String("hold syncs")) {
        CDeferredFileSync::instance().setPeriodForTests(std::chrono::hours(1));
        CDeferredFileSync::setSyncHookForTests(sayFileSynced);
        sayLine(QStringLiteral("holding"));
    } else if (words.value(0) == QLatin1String("expect") && words.size() == 2) {
        const qint64 time = words[1].toLongLong();
        auto* poll = new QTimer(QCoreApplication::instance());
        QObject::connect(poll, &QTimer::timeout, [poll, time] {
            if (CDataManager::instance()->sessions.lastTime() >= time) {
                poll->deleteLater();
                sayLine(QStringLiteral("noted ") + toQString(orvel()->config()->paths.userDir) +
                        QStringLiteral("sessions.db"));
            }
        });
        poll->start(20);
    } else if (words.value(0) == QLatin1String("login") && words.size() == 2) {
        // The demo account typed into the login window, as a user does.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* login = qobject_cast<CLoginWnd*>(window);
            if (login && login->isVisible()) {
                fillDemoLogin(login, words[1].toInt());
                login->clickLogin();
                sayLine(QStringLiteral("logging in"));
            }
        }
    } else if (line == QLatin1String("ping")) {
        sayLine(QStringLiteral("pong"));
    } else if (line == QLatin1String("quit logout")) {
        if (CQiroMainWin* window = CQiroMainWin::instance()) {
            g_loggedOut = true;
            sayLine(QStringLiteral("quitting"));
            window->logout();
        }
    }
}

// Runs in the child as soon as the program has made its application object.
void driveProgram() {
    readCommandLines(runCommand);
    auto* app = QCoreApplication::instance();
    auto* timer = new QTimer(app);
    auto shown = std::make_shared<bool>(false);
    auto loginShown = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [shown, loginShown] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) {
                continue;
            }
            if (!*loginShown && !g_loggedOut && qobject_cast<CLoginWnd*>(window)) {
                *loginShown = true;
                sayLine(QStringLiteral("login window shown"));
            }
            if (!*shown && qobject_cast<CQiroMainWin*>(window)) {
                *shown = true;
                sayLine(QStringLiteral("main window shown"));
            } else if (g_loggedOut && qobject_cast<CLoginWnd*>(window)) {
                // The login window after the logout: closing it ends the program.
                window->close();
            }
        }
    });
    timer->start(50);
}

int runProgram(char* program) {
    char* arguments[] = {program, nullptr};
    const int code = qiroProgramMain(1, arguments);
    // main() is over: nothing of the core may still be running.
    const int left = CThread::unjoinedThreadsInProcess();
    sayLine(QStringLiteral("ended workers=%1").arg(left));
    return left == 0 ? code : 3;
}

// ---- The test ----

struct Round {
    int number = 0;
    bool logout = false;
    // A saved account logs in by itself; without one, the test types it.
    bool savedAccount = true;
    bool noHangUp = false;
    // On an X server of its own (xvfb-run, the xcb platform): only there does
    // the toolkit start programs for links and folders.
    bool onX = false;
    QTemporaryDir home;
    // The data root's parent, below home; "" for home itself.
    QString dataHome;
    CPeerServer peer;
    QProcess process;
    QByteArray output;
    QString errorFile;

    // On X the program, its X server and xvfb-run are a process group of
    // their own: a test that ends early leaves none of them behind.
    ~Round() {
        if (onX && process.state() != QProcess::NotRunning) {
            const pid_t group = pid_t(process.processId());
            ::kill(-group, SIGTERM);
            if (!process.waitForFinished(30000)) {
                ::kill(-group, SIGKILL);
                process.waitForFinished(10000);
            }
        }
    }

    QString nextLine(const QString& prefix, int timeoutMs) {
        return nextLineOf(process, output, prefix, timeoutMs);
    }

    QString what() const {
        return QStringLiteral("round %1 (%2)").arg(number).arg(logout ? "logout" : "tray");
    }

    QString errorText() const {
        QFile file(errorFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // What the sanitizers said, if anything.
    QString reports() const {
        const QString text = errorText();
        for (const char* mark : {"Sanitizer", "runtime error:"}) {
            const int at = text.indexOf(QLatin1String(mark));
            if (at >= 0) {
                return text.mid(qMax(0, at - 200), 4000);
            }
        }
        return QString();
    }
};

bool onlyTheTracerCrashed(const QString& errors) {
    return errors.contains(QLatin1String("Tracer caught signal")) &&
           errors.contains(QLatin1String("LeakSanitizer has encountered a fatal error")) &&
           !errors.contains(QLatin1String("ERROR: AddressSanitizer")) &&
           !errors.contains(QLatin1String("ERROR: LeakSanitizer")) &&
           !errors.contains(QLatin1String("runtime error:"));
}

int settingOf(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Under the sanitizers everything takes several times as long.
const int kStepMs = 120000;

// A signal set of the process as /proc shows it ("SigIgn", "SigCgt").
quint64 signalSet(pid_t process, const QByteArray& name) {
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':')) {
            return line.mid(name.size() + 1).trimmed().toULongLong(nullptr, 16);
        }
    }
    return 0;
}

int modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777)
                                                                      : -1;
}

// A shell script, made executable, its folder made as needed.
bool writeScript(const QString& path, const QString& body) {
    return writeBytes(path, "#!/bin/sh\n" + body.toUtf8()) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool makeWithMode(const QString& path, int mode, const QByteArray& bytes = QByteArray()) {
    if (mode & 0100) {
        QDir().mkpath(path);
    } else {
        QFile file(path);
        if (!file.exists() &&
            (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())) {
            return false;
        }
    }
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

}  // namespace

class TestQuit : public QObject {
    Q_OBJECT

private slots:
    void quitWithWorkInFlight_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("end");
        const int rounds = settingOf("QIRO_QUIT_ROUNDS", 8);
        const int lanes = settingOf("QIRO_QUIT_LANES", 4);
        for (int first = 0; first < rounds; first += lanes) {
            const int end = qMin(rounds, first + lanes);
            QTest::newRow(qPrintable(QStringLiteral("rounds %1-%2").arg(first + 1).arg(end)))
                << first << end;
        }
    }

    void quitWithWorkInFlight() {
        QFETCH(int, first);
        QFETCH(int, end);
        std::vector<int> numbers;
        for (int i = first; i < end; ++i) {
            numbers.push_back(i + 1);
        }
        std::vector<int> again;
        runBatch(numbers, &again);
        if (!QTest::currentTestFailed() && !again.empty()) {
            runBatch(again, nullptr);
        }
    }

    void signalEndsAsQuit_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void signalEndsAsQuit() {
        QFETCH(int, signalNumber);
        Round round;
        QVERIFY(start(round));
        QVERIFY(makeBusy(round));
        QVERIFY(workInFlight(round));
        round.process.write("hold syncs\n");
        QVERIFY(!round.nextLine(QStringLiteral("holding"), kStepMs).isEmpty());

        // A text: the list's new last-sync time and entry wait for a sync.
        const qint64 time = QDateTime::currentMSecsSinceEpoch();
        round.peer.pushTo(
            QStringLiteral("u1001"), QStringLiteral("message"),
            CPeerMessages::messageObject(
                QStringLiteral("signal-1"), time, kPeerId, QStringLiteral("李娜"),
                QStringLiteral("user"), QStringLiteral("u1001"), QStringLiteral("张伟"),
                MsgTypeText, QJsonObject{{QStringLiteral("txt"), QStringLiteral("再见")}}));
        round.process.write(QStringLiteral("expect %1\n").arg(time).toUtf8());
        const QString noted = round.nextLine(QStringLiteral("noted "), kStepMs);
        QVERIFY2(!noted.isEmpty(), "the text did not reach the list");
        const QString listFile = noted.mid(6);

        // A second one right after the first must not cut its quit short.
        const pid_t child = pid_t(round.process.processId());
        QCOMPARE(::kill(child, signalNumber), 0);
        QCOMPARE(::kill(child, signalNumber), 0);
        QVERIFY2(!round.nextLine(QStringLiteral("synced sessions.db"), kStepMs).isEmpty(),
                 "the list was not synced");
        QVERIFY(endedInOrder(round));

        QFile file(listFile);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(listFile));
        const QJsonObject list = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(qint64(list.value(QStringLiteral("lasttime")).toDouble()), time);
        const QJsonArray entries = list.value(QStringLiteral("list")).toArray();
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("id")).toString(), kPeerId);
    }

    // Started under nohup, the program keeps SIGHUP ignored: a closed
    // terminal does not end it, and it still quits in order.
    void ignoredHangUpStaysIgnored() {
        Round round;
        round.noHangUp = true;
        QVERIFY(prepare(round));
        QVERIFY(launch(round));
        QVERIFY(!round.nextLine(QStringLiteral("main window shown"), kStepMs).isEmpty());
        const pid_t child = pid_t(round.process.processId());
        const quint64 hangUp = quint64(1) << (SIGHUP - 1);
        // Ignored, not caught: the system drops it when it is sent.
        QCOMPARE(signalSet(child, "SigIgn") & hangUp, hangUp);
        QCOMPARE(signalSet(child, "SigCgt") & hangUp, quint64(0));
        QCOMPARE(::kill(child, SIGHUP), 0);
        round.process.write("ping\n");
        QVERIFY(!round.nextLine(QStringLiteral("pong"), kStepMs).isEmpty());
        QCOMPARE(round.process.state(), QProcess::Running);

        round.process.write("quit tray\n");
        QVERIFY2(!round.nextLine(QStringLiteral("quitting"), kStepMs).isEmpty(),
                 "the main window was gone");
        QVERIFY(endedInOrder(round));
    }

    // Started with the usual umask 022, the program makes its data root, its
    // store with the journal files, its settings and logs for its user only;
    // a root an older version left readable by all is narrowed: its folders,
    // the files directly in it, every user folder, and the logged-in user's
    // files directly in the folder and in "db/". Files deeper down are hidden
    // by their folder and left as they are.
    void dataRootIsPrivate_data() {
        QTest::addColumn<bool>("older");
        QTest::newRow("new data root, login typed") << false;
        QTest::newRow("older root readable by all") << true;
    }

    void dataRootIsPrivate() {
        QFETCH(bool, older);
        Round round;
        round.savedAccount = older;
        QVERIFY(prepare(round));
        const QString root = rootOf(round);
        QStringList asTheyWere;
        if (older) {
            for (const char* folder : {"", "/Users", "/Users/u1001", "/Users/u1001/db",
                                       "/Users/u1001/img", "/Users/u1002", "/log"}) {
                QVERIFY(makeWithMode(root + folder, 0755));
            }
            for (const char* file : {"/config.txt", "/sc.db", "/Users/u1001/config.txt",
                                     "/Users/u1001/QuickReply.txt", "/Users/u1001/db/Qiro.db"}) {
                QVERIFY(makeWithMode(root + file, 0644,
                                     file == QByteArray("/Users/u1001/db/Qiro.db")
                                         ? QByteArray()
                                         : QByteArray("{}")));
            }
            asTheyWere << "Users/u1001/img/old.jpg"
                       << "Users/u1002/config.txt";
            for (const QString& file : asTheyWere) {
                QVERIFY(makeWithMode(root + "/" + file, 0644, "{}"));
            }
        }
        const mode_t before = ::umask(022);
        const bool launched = launch(round);
        ::umask(before);
        QVERIFY(launched);
        if (!older) {
            QVERIFY(!round.nextLine(QStringLiteral("login window shown"), kStepMs).isEmpty());
            QCOMPARE(modeOf(root), 0700);
            round.process.write(QStringLiteral("login %1\n").arg(round.peer.httpPort()).toUtf8());
        }
        QVERIFY(!round.nextLine(QStringLiteral("main window shown"), kStepMs).isEmpty());

        expectPrivateRoot(root, asTheyWere, {});
        if (QTest::currentTestFailed()) {
            return;
        }

        round.process.write("quit tray\n");
        QVERIFY(!round.nextLine(QStringLiteral("quitting"), kStepMs).isEmpty());
        QVERIFY(endedInOrder(round));
    }

    // Started with the umask 022 and no "~/.local/share" yet, the program
    // keeps the umask: the data root's parents it makes, a picture saved with
    // the viewer's "另存为" and a file downloaded into a folder the user
    // picked (both 0755) get the usual modes, and the program the desktop
    // starts to show a folder runs with that umask. Its data root stays its
    // user's alone, a downloaded picture with it.
    void userFilesKeepTheUmask() {
        Round round;
        round.savedAccount = false;
        round.onX = true;
        round.dataHome = QStringLiteral(".local/share");
        if (QStandardPaths::findExecutable("xvfb-run").isEmpty() ||
            QStandardPaths::findExecutable("setsid").isEmpty()) {
            QSKIP("no xvfb-run: the toolkit starts programs only on an X server");
        }
        QVERIFY(prepare(round));
        const QString home = round.home.path();
        const QString opened = round.home.filePath("opened.txt");
        // The desktop's opener: what it was started with and its umask.
        QVERIFY(writeScript(round.home.filePath("bin/xdg-open"),
                            QStringLiteral("{ umask; echo \"$1\"; } > '%1.part' && "
                                           "mv '%1.part' '%1'\n")
                                .arg(opened)));
        const QString shared = round.home.filePath("shared");
        QVERIFY(makeWithMode(shared, 0755));
        const QString root = rootOf(round);

        const mode_t before = ::umask(022);
        const bool launched = launch(round);
        ::umask(before);
        QVERIFY(launched);
        if (round.nextLine(QStringLiteral("login window shown"), kStepMs).isEmpty()) {
            if (round.errorText().contains(QLatin1String("Xvfb failed to start"))) {
                QSKIP("no X server could be started");
            }
            QFAIL(qPrintable("no login window: " + round.errorText().right(2000)));
        }
        round.process.write(QStringLiteral("login %1\n").arg(round.peer.httpPort()).toUtf8());
        QVERIFY(!round.nextLine(QStringLiteral("main window shown"), kStepMs).isEmpty());

        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        const QString picture = root + QStringLiteral("/Users/u1001/img/received.png");
        const QString report = shared + QStringLiteral("/report.bin");
        const QString pictureId = round.peer.addFile(png, QStringLiteral("received.png"));
        const QString reportId = round.peer.addFile(QByteArray(3000, 'r'), "report.bin");
        round.process.write(QStringLiteral("download %1 %2\n").arg(pictureId, picture).toUtf8());
        round.process.write(QStringLiteral("download %1 %2\n").arg(reportId, report).toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(picture) && QFileInfo::exists(report), kStepMs);

        const QString saved = shared + QStringLiteral("/saved.png");
        round.process.write(QStringLiteral("save as %1 %2\n").arg(picture, saved).toUtf8());
        QCOMPARE(round.nextLine(QStringLiteral("save"), kStepMs), QStringLiteral("save done"));
        QCOMPARE(readBytes(saved), readBytes(picture));
        round.process.write(QStringLiteral("open folder %1\n").arg(saved).toUtf8());
        QVERIFY(!round.nextLine(QStringLiteral("opened"), kStepMs).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(opened), kStepMs);

        const QStringList started = QString::fromUtf8(readBytes(opened)).split('\n');
        QCOMPARE(started.value(1), QUrl::fromLocalFile(shared).toString());
        auto modeLine = [&home](const QString& name) {
            return QStringLiteral("%1 %2").arg(name).arg(modeOf(home + "/" + name), 4, 8,
                                                         QLatin1Char('0'));
        };
        const QStringList modes{modeLine(".local"), modeLine(".local/share"),
                                modeLine("shared/saved.png"), modeLine("shared/report.bin"),
                                "the opener's umask " + started.value(0)};
        QCOMPARE(modes.join("; "),
                 QStringLiteral(".local 0755; .local/share 0755; shared/saved.png 0644; "
                                "shared/report.bin 0644; the opener's umask 0022"));
        expectPrivateRoot(root, {}, {QStringLiteral("Users/u1001/img/received.png")});
        if (QTest::currentTestFailed()) {
            return;
        }

        round.process.write("quit tray\n");
        QVERIFY(!round.nextLine(QStringLiteral("quitting"), kStepMs).isEmpty());
        QVERIFY(endedInOrder(round));
    }

private:
    // Every folder of the data root is 0700 and every file 0600 but those
    // named as they were (0644), whatever exists right now; the store with
    // its log and shared-memory files (SQLite gives them the store's mode),
    // the settings, a log and the other files named are among them.
    static void expectPrivateRoot(const QString& root, const QStringList& asTheyWere,
                                  const QStringList& alsoMade) {
        QCOMPARE(modeOf(root), 0700);
        QStringList seen;
        QStringList wrong;
        QDirIterator entries(root,
                             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            const QString name = QDir(root).relativeFilePath(path);
            const int mode = modeOf(path);
            if (mode < 0) {
                continue;  // a save's temporary file, renamed meanwhile
            }
            seen << name;
            const int expected = asTheyWere.contains(name)    ? 0644
                                 : entries.fileInfo().isDir() ? 0700
                                                              : 0600;
            if (mode != expected) {
                wrong << QStringLiteral("%1 is %2, not %3")
                             .arg(name)
                             .arg(mode, 0, 8)
                             .arg(expected, 0, 8);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        const QStringList made = QStringList{"config.txt",
                                             "Users/u1001/config.txt",
                                             "Users/u1001/db/Qiro.db",
                                             "Users/u1001/db/Qiro.db-wal",
                                             "Users/u1001/db/Qiro.db-shm",
                                             "Users/u1001/img"} +
                                 alsoMade;
        for (const QString& file : made) {
            QVERIFY2(seen.contains(file), qPrintable(file + " not made"));
        }
        QVERIFY2(!seen.filter(QRegularExpression("^log/.+\\.log$")).isEmpty(),
                 qPrintable(seen.join(' ')));
    }

    // Runs the rounds side by side. A round whose only report is that the
    // leak checker's own tracer crashed at exit (it can, when a thread of a
    // system library ends while it stops the others) proved nothing either
    // way: with again, it is noted there to run once more.
    void runBatch(const std::vector<int>& numbers, std::vector<int>* again) {
        std::vector<std::unique_ptr<Round>> batch;
        for (int number : numbers) {
            batch.push_back(std::make_unique<Round>());
            batch.back()->number = number;
            batch.back()->logout = number % 2 == 0;
            QVERIFY(start(*batch.back()));
        }
        for (auto& round : batch) {
            QVERIFY(makeBusy(*round));
        }
        for (auto& round : batch) {
            QVERIFY(workInFlight(*round));
            round->process.write(round->logout ? "quit logout\n" : "quit tray\n");
            QVERIFY2(!round->nextLine(QStringLiteral("quitting"), kStepMs).isEmpty(),
                     qPrintable(round->what() + ": did not quit"));
        }
        for (auto& round : batch) {
            QVERIFY(endedWithoutWorkers(*round));
            const QString reports = round->reports();
            if (again && onlyTheTracerCrashed(round->errorText())) {
                qWarning("%s: the leak checker's tracer crashed at exit; run again",
                         qPrintable(round->what()));
                again->push_back(round->number);
                continue;
            }
            QVERIFY2(reports.isEmpty(), qPrintable(round->what() + ":\n" + reports));
            QCOMPARE(round->process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(round->process.exitCode(), 0);
        }
    }

    // Logged in, with every kind of work on its way and held by the server.
    static bool makeBusy(Round& round) {
        if (round.nextLine(QStringLiteral("main window shown"), kStepMs).isEmpty()) {
            qWarning("%s: no main window", qPrintable(round.what()));
            return false;
        }
        busy(round);
        if (round.nextLine(QStringLiteral("busy"), kStepMs).isEmpty()) {
            qWarning("%s: not busy", qPrintable(round.what()));
            return false;
        }
        return true;
    }

    static bool workInFlight(Round& round) {
        CPeerServer& peer = round.peer;
        const bool held = QTest::qWaitFor(
            [&peer] {
                return peer.heldRequests("base/head.do") > 0 && peer.heldRequests("getUser") > 0 &&
                       peer.heldRequests("base/remove.do") > 0 &&
                       peer.heldRequests("base/upload/breakpoint.do") > 0 &&
                       peer.transfers()->runningDownloads() > 0;
            },
            kStepMs);
        if (!held) {
            qWarning("%s: work not in flight", qPrintable(round.what()));
        }
        return held;
    }

    // main() returned with no worker of the core left.
    static bool endedWithoutWorkers(Round& round) {
        const QString ended = round.nextLine(QStringLiteral("ended"), kStepMs);
        if (round.process.state() != QProcess::NotRunning &&
            !round.process.waitForFinished(kStepMs)) {
            qWarning("%s: still running", qPrintable(round.what()));
            return false;
        }
        if (ended != QLatin1String("ended workers=0")) {
            qWarning("%s: %s", qPrintable(round.what()),
                     qPrintable(ended.isEmpty() ? QStringLiteral("did not end") : ended));
            return false;
        }
        return true;
    }

    // Ended with 0, no worker left and nothing the sanitizers reported.
    static bool endedInOrder(Round& round) {
        if (!endedWithoutWorkers(round)) {
            return false;
        }
        if (!round.reports().isEmpty()) {
            qWarning("%s", qPrintable(round.reports()));
            return false;
        }
        return round.process.exitStatus() == QProcess::NormalExit &&
               round.process.exitCode() == 0;
    }

    // The program with its own data root and server; its saved account logs
    // in by itself.
    bool start(Round& round) { return prepare(round) && launch(round); }

    static QString dataHomeOf(Round& round) {
        return round.dataHome.isEmpty() ? round.home.path() : round.home.filePath(round.dataHome);
    }

    static QString rootOf(Round& round) {
        return dataHomeOf(round) + QLatin1Char('/') +
               QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    }

    bool prepare(Round& round) {
        CPeerServer& peer = round.peer;
        if (!round.home.isValid() || !peer.start()) {
            return false;
        }
        peer.delayHttp(QStringLiteral("base/head.do"), kHoldMs);
        peer.delayHttp(QStringLiteral("base/remove.do"), kHoldMs);
        peer.delay(QStringLiteral("getUser"), kHoldMs);
        peer.rateLimit()->setRate(QStringLiteral("base/upload/breakpoint.do"), kTransferRate);
        peer.rateLimit()->setRate(QStringLiteral("base/download.do"), kTransferRate);

        if (round.savedAccount) {
            const QString root = rootOf(round);
            QDir().mkpath(root);
            CGlobalConfig config;
            config.load(toUnicode(root + QStringLiteral("/config.txt")));
            config.setServer(L"127.0.0.1", peer.httpPort());
            config.addAccount(L"demo", L"demo123", true);
        }
        return true;
    }

    bool launch(Round& round) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dataHomeOf(round));
        env.insert("QT_QPA_PLATFORM", round.onX ? "xcb" : "offscreen");
        // The program echoes every log line there; only the sanitizers' words count.
        env.insert("QT_LOGGING_RULES", "default.debug=false");
        QString program = QCoreApplication::applicationFilePath();
        QStringList arguments{QString(round.noHangUp ? kAsProgramNoHangUp : kAsProgram)};
        if (round.onX) {
            // The desktop's opener is the one in round's "bin", found first.
            env.insert("PATH", round.home.filePath("bin") + ':' + env.value("PATH"));
            // No file manager on a session bus: a folder goes to the opener.
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qiro-test-bus");
            // Mesa's GLX, loaded by the xcb platform, leaks through a driver
            // unloaded before LeakSanitizer reports: only the slow unwinder
            // reaches the library lsan.supp names (as XvfbRerun does).
            const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
            env.insert(
                QStringLiteral("ASAN_OPTIONS"),
                asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("fast_unwind_on_malloc=0"));
            arguments.prepend(program);
            arguments = QStringList{"xvfb-run", "-a", "-s", "-screen 0 1280x800x24"} + arguments;
            program = QStandardPaths::findExecutable("setsid");
        }
        round.process.setProcessEnvironment(env);
        round.errorFile = round.home.filePath("stderr.txt");
        round.process.setStandardErrorFile(round.errorFile);
        round.process.start(program, arguments);
        return round.process.waitForStarted(10000);
    }

    static void busy(Round& round) {
        const QString upload = round.home.filePath("upload.bin");
        QFile file(upload);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray(kTransferBytes, 'u'));
        }
        file.close();
        const QString fileId =
            round.peer.addFile(QByteArray(kTransferBytes, 'd'), QStringLiteral("big.bin"));
        const QString shared = round.peer.services()->addGroupFile(
            QStringLiteral("g-desktop"), QByteArray("shared"), QStringLiteral("shared.txt"),
            QStringLiteral("txt"));
        const QString line = QStringLiteral("busy %1 %2 %3 %4\n")
                                 .arg(upload, fileId, round.home.filePath("big.bin"), shared);
        round.process.write(line.toUtf8());
    }
};

int main(int argc, char** argv) {
    const bool noHangUp = argc == 2 && std::strcmp(argv[1], kAsProgramNoHangUp) == 0;
    if (noHangUp || (argc == 2 && std::strcmp(argv[1], kAsProgram) == 0)) {
        // As a desktop starts it, whatever the test run was started with
        // (nohup), or as nohup does.
        for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
            std::signal(signalNumber, SIG_DFL);
        }
        if (noHangUp) {
            std::signal(SIGHUP, SIG_IGN);
        }
        qAddPreRoutine(driveProgram);
        return runProgram(argv[0]);
    }
    QApplication app(argc, argv);
    TestQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quit.moc"

// The program's own main(): started as a child process, its login window is
// closed without a login, and the process ends with exit code 0 without ever
// showing a main window. The child is this executable running the program's
// main() (compiled in below), so nothing in the product needs a test hook.
#include <QApplication>
#include <QTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "Startup.h"
#include "UI/login/LoginWnd.h"
#include "UI/main/QiroMainWin.h"

#define main qiroProgramMain
#include "../../main/main.cpp"
#undef main

namespace {

const char kAsProgram[] = "--as-program";

// Runs in the child as soon as the program has made its application object:
// closes every login window it sees and says what it saw on stdout.
void closeLoginWindows() {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) {
                continue;
            }
            if (auto* login = qobject_cast<CLoginWnd*>(window)) {
                std::puts("login window shown");
                std::fflush(stdout);
                login->close();
            } else if (qobject_cast<CQiroMainWin*>(window)) {
                std::puts("main window shown");
                std::fflush(stdout);
            }
        }
    });
    timer->start(20);
}

}  // namespace

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void closingTheLoginWindowExitsWithZero() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), {QString(kAsProgram)});
        QVERIFY(program.waitForStarted(10000));
        QVERIFY(program.waitForFinished(60000));
        const QByteArray out = program.readAllStandardOutput();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(out.contains("login window shown"), out.constData());
        QVERIFY2(!out.contains("main window shown"), out.constData());

        // It laid out its data root (named after the executable) before that.
        const QStringList roots = QDir(home.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(roots.size(), 1);
        const QString root = home.path() + "/" + roots.first();
        for (const char* folder : {"Users", "temp", "log"}) {
            QVERIFY2(QFileInfo(root + "/" + folder).isDir(), folder);
        }
    }
};

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kAsProgram) == 0) {
        qAddPreRoutine(closeLoginWindows);
        return qiroProgramMain(1, argv);
    }
    QApplication app(argc, argv);
    TestProgram test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program.moc"

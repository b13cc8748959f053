// The saved account survives a disk that refuses writes: the program runs as
// a child with its own data root and logs in by itself from the account saved
// in its config.txt, once with every write to a file refused by the kernel (a
// file size limit of 0, as a full disk), then once more with writes allowed.
// The login that could not write leaves config.txt as it was, so the second
// start logs in by itself again and then records the account's user id.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>

#include "Orvel/Orvel.h"
#include "Orvel/core/GlobalConfig.h"
#include "PeerServer.h"
#include "Startup.h"
#include "UI/main/QiroMainWin.h"
#include "UI/main/QiroTrayIconMenu.h"
#include "fixtures/ChildProgram.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/TestFiles.h"

#define main qiroProgramMain
#include "../../main/main.cpp"
#undef main

namespace {

const char kAsProgram[] = "--as-program";
const char kRefuseWrites[] = "QIRO_REFUSE_WRITES";
const int kStepMs = 90000;

// ---- The child: the program, quitting through its tray menu once its main
// window is shown ----

void driveProgram() {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer] {
        CBaseQiroMainWin* window = CBaseQiroMainWin::instance();
        if (!window || !window->isVisible()) {
            return;
        }
        timer->stop();
        sayLine(QStringLiteral("main window shown"));
        for (QAction* action : window->trayMenu()->actions()) {
            if (action->text() == QStringLiteral("退出")) {
                action->trigger();
            }
        }
    });
    timer->start(50);
}

int runProgram(char* program) {
    char* arguments[] = {program, nullptr};
    if (qEnvironmentVariableIsSet(kRefuseWrites)) {
        // For the whole life of the child.
        static FileSizeLimit refused(0);
        if (!refused.isSet()) {
            return 2;
        }
    }
    return qiroProgramMain(1, arguments);
}

// The saved accounts of the file: "name has-password auto uid" each (1 or 0).
QStringList accountsIn(const QString& path) {
    QStringList accounts;
    const QJsonObject root = QJsonDocument::fromJson(readBytes(path)).object();
    for (const QJsonValue& value : root.value("users").toArray()) {
        const QJsonObject user = value.toObject();
        accounts << QStringLiteral("%1 %2 %3 %4")
                        .arg(user.value("n").toString())
                        .arg(!user.value("p").toString().isEmpty())
                        .arg(user.value("auto").toBool())
                        .arg(user.value("uid").toString());
    }
    return accounts;
}

}  // namespace

class TestSavedAccount : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString())); }

    void loginWithWritesRefusedKeepsTheAccount() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString root = home.path() + QLatin1Char('/') +
                             QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QVERIFY(QDir().mkpath(root));
        const QString path = root + QStringLiteral("/config.txt");
        // Saved by the login window before any login succeeded: no user id
        // yet, so the next login changes the file.
        CGlobalConfig config;
        config.load(toUnicode(path));
        QVERIFY(config.setServer(L"127.0.0.1", m_peer.httpPort()));
        config.addAccount(L"demo", L"demo123", true);
        const QByteArray saved = readBytes(path);
        QCOMPARE(accountsIn(path), QStringList{"demo 1 1 "});

        QVERIFY(runChild(home, true));
        QCOMPARE(readBytes(path), saved);

        QVERIFY(runChild(home, false));
        QCOMPARE(accountsIn(path), QStringList{"demo 1 1 u1001"});
    }

private:
    // A start of the program that logs in by itself and quits.
    bool runChild(const QTemporaryDir& home, bool refuseWrites) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (refuseWrites) {
            env.insert(kRefuseWrites, "1");
        }
        child.setProcessEnvironment(env);
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), {QString(kAsProgram)});
        QByteArray output;
        const bool shown =
            child.waitForStarted(10000) &&
            !nextLineOf(child, output, QStringLiteral("main window shown"), kStepMs).isEmpty();
        if (!child.waitForFinished(kStepMs)) {
            child.kill();
            child.waitForFinished(10000);
        }
        if (!shown) {
            qWarning("start %s: no main window", refuseWrites ? "with writes refused" : "");
        }
        return shown && child.exitStatus() == QProcess::NormalExit;
    }

    CPeerServer m_peer;
};

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kAsProgram) == 0) {
        qAddPreRoutine(driveProgram);
        return runProgram(argv[0]);
    }
    QApplication app(argc, argv);
    TestSavedAccount test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savedaccount.moc"

// Two copies of the program chat through the test server: each runs as its own
// process with its own data root, offscreen, and logs in by itself from the
// account saved in its config.txt ("demo" and "test"). A text typed into one
// is stored and counted as unread in the other's conversation list, and the
// reply comes back the same way. The child is this executable running the
// program's main() (compiled in below); the test drives it through a few
// commands on its standard input and reads its answers on standard output.
#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <cstring>
#include <memory>

#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/GlobalConfig.h"
#include "Orvel/data/records/ConversationType.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/Session.h"
#include "PeerServer.h"
#include "Startup.h"
#include "fixtures/ChildProgram.h"
#include "UI/Core/WindowHub.h"
#include "UI/main/QiroMainWin.h"

#define main qiroProgramMain
#include "../../main/main.cpp"
#undef main

namespace {

const char kAsProgram[] = "--as-program";
const QString kDemoId = QStringLiteral("u1001");
const QString kTestId = QStringLiteral("u1002");

// ---- The child: the program, with a small command reader beside it ----

void runCommand(const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString id = line.section(QLatin1Char(' '), 1, 1);
    const QString rest = line.section(QLatin1Char(' '), 2);
    if (verb == QLatin1String("send")) {
        CMessage message;
        orvel()->sendTextMessage(toUnicode(id), ConversationUser, toUnicode(rest), message);
        sayLine(QStringLiteral("sent %1").arg(toQString(message.id)));
    } else if (verb == QLatin1String("session")) {
        CSession entry;
        if (orvel()->getSession(toUnicode(id), entry)) {
            sayLine(QStringLiteral("session %1 unread=%2 desc=%3")
                        .arg(id)
                        .arg(entry.unread)
                        .arg(toQString(entry.desc)));
        } else {
            sayLine(QStringLiteral("session %1 none").arg(id));
        }
    } else if (verb == QLatin1String("history")) {
        CDataList list;
        orvel()->getHistoryMessages(list, toUnicode(id), ConversationUser, UnicodeString(), 50);
        QStringList texts;
        for (CDataBase* record : list.elements) {
            const auto* message = dynamic_cast<CMessage*>(record);
            if (message && message->attach) {
                texts << toQString(message->sourceId) + QLatin1Char(':') +
                             toQString(message->attach->text);
            }
        }
        sayLine(QStringLiteral("history %1 %2").arg(id, texts.join(QLatin1Char('|'))));
    } else if (verb == QLatin1String("open")) {
        windowHub()->openSession(id, ConversationUser, false);
        sayLine(QStringLiteral("opened %1").arg(id));
    }
}

// Runs in the child as soon as the program has made its application object.
void driveProgram() {
    readCommandLines(runCommand);
    auto* app = QCoreApplication::instance();
    auto* timer = new QTimer(app);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && qobject_cast<CQiroMainWin*>(window)) {
                sayLine(QStringLiteral("main window shown"));
                timer->stop();
            }
        }
    });
    timer->start(50);
}

// ---- The test ----

struct Client {
    QTemporaryDir home;
    QProcess process;
    QByteArray output;

    // The answer to a command that changes something (a send, a window
    // opened): written once, whatever time its answer takes on a busy
    // machine, as a user does it once. Empty when none came in time.
    QString once(const QString& command, const QString& prefix, int timeoutMs) {
        process.write((command + QLatin1Char('\n')).toUtf8());
        return nextLine(prefix, timeoutMs);
    }

    // The next line starting with the prefix, after sending the command (a
    // question only); the command is sent again until the answer fits or
    // the time is up.
    QString ask(const QString& command, const QString& prefix,
                const std::function<bool(const QString&)>& fits, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        QString last;
        while (!deadline.hasExpired()) {
            process.write((command + QLatin1Char('\n')).toUtf8());
            const QString line = nextLine(prefix, 2000);
            if (!line.isEmpty()) {
                last = line;
                if (fits(line)) {
                    return line;
                }
            }
        }
        return QStringLiteral("(timed out; last: %1)").arg(last);
    }

    QString nextLine(const QString& prefix, int timeoutMs) {
        return nextLineOf(process, output, prefix, timeoutMs);
    }
};

}  // namespace

class TestTwoClients : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // As the program does: demo has a friend request waiting.
        m_peer.holdDataFriendRequests(true);
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
    }

    void textAndReplyBetweenTwoPrograms() {
        Client demo;
        Client test;
        QVERIFY(start(&demo, QStringLiteral("demo"), QStringLiteral("demo123")));
        QVERIFY(start(&test, QStringLiteral("test"), QStringLiteral("test123")));
        QVERIFY2(!demo.nextLine(QStringLiteral("main window shown"), 90000).isEmpty(),
                 "demo's main window");
        QVERIFY2(!test.nextLine(QStringLiteral("main window shown"), 90000).isEmpty(),
                 "test's main window");
        QVERIFY(m_peer.relay()->isOnline(kDemoId));
        QVERIFY(m_peer.relay()->isOnline(kTestId));

        const QString hello = QStringLiteral("你好，我是张伟");
        QVERIFY(!demo.once(QStringLiteral("send %1 %2").arg(kTestId, hello), QStringLiteral("sent"),
                           30000)
                     .isEmpty());
        const auto unreadWith = [](const QString& text) {
            return [text](const QString& line) {
                return line.contains(QLatin1String(" unread=1 ")) && line.endsWith(text);
            };
        };
        const QString listed = test.ask(QStringLiteral("session %1").arg(kDemoId),
                                        QStringLiteral("session"), unreadWith(hello), 30000);
        QVERIFY2(unreadWith(hello)(listed), qPrintable(listed));
        const QString stored = test.ask(
            QStringLiteral("history %1").arg(kDemoId), QStringLiteral("history"),
            [&](const QString& line) { return line.endsWith(kDemoId + QLatin1Char(':') + hello); },
            10000);
        QVERIFY2(stored.endsWith(kDemoId + QLatin1Char(':') + hello), qPrintable(stored));

        // When asked (QIRO_HOLD_MS, with QIRO_CHILD_PLATFORM "xcb" under an X
        // server) the windows stay up to be looked at: here with the unread
        // count, and again at the end with both chats open.
        const int holdMs = qEnvironmentVariableIntValue("QIRO_HOLD_MS");
        if (holdMs > 0) {
            demo.process.waitForFinished(holdMs);
        }

        const QString reply = QStringLiteral("收到，马上处理");
        QVERIFY(!test.once(QStringLiteral("send %1 %2").arg(kDemoId, reply), QStringLiteral("sent"),
                           30000)
                     .isEmpty());
        const QString back = demo.ask(QStringLiteral("session %1").arg(kTestId),
                                      QStringLiteral("session"), unreadWith(reply), 30000);
        QVERIFY2(unreadWith(reply)(back), qPrintable(back));
        const QString demoStored = demo.ask(
            QStringLiteral("history %1").arg(kTestId), QStringLiteral("history"),
            [&](const QString& line) { return line.endsWith(kTestId + QLatin1Char(':') + reply); },
            10000);
        QVERIFY2(demoStored.contains(kDemoId + QLatin1Char(':') + hello), qPrintable(demoStored));

        // Both chats open.
        QVERIFY(!demo.once(QStringLiteral("open %1").arg(kTestId), QStringLiteral("opened"), 30000)
                     .isEmpty());
        QVERIFY(!test.once(QStringLiteral("open %1").arg(kDemoId), QStringLiteral("opened"), 30000)
                     .isEmpty());
        if (holdMs > 0) {
            demo.process.waitForFinished(holdMs);
        }
        for (Client* client : {&demo, &test}) {
            client->process.kill();
            client->process.waitForFinished(10000);
        }
    }

private:
    // The program with its own data root whose saved account logs in by itself.
    bool start(Client* client, const QString& name, const QString& password) {
        if (!client->home.isValid()) {
            return false;
        }
        const QString root = client->home.path() + QLatin1Char('/') +
                             QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QDir().mkpath(root);
        CGlobalConfig config;
        config.load(toUnicode(root + QStringLiteral("/config.txt")));
        config.setServer(L"127.0.0.1", m_peer.httpPort());
        config.addAccount(toUnicode(name), toUnicode(password), true);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", client->home.path());
        env.insert("QT_QPA_PLATFORM",
                   qEnvironmentVariable("QIRO_CHILD_PLATFORM", QStringLiteral("offscreen")));
        client->process.setProcessEnvironment(env);
        // The program logs every line it sends and receives there.
        client->process.setStandardErrorFile(QProcess::nullDevice());
        client->process.start(QCoreApplication::applicationFilePath(), {QString(kAsProgram)});
        return client->process.waitForStarted(10000);
    }

    CPeerServer m_peer;
};

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kAsProgram) == 0) {
        qAddPreRoutine(driveProgram);
        return qiroProgramMain(1, argv);
    }
    QApplication app(argc, argv);
    TestTwoClients test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_twoclients.moc"

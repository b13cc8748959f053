#pragma once
// The demo client run as a child process of a test (the test's own
// executable, see runClientChild), so an exit and a kill end it as they end
// the program and the next start reads what it left on disk. The child logs
// in as demo against the test's server and takes commands on its standard
// input; the test reads its answers (fixtures/ChildProgram.h).
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <functional>

#include "DeferredFileSync.h"
#include "LoginTestSupport.h"
#include "Orvel/business/BusMessage.h"
#include "Orvel/business/BusinessManager.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/records/ConversationType.h"
#include "Orvel/data/records/Message.h"
#include "PeerLineClient.h"
#include "PeerServer.h"
#include "fixtures/ChildProgram.h"

// Set in the child: the test server's HTTP port.
constexpr const char* kClientChildPort = "QIRO_CLIENT_CHILD_PORT";

// ---- The child ----

// Registered after every module: what it sees has passed them all. Tells the
// test when a sync has ended ("synced", "ready" answered), when a pushed
// message has been handled ("pushed <id>") and when the answer to a sent
// message has ("answered <local id> <server id>").
class ClientChildProbe : public BusProbe {
public:
    bool onResponse(QJsonObject message) override {
        const QString type = message.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("ready") &&
            message.value(QStringLiteral("code")).toString() == QLatin1String("0000")) {
            sayLine(QStringLiteral("synced"));
        } else if (type == QLatin1String("message")) {
            sayLine(QStringLiteral("answered %1 %2")
                        .arg(message.value(QStringLiteral("id")).toString(),
                             message.value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("id"))
                                 .toString()));
        }
        return BusProbe::onResponse(message);
    }
    bool onServerRequest(QJsonObject message) override {
        if (message.value(QStringLiteral("type")).toString() == QLatin1String("message")) {
            sayLine(QStringLiteral("pushed %1")
                        .arg(message.value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("id"))
                                 .toString()));
        }
        return BusProbe::onServerRequest(message);
    }
};

// In the child: the user's text to a user's conversation, saying "sending
// <local id>".
inline void childSendText(const UnicodeString& conversation, const UnicodeString& text) {
    CMessage message;
    CBusinessManager::instance()->busMessage()->sendText(conversation, ConversationUser, text,
                                                         message);
    sayLine(QStringLiteral("sending ") + toQString(message.id));
}

inline void clientChildLogin() {
    CBusinessManager::instance()->dispatchCommand(
        loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
}

// The commands every child takes: "ids <conversation>" (every stored message,
// oldest first, as id/time/isContinuity), "relogin", "filetime" (the list's
// last-sync time on disk once synced), "exit" (as the program ends), "quit"
// (the same, saying how long its core took to stop: "quit <ms>"). Others
// go to more, which returns false for one it does not know either.
inline void runClientChildCommand(const QString& line,
                                  const std::function<bool(const QString&)>& more) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1, 1);
    if (verb == QLatin1String("ids")) {
        CDataList list;
        CDataManager::instance()->loadMessagesBefore(toUnicode(argument), UnicodeString(),
                                                     ConversationUser, 1000000, list);
        QStringList rows;
        for (const CDataBase* element : list.elements) {
            const auto* message = static_cast<const CMessage*>(element);
            rows << QStringLiteral("%1/%2/%3")
                        .arg(toQString(message->id))
                        .arg(message->time)
                        .arg(message->isContinuity);
        }
        sayLine(QStringLiteral("ids ") + rows.join(QLatin1Char(',')));
    } else if (verb == QLatin1String("relogin")) {
        CBusinessManager::instance()->dispatchCommand(makeCommand(IC_logout));
        clientChildLogin();
    } else if (verb == QLatin1String("filetime")) {
        CDeferredFileSync::instance().syncNow();
        QFile file(toQString(orvel()->config()->paths.userDir) + QStringLiteral("sessions.db"));
        const QJsonValue time =
            file.open(QIODevice::ReadOnly)
                ? QJsonDocument::fromJson(file.readAll()).object().value("lasttime")
                : QJsonValue();
        sayLine(QStringLiteral("filetime %1").arg(qint64(time.toDouble(-1))));
    } else if (verb == QLatin1String("exit") || verb == QLatin1String("quit")) {
        QElapsedTimer quitting;
        quitting.start();
        QThreadPool::globalInstance()->waitForDone();
        orvel()->shutdown();
        if (verb == QLatin1String("quit")) {
            sayLine(QStringLiteral("quit %1").arg(quitting.elapsed()));
        }
        QCoreApplication::quit();
    } else if (more) {
        more(line);
    }
}

// The child's main: the core logged in as demo, driven on standard input.
// A child that shows windows runs with a QApplication.
template <class Application = QGuiApplication>
int runClientChild(int argc, char** argv, const std::function<bool(const QString&)>& more = {}) {
    Application app(argc, argv);
    // As the program: its last window closing does not end it, its quit does
    // (a child that ended there never read its "exit", and its workers met
    // the toolkit's statics already gone).
    app.setQuitOnLastWindowClosed(false);
    orvel()->init();
    orvel()->config()->globalConfig.setServer(L"127.0.0.1", qgetenv(kClientChildPort).toInt());
    // Left to the process's end, as the modules are: its removal would wait
    // for a notification being handled, which may wait for the store.
    new ClientChildProbe;
    readCommandLines([&more](const QString& line) { runClientChildCommand(line, more); });
    clientChildLogin();
    const int code = app.exec();
    // As the program after its window loop: the workers end before the
    // statics go, however the loop ended ("exit" has done it already).
    QThreadPool::globalInstance()->waitForDone();
    orvel()->shutdown();
    return code;
}

// ---- The test ----

// The user's folder of a data root (demo's, made by an earlier start).
inline QString clientUserFolder(const QString& root) {
    QDirIterator it(root + QStringLiteral("/data"), {QStringLiteral("sessions.db")}, QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? QFileInfo(it.next()).absolutePath() : QString();
}

struct StoredRow {
    QString id;
    qint64 time = 0;
    int continuity = -1;
};

// The demo client in a process of its own, on a data root that outlives it.
struct ClientProcess {
    QProcess process;
    QByteArray output;

    ~ClientProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // Started and logged in, its first sync ended. Its log (standard error)
    // is appended to the file.
    bool start(const QString& root, quint16 port, const QString& logFile) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"data", "config", "cache", "tmp"}) {
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(name));
        }
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        // The login guard's key file.
        environment.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
        environment.insert(QStringLiteral("QIRO_TEST_ROOT"), root);
        environment.insert(QLatin1String(kClientChildPort), QString::number(port));
        process.setProcessEnvironment(environment);
        process.setStandardErrorFile(logFile, QIODevice::Append);
        output.clear();
        process.start(QCoreApplication::applicationFilePath(), QStringList());
        return process.waitForStarted(10000) && waitSynced();
    }
    // Generous: a child that logs in and syncs on a busy machine is slow,
    // and a wait that is met returns at once.
    bool waitSynced() { return !next(QStringLiteral("synced"), 60000).isEmpty(); }
    bool waitPushed(const QString& id) {
        return !next(QStringLiteral("pushed ") + id, 30000).isEmpty();
    }
    // The server's id of a text sent to this client, once it has handled its
    // push; empty when the text was refused or no push came.
    QString pushed(const QString& id) { return !id.isEmpty() && waitPushed(id) ? id : QString(); }
    void tell(const QString& command) { process.write((command + QLatin1Char('\n')).toUtf8()); }
    QString ask(const QString& command, const QString& prefix) {
        tell(command);
        return next(prefix, 30000);
    }
    QString next(const QString& prefix, int timeoutMs) {
        return nextLineOf(process, output, prefix, timeoutMs);
    }
    // Tells the child to send a text ("send <to> <tag>") and waits for its
    // "sending <local id>" and the "answered <local id> <server id>" of that
    // text, in either order: the answer is taken in on another thread, and on
    // a busy machine it can be said before the command's own line. The local
    // and the server id; the server id empty when no answer came in time.
    QPair<QString, QString> sendAnswered(const QString& command) {
        tell(command);
        QString local;
        QStringList answers;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            const QString line = next(QString(), int(qMax<qint64>(1, deadline.remainingTime())));
            if (line.startsWith(QLatin1String("sending "))) {
                local = line.section(QLatin1Char(' '), 1, 1);
            } else if (line.startsWith(QLatin1String("answered "))) {
                answers << line;
            } else if (line.isEmpty() && process.state() != QProcess::Running) {
                break;
            }
            for (const QString& answer : answers) {
                if (!local.isEmpty() && answer.section(QLatin1Char(' '), 1, 1) == local) {
                    return {local, answer.section(QLatin1Char(' '), 2, 2)};
                }
            }
        }
        return {local, QString()};
    }
    // A line that starts with each prefix, in whatever order they come (the
    // child says them from several threads); lines between are dropped.
    // False when one did not come in time or the child ended.
    bool waitForLines(QStringList prefixes, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!prefixes.isEmpty()) {
            const QString line = next(QString(), int(qMax<qint64>(1, deadline.remainingTime())));
            if (line.isEmpty() && (deadline.hasExpired() || process.state() != QProcess::Running)) {
                return false;
            }
            for (int i = 0; i < prefixes.size(); ++i) {
                if (line.startsWith(prefixes.at(i))) {
                    prefixes.removeAt(i);
                    break;
                }
            }
        }
        return true;
    }
    // As the program ends; false when it did not end normally in time.
    bool exit() {
        tell(QStringLiteral("exit"));
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    }
    // Killed, or else ended as the program ends.
    bool killOrExit(bool kill) {
        if (!kill) {
            return exit();
        }
        process.kill();
        return process.waitForFinished(30000);
    }
    QList<StoredRow> stored(const QString& conversation) {
        QList<StoredRow> rows;
        const QString line = ask(QStringLiteral("ids ") + conversation, QStringLiteral("ids"));
        for (const QString& item : line.mid(4).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList parts = item.split(QLatin1Char('/'));
            if (parts.size() == 3) {
                rows << StoredRow{parts.at(0), parts.at(1).toLongLong(), parts.at(2).toInt()};
            }
        }
        return rows;
    }
};

// The test's side: the test server, test's account logged in on a link of its
// own (the other client), and the file the children's standard error goes to.
struct ClientChildServer {
    CPeerServer peer;
    CPeerLineClient sender{10000};
    QTemporaryDir logs;
    QString clientLog;

    // In initTestCase.
    bool start() {
        if (!peer.start() || !logs.isValid()) {
            return false;
        }
        clientLog = logs.filePath(QStringLiteral("client.log"));
        return sender.connectTo(peer.linkPort()) && sender.handshake() &&
               sender.login(QStringLiteral("test"), QStringLiteral("test123"))
                       .value(QStringLiteral("code"))
                       .toString() == QLatin1String("0000");
    }
    // In cleanup: the end of the children's log when the case failed; the
    // next case starts with none.
    void endCase() {
        if (QTest::currentTestFailed()) {
            QFile log(clientLog);
            if (log.open(QIODevice::ReadOnly)) {
                qInfo("The client's log ends:\n%s", log.readAll().right(4000).constData());
            }
        }
        QFile::remove(clientLog);
    }
};

// A text longer than a page of the store: storing it takes new pages.
inline QString bigText(const QString& tag) {
    return tag + QLatin1Char(' ') + QString(5000, QLatin1Char('x'));
}

inline int countOf(const QList<StoredRow>& rows, const QString& id) {
    return int(std::count_if(rows.begin(), rows.end(),
                             [&id](const StoredRow& row) { return row.id == id; }));
}

inline int indexOf(const QList<StoredRow>& rows, const QString& id) {
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

inline const StoredRow* rowOf(const QList<StoredRow>& rows, const QString& id) {
    const int index = indexOf(rows, id);
    return index < 0 ? nullptr : &rows.at(index);
}

// The last rows, as "id@time(continuity)".
inline QString describe(const QList<StoredRow>& rows, int last) {
    QStringList out;
    for (int i = std::max(0, int(rows.size()) - last); i < rows.size(); ++i) {
        out << QStringLiteral("%1@%2(%3)")
                   .arg(rows.at(i).id)
                   .arg(rows.at(i).time)
                   .arg(rows.at(i).continuity);
    }
    return out.join(QLatin1Char(' '));
}

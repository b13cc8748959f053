// qiro-peer: the test server as a program, for the README's run command and for
// trying the client by hand. Listens on 127.0.0.1 only; stops on SIGINT/SIGTERM.

#include "PeerData.h"
#include "PeerServer.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected socket pair: onSignal writes to end 0, and the notifier in main watches end 1.
int g_signalFds[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: wake the event loop through the pipe.
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &byte, 1);
}

// Passwords and tickets never reach the terminal.
QJsonObject masked(QJsonObject message) {
    // The message came in by value, so the caller's object keeps its real values. A missing "data"
    // gives an empty object here.
    QJsonObject data = message.value(QStringLiteral("data")).toObject();
    for (const char* key : {"password", "ticket"}) {
        if (data.contains(QLatin1String(key))) {
            data.insert(QLatin1String(key), QStringLiteral("***"));
        }
        // The same keys are masked at the top level too, for messages that carry them outside
        // "data".
        if (message.contains(QLatin1String(key))) {
            message.insert(QLatin1String(key), QStringLiteral("***"));
        }
    }
    // The masked object is a copy and has to be put back. Without the check, a message that had no
    // "data" would be printed with an empty one.
    if (message.contains(QStringLiteral("data"))) {
        message.insert(QStringLiteral("data"), data);
    }
    return message;
}

}  // namespace

int main(int argc, char** argv) {
    // A GUI application object for the fonts of the drawn head pictures; no
    // window is ever shown, so no display is needed, whatever the caller's is.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is loaded in this constructor, so the variable above must be set before
    // it.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qiro-peer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local test server for the Qiro client."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("HTTP port (server list, file service)."),
                                        QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption linkOption(QStringLiteral("link-port"),
                                        QStringLiteral("Message link port (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Demo data JSON file."),
                                        QStringLiteral("file"), CPeerServer::defaultDataPath());
    const QCommandLineOption keepAliveOption(QStringLiteral("keepalive"),
                                             QStringLiteral("Keep-alive interval in ms (0: off)."),
                                             QStringLiteral("ms"), QStringLiteral("30000"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QStringLiteral("Print every received message."));
    parser.addOptions({portOption, linkOption, dataOption, keepAliveOption, verboseOption});
    // Prints the help or reports an unknown option and exits by itself, so the code below runs
    // only with known options.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    bool linkOk = false;
    const uint linkPort = parser.value(linkOption).toUInt(&linkOk);
    bool keepAliveOk = false;
    const int keepAlive = parser.value(keepAliveOption).toInt(&keepAliveOk);
    // The upper limits matter because the ports are narrowed to quint16 below: 70000 would
    // otherwise turn into 4464. Negative ports already fail in toUInt.
    if (!ok || port > 65535 || !linkOk || linkPort > 65535 || !keepAliveOk || keepAlive < 0) {
        err << "qiro-peer: bad --port, --link-port or --keepalive value\n";
        return 2;
    }

    // Comes before the handlers are installed, so that onSignal never writes to a descriptor of
    // -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0) {
        err << "qiro-peer: cannot set up signal handling\n";
        return 1;
    }
    QSocketNotifier notifier(g_signalFds[1], QSocketNotifier::Read);
    // A signal that arrives before exec() is not lost: its byte waits in the socket and ends the
    // event loop once it runs.
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QGuiApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    CPeerServer peer;
    peer.setKeepAliveInterval(keepAlive);
    peer.holdDataFriendRequests(true);
    if (!peer.start(parser.value(dataOption), quint16(port), quint16(linkPort))) {
        err << "qiro-peer: " << peer.errorString() << "\n";
        return 1;
    }
    if (parser.isSet(verboseOption)) {
        // The lambda holds a reference to out, which is declared before peer and therefore
        // outlives it.
        QObject::connect(
            &peer, &CPeerServer::lineReceived,
            [&out](const QString& channel, const QString& type, const QString& user,
                   const QJsonObject& message) {
                out << channel << " " << (user.isEmpty() ? "-" : user) << " " << type << " "
                    << QString::fromUtf8(
                           QJsonDocument(masked(message)).toJson(QJsonDocument::Compact))
                    << "\n";
                out.flush();
            });
    }

    // The ports are asked from the server and not taken from the options, because 0 stands for any
    // free port.
    out << "qiro-peer: HTTP on 127.0.0.1:" << peer.httpPort()
        << ", message link on 127.0.0.1:" << peer.linkPort() << "\n";
    out << "qiro-peer: data " << parser.value(dataOption) << "\n";
    const QStringList accounts = peer.data()->accountLoginIds();
    out << "qiro-peer: demo accounts: " << accounts.join(QStringLiteral(", ")) << "\n";
    // Flushed now, since exec() blocks until shutdown and the text could sit in the stream's
    // buffer until then.
    out.flush();

    const int rc = app.exec();
    peer.stop();
    out << "qiro-peer: stopped\n";
    return rc;
}

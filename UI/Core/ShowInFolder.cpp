#include "ShowInFolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

const char* const kService = "org.freedesktop.FileManager1";

bool askFileManager(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QLatin1String(kService)).value()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kService), QStringLiteral("/org/freedesktop/FileManager1"),
        QLatin1String(kService), QStringLiteral("ShowItems"));
    call << QStringList(QUrl::fromLocalFile(path).toString()) << QString();
    // A short wait: the file manager answers at once or not at all.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

bool showFileInFolder(const QString& path) {
    if (!path.isEmpty() && QFileInfo::exists(path) &&
        askFileManager(QFileInfo(path).absoluteFilePath())) {
        return true;
    }
    // Always a folder address handed to the desktop: never a command line.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    return false;
}

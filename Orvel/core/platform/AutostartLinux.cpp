// XDG autostart entry: the desktop session starts every
// $XDG_CONFIG_HOME/autostart/*.desktop entry of Type=Application at log-in.
#include "platform/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Utility.h"

namespace {

QString autostartDir() {
    // GenericConfigLocation honours XDG_CONFIG_HOME and falls back to ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

// The escapes every value of type string takes, applied last: a reader undoes
// them before it unquotes the Exec arguments.
QString escapeStringValue(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    for (QChar c : value) {
        switch (c.unicode()) {
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A name that is a single, non-empty file-name component.
QString safeEntryName(const QString& appName) {
    QString name = appName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.remove(QChar(0));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("Qiro"));
    return name;
}

}  // namespace

namespace autostart {

QString entryPath(const QString& appName) {
    return autostartDir() + QLatin1Char('/') + safeEntryName(appName) + QStringLiteral(".desktop");
}

QString execValue(const QString& executablePath) {
    // Quoting rule of the Exec key: the whole argument in double quotes, with
    // '"', '`', '$' and '\' preceded by a backslash; '%' doubled because it
    // would start a field code.
    QString quoted = QStringLiteral("\"");
    for (QChar c : executablePath) {
        const ushort u = c.unicode();
        if (u == '"' || u == '`' || u == '$' || u == '\\')
            quoted += QLatin1Char('\\');
        if (u == '%')
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return escapeStringValue(quoted);
}

bool enable(const QString& appName, const QString& executablePath) {
    if (executablePath.isEmpty())
        return false;
    const QString absolute = QFileInfo(executablePath).absoluteFilePath();
    if (!QDir().mkpath(autostartDir()))
        return false;
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + escapeStringValue(safeEntryName(appName)) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + execValue(absolute) + QLatin1Char('\n');

    // Written aside and renamed, so a failed write leaves the old entry whole.
    return writeFileWhole(entryPath(appName), text.toUtf8(), FileDurability::Now);
}

bool disable(const QString& appName) {
    const QString path = entryPath(appName);
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    return QFile::remove(path);
}

QString currentExecutable() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString currentAppName() {
    if (QCoreApplication::instance()) {
        const QString name = QCoreApplication::applicationName();
        if (!name.isEmpty())
            return name;
    }
    return QFileInfo(currentExecutable()).baseName();
}

}  // namespace autostart

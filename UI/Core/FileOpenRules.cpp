/*
 * Two independent checks on a message's file, sharing no state: one builds the name to save it
 * under, the other looks at suffix and permissions to tell whether opening would run it.
 */
#include "FileOpenRules.h"

#include <QFileInfo>
#include <QStringList>

#include "Orvel/core/FileComponent.h"

QString saveAsSuggestedName(int contentType, const QString& title, const QString& localPath) {
    QString name;
    if (contentType == 6) {
        // The title comes from the sender: keep its last component only.
        QString base = title;
        // With one kind of separator left, "a\b/c.txt" gives "c.txt"; without any, lastIndexOf
        // returns -1 and the whole title is kept.
        base.replace(QLatin1Char('\\'), QLatin1Char('/'));
        name = base.mid(base.lastIndexOf(QLatin1Char('/')) + 1);
    } else {
        name = QFileInfo(localPath).fileName();
    }
    if (contentType == 3) {
        name.remove(QLatin1Char('-'));
    }
    return toQString(safeFileComponent(toUnicode(name)));
}

bool isLaunchableFile(const QString& path) {
    static const QStringList kLaunchers = {
        QStringLiteral("desktop"),  QStringLiteral("sh"),  QStringLiteral("bash"),
        QStringLiteral("appimage"), QStringLiteral("exe"), QStringLiteral("jar"),
        QStringLiteral("bat"),      QStringLiteral("cmd"), QStringLiteral("com"),
        QStringLiteral("msi"),      QStringLiteral("run"), QStringLiteral("bin"),
        QStringLiteral("py"),       QStringLiteral("pl"),  QStringLiteral("deb"),
        QStringLiteral("rpm"),      QStringLiteral("scr"), QStringLiteral("vbs"),
        QStringLiteral("ps1"),      QStringLiteral("lnk")};
    const QFileInfo info(path);
    // suffix() is the part after the last dot, so "a.pdf.exe" matches as "exe", even if no such
    // file exists.
    return kLaunchers.contains(info.suffix().toLower()) || (info.exists() && info.isExecutable());
}

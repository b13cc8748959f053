/*
 * Turns what a group's file list and member popup need into plain answers: local names, paths,
 * permissions and a screen position. No state is kept, and the file system is only queried, so
 * nothing is created or reserved here. placeSharedFile takes its numbered candidates from
 * numberedFileName and answers an empty name with an empty path.
 */
#include "GroupWindowRules.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "Orvel/core/FileComponent.h"
#include "Orvel/core/UnicodeString.h"
#include "UI/Core/WindowHelpers.h"

namespace {

// A folder holding this many copies of one name gets no further one.
const int kMaxCopies = 999;

QString oneComponent(const QString& name) {
    return toQString(safeFileComponent(toUnicode(name)));
}

}  // namespace

QString sharedFileLocalName(const QString& listedName, const QString& fileId,
                            const QString& fileType) {
    QString name = listedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // With no separator lastIndexOf gives -1, so mid(0) keeps the whole name; "..\\docs\\a.txt"
    // ends as "a.txt".
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    name.remove(QChar(0));
    int dots = 0;
    while (dots < name.size() && name.at(dots) == QLatin1Char('.')) {
        ++dots;
    }
    name = oneComponent(name.mid(dots));
    if (!name.isEmpty()) {
        return name;
    }
    // The id and type pass through the same step as the name, so the fallback is a single
    // component too. The result can still be empty when the id yields nothing.
    QString byId = oneComponent(fileId);
    const QString suffix = oneComponent(fileType);
    if (!byId.isEmpty() && !suffix.isEmpty()) {
        byId += QLatin1Char('.') + suffix;
    }
    return byId;
}

QString numberedFileName(const QString& name, int n) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString mark = QStringLiteral(" (%1)").arg(n);
    // Covers both no dot (-1) and a leading one (0): ".profile" with 1 gives ".profile (1)", while
    // "a.tar.gz" with 2 gives "a.tar (2).gz".
    if (dot <= 0) {
        return name + mark;
    }
    return name.left(dot) + mark + name.mid(dot);
}

SharedFilePlace placeSharedFile(const QString& folder, const QString& localName, qint64 length,
                                const QSet<QString>& taken) {
    SharedFilePlace place;
    if (folder.isEmpty() || localName.isEmpty()) {
        return place;
    }
    const QDir dir(folder);
    for (int n = 0; n <= kMaxCopies; ++n) {
        const QString path = dir.filePath(n == 0 ? localName : numberedFileName(localName, n));
        // Compared as exact strings, so the set must hold paths built from the same folder text.
        if (taken.contains(path)) {
            continue;
        }
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one, so the link test keeps such a
        // name from counting as free.
        if (!info.exists() && !info.isSymLink()) {
            place.path = path;
            return place;
        }
        if (info.isFile() && !info.isSymLink() && info.size() == length) {
            place.path = path;
            place.downloaded = true;
            return place;
        }
    }
    return place;
}

QString sharedFileFolder(const QString& fileSavePath, const QString& filesDir) {
    return fileSavePath.isEmpty() ? filesDir : fileSavePath;
}

bool isUploadableDrop(const QUrl& url) {
    if (!url.isLocalFile()) {
        return false;
    }
    const QFileInfo info(url.toLocalFile());
    return info.exists() && info.isFile() && info.isReadable();
}

bool mayRemoveSharedFile(const QString& ownerId, const QString& userId) {
    // Without the first test an empty owner would match an empty user.
    return !userId.isEmpty() && ownerId == userId;
}

QPoint memberPopupPosition(const QPoint& cursorTop, int cursorHeight, const QSize& popup,
                           const QRect& screen) {
    int x = cursorTop.x() + 2;
    int y = cursorTop.y() - popup.height();
    if (screen.isEmpty()) {
        return QPoint(x, y);
    }
    // With the cursor top at y 50, height 20 and a popup 200 high on a screen starting at 0, y
    // would be -150, so the popup goes to 70.
    if (y < screen.top()) {
        y = cursorTop.y() + cursorHeight;
    }
    return keepInside(QRect(QPoint(x, y), popup), screen).topLeft();
}

#pragma once
// The group windows' decisions that need no screen: where a listed shared
// file lives on this machine and whether it is there already, which drops
// may be uploaded, who may remove a shared file, and where the @-member
// popup goes on the screen.
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>

class QUrl;

// The one file name a listed file gets in the save folder: the listed name's
// last component ("/" and "\\" both separate), without NUL characters and
// leading dots, then kept to one component; when nothing usable is left, the
// file id (with the file type as suffix when there is one).
QString sharedFileLocalName(const QString& listedName, const QString& fileId,
                            const QString& fileType);

// "name (n).ext": n inserted before the last suffix ("name (n)" without one;
// a leading dot is no suffix).
QString numberedFileName(const QString& name, int n);

// Where a listed file of that length is kept in the folder. The plain name
// first, then "name (1).ext", "name (2).ext", ...: the first candidate that no
// other row holds (taken) and that is either free or a file of exactly that
// length. downloaded tells which of the two it was.
struct SharedFilePlace {
    QString path;
    bool downloaded = false;
};
SharedFilePlace placeSharedFile(const QString& folder, const QString& localName, qint64 length,
                                const QSet<QString>& taken);

// The folder shared files are saved in: the user's chosen folder, or the
// user's files folder while none is chosen.
QString sharedFileFolder(const QString& fileSavePath, const QString& filesDir);

// A dropped URL that may be uploaded: a local, existing, readable regular
// file (folders, remote addresses and missing files are not).
bool isUploadableDrop(const QUrl& url);

// A shared file may be removed by its uploader only, known by user id.
bool mayRemoveSharedFile(const QString& ownerId, const QString& userId);

// The top-left corner of the @-member popup: its bottom edge on the top of the
// text cursor (cursorTop, global) and 2 px right of it; below the cursor
// (cursorHeight further down) when there is no room above; always inside the
// screen's available area.
QPoint memberPopupPosition(const QPoint& cursorTop, int cursorHeight, const QSize& popup,
                           const QRect& screen);

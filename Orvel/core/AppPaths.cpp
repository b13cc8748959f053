#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>

#include "FileComponent.h"

namespace {

// Takes every right of group and others from a folder or a regular file:
// messages, pictures and saved passwords are the owner's alone. A link is
// left as it is (its target may be a shared folder, ~/Downloads) unless
// followed. Failures are ignored, as the making of folders is.
void keepToOwner(const QString& path, bool followLink = false) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    const int found =
        followLink ? ::stat(native.constData(), &status) : ::lstat(native.constData(), &status);
    if (found != 0 || (status.st_mode & 077) == 0 ||
        !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))) {
        return;
    }
    ::chmod(native.constData(), status.st_mode & 0700);
}

// The regular files directly in the folder, not those further down: a
// folder of the owner's alone already hides what it holds, and the picture
// and file folders can hold thousands.
void keepFilesToOwner(const UnicodeString& folder) {
    const QDir dir(toQString(folder));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        keepToOwner(dir.filePath(name));
    }
}

// Makes the folder for its owner only (an older one is narrowed) and gives
// its path back. The result of the making is ignored: a folder that cannot
// be made shows up later as a write that fails.
UnicodeString madeFolder(const UnicodeString& path, bool followLink = false) {
    const QString folder = QDir::cleanPath(toQString(path));
    // The parents are shared places (~/.local/share): made as usual.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    keepToOwner(folder, followLink);
    return path;
}

}  // namespace

CAppPaths::CAppPaths() {
    // A root moved elsewhere through a link is still all ours.
    root = madeFolder(
        toUnicode(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/"), true);
    usersDir = madeFolder(root + L"Users/");
    tempDir = madeFolder(root + L"temp/");
    logDir = madeFolder(root + L"log/");
    clientConfigFile = root + L"sc.db";
    // Folders and files left by a version that made them for everyone to read.
    keepFilesToOwner(root);
    const QDir users(toQString(usersDir));
    for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        keepToOwner(users.filePath(user));
    }
}

bool CAppPaths::isUsableUserId(const UnicodeString& userId) {
    // One plain component, and not a hidden folder.
    return isSafeFileComponent(userId) && userId[0] != L'.';
}

void CAppPaths::clearUser() {
    userDir.clear();
    audioDir.clear();
    videoDir.clear();
    imgDir.clear();
    imgThumbnailDir.clear();
    filesDir.clear();
    photoDir.clear();
    dbDir.clear();
    updateDir.clear();
    dbFile.clear();
}

bool CAppPaths::setUser(const UnicodeString& userId) {
    if (!isUsableUserId(userId)) {
        // Keeping the previous user's paths would let this login open
        // someone else's files.
        clearUser();
        return false;
    }
    userDir = madeFolder(usersDir + userId + L"/");
    audioDir = madeFolder(userDir + L"audio/");
    videoDir = madeFolder(userDir + L"video/");
    imgDir = madeFolder(userDir + L"img/");
    imgThumbnailDir = madeFolder(userDir + L"img_thumbnail/");
    filesDir = madeFolder(userDir + L"files/");
    photoDir = madeFolder(userDir + L"photo/");
    dbDir = madeFolder(userDir + L"db/");
    updateDir = madeFolder(userDir + L"update/");
    dbFile = dbDir + L"Qiro.db";
    // The settings, the list and the store with its journal files.
    keepFilesToOwner(userDir);
    keepFilesToOwner(dbDir);
    return true;
}

#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>

#include "FileComponent.h"

namespace {

struct KeptRoot {
    std::mutex lock;
    // Clean and absolute, without a "/" at the end; empty until a CAppPaths is made.
    QString path;
};

// Never destroyed: a worker thread still writing its log while the process
// exits asks for it after static objects are gone.
KeptRoot& keptRootState() {
    static KeptRoot* const state = new KeptRoot;
    return *state;
}

QString keptRoot() {
    KeptRoot& state = keptRootState();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.path;
}

QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isBelow(const QString& clean, const QString& folder) {
    return !folder.isEmpty() && clean.size() > folder.size() + 1 && clean.startsWith(folder) &&
           clean.at(folder.size()) == QLatin1Char('/');
}

// Takes every right of group and others from a folder or a regular file:
// messages, pictures and saved passwords are the owner's alone. A link is
// left as it is (its target may be a shared folder, ~/Downloads) unless
// followed. Failures are ignored, as the making of folders is.
void narrowToOwner(const QString& path, bool followLink) {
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
        narrowToOwner(dir.filePath(name), false);
    }
}

// Makes the folder for its owner only (an older one is narrowed) and gives
// its path back. The result of the making is ignored: a folder that cannot
// be made shows up later as a write that fails.
UnicodeString madeFolder(const UnicodeString& path, bool followLink = false) {
    const QString folder = QDir::cleanPath(toQString(path));
    CAppPaths::makeFolderPath(folder);
    narrowToOwner(folder, followLink);
    return path;
}

}  // namespace

CAppPaths::CAppPaths() {
    const QString dataRoot = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    {
        KeptRoot& state = keptRootState();
        std::lock_guard<std::mutex> hold(state.lock);
        state.path = cleanAbsolute(dataRoot);
    }
    // A root moved elsewhere through a link is still all ours.
    root = madeFolder(toUnicode(dataRoot + "/"), true);
    usersDir = madeFolder(root + L"Users/");
    tempDir = madeFolder(root + L"temp/");
    logDir = madeFolder(root + L"log/");
    clientConfigFile = root + L"sc.db";
    // Folders and files left by a version that made them for everyone to read.
    keepFilesToOwner(root);
    const QDir users(toQString(usersDir));
    for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        narrowToOwner(users.filePath(user), false);
    }
}

bool CAppPaths::isKeptPath(const QString& path) {
    return isBelow(cleanAbsolute(path), keptRoot());
}

mode_t CAppPaths::newFileMode(const QString& path) {
    return isKeptPath(path) ? 0600 : 0666;
}

bool CAppPaths::makeFolderPath(const QString& path) {
    const QString folder = cleanAbsolute(path);
    if (QFileInfo(folder).isDir()) {
        return true;
    }
    const QString parent = QFileInfo(folder).path();
    if (parent == folder || !makeFolderPath(parent)) {
        return false;
    }
    const QString root = keptRoot();
    const bool kept = folder == root || isBelow(folder, root);
    const int made = ::mkdir(QFile::encodeName(folder).constData(), kept ? 0700 : 0777);
    return (made == 0 || errno == EEXIST) && QFileInfo(folder).isDir();
}

void CAppPaths::keepToOwner(const QString& path) {
    narrowToOwner(path, false);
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

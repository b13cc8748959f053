#include "AppPaths.h"

#include <QDir>
#include <QStandardPaths>

#include "FileComponent.h"

namespace {
// Makes the folder and gives its path back. The result of the making is
// ignored: a folder that cannot be made shows up later as a write that fails.
UnicodeString madeFolder(const UnicodeString& path) {
    QDir().mkpath(toQString(path));
    return path;
}
}  // namespace

CAppPaths::CAppPaths() {
    root = madeFolder(
        toUnicode(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/"));
    usersDir = madeFolder(root + L"Users/");
    tempDir = madeFolder(root + L"temp/");
    logDir = madeFolder(root + L"log/");
    clientConfigFile = root + L"sc.db";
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
    return true;
}

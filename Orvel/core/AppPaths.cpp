#include "AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace {
// The result is ignored: a folder that cannot be made shows up later as a
// write that fails.
void makeFolder(const UnicodeString& path) {
    QDir().mkpath(toQString(path));
}
}  // namespace

CAppPaths::CAppPaths() {
    root = toUnicode(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/");
    makeFolder(root);
    usersDir = root + L"Users/";
    makeFolder(usersDir);
    tempDir = root + L"temp/";
    makeFolder(tempDir);
    logDir = root + L"log/";
    makeFolder(logDir);
    clientConfigFile = root + L"sc.db";
}

bool CAppPaths::isUsableUserId(const UnicodeString& userId) {
    if (userId.empty() || userId[0] == L'.') {
        return false;
    }
    if (userId.find_first_of(UnicodeString(L"/\\\0", 3)) != UnicodeString::npos) {
        return false;
    }
    return userId.find(L"..") == UnicodeString::npos;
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
    userDir = usersDir + userId + L"/";
    makeFolder(userDir);
    audioDir = userDir + L"audio/";
    makeFolder(audioDir);
    videoDir = userDir + L"video/";
    makeFolder(videoDir);
    imgDir = userDir + L"img/";
    makeFolder(imgDir);
    imgThumbnailDir = userDir + L"img_thumbnail/";
    makeFolder(imgThumbnailDir);
    filesDir = userDir + L"files/";
    makeFolder(filesDir);
    photoDir = userDir + L"photo/";
    makeFolder(photoDir);
    dbDir = userDir + L"db/";
    makeFolder(dbDir);
    updateDir = userDir + L"update/";
    makeFolder(updateDir);
    dbFile = dbDir + L"Qiro.db";
    return true;
}

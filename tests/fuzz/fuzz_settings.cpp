// The settings readers: the same bytes as the global and the per-user
// "config.txt", the cached client layout "sc.db", the conversation list
// "sessions.db" and the quick replies "QuickReply.txt".
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

#include "ClientConfig.h"
#include "DataManager.h"
#include "FuzzSupport.h"
#include "GlobalConfig.h"
#include "QuickReply.h"
#include "SessionList.h"
#include "UserConfig.h"
#include "Utility.h"

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir* dir = new QTemporaryDir;
    return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceToolkitMessages();
    folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = folder().filePath(QStringLiteral("config.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const UnicodeString file = toUnicode(path);

    CGlobalConfig global;
    global.load(file);
    global.accounts();

    CUserConfig user;
    user.load(file, toUnicode(folder().filePath(QStringLiteral("files/"))));
    user.values();

    CClientConfig layout;
    layout.load(file);

    CSessionList sessions;
    sessions.load(file);
    sessions.totalUnread();

    static CDataManager* manager = [] {
        auto* made = new CDataManager;
        made->config.paths.userDir = toUnicode(folder().path() + QLatin1Char('/'));
        return made;
    }();
    QFile::remove(folder().filePath(QStringLiteral("QuickReply.txt")));
    QFile::copy(path, folder().filePath(QStringLiteral("QuickReply.txt")));
    CQuickReply replies;
    manager->getQuickReply(replies);
    manager->saveQuickReply(CQuickReply());
    return 0;
}

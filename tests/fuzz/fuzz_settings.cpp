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
    // One file read by every reader; written plainly, as a crash or another
    // program could leave it.
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (const char* name : {"config.txt", "QuickReply.txt"}) {
        QFile file(folder().filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(bytes);
    }
    const UnicodeString file = toUnicode(folder().filePath(QStringLiteral("config.txt")));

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
    // Forgets the cached list, so the file is read again.
    manager->resetForLogout();
    CQuickReply replies;
    manager->getQuickReply(replies);
    // An unparsable file is kept beside: not thousands of them.
    QDir kept(folder().path());
    for (const QString& copy : kept.entryList({QStringLiteral("*.damaged-*")}, QDir::Files)) {
        kept.remove(copy);
    }
    return 0;
}

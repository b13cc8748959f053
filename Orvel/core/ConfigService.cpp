#include "ConfigService.h"

#include <QDir>
#include <vector>

#include "Utility.h"

namespace {

// The compiled-in key stays the default of the setting, so existing files still read.
std::string passwordKeyOf(const CAppSettings& settings) {
    return settings.passwordKey.empty() ? CGlobalConfig::builtInPasswordKey()
                                        : toUtf8(settings.passwordKey);
}

// Our files that writeTextFile rewrites whole, in the data root and in each
// user's folder.
const std::vector<UnicodeString> kRootFiles{L"config.txt", L"sc.db"};
const std::vector<UnicodeString> kUserFiles{L"config.txt", L"sessions.db", L"QuickReply.txt"};

// A process killed while it saved one of them can leave the complete new
// contents beside it under a temporary name; nothing would ever remove them.
void removeInterruptedSavesOfOurs(const CAppPaths& paths) {
    removeInterruptedSaves(paths.root, kRootFiles);
    const QStringList users =
        QDir(toQString(paths.usersDir)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& user : users) {
        removeInterruptedSaves(paths.usersDir + toUnicode(user) + L"/", kUserFiles);
    }
}

}  // namespace

CConfigService::CConfigService() {
    // Before anything of ours is read.
    removeInterruptedSavesOfOurs(paths);
    globalConfig.setPasswordKey(passwordKeyOf(settings));
    globalConfig.setServerDefaults(settings.host, settings.port);
    globalConfig.load(paths.root + L"config.txt");
    clientConfig.load(paths.clientConfigFile);
}

CConfigService::~CConfigService() = default;

bool CConfigService::switchUser(const UnicodeString& userId) {
    if (!paths.setUser(userId))
        return false;
    userConfig.load(paths.userDir + L"config.txt", paths.filesDir);
    return true;
}

void CConfigService::resetClientConfig() {
    clientConfig.resetToDefaults();
    clientConfig.load(paths.clientConfigFile);
}

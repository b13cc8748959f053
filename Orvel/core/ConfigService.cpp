#include "ConfigService.h"

namespace {

// The compiled-in key stays the default of the setting, so existing files still read.
std::string passwordKeyOf(const CAppSettings& settings) {
    return settings.passwordKey.empty() ? CGlobalConfig::builtInPasswordKey()
                                        : toUtf8(settings.passwordKey);
}

}  // namespace

CConfigService::CConfigService() {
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

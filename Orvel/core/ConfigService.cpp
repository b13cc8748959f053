#include "ConfigService.h"

CConfigService::CConfigService() {
    // settings and paths are complete here. Still to come, in this order:
    // globalConfig host/port from settings, then the global "config.txt"
    // (root + "config.txt"), then the cached client layout (clientConfigFile).
}

CConfigService::~CConfigService() = default;

bool CConfigService::switchUser(const UnicodeString& userId) {
    if (!paths.setUser(userId)) {
        return false;
    }
    // Still to come: userConfig.load(paths.userDir + L"config.txt").
    return true;
}

#pragma once
// Gathers the client's configuration: folders and built-in defaults, the global
// settings with the saved accounts, the logged-in user's settings, this
// client's device identity and the server-driven client layout.
#include "AppPaths.h"
#include "AppSettings.h"
#include "ClientConfig.h"
#include "DeviceInfo.h"
#include "GlobalConfig.h"
#include "UnicodeString.h"
#include "UserConfig.h"

class CConfigService {
public:
    // Built on the GUI thread, before the logger and the database exist:
    // defaults, folders, then the global "config.txt" and the cached layout.
    CConfigService();
    ~CConfigService();

    CConfigService(const CConfigService&) = delete;
    CConfigService& operator=(const CConfigService&) = delete;

    // After a successful login: the user's folder tree, then the user's
    // "config.txt". False when the id cannot name a folder (nothing is loaded).
    bool switchUser(const UnicodeString& userId);

    // After a logout: the built-in layout, then the one cached in "sc.db".
    void resetClientConfig();

    // Members in construction order.
    CAppSettings settings;
    CAppPaths paths;
    CUserConfig userConfig;
    CGlobalConfig globalConfig;
    CDeviceInfo deviceInfo;
    CClientConfig clientConfig;
};

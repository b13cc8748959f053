#pragma once
// Gathers the client's configuration: folders and built-in defaults now; the
// global and per-user settings files, the device identity and the
// server-driven client layout join as their classes are written.
#include "AppPaths.h"
#include "AppSettings.h"
#include "UnicodeString.h"

class CConfigService {
public:
    // Built on the GUI thread, before the logger and the database exist.
    CConfigService();
    ~CConfigService();

    CConfigService(const CConfigService&) = delete;
    CConfigService& operator=(const CConfigService&) = delete;

    // After a successful login: the user's folder tree (and, once written,
    // the user's settings file). False when the id cannot name a folder.
    bool switchUser(const UnicodeString& userId);

    // Members in construction order; still to come after `paths`:
    // userConfig (CUserConfig), globalConfig (CGlobalConfig),
    // deviceInfo (CDeviceInfo), clientConfig (CClientConfig).
    CAppSettings settings;
    CAppPaths paths;
};

#include "ConfigService.h"

#include <QSettings>

namespace {

// The key of remembered passwords is a setting of the built-in defaults; the
// compiled-in key stays its default so existing files still read.
std::string passwordKeySetting() {
    QSettings ini(QStringLiteral(":/config.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    const QByteArray key = ini.value(QStringLiteral("/setting/passwordKey")).toString().toUtf8();
    return key.isEmpty() ? CGlobalConfig::builtInPasswordKey() : key.toStdString();
}

}  // namespace

CConfigService::CConfigService() {
    globalConfig.setPasswordKey(passwordKeySetting());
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

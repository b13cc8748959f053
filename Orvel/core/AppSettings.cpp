/*
 * Fills the settings in two layers: the constructor sets built-in values, then load() lays the INI
 * file's values over them. A key that is missing or empty leaves its field as it was, so loading a
 * second file keeps what the first one set.
 */
#include "AppSettings.h"

#include <QSettings>

CAppSettings::CAppSettings()
    : host(L"127.0.0.1"),
      port(8080),
      appName(L"启络"),
      corpName(L"示例科技"),
      copyright(L"Copyright (C) 2024 Example Tech Ltd. All rights reserved."),
      webUrl(L"http://www.example.com/") {
    load();
}

CAppSettings::~CAppSettings() = default;

void CAppSettings::load() {
    load(QStringLiteral(":/config.ini"));
}

void CAppSettings::load(const QString& iniPath) {
    // The codec must be set before the first value is read.
    QSettings ini(iniPath, QSettings::IniFormat);
    // The file is UTF-8 whatever the locale.
    ini.setIniCodec("UTF-8");

    // Qt drops a key's leading slash, so "/setting/host" is host in section [setting].
    auto take = [&ini](const char* key, UnicodeString& field) {
        const QString value = ini.value(QLatin1String(key)).toString();
        if (!value.isEmpty()) {
            field = toUnicode(value);
        }
    };
    take("/setting/host", host);
    const QString portText = ini.value(QStringLiteral("/setting/port")).toString();
    if (!portText.isEmpty()) {
        port = portText.toInt(nullptr, 10);
    }
    take("/setting/appName", appName);
    take("/setting/corpName", corpName);
    take("/setting/copyright", copyright);
    take("/setting/webUrl", webUrl);
    take("/setting/registerUrl", registerUrl);
    take("/setting/forgetPasswordUrl", forgetPasswordUrl);
    take("/setting/passwordKey", passwordKey);
    take("/setting/staticMapUrl", staticMapUrl);
}

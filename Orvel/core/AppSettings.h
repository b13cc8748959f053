#pragma once
// Built-in product defaults, overridden by the compiled-in ":/config.ini".
#include <QString>

#include "UnicodeString.h"

class CAppSettings {
public:
    // Sets the built-in values, then load().
    CAppSettings();
    ~CAppSettings();

    // Overrides the built-in values from ":/config.ini".
    void load();
    // The same from another INI file (UTF-8).
    void load(const QString& iniPath);

    UnicodeString host;
    int port;
    UnicodeString appName;
    UnicodeString corpName;
    UnicodeString copyright;
    UnicodeString registerUrl;
    UnicodeString forgetPasswordUrl;
    UnicodeString webUrl;
    // The key of remembered passwords; empty: the built-in key.
    UnicodeString passwordKey;
    // Address of the map service whose "staticimage" draws a position's
    // picture; empty: positions get no picture.
    UnicodeString staticMapUrl;
};

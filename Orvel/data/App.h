#pragma once
// A company application of the app centre.
#include <QtGlobal>

#include "DataBase.h"

class CApp : public CDataBase {
public:
    CApp();

    void copyFrom(const CBasicData& source) override;

    UnicodeString appType;
    UnicodeString desc;
    UnicodeString url;
    UnicodeString configUrl;
    UnicodeString iconUrl;
    UnicodeString iconMd5;
    UnicodeString iconId;
    UnicodeString iconExt;
    qint64 iconSize = 0;
    int status = 0;  // 1 for the server's "02", 2 for "03", 0 otherwise
    bool isVisible = false;
    UnicodeString md5;
};

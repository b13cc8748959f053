#pragma once
// The online state of another user.
#include <QString>
#include <QtGlobal>
#include <vector>

#include "DataBase.h"

class CState : public CDataBase {
public:
    CState();

    void copyFrom(const CBasicData& source) override;

    // id: the user id.
    std::vector<UnicodeString> paths;  // department ids joined by ","
    int status = 1;                    // 0 online, 1 offline
    qint64 time = 0;
};

// "offline" gives 1 and "online" 0, letter case ignored; any other text 1.
int stateFromText(const UnicodeString& text);
int stateFromText(const QString& text);
// "online" for 0, "offline" for anything else.
UnicodeString stateText(int status);

#pragma once
// A friend request, one per requester: id and name are the requester's
// (columns "targetId" and "targetName").
#include <QtGlobal>

#include "DataBase.h"

class CHello : public CDataBase {
public:
    CHello();

    void copyFrom(const CBasicData& source) override;

    UnicodeString mesSvrId;  // id of the request message
    int fromType = 0;
    int sourceType = 0;
    int status = 0;  // 0 unanswered, 1 accepted, 2 refused
    qint64 time = 0;
    UnicodeString message;
    bool des = true;  // received
};

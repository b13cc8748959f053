#pragma once
// One post of a person: title (name), company and department.
#include "DataBase.h"

class CPosition : public CDataBase {
public:
    CPosition();

    void copyFrom(const CBasicData& source) override;

    // id: stored with the post; name: the title (JSON "position").
    UnicodeString corpId;
    UnicodeString corpName;
    UnicodeString departmentId;
    UnicodeString departmentName;  // JSON "name"
};

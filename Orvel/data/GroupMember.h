#pragma once
// A member of a group: id is the member's user id (JSON "userId"), name the
// member's name.
#include "DataBase.h"

class CGroupMember : public CDataBase {
public:
    CGroupMember();

    void copyFrom(const CBasicData& source) override;
    // A member keeps its fields when cleared.
    void clear() override;

    int role = 0;  // 1 administrator, 0 ordinary member
};

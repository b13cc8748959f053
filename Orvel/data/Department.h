#pragma once
// A department of the organisation tree with its child departments and users.
#include <vector>

#include "DataBase.h"
#include "User.h"

class CDepartment : public CDataBase {
public:
    CDepartment();

    // Deep copy of the whole subtree; clears this department first.
    void copyFrom(const CBasicData& source) override;
    // Untyped with id and name emptied, counters reset, children and users
    // deleted; parentId, md5, corpId and isShowOnlineState stay.
    void clear() override;

    // Virtual departments at the top of the tree ("v-oa…" without a ".") have
    // no members of their own to count: they show no online count. Keeps the
    // flag for any other id.
    void hideOnlineStateIfVirtual();

    // id: JSON "departmentId".
    UnicodeString parentId;  // empty for a root department
    UnicodeString md5;
    UnicodeString corpId;
    int userCount = 0;
    int sort = 9999;  // among its siblings, ascending
    std::vector<CDepartment> children;
    std::vector<CUser> users;  // in their department order
    bool isShowOnlineState = true;
};

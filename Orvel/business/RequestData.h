#pragma once
// One queued call of the company-app worker: which call (0 the app list, 1
// one app's data), the department sent as "refDeptId" and extra query
// parameters in ascending key order.
#include <map>

#include "BasicData.h"
#include "UnicodeString.h"

class CRequestData : public CBasicData {
public:
    CRequestData() = default;
    ~CRequestData() = default;

    void copyFrom(const CBasicData& source) override;

    int type = 0;
    std::map<UnicodeString, UnicodeString> parameters;
    UnicodeString param;
};

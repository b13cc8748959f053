#pragma once
// Root of every copyable record: data records and the queued items of the
// notification buses.
#include "UnicodeString.h"

class CBasicData {
public:
    CBasicData() = default;
    CBasicData(const CBasicData&) = default;
    CBasicData& operator=(const CBasicData&) = default;
    // Virtual so that a record held through a base pointer is always freed as
    // its own class, whatever its type code says at that moment.
    virtual ~CBasicData() = default;

    // Copies id, name and value.
    virtual void copyFrom(const CBasicData& source);
    // Does nothing here; records reset their own fields.
    virtual void clear();

    UnicodeString id;
    UnicodeString name;
    // A one-byte flag, copied with the record; data records leave it alone.
    bool value = false;
};

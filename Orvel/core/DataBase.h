#pragma once
// CDataBase: a record of the data model, a CBasicData with the type code of its
// concrete class. Records cross threads and layers as copies made through
// cloneDataByType and are freed through deleteDataByType.
//
// The concrete record classes live in the data layer, above the core. It tells
// the core how to make each of them with registerRecordType<T>(code) once at
// start-up; type 5 (CDataList) is known to the core itself.
#include "BasicData.h"
#include "DataTypes.h"

class CDataBase : public CBasicData {
public:
    CDataBase() = default;

    // CBasicData::copyFrom, then the source's typeCode when it is a record.
    void copyFrom(const CBasicData& source) override;
    // Untyped again (16), id and name emptied; value is kept.
    void clear() override;

    int typeCode = DataType::Untyped;
};

// A new record of the class `record->typeCode` names, filled by its own
// copyFrom from record; for a CDataList, a list holding clones of every
// element. Null for a null record, for an untyped record, for a code no class
// is registered for, and when record is not of the class its code names.
CDataBase* cloneDataByType(const CDataBase* record);

// Frees a record that a container or notification owned. Null is ignored.
// Every record is freed as its own class, an untyped (cleared) one included.
void deleteDataByType(CDataBase* record);

// ---- Registration of the data layer's record classes ----

using RecordFactory = CDataBase* (*)();
using RecordClassCheck = bool (*)(const CDataBase* record);

// Registers how records of typeCode are made and recognised. Only codes 0 to
// 14 other than 5 are accepted; false otherwise. A later registration of the
// same code replaces the earlier one.
bool registerRecordType(int typeCode, RecordFactory make, RecordClassCheck isInstance);

template <class T>
bool registerRecordType(int typeCode) {
    return registerRecordType(
        typeCode, []() -> CDataBase* { return new T(); },
        [](const CDataBase* record) { return dynamic_cast<const T*>(record) != nullptr; });
}

// True when cloneDataByType can make records of typeCode.
bool isRecordTypeRegistered(int typeCode);

/*
 * Registers the post record type during static initialisation and copies posts through the base
 * interface.
 */
#include "Position.h"

namespace {
const bool registered = registerRecordType<CPosition>(DataType::Position);
}

CPosition::CPosition() {
    typeCode = DataType::Position;
}

void CPosition::copyFrom(const CBasicData& source) {
    if (&source == this)
        return;
    CDataBase::copyFrom(source);
    // When the cast gives null, the four texts keep their old values.
    if (const auto* other = dynamic_cast<const CPosition*>(&source)) {
        corpId = other->corpId;
        corpName = other->corpName;
        departmentId = other->departmentId;
        departmentName = other->departmentName;
    }
}

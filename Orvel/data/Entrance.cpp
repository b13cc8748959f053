/*
 * Registers the entrance record type and sets its type code.
 */
#include "Entrance.h"

namespace {
const bool registered = registerRecordType<CEntrance>(DataType::Entrance);
}

CEntrance::CEntrance() {
    typeCode = DataType::Entrance;
}

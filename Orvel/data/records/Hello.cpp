/*
 * Registers the friend request's record type during static initialisation and copies such records
 * field by field.
 */
#include "Hello.h"

namespace {
const bool registered = registerRecordType<CHello>(DataType::Hello);
}

CHello::CHello() {
    typeCode = DataType::Hello;
}

void CHello::copyFrom(const CBasicData& source) {
    if (&source == this)
        return;
    CDataBase::copyFrom(source);
    // A source of another class gives only the base's part; the own fields stay.
    if (const auto* other = dynamic_cast<const CHello*>(&source)) {
        mesSvrId = other->mesSvrId;
        fromType = other->fromType;
        sourceType = other->sourceType;
        status = other->status;
        time = other->time;
        message = other->message;
        des = other->des;
    }
}

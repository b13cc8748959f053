/*
 * Registers the conversation entry's record type and defines its copying and clearing.
 */
#include "Session.h"

namespace {
// The constant exists for its initialiser, which does the registering.
[[maybe_unused]] const bool g_registered = registerRecordType<CSession>(DataType::Session);
}

CSession::CSession() {
    typeCode = DataType::Session;
}

void CSession::copyFrom(const CBasicData& source) {
    if (&source == this) {
        return;
    }
    CDataBase::copyFrom(source);
    // A source that is no CSession leaves these six fields untouched.
    if (const auto* other = dynamic_cast<const CSession*>(&source)) {
        belong = other->belong;
        unread = other->unread;
        disturb = other->disturb;
        top = other->top;
        desc = other->desc;
        time = other->time;
    }
}

void CSession::clear() {}

/*
 * Copies a member's base fields, and the role only when the source is a member too; otherwise the
 * role stays.
 */
#include "GroupMember.h"

namespace {
const bool registered = registerRecordType<CGroupMember>(DataType::GroupMember);
}

CGroupMember::CGroupMember() {
    typeCode = DataType::GroupMember;
}

void CGroupMember::copyFrom(const CBasicData& source) {
    if (&source == this)
        return;
    CDataBase::copyFrom(source);
    if (const auto* other = dynamic_cast<const CGroupMember*>(&source))
        role = other->role;
}

void CGroupMember::clear() {}

/*
 * Copies the base fields from any record, its own fields only from another BusinessNotifyInfo.
 */
#include "BusinessNotifyInfo.h"

void BusinessNotifyInfo::copyFrom(const CBasicData& source) {
    if (&source == this) {
        return;
    }
    CBasicData::copyFrom(source);
    if (const auto* other = dynamic_cast<const BusinessNotifyInfo*>(&source)) {
        kind = other->kind;
        message = other->message;
        login = other->login;
    }
}

/*
 * Copies a pending download; a source of another type leaves path and message alone.
 */
#include "AttachInfo.h"

void CAttachInfo::copyFrom(const CBasicData& source) {
    CBasicData::copyFrom(source);
    if (const auto* other = dynamic_cast<const CAttachInfo*>(&source)) {
        path = other->path;
        message.copyFrom(other->message);
    }
}

/*
 * Registers the phrase list's record type and copies the list.
 */
#include "QuickReply.h"

namespace {
const bool registered = registerRecordType<CQuickReply>(DataType::QuickReply);
}

CQuickReply::CQuickReply() {
    typeCode = DataType::QuickReply;
}

void CQuickReply::copyFrom(const CBasicData& source) {
    if (&source == this)
        return;
    CDataBase::copyFrom(source);
    if (const auto* other = dynamic_cast<const CQuickReply*>(&source)) {
        // Hash and phrases are taken together, so the hash still belongs to the list beside it.
        md5 = other->md5;
        values = other->values;
    }
}

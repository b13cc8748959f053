/*
 * Copies an event's own fields after the base ones; another record type leaves them unchanged.
 */
#include "TransferNotify.h"

void TransferNotify::copyFrom(const CBasicData& source) {
    CBasicData::copyFrom(source);
    if (const auto* other = dynamic_cast<const TransferNotify*>(&source)) {
        kind = other->kind;
        transferId = other->transferId;
        number = other->number;
        text = other->text;
    }
}

/*
 * Copies a transfer record field by field, so that the copy can be used apart from the original.
 */
#include "TransferInfo.h"

void TransferInfo::copyFrom(const CBasicData& source) {
    CBasicData::copyFrom(source);
    if (const auto* other = dynamic_cast<const TransferInfo*>(&source)) {
        // A field added to the class needs a line here too, or copies keep their old value of it.
        download = other->download;
        fileId = other->fileId;
        targetId = other->targetId;
        path = other->path;
        url = other->url;
        // Only the pointer is copied; the copy does not keep the owner alive.
        owner = other->owner;
        type = other->type;
        status = other->status;
        retryTransient = other->retryTransient;
        failures = other->failures;
        due = other->due;
        heldBack = other->heldBack;
        gettingFurther = other->gettingFurther;
        retrying = other->retrying;
        login = other->login;
        failure = other->failure;
        seenRound = other->seenRound;
        failingAloneSince = other->failingAloneSince;
    }
}

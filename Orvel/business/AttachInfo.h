#pragma once
// A file download of a message that has not ended well yet: where the file
// goes and a copy of its message. id is the message id (also the transfer id).
#include "BasicData.h"
#include "Message.h"

class CAttachInfo : public CBasicData {
public:
    CAttachInfo() = default;
    CAttachInfo(const CAttachInfo&) = delete;
    CAttachInfo& operator=(const CAttachInfo&) = delete;

    // Takes every field of another CAttachInfo, the message deep-copied.
    void copyFrom(const CBasicData& source) override;

    UnicodeString path;
    CMessage message;
};

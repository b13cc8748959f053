#pragma once
// One queued event of the transfer bus. value is the taken flag.
#include "BasicData.h"

class TransferNotify : public CBasicData {
public:
    enum Kind { Progress = 1, Finished = 2, Text = 3, ServerBack = 4, HeldBack = 5 };

    TransferNotify() = default;
    // Takes every field of another TransferNotify (only the base fields of any other record).
    void copyFrom(const CBasicData& source) override;

    int kind = 0;
    UnicodeString transferId;
    int number = 0;      // percent (Progress), result code (Finished), held (HeldBack: 1 or 0)
    UnicodeString text;  // Text: the server file id of an upload
};

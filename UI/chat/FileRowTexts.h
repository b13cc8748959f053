#pragma once
// What a received file's row says when its download failed: a short state
// for the row and the whole reason, with what the user can do, for its tool
// tip. Plain Chinese, no codes.
#include <QString>

#include "Orvel/transfer/TransferFailure.h"

struct CFileFailureTexts {
    QString state;
    QString detail;
};

// Empty texts for a failure not to be told (none, or stopped).
CFileFailureTexts downloadFailureTexts(const CTransferFailure& failure);

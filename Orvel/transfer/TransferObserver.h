#pragma once
// A receiver of the transfer bus. Constructing one registers it, destroying it
// unregisters it; both in the GUI thread, where every call arrives.
#include "UnicodeString.h"

class CTransferObserver {
public:
    CTransferObserver();
    virtual ~CTransferObserver();
    CTransferObserver(const CTransferObserver&) = delete;
    CTransferObserver& operator=(const CTransferObserver&) = delete;

    virtual void onTransferProgress(const UnicodeString& transferId, int percent) {}
    // code: 200 or 206 success, else the failure code of the transfer.
    virtual void onTransferFinished(const UnicodeString& transferId, int code) {}
    // The server file id given to an upload.
    virtual void onTransferText(const UnicodeString& transferId, const UnicodeString& text) {}
    // A file server that failed answers again: downloads given up while it
    // failed may be asked for again now.
    virtual void onServerBack() {}
    // A download the user asked for waits for its failing server (held), or
    // goes on (held false).
    virtual void onTransferHeldBack(const UnicodeString& transferId, bool held) {}
};

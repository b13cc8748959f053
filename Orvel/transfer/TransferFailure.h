#pragma once
// Why a download ended without its file: what its owner and, through the
// facade, the windows tell the user. Kept with the transfer's record until
// the transfer is asked for again.
#include "UnicodeString.h"

class CTransferFailure {
public:
    enum Reason {
        None = 0,       // not failed (succeeded, under way, or never run)
        Stopped,        // cancelled or dropped, or its login or the program ended
        Gone,           // the server has no such file (404, 410)
        NotAllowed,     // the server refuses it to this user (401, 403)
        NoRoom,         // the disk of folder is full (or a file size limit)
        NotWritable,    // the file could not be written to folder
        ServerFailing,  // the server failed or did not answer, and no try is left
        Refused,        // any other answer of the server, or an unusable file
    };

    // The failure of a download that ended with code (CQiroHttpTransfer's
    // codes) after the local file error errorCode (errno, 0 when none or
    // unknown) at path. A stopped run is no failure of the server's nor of
    // the disk: the caller says so with stopped.
    static CTransferFailure of(int code, int errorCode, const UnicodeString& path, bool stopped);

    Reason reason = None;
    // NoRoom and NotWritable: the folder the file was to go to.
    UnicodeString folder;
};

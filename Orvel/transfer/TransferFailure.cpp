/*
 * Sorts the end of a download into a reason by the first test that fits: success, then a stop,
 * then single codes, and last the wide test for a failing server.
 */
#include "TransferFailure.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

#include "QiroHttpTransfer.h"

CTransferFailure CTransferFailure::of(int code, int errorCode, const UnicodeString& path,
                                      bool stopped) {
    CTransferFailure failure;
    if (code == 200 || code == 206) {
        return failure;
    }
    // Tested after success, so a stop that came once the file was complete is no failure, and
    // before the codes, so a stopped run is not blamed on the server or the disk.
    if (stopped) {
        failure.reason = Stopped;
        return failure;
    }
    switch (code) {
        case 404:
        case 410:
            failure.reason = Gone;
            return failure;
        case 401:
        case 403:
            failure.reason = NotAllowed;
            return failure;
        case CQiroHttpTransfer::LocalFileError:
            // An errno of 0 (unknown) also ends as NotWritable.
            failure.reason = errorCode == ENOSPC || errorCode == EDQUOT || errorCode == EFBIG
                                 ? NoRoom
                                 : NotWritable;
            failure.folder =
                toUnicode(QDir::toNativeSeparators(QFileInfo(toQString(path)).absolutePath()));
            return failure;
        // For example, 503 falls through to ServerFailing, 400 to Refused.
        default:
            break;
    }
    // A broken exchange and the answers that say the server cannot serve now
    // are the server's failing; tried again until no try was left.
    failure.reason = code == CQiroHttpTransfer::DownloadBroken || code == 408 || code == 429 ||
                             (code >= 500 && code <= 599)
                         ? ServerFailing
                         : Refused;
    return failure;
}

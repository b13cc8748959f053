#pragma once
// Reading the client's own settings files, each one JSON object (the data
// root's and the user's "config.txt", "QuickReply.txt", "sc.db").
#include <QJsonObject>
#include <QString>

#include "UnicodeString.h"

// The object the file holds. A missing file gives an empty object; so does one
// that is there but cannot be read or does not hold an object (a disk error, a
// cut copy, no right to read it), whose defaults the next save writes over it:
// such a file is first kept beside it (keepDamagedCopy). One that cannot be
// kept is held instead (isHeldSettingsFile) until it is read again.
QJsonObject readSettingsFile(const UnicodeString& path);

// Copies the file beside itself as "<name>.damaged-<yyyyMMddHHmmss>" and logs
// a warning with the reason and the copy's name. A copy already kept with the
// same bytes is not made again, so a file loaded at every start is kept once.
// False when no copy could be made (also logged): the file is then held, left
// as it is with the defaults in memory only.
bool keepDamagedCopy(const UnicodeString& path, const QString& reason);

// True while the file at path is held: its bytes could neither be read nor
// kept beside, so this process never replaces it (writeUtf8TextFile refuses
// to, telling no one: the disk did not fail). A later read of the whole file
// by its owner's load ends the hold (releaseSettingsFile).
bool isHeldSettingsFile(const QString& path);
void releaseSettingsFile(const QString& path);

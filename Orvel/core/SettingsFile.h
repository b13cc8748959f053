#pragma once
// Reading the client's own settings files, each one JSON object (the data
// root's and the user's "config.txt", "QuickReply.txt", "sc.db"), and the
// failed reads of every file the client keeps (the conversation list too).
#include <QJsonObject>
#include <QString>

#include "StorageHealth.h"
#include "UnicodeString.h"
#include "Utility.h"

// readTextFile (Utility.h), and on false why: errno and the step.
bool readTextFile(const UnicodeString& path, UnicodeString& text, FileWriteError& error);

// How a file the client keeps read (readKeptFile).
enum class KeptFileRead { Missing, Whole, Unreadable };

// The file's whole text. A read that fails (an I/O error, no right to read
// it, a read cut part way) is no damage: the file is read once more, and one
// still unreadable is held (isHeldSettingsFile: never replaced, nothing
// copied beside it), logged, and reported to CStorageHealth as a failed read
// of the area; text is then left untouched. The read failure's episode ends
// when the file reads whole again (here, at its owner's next load), or when
// its owner lets it go (endUnreadable). A missing file is Missing.
KeptFileRead readKeptFile(const UnicodeString& path, UnicodeString& text,
                          CStorageHealth::Area area);
// The owner of a file held by readKeptFile no longer uses it (a logout): its
// failed read no longer keeps the tip. The file stays held until a load reads
// it whole.
void endUnreadable(const QString& path);

// The object the file holds. A missing file gives an empty object; so does one
// that cannot be read (readKeptFile: held) or that reads whole but does not
// hold an object (a cut copy, bytes of another file), whose defaults the next
// save writes over it: such a file is first kept beside it (keepDamagedCopy).
// One that cannot be kept is held instead (isHeldSettingsFile) until it is
// read again.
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

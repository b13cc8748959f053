#pragma once
// Where the client keeps its files. Every folder path is absolute, uses "/"
// and ends with "/". The per-user half stays empty until setUser().
#include <QString>
#include <sys/types.h>

#include "UnicodeString.h"

class CAppPaths {
public:
    // Computes the data root and its "Users/", "temp/" and "log/" folders and
    // creates them, the owner's alone (0700); older ones are narrowed so. The
    // root's own missing parents (~/.local/share) get the umask's usual mode.
    // From here on the root is the one isKeptPath knows.
    CAppPaths();

    // Computes and creates the user's folder tree (narrowed as above) and sets
    // dbFile. An id that is not a plain folder name (empty, holding "/", "\\",
    // "..", a control character, or beginning with ".") is refused: nothing is
    // created, the per-user fields are cleared and false is returned.
    bool setUser(const UnicodeString& userId);

    // True when the id can be used as one folder name directly below usersDir.
    static bool isUsableUserId(const UnicodeString& userId);

    // Privacy comes from the data root, not from the process's umask (which
    // programs the client starts inherit, and files the user saves
    // elsewhere follow). A kept path lies below the data root of the last
    // CAppPaths made in this process, as the client builds its paths (a
    // link is not followed); false before any was made.
    static bool isKeptPath(const QString& path);
    // The mode a new file at path is created with: 0600 when kept, else
    // 0666, of which the umask takes its usual share.
    static mode_t newFileMode(const QString& path);
    // Makes the folder and its missing parents: those at or below the data
    // root the owner's alone (0700), the others with the umask's usual mode.
    // True when the folder is there.
    static bool makeFolderPath(const QString& path);
    // Takes every right of group and others from a regular file or folder (a
    // link is left as it is). Failures are ignored.
    static void keepToOwner(const QString& path);

    UnicodeString root;
    UnicodeString usersDir;
    UnicodeString userDir;
    UnicodeString audioDir;
    UnicodeString videoDir;
    UnicodeString imgDir;
    UnicodeString imgThumbnailDir;
    UnicodeString filesDir;
    UnicodeString logDir;
    UnicodeString tempDir;
    UnicodeString photoDir;
    UnicodeString dbDir;
    UnicodeString updateDir;
    UnicodeString dbFile;
    UnicodeString clientConfigFile;

private:
    void clearUser();
};

#pragma once
// Where the client keeps its files. Every folder path is absolute, uses "/"
// and ends with "/". The per-user half stays empty until setUser().
#include "UnicodeString.h"

class CAppPaths {
public:
    // Computes the data root and its "Users/", "temp/" and "log/" folders and
    // creates them, the owner's alone (0700); older ones are narrowed so.
    CAppPaths();

    // Computes and creates the user's folder tree (narrowed as above) and sets
    // dbFile. An id that is not a plain folder name (empty, holding "/", "\\",
    // "..", a control character, or beginning with ".") is refused: nothing is
    // created, the per-user fields are cleared and false is returned.
    bool setUser(const UnicodeString& userId);

    // True when the id can be used as one folder name directly below usersDir.
    static bool isUsableUserId(const UnicodeString& userId);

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

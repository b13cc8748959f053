#pragma once
// The folder in which windows place temporary files (screenshots, the avatar
// crop, pasted pictures), and emptying a folder without leaving it.
#include <QString>

// Stored as given; start-up passes the data root's "temp/" folder.
void setTempPath(const QString& folder);
// The stored folder, or the system's temporary folder and "/" until one is set.
QString tempPath();

// Deletes every file below the folder and every sub-folder once it is empty;
// the folder itself stays. A symbolic link is removed as a link: what it
// points to is never touched. An entry that cannot be removed is left in place
// and the walk goes on. False only when the folder does not exist.
bool removeDirRecursively(const QString& folder);

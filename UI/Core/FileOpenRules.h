#pragma once
// What the windows that show messages (chat, message history) decide about a
// message's file without a screen: the name save-as suggests and whether
// opening a file would run it.
#include <QString>

// The name save-as suggests: a file's title (as its sender gave it, so only
// its last component), otherwise the local file's name; "-" removed from a
// picture's name. Empty when nothing usable remains.
QString saveAsSuggestedName(int contentType, const QString& title, const QString& localPath);

// A file that opening would run rather than show: programs and launchers
// (.desktop, .sh, .AppImage, .exe, .jar and the like, or any file with an
// executable bit). A downloaded file of this kind is shown in its folder.
bool isLaunchableFile(const QString& path);

#pragma once
// Shows a file selected in the desktop's file manager. On Linux that is the
// freedesktop FileManager1 D-Bus service ("ShowItems"); without it (no
// session bus, no such service, or the call fails) the file's folder is
// opened instead.
#include <QString>

// True when the file manager took the request; false when the folder was
// opened instead.
bool showFileInFolder(const QString& path);

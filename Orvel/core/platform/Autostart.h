#pragma once
// Start with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<name>.desktop) that runs the program.
#include <QString>

namespace autostart {

// Full path of the entry for the application name.
QString entryPath(const QString& appName);

// Writes the entry for the application name with the executable in its Exec
// line; false when it could not be written (the old entry, if any, stays).
bool enable(const QString& appName, const QString& executablePath);

// Removes the entry; true when it is gone afterwards (also when there was none).
bool disable(const QString& appName);

// The Exec value that runs the executable: one quoted argument, escaped as the
// Desktop Entry format wants it.
QString execValue(const QString& executablePath);

// The application name and executable of this process.
QString currentAppName();
QString currentExecutable();

}  // namespace autostart

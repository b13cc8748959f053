#pragma once
// SIGTERM, SIGINT and SIGHUP (a desktop's logout, Ctrl+C, a closed terminal)
// end the program through its own quit, so that what waits to be written and
// synced is, instead of the process dying where it stands. The handler only
// writes a byte to a pipe; the GUI thread reads it and asks for the quit. A
// later signal does not cut that quit short; the quit is bounded in time
// instead, so a stuck one still ends.
#include <functional>

class QCoreApplication;

// Once, in the GUI thread, after the application object exists: onSignal runs
// in the GUI thread at the first of these signals. A signal the process was
// started with ignored (nohup) stays ignored.
void installQuitSignals(QCoreApplication& app, std::function<void()> onSignal);

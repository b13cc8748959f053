#include <QApplication>
#include <sys/stat.h>

#include "Orvel/core/Utility.h"
#include "QuitSignals.h"
#include "Startup.h"

// The facade already exists here: it is created during static initialisation.
int main(int argc, char** argv) {
    // Everything the client makes is its user's alone: the store and its
    // journal files (SQLite makes those), the settings, the logs, downloads.
    // Before any thread starts, since the mask is the process's.
    ::umask(077);
    // Before any thread starts: local time read from the zone file once, not
    // at every conversion.
    pinLocalTimeZone();
    {
        QApplication app(argc, argv);
        // From here a signal to end takes the same way out as the user's quit.
        installQuitSignals(app, requestQuit);
        initApplication(app);
        runUiLoop(app);
        stopWorkers();
        deleteWindowSingletons();
    }
    return 0;
}

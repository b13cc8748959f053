#include <QApplication>

#include "Orvel/core/Utility.h"
#include "QuitSignals.h"
#include "Startup.h"

// The facade already exists here: it is created during static initialisation.
int main(int argc, char** argv) {
    // The user's umask stays: programs the client starts inherit it and
    // files saved elsewhere follow it. What the client keeps in its data
    // root is made its user's alone where it is made (CAppPaths).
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

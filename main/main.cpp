#include <QApplication>

#include "Orvel/core/Utility.h"
#include "QuitSignals.h"
#include "Startup.h"

// The facade already exists here: it is created during static initialisation.
int main(int argc, char** argv) {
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

#include <QApplication>

#include "Orvel/core/Utility.h"
#include "Startup.h"

// The facade already exists here: it is created during static initialisation.
int main(int argc, char** argv) {
    // Before any thread starts: local time read from the zone file once, not
    // at every conversion.
    pinLocalTimeZone();
    {
        QApplication app(argc, argv);
        initApplication(app);
        runUiLoop(app);
        stopWorkers();
        deleteWindowSingletons();
    }
    return 0;
}

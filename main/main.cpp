#include <QApplication>

#include "Startup.h"

// The facade already exists here: it is created during static initialisation.
int main(int argc, char** argv) {
    {
        QApplication app(argc, argv);
        initApplication(app);
        runUiLoop(app);
        deleteWindowSingletons();
    }
    return 0;
}

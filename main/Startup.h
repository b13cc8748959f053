#pragma once
// The program's start-up and its login/main-window cycle; main() calls these
// in order. Everything here runs in the GUI thread.
class QApplication;

// Brings up the core and the window-level singletons.
void initApplication(QApplication& app);
// Runs login windows and main windows until the user closes a login window
// without logging in or the main window asks to quit.
void runUiLoop(QApplication& app);
// Deletes the window-level singletons that initApplication created.
void deleteWindowSingletons();

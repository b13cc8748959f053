#pragma once
// The program's start-up and its login/main-window cycle; main() calls these
// in order. Everything here runs in the GUI thread.
#include <functional>

class QApplication;
class CBaseLoginWnd;
class CBaseQiroMainWin;

// Brings up the core and the window-level singletons.
void initApplication(QApplication& app);
// Runs login windows and main windows until the user closes a login window
// without logging in or the main window asks to quit.
void runUiLoop(QApplication& app);

// The makers of the two windows the cycle runs; runUiLoop(app) uses
// CLoginWnd and CQiroMainWin. Each call makes a new window without parent.
struct UiLoopWindows {
    std::function<CBaseLoginWnd*()> newLoginWindow;
    std::function<CBaseQiroMainWin*()> newMainWindow;
};
void runUiLoop(QApplication& app, const UiLoopWindows& windows);

// Ends the cycle as the user's own quit does, wherever it is: the main window
// quits as through the tray's "退出", a login window closes without a login.
// For the signals that end the program; the cycle makes no new window after.
void requestQuit();

// After the cycle, before anything is destroyed: waits for the windows'
// background jobs and ends every worker thread of the core, so that none
// still runs while main() returns and the static objects go. A mend of the
// store that the disk holds past CProgramEnd's bound ends the process here,
// with exit code 0, without the program's end; so does a sound thread that
// the sound server holds past kSoundEndBound (after the core has stopped).
void stopWorkers();

// Deletes the window-level singletons that initApplication created.
void deleteWindowSingletons();

#pragma once
// Decisions of the settings windows that need no screen: what a key press
// shows in the hot-key dialog, which department the settings show, how an
// update's description becomes the new-version box's HTML, where the folder
// dialog starts.
#include <QString>

class CUser;

// What one key press does in the hot-key dialog: matched false leaves the
// dialog as it was; otherwise text is shown and the press (key, modifiers)
// becomes the captured pair.
struct HotKeyCapture {
    bool matched = false;
    QString text;
};
HotKeyCapture captureHotKeyPress(int key, int modifiers);

// The first post's department when it belongs to the user's first company;
// empty otherwise.
QString settingsDepartmentText(const CUser& user);

// The description as one paragraph with 24 px lines; CR LF, CR and LF each
// become one "<br>". The text itself is the update's own HTML.
QString newVersionDescriptionHtml(const QString& description);

// The folder the "更改" dialog opens in: the current save folder when it
// exists, else the home folder.
QString saveFolderDialogStart(const QString& fileSavePath);

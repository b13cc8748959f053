#pragma once
// What one window asks of the client's hub (the main window): opening a
// conversation, a profile card, group settings, the picture viewer, the
// contact picker, the settings windows, the message manager; the update
// check, the hot keys, screen capture and logout. The main window
// implements it and registers itself at construction; windows in the other
// folders reach each other only through it, never through UI/main.
#include <QString>
#include <vector>

#include "Orvel/core/UnicodeString.h"

class CMessage;
class CSession;
class QWidget;

class IWindowHub {
public:
    virtual ~IWindowHub() = default;

    // ---- Conversations ----
    // Nothing for an empty id; a conversation missing from the list is
    // started (and its row added) first. type: 0 person, 1 group, ...
    virtual void openSession(const QString& id, int conversationType, bool split) = 0;
    // Opens a conversation whose entry the caller holds.
    virtual void showConversation(const CSession& conversation, bool split) = 0;
    virtual void hideSessionWindow(const QString& id) = 0;

    // ---- Windows of the other folders ----
    // One card per user; parent null means the main window.
    virtual void showUserData(const QString& userId, QWidget* parent) = 0;
    // One box per group; null for an empty id. The box deletes itself on
    // close and emits winClose(QWidget*).
    virtual QWidget* showGroupSettings(const QString& groupId) = 0;
    // Only for image messages (content type 3).
    virtual void showPhotoBrowser(CMessage* message) = 0;
    // Modal.
    virtual void showAddFriend(const QString& userId) = 0;
    // The modal contact picker starting from these members; two people give
    // a one-to-one chat, more a new group named by the comma-joined names.
    virtual void createGroup(std::vector<UnicodeString> ids, UnicodeString names) = 0;
    // createGroup with the logged-in user alone.
    virtual void startCreateGroup() = 0;
    // The bare content box's "发起群聊": the picker frame run modally and
    // discarded.
    virtual void runContactPicker() = 0;
    virtual void showPersonalSettings() = 0;
    virtual void showSystemSettings() = 0;
    virtual void showMessageManager() = 0;

    // ---- Client-wide actions ----
    // delayMs 0 offers the new-version box at once; userAsked marks the
    // settings' version button (told "already the newest version").
    virtual void checkNewVersion(int delayMs, bool userAsked) = 0;
    // "" on success, otherwise the failure text ("热键…注册失败!").
    virtual QString registerCatchScreenHotKey(int key, int modifiers) = 0;
    virtual QString registerShowMainWinHotKey(int key, int modifiers) = 0;
    // One capture; the chat window target (may be null) receives the picture
    // in its input; hideWin, when given, is hidden during the capture.
    virtual void catchScreen(QWidget* target, QWidget* hideWin) = 0;
    // Closes (hides) the main window, as its own close button does.
    virtual void closeMainWindow() = 0;
    // Ends the client (the tray menu's quit).
    virtual void quitApplication() = 0;
    // COrvel::logout, then a new login window.
    virtual void logout() = 0;
    // The red dot of a left menu button (0 messages, 1 address book, ...).
    virtual void setMenuRedDot(int id, bool visible) = 0;
    // The hub's own window (parent of its boxes), or null.
    virtual QWidget* hubWindow() = 0;
    // A window without parent that belongs to this login: it is deleted
    // with the main window when the user logs out or is forced offline.
    virtual void keepUntilLogout(QWidget* window) {}
};

// The registered hub; null while no main window exists (callers check).
IWindowHub* windowHub();
// The main window registers itself at construction (tests may register a
// fake); clearWindowHub forgets the hub only while it is still the one set.
void setWindowHub(IWindowHub* hub);
void clearWindowHub(IWindowHub* hub);

#pragma once
// The client's main window and the hub of the client: it fills the pages of
// its base, owns the tray icon, the unread popup and the notification sounds,
// reacts to the core's notifications, registers the two global hot keys and
// runs screen captures. Every window that opens another window (a
// conversation, a profile card, group settings, the picture viewer, the
// contact picker, the settings, the update box) calls it through the hub
// interface (UI/Core/WindowHub.h) it registers.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

#include "BaseQiroMainWin.h"
#include "MainWinRules.h"
#include "Orvel/core/UIObservable.h"
#include "UI/Core/WindowHub.h"
#include "SoundPlayer.h"

class CDataList;
class CGlobalShortcut;
class CGroupSettingsBox;
class CMessage;
class CNewMsgPreviewWin;
class CSession;
class CSessionWin;
class CStorageTipBar;
class QTimer;

class CQiroMainWin : public CBaseQiroMainWin, public CUIObservable, public IWindowHub {
    Q_OBJECT
public:
    explicit CQiroMainWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CQiroMainWin() override;

    // The process-wide main window; null while none exists (callers check).
    static CQiroMainWin* instance();

    // ---- Start-up ----
    void initUI() override;
    void loadUserState();
    void applyClientMenuConfig();

    // ---- Hub operations ----
    // Nothing for an empty id; a conversation missing from the list is
    // started (and its row added) first.
    void openSession(const QString& id, int conversationType, bool split) override;
    // Opens a conversation whose entry the caller holds.
    void openSessionRecord(const CSession& conversation, bool split);
    // The same as openSessionRecord (the name the chat-side callers use).
    void showConversation(const CSession& conversation, bool split) override;
    void hideSessionWindow(const QString& id) override;
    // One card per user; parent null means the main window.
    void showUserData(const QString& userId, QWidget* parent) override;
    // One box per group; null for an empty id. The box deletes itself on
    // close and emits winClose(QWidget*).
    QWidget* showGroupSettings(const QString& groupId) override;
    // Only for image messages (content type 3).
    void showPhotoBrowser(CMessage* message) override;
    // Modal.
    void showAddFriend(const QString& userId) override;
    // The modal contact picker starting from these members; two people give
    // a one-to-one chat, more a new group named by the comma-joined names.
    void createGroup(std::vector<UnicodeString> ids, UnicodeString names) override;
    // createGroup with the logged-in user alone.
    void startCreateGroup() override;
    void runContactPicker() override;
    void showPersonalSettings() override;
    void showSystemSettings() override;
    // The message manager (one window).
    void showMessageManager() override;
    void closeMainWindow() override;
    void quitApplication() override;
    void setMenuRedDot(int id, bool visible) override;
    QWidget* hubWindow() override;
    void keepUntilLogout(QWidget* window) override;
    // COrvel::logout, then a new login window.
    void logout() override;

    // ---- Notifications, tray, update check ----
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;
    // delayMs 0 offers the box at once; userAsked marks the settings' version
    // button, the only caller that is told "already the newest version".
    void checkNewVersion(int delayMs, bool userAsked = false) override;
    // The id opened, or "" when no conversation has unread messages to show.
    QString openFirstUnread();
    void showNewMsgPreview();
    bool isMouseOverTrayIcon() const;
    // The same as isMouseOverTrayIcon (the name the popup side uses).
    bool isCursorOnTrayIcon() const;

    // ---- Global hot keys and screen capture ----
    // "" on success, otherwise "热键…注册失败!".
    QString registerCatchScreenHotKey(int key, int modifiers) override;
    QString registerShowMainWinHotKey(int key, int modifiers) override;
    QString registerHotKey(int key, int modifiers, CGlobalShortcut* shortcut);
    CGlobalShortcut* catchScreenShortcut() const { return m_catchScreenShortcut; }
    CGlobalShortcut* showMainWinShortcut() const { return m_showMainWinShortcut; }
    // One capture; target's input receives the picture (may be null; a
    // chat window); hideWin, when given, is the window hidden during the
    // capture.
    void catchScreen(QWidget* target, QWidget* hideWin) override;
    // The file the last capture was written to (or would have been).
    QString lastCaptureFile() const { return m_lastCaptureFile; }

    // Test seam: runs the screenshot editor and returns its picture (null
    // pixmap when cancelled). Empty: the real editor.
    using CaptureRunner = std::function<QPixmap()>;
    static void setCaptureRunner(CaptureRunner runner);

    // Test seam: what the update check, the new-version box and the settings
    // read in place of COrvel::getNewVersionInfo. Empty: the facade.
    using VersionSource = std::function<bool(UnicodeString& version, UnicodeString& description,
                                             UnicodeString& installerPath)>;
    static void setVersionSource(VersionSource source);
    // Test seam: the wait between event 38 and the new-version box (10000 ms).
    static void setNewVersionDelay(int ms);

    // ---- Contact search ----
    void showSearchResults(CDataList* results, const QString& key);

    // The tip for local storage failures and notices (hidden while none).
    CStorageTipBar* storageTip() const { return m_storageTip; }
    // Test seam: how long a notice stays on the tip (10000 ms).
    static void setStorageNoticeDuration(int ms);

    // True once a forced offline has started the way back to the login window.
    bool isForcedOfflineHandled() const { return m_forcedOffline; }

public slots:
    void onAboutTrayMenuClicked() override;
    void onModefyPsdTrayMenuClicked() override;
    void onMyHeadBtnClicked(QString id) override;
    bool onLeftMenuButtonClicked(int id) override;
    void onSysConfigBtnClicked(bool checked) override;
    void onTrayIconActive(QSystemTrayIcon::ActivationReason reason) override;
    void onMsgManagerBtnClicked() override;

    void onCatchScreen();
    void onSearchKeyChanged(QString key);
    void onMouseInTrayIcon(bool inside);
    void onTimerShowNewVersionWin();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Event 44, and the state the core had before this window listened.
    void onLocalStorage(int status, const QString& text);
    void showStorageTip();
    // Over the foot of the shown page's list column.
    void placeStorageTip();
    // The message box of events 1 and 17: server texts shown as plain text.
    void showServerMessage(const QString& title, const QString& text);
    void playNewMessageSound(CDataBase* data);
    void onForcedOffline(const QString& title, const QString& text);
    CGlobalShortcut* ensureShortcut(CGlobalShortcut*& shortcut, const char* slot);
    // A window without parent opened for this login; it goes with the window.
    void keepForThisLogin(QWidget* window);
    // The window of that accessible name, or else a new one from make() with
    // that name and delete-on-close (made tells which); a new one without
    // parent is kept for this login.
    template <class W, class Make>
    W* findOrMake(const QString& name, Make make, bool* made = nullptr) {
        W* window = qobject_cast<W*>(findWidgetByAccessibleName(name));
        if (made) {
            *made = !window;
        }
        if (!window) {
            window = make();
            window->setAccessibleName(name);
            window->setDeleteOnClose(true);
            if (!window->parentWidget()) {
                keepForThisLogin(window);
            }
        }
        return window;
    }

    CSoundPlayer m_soundPlayer;
    CGlobalShortcut* m_catchScreenShortcut = nullptr;
    CGlobalShortcut* m_showMainWinShortcut = nullptr;
    QString m_lastCaptureFile;
    QPointer<CNewMsgPreviewWin> m_preview;
    QList<QPointer<QWidget>> m_loginWindows;
    // A forced offline already on its way to the login window.
    bool m_forcedOffline = false;
    CStorageTipBar* m_storageTip = nullptr;
    StorageTip m_storageTipState;
    QTimer* m_noticeTimer = nullptr;
};

// For list rows that carry the conversation type as the text property
// "belong"; nothing while no main window exists.
void openSessionByBelong(const QString& id, const QVariant& belong);

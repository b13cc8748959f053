/*
 * Fills the settings window from the current user and the stored settings, then writes each change
 * back as soon as a slot reports it. Per-user values go through one helper that does nothing while
 * the core is not initialised. Autostart and hot keys can be refused, so autostart puts its box
 * back on failure and a hot key is shown and stored only after the hub has registered it. The two
 * hot-key buttons share one path and differ only in a flag.
 */
#include "SystemSettingsWin.h"

#include <QCheckBox>

#include "BaseHotKeys.h"
#include "ClearCacheWin.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/User.h"
#include "SettingsRules.h"
#include "UI/Core/FolderDialog.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/NewVersionInfo.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/Core/WindowHub.h"

namespace {
// Gives null until the core is initialised, so callers test the result before they use it.
CConfigService* config() {
    return orvel()->isInitialised() ? orvel()->config() : nullptr;
}

// Takes a function that edits the settings in place and hands it to the service's update. Without
// a service the change is dropped, though the window keeps showing it.
template <class Change>
void saveUserSettings(Change change) {
    if (CConfigService* service = config()) {
        service->userConfig.update(change);
    }
}
}  // namespace

CSystemSettingsWin::CSystemSettingsWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseSystemSettingsWin(parent, flags) {
    CUser user;
    orvel()->getCurrentUser(user);
    setUserName(toQString(user.name));
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        CPhoto photo;
        heads->loadHead(toQString(user.id), 0, &photo);
        setHeadImage(toQString(photo.path));
    }
    setDepartment(settingsDepartmentText(user));
    setWindowTitle(tr("设置"));

    // Without a service the window shows the default-constructed settings.
    const CUserSettings settings = config() ? config()->userConfig.values() : CUserSettings();
    setNewMsgChecked(settings.soundReminder);
    setAutoStartChecked(config() && config()->globalConfig.autoStart());
    setSplitScreenChecked(settings.splitScreen);
    setSavePath(toQString(settings.fileSavePath));
    // The box reports its row even when it does not change: opening the
    // window writes the settings once, with the value unchanged.
    setEnterSends(settings.sendMsgHotKey);
    setScreenShotHotKey(settings.screensHotKey.key, settings.screensHotKey.modifierKey);
    setHomeHotKey(settings.openMainPanelHotKey.key, settings.openMainPanelHotKey.modifierKey);

    CSkinManager* skin = CSkinManager::instance();
    const QString product = skin ? skin->projectName() : QString();
    setVersionText(product + (config() ? toQString(config()->deviceInfo.version) : QString()));

    UnicodeString version, description, installer;
    setNewVersionDotVisible(newVersionInfo(version, description, installer));
}

void CSystemSettingsWin::onckNewMsg(bool checked) {
    saveUserSettings([checked](CUserSettings& s) { s.soundReminder = checked; });
}

void CSystemSettingsWin::onckAutoStart(bool checked) {
    CConfigService* service = config();
    // A service that is not there counts as a failure too, so the box is put back and the message
    // appears.
    if (service && service->globalConfig.setAutoStart(checked)) {
        return;
    }
    // The entry could not be written or removed: the box shows what holds.
    setAutoStartChecked(!checked);
    CMessageBox::showMessage(tr("提示"),
                             checked ? tr("设置开机自动启动失败!") : tr("取消开机自动启动失败!"),
                             this, true, false, true);
}

void CSystemSettingsWin::onckSplitScreen(bool checked) {
    saveUserSettings([checked](CUserSettings& s) { s.splitScreen = checked; });
}

void CSystemSettingsWin::onbtnSendMsg(int index) {
    // Row 0 is stored as true and any other row as false.
    saveUserSettings([index](CUserSettings& s) { s.sendMsgHotKey = index == 0; });
}

void CSystemSettingsWin::onSavePath() {
    const QString folder = FolderDialog::existingDirectory(
        this, QStringLiteral("选择要保存的文件夹"), saveFolderDialogStart(savePath()));
    // An empty folder means there is nothing to take over, so the path shown and the path stored
    // both stay.
    if (folder.isEmpty()) {
        return;
    }
    // The stored path ends in a slash: choosing "/home/a" shows and stores "/home/a/".
    const QString path = folder + QLatin1Char('/');
    setSavePath(path);
    saveUserSettings([&path](CUserSettings& s) { s.fileSavePath = toUnicode(path); });
}

void CSystemSettingsWin::onbtnQuit() {
    if (IWindowHub* hub = windowHub()) {
        hub->logout();
    }
    close();
}

void CSystemSettingsWin::onbtnVersion() {
    if (IWindowHub* hub = windowHub()) {
        hub->checkNewVersion(0, true);
    }
}

void CSystemSettingsWin::onbtnClear() {
    // The accessible name is the key by which an open dialog is found again, so a second click
    // raises that one instead of making another. It must match the name set below.
    auto* dialog =
        dynamic_cast<CClearCacheWin*>(findWidgetByAccessibleName(QStringLiteral("CClearCacheWin")));
    if (!dialog) {
        dialog = new CClearCacheWin(nullptr);
        // The dialog has no parent to delete it, so it is set to delete itself on closing.
        dialog->setDeleteOnClose(true);
        dialog->setAccessibleName(QStringLiteral("CClearCacheWin"));
        moveToCenter(dialog, this);
    }
    dialog->showAndActive();
}

void CSystemSettingsWin::onbtnScreenShot() {
    changeHotKey(true);
}

void CSystemSettingsWin::onbtnHome() {
    changeHotKey(false);
}

void CSystemSettingsWin::changeHotKey(bool screenShot) {
    CBaseHotKeys dialog(nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    // The dialog starts with the pair in force, taken from the window and not from the settings.
    const QPair<int, int> current = screenShot ? screenShotHotKey() : homeHotKey();
    dialog.setHotKey(current.first, current.second);
    dialog.exec();
    if (!dialog.isAccepted()) {
        return;
    }
    const QPair<int, int> captured = dialog.hotKey();
    IWindowHub* hub = windowHub();
    if (!hub) {
        return;
    }
    const QString failure = screenShot
                                ? hub->registerCatchScreenHotKey(captured.first, captured.second)
                                : hub->registerShowMainWinHotKey(captured.first, captured.second);
    // The hub answers with a failure text, and an empty text means success. On failure the method
    // returns before the window or the settings change, so both keep the previous pair.
    if (!failure.isEmpty()) {
        CMessageBox::showMessage(tr("提示"), failure, nullptr, true, false, true);
        return;
    }
    CHotKey stored;
    stored.key = captured.first;
    stored.modifierKey = captured.second;
    if (screenShot) {
        setScreenShotHotKey(captured.first, captured.second);
        saveUserSettings([stored](CUserSettings& s) { s.screensHotKey = stored; });
    } else {
        setHomeHotKey(captured.first, captured.second);
        saveUserSettings([stored](CUserSettings& s) { s.openMainPanelHotKey = stored; });
    }
}

// Demos of the settings windows: the system settings of a user with a
// department and a newer version announced, the hot-key capture dialog with a
// captured combination, the new-version box with its description, the about
// box as the tray menu opens it, and the clear-cache dialog while it deletes.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/Position.h"
#include "Orvel/data/User.h"
#include "Screenshots.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/NewVersionInfo.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/settings/BaseAboutWin.h"
#include "UI/settings/BaseHotKeys.h"
#include "UI/settings/ClearCacheWin.h"
#include "UI/settings/NewVersionWin.h"
#include "UI/settings/SystemSettingsWin.h"

namespace {

// The core with a private data root and a user, once per run.
void coreWithUser() {
    CSkinManager::instance()->setProjectName(QStringLiteral("启络"));
    if (!orvel()->isInitialised()) {
        static QTemporaryDir root;
        qputenv("XDG_DATA_HOME", root.path().toLocal8Bit());
        orvel()->init();
        orvel()->config()->switchUser(L"u1001");
    }
    CUser user;
    user.id = L"u1001";
    user.name = L"张伟";
    CEntrance company;
    company.id = L"c1";
    user.entrances.push_back(company);
    CPosition post;
    post.corpId = L"c1";
    post.departmentName = L"产品研发部";
    user.positions.push_back(post);
    CDataManager::instance()->setCurrentUser(user);
    setNewVersionSource([](UnicodeString& v, UnicodeString& d, UnicodeString& p) {
        v = L"2.1.0.0";
        d = L"1. 会话列表支持置顶和免打扰\r\n2. 截图编辑器新增<b>马赛克</b>工具\r\n"
            L"3. 修复断网重连后消息重复的问题\n4. 提升大型组织架构的加载速度";
        p = L"/nonexistent/2.1.0.0.exe";
        return true;
    });
}

QWidget* settingsWindow() {
    coreWithUser();
    auto* win = new CSystemSettingsWin;
    win->move(80, 60);
    return win;
}

QWidget* hotKeysDialog() {
    auto* dialog = new CBaseHotKeys;
    dialog->setHotKey(0x41, 0x06000000);
    dialog->move(200, 200);
    return dialog;
}

QWidget* typeCombination(QWidget* shown) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    QApplication::sendEvent(shown, &press);
    return nullptr;
}

QWidget* newVersionBox() {
    coreWithUser();
    auto* box = new CNewVersionWin;
    box->move(120, 80);
    return box;
}

QWidget* aboutBox() {
    coreWithUser();
    CSkinManager* skin = CSkinManager::instance();
    auto* box = new CBaseAboutWin;
    box->setTitle(QStringLiteral("关于") + skin->projectName());
    box->setLogo(skin->logoIconPath());
    box->setNameText(skin->projectName() + toQString(orvel()->config()->deviceInfo.version));
    box->setCompanyText(skin->companyName() + QStringLiteral(" 版权所有"));
    box->setCopyrightText(skin->copyRight());
    box->move(200, 100);
    return box;
}

QWidget* clearCacheDialog() {
    auto* dialog = new CClearCacheWin;
    dialog->move(200, 200);
    return dialog;
}

QWidget* chooseTwo(QWidget* shown) {
    auto* dialog = static_cast<CClearCacheWin*>(shown);
    dialog->pictureCheck()->setChecked(true);
    dialog->chatCheck()->setChecked(true);
    return nullptr;
}

QWidget* deleting(QWidget* shown) {
    static_cast<CClearCacheWin*>(shown)->setDisplayState(1);
    return nullptr;
}

// The disk had no room even to keep the clear of the chat records: the box
// the dialog shows over itself, its choices back.
QWidget* noRoomToClear(QWidget* shown) {
    auto* dialog = static_cast<CClearCacheWin*>(shown);
    dialog->chatCheck()->setChecked(true);
    auto* box = new CMessageBox(dialog, Qt::Window);
    box->setTitle(QStringLiteral("提示"));
    box->setText(QStringLiteral("磁盘空间不足，\n聊天记录未能清除，\n请释放空间后再试。"));
    box->setCancelVisible(false);
    box->show();
    box->move(dialog->frameGeometry().center() - box->rect().center());
    box->raise();
    QTest::qWait(400);
    // The dialog with the box, which may stand out of it.
    const QRect area = shown->frameGeometry().united(box->frameGeometry());
    auto* picture = new QLabel(shown);
    picture->hide();
    picture->setPixmap(
        shown->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()));
    picture->resize(area.size());
    return picture;
}

}  // namespace

QIRO_SCREENSHOT("settings_system", settingsWindow);
QIRO_SCREENSHOT("settings_hotkey", hotKeysDialog, typeCombination);
QIRO_SCREENSHOT("settings_newversion", newVersionBox);
QIRO_SCREENSHOT("settings_about", aboutBox);
QIRO_SCREENSHOT("settings_clearcache", clearCacheDialog, chooseTwo);
QIRO_SCREENSHOT("settings_clearcache_deleting", clearCacheDialog, deleting);
QIRO_SCREENSHOT("settings_clearcache_noroom", clearCacheDialog, noRoomToClear);

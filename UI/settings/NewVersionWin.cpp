/*
 * Presents the data of an available version and handles three answers to it. The constructor
 * copies the version and installer path into members, and the slots work from these copies, so a
 * later change in the update data does not reach an open box.
 */
#include "NewVersionWin.h"

#include <QFileInfo>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/NewVersionInfo.h"
#include "UI/Core/ShowInFolder.h"
#include "UI/Core/SkinManager.h"

CNewVersionWin::CNewVersionWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseNewVersionWin(parent, flags) {
    UnicodeString version, description, installer;
    newVersionInfo(version, description, installer);
    CSkinManager* skin = CSkinManager::instance();
    const QString product = skin ? skin->projectName() : QString();
    // Without a skin manager the box still opens, with no logo set here and an empty product name.
    if (skin) {
        setLogo(skin->skinPath() + QStringLiteral("/public/logo_desk.ico"));
    }
    setNameText(product);
    // The two parts are joined without a space: product "App" and version "2.0" give "App2.0".
    setVersionText(product + toQString(version));
    setDescription(toQString(description));
    m_installerPath = toQString(installer);
    m_newVersion = toQString(version);
}

void CNewVersionWin::onbtnIgnore() {
    // The settings are touched only once the facade is initialised; before that the box closes and
    // nothing is remembered.
    if (orvel()->isInitialised()) {
        const UnicodeString version = toUnicode(m_newVersion);
        orvel()->config()->userConfig.update(
            [&version](CUserSettings& s) { s.IgnoreVersion = version; });
    }
    close();
}

void CNewVersionWin::onbtnNext() {
    close();
}

void CNewVersionWin::onbtnUpdata() {
    // The client never starts a downloaded program: the user installs it.
    if (m_installerPath.isEmpty() || !QFileInfo(m_installerPath).isFile()) {
        CMessageBox::showMessage(tr("提示"), tr("新版本的安装程序尚未下载完成，请稍后再试。"), this,
                                 true, false, true);
        return;
    }
    showFileInFolder(m_installerPath);
    CMessageBox::showMessage(tr("提示"),
                             tr("新版本的安装程序已在文件夹中选中，请退出客户端后手动安装。"), this,
                             true, false, true);
    close();
}

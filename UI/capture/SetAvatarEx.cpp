#include "SetAvatarEx.h"

#include "Orvel/Orvel.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/User.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/TempPath.h"

CSetAvatarEx::CSetAvatarEx(QWidget* parent, Qt::WindowFlags flags) : CSetAvatar(parent, flags) {
    setWindowTitle(tr("头像设置"));
}

QString CSetAvatarEx::headPicturePath() {
    return tempPath() + QStringLiteral("Qiro_MyHeadPic_Temp.bmp");
}

bool CSetAvatarEx::writeHeadPicture(const QPixmap& picture, const QString& path) {
    if (picture.isNull()) {
        return false;
    }
    // A failed write leaves the previous file whole, never a cut one.
    return saveImageFile(picture.toImage(), toUnicode(path), L"head.bmp");
}

void CSetAvatarEx::SavePic_Btn() {
    // "保存" is enabled only with a picture: no empty file is ever uploaded.
    if (!hasPicture()) {
        return;
    }
    const QString path = headPicturePath();
    if (!writeHeadPicture(croppedPixmap(), path)) {
        // Nothing is uploaded then: the previous file is not the new head.
        CMessageBox::showMessage(tr("提示"), tr("头像图片保存失败，请重试!"), this, true, false,
                                 true);
        return;
    }
    CUser user;
    orvel()->getCurrentUser(user);
    orvel()->uploadFile(UnicodeString(), user.id, 3, toUnicode(path));
    close();
}

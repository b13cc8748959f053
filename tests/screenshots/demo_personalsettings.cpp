// Demos of the own-profile windows: the personal settings window of a user
// with two companies in view and in edit mode, the avatar dialog with a
// picture, and the camera window without a camera.
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/User.h"
#include "Screenshots.h"
#include "UI/Core/PushButton.h"
#include "UI/capture/CameraForm.h"
#include "UI/capture/SetAvatarEx.h"
#include "UI/settings/PersonalSettingsWin.h"

namespace {

// Builds the own-profile windows for the screenshots from a made-up user and a drawn picture. The
// settings window and the avatar dialog both call profileUser first and then take their picture
// from demoPicture, while the camera window uses neither. This folder is shared by the picture
// and, if these demos start the core, by the core's data; it is created on first use and removed
// when the program ends.
QTemporaryDir& demoFolder() {
    static QTemporaryDir folder;
    return folder;
}

CEntrance demoCompany(const wchar_t* id, const wchar_t* name) {
    CEntrance company;
    company.id = id;
    company.name = name;
    return company;
}

CPosition demoPost(const wchar_t* corpId, const wchar_t* department, const wchar_t* title) {
    CPosition post;
    post.corpId = corpId;
    post.departmentName = department;
    post.name = title;
    return post;
}

// The logged-in user of the profile demos.
void profileUser() {
    // The variable is set before init so that the core starts with the temporary data root. If the
    // core is already running, its data root and account stay as they are and only the current
    // user below is replaced.
    if (!orvel()->isInitialised()) {
        qputenv("XDG_DATA_HOME", demoFolder().path().toLocal8Bit());
        orvel()->init();
        orvel()->config()->switchUser(L"u1001");
    }
    CUser user;
    user.id = L"u1001";
    user.name = L"张伟";
    user.signature = L"把复杂的事情做简单";
    user.telephone = L"010-62345678";
    user.mobile = L"13800138000";
    user.email = L"zhangwei@qiro.example";
    user.sex = 1;
    user.qq = L"20481024";
    user.weiXin = L"zhangwei_dev";
    user.idNumber = L"110105199003071234";
    user.room = L"B座 1203";
    user.entrances = {demoCompany(L"c1", L"启络科技"), demoCompany(L"c2", L"启络研究院")};
    // Posts belong to a company through corpId, which has to repeat an id from entrances: c1 has
    // two posts here and c2 has one.
    user.positions = {demoPost(L"c1", L"产品研发部", L"高级工程师"),
                      demoPost(L"c1", L"质量保障部", L"顾问"),
                      demoPost(L"c2", L"前沿技术组", L"研究员")};
    CDataManager::instance()->setCurrentUser(user);
}

// A landscape photo stand-in: sky, hills and a sun.
QString demoPicture() {
    const QString path = demoFolder().filePath(QStringLiteral("landscape.png"));
    // The folder is new for each run, so the picture is drawn on the first call and reused by
    // later ones.
    if (QFile::exists(path)) {
        return path;
    }
    QImage image(1200, 900, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 900);
    sky.setColorAt(0, QColor(80, 150, 230));
    sky.setColorAt(1, QColor(250, 210, 160));
    // A new QImage holds undefined pixels, so the sky has to cover all of it before anything else
    // is drawn.
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 220, 90));
    painter.drawEllipse(QPointF(820, 260), 110, 110);
    painter.setBrush(QColor(70, 140, 80));
    // The centre lies below the lower edge, so only the cap shows as a hill: 980 - 380 puts its
    // top at y 600. The second hill peaks at 660 and is drawn later, in front of this one.
    painter.drawEllipse(QPointF(250, 980), 600, 380);
    painter.setBrush(QColor(40, 110, 70));
    painter.drawEllipse(QPointF(950, 1020), 650, 360);
    // The painter has to let go of the image before it is saved.
    painter.end();
    image.save(path);
    return path;
}

QWidget* personalSettings(bool edit) {
    profileUser();
    auto* win = new CPersonalSettingsWin;
    // The pointer is handed to the caller, so closing the window must not delete it.
    win->setAttribute(Qt::WA_DeleteOnClose, false);
    win->setHeadImage(demoPicture());
    win->move(80, 40);
    if (edit) {
        // Edit mode is entered through the window's own handler, called without a click.
        win->onBtnPen();
    }
    return win;
}

QIRO_SCREENSHOT("personal_settings_view", [] { return personalSettings(false); });
QIRO_SCREENSHOT("personal_settings_edit", [] { return personalSettings(true); });

QIRO_SCREENSHOT("avatar_dialog", [] {
    profileUser();
    auto* dialog = new CSetAvatarEx;
    dialog->loadPicture(demoPicture());
    dialog->move(60, 60);
    return dialog;
});

QIRO_SCREENSHOT("camera_no_camera", [] {
    auto* form = new CCameraForm;
    form->startCamera(690, 480, QRect(60, 60, 690, 480));
    return form;
});

}  // namespace

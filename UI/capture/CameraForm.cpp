/*
 * Runs a still-photo window that switches between a live picture and a frozen square photo.
 * startCamera builds a camera with its capture object; the take button requests a capture, and the
 * result comes back through DisplayImage, which crops it, keeps it in photo and enables saving.
 * Taking again tears the camera down and builds a new one, while saving and cancelling tear it
 * down and close the window. Which of viewfinder and photoLabel is visible doubles as state: the
 * error handling reads it to tell a live picture from a photo.
 */
#include "CameraForm.h"

#include <QCamera>
#include <QCameraImageCapture>
#include <QCameraInfo>
#include <QCameraViewfinder>
#include <QLabel>
#include <QVBoxLayout>

#include "SkinButtonStyle.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {
CPushButton* formButton(const QString& text, const char* name) {
    auto* button = new CPushButton(text, nullptr);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(90, 40);
    return button;
}
}  // namespace

CCameraForm::CCameraForm(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    setFixedSize(400, 450);

    photoLabel = new QLabel;
    photoLabel->setObjectName(QStringLiteral("photoLabel"));
    photoLabel->setTextFormat(Qt::PlainText);
    viewfinder = new QCameraViewfinder;
    takeButton = formButton(tr("拍照"), "takeButton");
    retakeButton = formButton(tr("重拍"), "retakeButton");
    savePhotoButton = formButton(tr("保存"), "savePhotoButton");
    cancelPhotoButton = formButton(tr("取消"), "cancelPhotoButton");

    auto* column = new QVBoxLayout(this);
    auto* pictureRow = new CHBoxLayout;
    pictureRow->addStretch();
    pictureRow->addWidget(photoLabel);
    pictureRow->addWidget(viewfinder);
    pictureRow->addStretch();
    column->addWidget(pictureRow);
    auto* buttonRow = new CHBoxLayout;
    buttonRow->setFixedHeight(50);
    buttonRow->addStretch();
    buttonRow->addWidget(takeButton);
    buttonRow->addSpacing(5);
    buttonRow->addWidget(retakeButton);
    buttonRow->addSpacing(5);
    buttonRow->addWidget(savePhotoButton);
    buttonRow->addSpacing(5);
    buttonRow->addWidget(cancelPhotoButton);
    column->addWidget(buttonRow);

    // The first look is the live picture (or the message) with "拍照" and
    // "取消"; hidden here rather than in the skin, so a skin load later does
    // not take the buttons of a photo away.
    retakeButton->hide();
    savePhotoButton->hide();
    // Showing the button after a click on "拍照" does not enable it; only DisplayImage does, once a
    // photo is there.
    savePhotoButton->setEnabled(false);

    // These connections match signal and slot names at run time, so a renamed slot still compiles
    // but its button stops working.
    connect(takeButton, SIGNAL(clicked(bool)), this, SLOT(Camerapic_Btn()));
    connect(retakeButton, SIGNAL(clicked(bool)), this, SLOT(CameraAgain_Btn()));
    connect(savePhotoButton, SIGNAL(clicked(bool)), this, SLOT(SavePic_Btn(bool)));
    connect(cancelPhotoButton, SIGNAL(clicked(bool)), this, SLOT(CanelCamerapic_Btn()));
}

CCameraForm::~CCameraForm() {
    // Neither the camera nor its capture object has a parent, so nothing else deletes them.
    deleteCamera();
}

QRect CCameraForm::centredSquare(const QSize& size) {
    // A 640 × 480 picture gives side 480 at x = (640 - 480) / 2 = 80 and y = 0.
    const int side = qMin(size.width(), size.height());
    return QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

bool CCameraForm::showsNoCamera() const {
    // isVisibleTo also answers correctly before the form itself is shown. The text is compared
    // because the same label carries the photo, and setting a pixmap clears its text.
    return photoLabel->isVisibleTo(this) &&
           photoLabel->text() == tr("没有安装摄像头或调用摄像头失败");
}

// Overwrites both pointers, so an earlier camera must have gone through deleteCamera first. With
// no camera listed they stay as they were, null after that call.
void CCameraForm::createCamera() {
    // Without any camera there is nothing to open; the caller shows why.
    if (QCameraInfo::availableCameras().isEmpty()) {
        return;
    }
    camera = new QCamera(QCameraInfo::defaultCamera());
    camera->setViewfinder(viewfinder);
    imageCapture = new QCameraImageCapture(camera);
    // The photo is wanted in memory only; where the backend can, nothing is
    // written to the pictures folder.
    if (imageCapture->isCaptureDestinationSupported(QCameraImageCapture::CaptureToBuffer)) {
        imageCapture->setCaptureDestination(QCameraImageCapture::CaptureToBuffer);
    }
    camera->setCaptureMode(QCamera::CaptureStillImage);
    connect(imageCapture, SIGNAL(imageCaptured(int, QImage)), this,
            SLOT(DisplayImage(int, QImage)));
    connect(camera, &QCamera::errorOccurred, this, [this] { onCameraError(); });
    connect(camera, &QCamera::statusChanged, this, [this](QCamera::Status status) {
        if (status == QCamera::UnavailableStatus) {
            onCameraError();
        }
    });
    camera->start();
}

void CCameraForm::deleteCamera() {
    // The capture works on the camera: it goes first.
    delete imageCapture;
    // Null pointers make a second call harmless, such as the destructor's after a save or cancel.
    imageCapture = nullptr;
    delete camera;
    camera = nullptr;
}

void CCameraForm::showNoCamera() {
    viewfinder->hide();
    photoLabel->setText(tr("没有安装摄像头或调用摄像头失败"));
    photoLabel->show();
}

// One failure can arrive both as an error and as a status change; the first call hides the
// viewfinder, so the second returns early.
void CCameraForm::onCameraError() {
    // A photo already taken stays; only the live picture is replaced.
    if (!viewfinder->isVisibleTo(this)) {
        return;
    }
    showNoCamera();
}

void CCameraForm::startCamera(int width, int height, QRect geometry) {
    setFixedSize(width, height);
    setGeometry(geometry);
    createCamera();
    // A failure reported while the camera was starting may already have put up the message, which
    // these two lines undo; hence the status is tested again below.
    photoLabel->hide();
    viewfinder->show();
    if (!camera || camera->status() == QCamera::UnavailableStatus) {
        showNoCamera();
    }
    savePhotoButton->setEnabled(false);
}

void CCameraForm::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    applyCaptureWindowBorder(this, skin);
    skin->beginGroup(QStringLiteral("CCameraForm"));
    styleSkinButton(savePhotoButton, skin, QStringLiteral("SaveBtn"), 14);
    styleSkinButton(cancelPhotoButton, skin, QStringLiteral("CancelBtn"), 14);
    styleSkinButton(takeButton, skin, QStringLiteral("CameraBtn"), 14);
    styleSkinButton(retakeButton, skin, QStringLiteral("CameraAgainBtn"), 14);
    CStyleManager label(photoLabel);
    label.setFontSize(14);
    label.setFontFamily(QStringLiteral("Microsoft YaHei"));
}

void CCameraForm::Camerapic_Btn() {
    if (imageCapture) {
        // Only asks for the photo; the picture itself arrives through the imageCaptured signal.
        // The pointer is null when no camera was found.
        imageCapture->capture(QString());
    }
    retakeButton->show();
    savePhotoButton->show();
    takeButton->hide();
}

void CCameraForm::DisplayImage(int, QImage image) {
    viewfinder->hide();
    photo = QPixmap::fromImage(image.copy(centredSquare(image.size())));
    photoLabel->setPixmap(photo);
    photoLabel->show();
    savePhotoButton->setEnabled(!photo.isNull());
}

void CCameraForm::CameraAgain_Btn() {
    deleteCamera();
    photoLabel->hide();
    // The viewfinder has to be visible before the camera starts, because onCameraError ignores
    // failures while it is hidden.
    viewfinder->show();
    createCamera();
    savePhotoButton->setEnabled(false);
    retakeButton->hide();
    savePhotoButton->hide();
    takeButton->show();
}

void CCameraForm::SavePic_Btn(bool) {
    // The button is enabled only with a photo; nothing empty is handed over.
    if (photo.isNull()) {
        return;
    }
    // The camera is released before the window closes; photo is a separate pixmap and outlives it,
    // so it can still be handed over afterwards.
    deleteCamera();
    close();
    emit signal_save_btn(photo.copy());
}

void CCameraForm::CanelCamerapic_Btn() {
    deleteCamera();
    close();
}

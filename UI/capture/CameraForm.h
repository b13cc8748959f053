#pragma once
// Takes one still photo with the default camera for the avatar dialog: the
// live picture, "拍照" to take the photo, the photo cut to its centred square,
// "重拍" back to the live picture, "保存" hands the square over through
// signal_save_btn and "取消" closes without one. Without a usable camera the
// message "没有安装摄像头或调用摄像头失败" stands where the picture would be.
#include <QPixmap>
#include <QRect>

#include "UI/Core/Frame.h"

class CPushButton;
class QCamera;
class QCameraImageCapture;
class QCameraViewfinder;
class QImage;
class QLabel;

class CCameraForm : public CFrame {
    Q_OBJECT
public:
    explicit CCameraForm(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CCameraForm() override;

    // Once, on a fresh window: size and place it, then start the camera.
    void startCamera(int width, int height, QRect geometry);

    void updateSkin() override;

    // For the window's tests and demo.
    CPushButton* saveButton() const { return savePhotoButton; }
    CPushButton* cancelButton() const { return cancelPhotoButton; }
    CPushButton* photoButton() const { return takeButton; }
    CPushButton* againButton() const { return retakeButton; }
    QLabel* messageLabel() const { return photoLabel; }
    QCameraViewfinder* liveView() const { return viewfinder; }
    QPixmap currentPhoto() const { return photo; }
    // True while the no-camera message is shown.
    bool showsNoCamera() const;

    // The centred square of a picture: side min(width, height).
    static QRect centredSquare(const QSize& size);

signals:
    void signal_save_btn(QPixmap picture);

public slots:
    void SavePic_Btn(bool checked);
    void CanelCamerapic_Btn();
    void Camerapic_Btn();
    void CameraAgain_Btn();
    void DisplayImage(int id, QImage image);

private:
    // A new camera on the default device (none when the system lists no
    // camera), bound to the viewfinder with its still capture; started.
    void createCamera();
    void deleteCamera();
    void showNoCamera();
    void onCameraError();

    CPushButton* savePhotoButton = nullptr;
    CPushButton* cancelPhotoButton = nullptr;
    CPushButton* takeButton = nullptr;
    CPushButton* retakeButton = nullptr;
    QLabel* photoLabel = nullptr;
    QPixmap photo;
    QCamera* camera = nullptr;
    QCameraViewfinder* viewfinder = nullptr;
    QCameraImageCapture* imageCapture = nullptr;
};

#pragma once
// The avatar dialog: a local picture fitted into 300 × 300 (smaller ones
// enlarged), a square marked on it in circle mode with the thirds grid, and
// three round previews at 105, 40 and 30 px that follow the selection. This
// base has every widget and all but saving; CSetAvatarEx saves and uploads.
// The camera path is built but its button stays hidden.
#include <QPixmap>
#include <memory>

#include "UI/Core/Frame.h"

class CCameraForm;
class CGrabLabel;
class CHBoxLayout;
class CPushButton;
class QLabel;
class QMouseEvent;

class CSetAvatar : public CFrame {
    Q_OBJECT
public:
    explicit CSetAvatar(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CSetAvatar() override;

    // The picture of the file (decoded by content) as a new picture; false,
    // changing nothing, when the file is no whole picture. The picture is
    // decoded by the picture loader at the size the dialog shows it and
    // arrives a moment later; one that cannot be shown changes nothing.
    bool loadPicture(QString path);
    void updatePreviews();
    // The square selection of the fitted picture, unmasked and unscaled; the
    // dialog keeps the copy it hands out.
    QPixmap croppedPixmap();

    void updateSkin() override;

    // The largest square at the top left of a picture of that size.
    static QRect initialSquare(const QSize& size);

    // For the dialog's tests and demo.
    CPushButton* chooseButton() const { return chooseBtn; }
    CPushButton* saveButton() const { return savePicBtn; }
    CPushButton* cancelButton() const { return cancelPicBtn; }
    CPushButton* cameraButton() const { return cameraBtn; }
    CGrabLabel* cropSurface() const { return cropLabel; }
    QLabel* preview(int size) const;
    QLabel* caption(int size) const;
    QPixmap picked() const { return pickedPixmap; }
    QPixmap fitted() const { return fittedPixmap; }
    CCameraForm* camera() const { return cameraForm; }
    // True once a picture is shown.
    bool hasPicture() const { return !fittedPixmap.isNull(); }

signals:
    void signal_save_picture(bool saved);

public slots:
    virtual void Openpic_Btn();
    virtual void Cancel_Btn();
    virtual void Camerapic_Btn();
    virtual void Label_MouseMove(QMouseEvent* event);
    virtual void GetCamerpic(QPixmap picture);
    virtual void SavePic_Btn();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Fit, first selection, previews; "保存" becomes usable.
    void showNewPicture(const QPixmap& picture);

private:
    void deleteCamera();
    // Asks the loader for the picture of a chosen file, fitted into the
    // selection surface's box; a later choice makes the earlier one stale.
    void requestPicture(const QString& path);

    CPushButton* chooseBtn = nullptr;
    CPushButton* savePicBtn = nullptr;
    CPushButton* cancelPicBtn = nullptr;
    CPushButton* cameraBtn = nullptr;
    CGrabLabel* cropLabel = nullptr;
    CHBoxLayout* titleRow = nullptr;
    CCameraForm* cameraForm = nullptr;
    QLabel* preview105 = nullptr;
    QLabel* preview40 = nullptr;
    QLabel* preview30 = nullptr;
    QLabel* caption105 = nullptr;
    QLabel* caption40 = nullptr;
    QLabel* caption30 = nullptr;
    QPixmap pickedPixmap;
    QPixmap fittedPixmap;
    std::unique_ptr<QPixmap> savedCrop;
    int pictureSerial = 0;
};

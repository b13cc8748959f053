/*
 * Lets the user pick a picture, fits it into a 300 pixel box and shows the marked square at three
 * preview sizes. A chosen file goes through requestPicture to the asynchronous loader, whose
 * result comes back into showNewPicture; a camera picture enters there without the loader. That
 * method sets the crop label, refreshes the previews and enables saving, and later mouse moves on
 * the crop label refresh the previews again. pictureSerial ties the two sources together: a newer
 * picture makes a load still running stale.
 */
#include "SetAvatar.h"

#include <QCloseEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "CameraForm.h"
#include "GrabLabel.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"
#include "SkinButtonStyle.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SessionWinDialogs.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {
const QString kFont = QStringLiteral("Microsoft YaHei");
// The box the chosen picture is fitted into, and the row that holds it.
const int kFitSide = 300;
const int kCropRowSide = 320;

CPushButton* dialogButton(const QString& text, const char* name, int width, int height) {
    auto* button = new CPushButton(text, nullptr);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(width, height);
    return button;
}

QLabel* previewLabel(int side, const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setFixedSize(side, side);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* captionLabel(const QString& text, int width) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFixedSize(width, 20);
    label->setAlignment(Qt::AlignCenter);
    CStyleManager style(label);
    style.setFontFamily(kFont);
    style.setFontSize(12);
    style.setFontColor(QColor(QStringLiteral("#ffa9a9a9")));
    return label;
}

// A row holding one widget in its middle.
CHBoxLayout* centredRow(QWidget* widget) {
    auto* row = new CHBoxLayout;
    row->addStretch();
    row->addWidget(widget);
    row->addStretch();
    return row;
}
}  // namespace

CSetAvatar::CSetAvatar(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    setBackgroundColor(QColor(QStringLiteral("#ffffffff")));
    // The window's width at construction: the toolkit's default for a new
    // window, which the title and the button row are measured against.
    const int startWidth = width();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 0, 10);
    column->setSpacing(0);

    // Title row: the centred title, then only the title bar's close button.
    CCustomTitleBar* bar = createTitleBar();
    bar->setMinVisible(false);
    bar->setMaxVisible(false);
    bar->setFixedWidth(40);
    auto* title = new QLabel(tr("头像设置"));
    title->setObjectName(QStringLiteral("avatarTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setFixedWidth(startWidth);
    {
        CStyleManager style(title);
        style.setFontFamily(kFont);
        style.setFontSize(18);
        style.setFontColor(QColor(QStringLiteral("#ff606060")));
    }
    titleRow = new CHBoxLayout;
    titleRow->setFixedHeight(bar->height());
    titleRow->addWidget(title, 0, Qt::AlignCenter);
    titleRow->addWidget(bar, 0, Qt::AlignRight);
    column->addWidget(titleRow);

    chooseBtn = dialogButton(tr("本地图片"), "chooseBtn", 120, 40);
    cameraBtn = dialogButton(tr("视频截图"), "cameraBtn", 120, 40);
    // Nothing in the client offers the camera: the local file is the one way.
    cameraBtn->hide();
    savePicBtn = dialogButton(tr("保存"), "savePicBtn", 90, 40);
    cancelPicBtn = dialogButton(tr("取消"), "cancelPicBtn", 90, 40);
    // Without a picture there is nothing to upload.
    savePicBtn->setEnabled(false);

    cropLabel = new CGrabLabel(nullptr);
    cropLabel->setObjectName(QStringLiteral("cropLabel"));
    // No picture yet: pickedPixmap is null here, and the corners 0, 0 and -1, -1 are inclusive, so
    // the selection spans -1 - 0 + 1 = 0 pixels each way.
    cropLabel->setPixmapAndSelection(pickedPixmap, 1, 1, 0, 0, -1, -1);

    auto* columns = new CHBoxLayout;
    auto* left = new CVBoxLayout;
    {
        auto* buttons = new CHBoxLayout;
        buttons->setFixedHeight(50);
        buttons->setSpacing(10);
        buttons->addWidget(chooseBtn);
        buttons->addWidget(cameraBtn);
        buttons->addStretch();
        left->addWidget(buttons);
        left->addStretch();
        left->addStretch();
        auto* cropRow = centredRow(cropLabel);
        cropRow->setFixedSize(kCropRowSide, kCropRowSide);
        left->addWidget(cropRow);
    }
    columns->addWidget(left);

    preview105 = previewLabel(105, "preview105");
    preview40 = previewLabel(40, "preview40");
    preview30 = previewLabel(30, "preview30");
    caption105 = captionLabel(QStringLiteral("105px*105px"), 120);
    caption40 = captionLabel(QStringLiteral("40px*40px"), 100);
    caption30 = captionLabel(QStringLiteral("30px*30px"), 100);
    auto* right = new CVBoxLayout;
    right->addStretch();
    right->addWidget(centredRow(preview105));
    right->addWidget(centredRow(caption105));
    right->addSpacing(40);
    right->addWidget(centredRow(preview40));
    right->addWidget(centredRow(caption40));
    right->addSpacing(40);
    right->addWidget(centredRow(preview30));
    right->addWidget(centredRow(caption30));
    right->addStretch();
    columns->addWidget(right);
    column->addWidget(columns);

    auto* bottom = new CHBoxLayout;
    bottom->setFixedSize(startWidth - 10, 50);
    bottom->setSpacing(10);
    bottom->addStretch();
    bottom->addWidget(savePicBtn);
    bottom->addWidget(cancelPicBtn);
    column->addWidget(bottom, 0, Qt::AlignCenter);

    // The title row (left margin, title, close button) and the crop area
    // with its previews above the button row.
    setFixedSize(10 + startWidth + 40, 480);
    setFixed(true);

    // These connections name the slots as text, checked only at run time: a renamed slot still
    // compiles but is no longer called. Since the slots are virtual, CSetAvatarEx::SavePic_Btn
    // runs for the save button without a connection of its own.
    connect(chooseBtn, SIGNAL(clicked(bool)), this, SLOT(Openpic_Btn()));
    connect(cameraBtn, SIGNAL(clicked(bool)), this, SLOT(Camerapic_Btn()));
    connect(savePicBtn, SIGNAL(clicked(bool)), this, SLOT(SavePic_Btn()));
    connect(cancelPicBtn, SIGNAL(clicked(bool)), this, SLOT(Cancel_Btn()));
    connect(cropLabel, SIGNAL(grab_mousemove(QMouseEvent*)), this,
            SLOT(Label_MouseMove(QMouseEvent*)));
}

CSetAvatar::~CSetAvatar() {
    deleteCamera();
}

QLabel* CSetAvatar::preview(int size) const {
    return size == 105 ? preview105 : size == 40 ? preview40 : size == 30 ? preview30 : nullptr;
}

QLabel* CSetAvatar::caption(int size) const {
    return size == 105 ? caption105 : size == 40 ? caption40 : size == 30 ? caption30 : nullptr;
}

// A 300 × 200 picture gives side 200 and the square from 0, 0 to 199, 199, since QRect's right and
// bottom are inclusive.
QRect CSetAvatar::initialSquare(const QSize& size) {
    const int side = qMin(size.width(), size.height());
    return QRect(0, 0, side, side);
}

// False leaves pictureSerial alone, so a load already under way still arrives. True only means the
// file's structure gives a size; decoding can still fail later, and then nothing changes.
bool CSetAvatar::loadPicture(QString path) {
    // Judged by its structure only (no decoder runs); decoded on the
    // loader's workers.
    if (pictureSizeOf(toUnicode(path)).isEmpty()) {
        return false;
    }
    requestPicture(path);
    return true;
}

void CSetAvatar::requestPicture(const QString& path) {
    // The number is taken when the request is made and compared when it ends. With two quick
    // choices the first holds 1 and the second 2; whichever finishes first, only the one holding 2
    // is shown. If that one fails to decode, the first stays stale too.
    const int serial = ++pictureSerial;
    // Only the fitted picture is ever shown and cut: a camera's 24 MP file
    // is decoded no larger than the box.
    loadPictureAsync(CPictureRequest{path, QSize(kFitSide, kFitSide), PictureFit::Inside, false},
                     this, [this, serial](const CDecodedPicture& decoded) {
                         if (serial == pictureSerial && !decoded.isNull()) {
                             showNewPicture(QPixmap::fromImage(decoded.image));
                         }
                     });
}

void CSetAvatar::showNewPicture(const QPixmap& picture) {
    if (picture.isNull()) {
        return;
    }
    pickedPixmap = picture;
    // A loaded file already fits the box; a camera picture gets its fit here. 640 × 480 becomes
    // 300 × 225, and a small picture is enlarged until it touches the box.
    fittedPixmap =
        picture.scaled(kFitSide, kFitSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QRect square = initialSquare(fittedPixmap.size());
    // The label takes the inclusive right and bottom corners, so for 300 × 225 the square runs
    // from 0, 0 to 224, 224. It must be set before updatePreviews, which reads the selection back
    // from the label.
    cropLabel->setPixmapAndSelection(fittedPixmap, 1, 1, square.left(), square.top(),
                                     square.right(), square.bottom());
    updatePreviews();
    savePicBtn->setEnabled(true);
}

void CSetAvatar::updatePreviews() {
    if (fittedPixmap.isNull()) {
        return;
    }
    const QPixmap round = cropLabel->selectedPixmap();
    for (QLabel* label : {preview105, preview40, preview30}) {
        label->setPixmap(
            round.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

// Takes the unmasked selection, not the round one the previews use. savedCrop is replaced on each
// call, while the returned QPixmap is a value of its own and outlives it.
QPixmap CSetAvatar::croppedPixmap() {
    savedCrop = std::make_unique<QPixmap>(cropLabel->plainSelection());
    return *savedCrop;
}

void CSetAvatar::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    // This leaves the skin in the group "public", so the dialog's own group has to be selected
    // after it. Likewise each styleSkinButton call below reads from the group chosen last.
    applyCaptureWindowBorder(this, skin);
    skin->beginGroup(QStringLiteral("CSetAvatar"));
    styleSkinButton(chooseBtn, skin, QStringLiteral("ChooseBtn"), 16);
    styleSkinButton(cameraBtn, skin, QStringLiteral("CameraBtn"), 14);
    skin->beginGroup(QStringLiteral("ButtonCommonAttribute"));
    styleSkinButton(
        savePicBtn, skin,
        SkinButtonKeys{QStringLiteral("NorBkcolor_Confirm"), QStringLiteral("HotBkcolor_Confirm"),
                       QStringLiteral("NorTextColor_Confirm"), QString(), QString()},
        14);
    // The hover text uses the normal text key, so the caption keeps its colour under the mouse;
    // the save button leaves its hover text and border keys empty and so unset.
    styleSkinButton(
        cancelPicBtn, skin,
        SkinButtonKeys{QStringLiteral("NorBkcolor_Cancel"), QStringLiteral("HotBkcolor_Cancel"),
                       QStringLiteral("NorTextColor_Cancel"), QStringLiteral("NorTextColor_Cancel"),
                       QStringLiteral("BorderColor_Cancel")},
        14);
}

void CSetAvatar::Openpic_Btn() {
    const QString path =
        SessionWinDialogs::openFileName(this, QStringLiteral("选择图像"), QString(),
                                        QStringLiteral("Images (*.png *.bmp *.jpg *.tif *.GIF )"));
    if (path.isEmpty()) {
        return;
    }
    // Goes past the structure check of loadPicture: a file that cannot be decoded comes back null
    // from the loader and is dropped there.
    requestPicture(path);
}

void CSetAvatar::Cancel_Btn() {
    deleteCamera();
    close();
}

void CSetAvatar::Camerapic_Btn() {
    deleteCamera();
    // The form stays alive after exec returns; the next call here, closing the dialog or its
    // destructor deletes it. The signal is connected before exec so that a picture saved meanwhile
    // reaches GetCamerpic.
    cameraForm = new CCameraForm(this, Qt::WindowFlags());
    cameraForm->startCamera(width(), height(), geometry());
    connect(cameraForm, SIGNAL(signal_save_btn(QPixmap)), this, SLOT(GetCamerpic(QPixmap)));
    cameraForm->exec();
}

void CSetAvatar::Label_MouseMove(QMouseEvent*) {
    updatePreviews();
}

void CSetAvatar::GetCamerpic(QPixmap picture) {
    ++pictureSerial;  // a file still loading no longer replaces it
    showNewPicture(picture);
}

void CSetAvatar::SavePic_Btn() {
    // Nothing is written here, hence false; CSetAvatarEx replaces this slot and does not emit the
    // signal.
    emit signal_save_picture(false);
}

void CSetAvatar::closeEvent(QCloseEvent* event) {
    deleteCamera();
    event->accept();
    CFrame::closeEvent(event);
}

// Deleting null does nothing and the pointer is cleared, so the cancel slot, closeEvent and the
// destructor can follow one another.
void CSetAvatar::deleteCamera() {
    delete cameraForm;
    cameraForm = nullptr;
}

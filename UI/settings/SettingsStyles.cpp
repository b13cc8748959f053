/*
 * Sets the look of the settings windows through the style manager, the skin and the widget
 * palette. Picture backgrounds take one of two paths: a program picture is read and filled in
 * during the call, while another file goes to the asynchronous loader and is filled in from its
 * callback. Both paths end in the same palette fill. A serial number stored as a property on the
 * widget ties each late answer to the request that asked for it.
 */
#include "SettingsStyles.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPalette>
#include <QToolButton>
#include <QVariant>
#include <QVBoxLayout>

#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/Frame.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "UI/Core/ImageLoader.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

void setSkinCheckIndicators(CStyleManager& style, const QString& skinFolder) {
    style.setCheckedIndicator(CIndicator::withImage(
        skinFolder + QStringLiteral("/public/checkbox_selected.png"), CIndicator::Checked));
    style.setUncheckedIndicator(CIndicator::withImage(
        skinFolder + QStringLiteral("/public/checkbox_normal.png"), CIndicator::Unchecked));
}

void styleSettingsText(QWidget* widget, int pixelSize, const QColor& colour) {
    CStyleManager style(widget);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    style.setFontSize(pixelSize);
    style.setFontColor(colour);
}

void applySubWindowBorder(CFrame* window, CSkinManager* skin) {
    // The group has to be selected first, because the colour below is looked up by its bare key.
    skin->beginGroup(QStringLiteral("public"));
    window->setBorderWidth(1);
    window->setBorderColor(QColor(skin->stringValue(QStringLiteral("SubWindowBorderColor"))));
    window->setRadius(2);
}

CCustomTitleBar* buildTextTitleBar(CFrame* window, CLabelEx* titleLabel, int barHeight) {
    auto* bar = new CCustomTitleBar(window);
    bar->setFixedHeight(barHeight);
    auto* column = new QVBoxLayout(bar);
    column->setMargin(0);
    column->setSpacing(0);
    auto* strip = new QWidget;
    strip->setFixedHeight(37);
    strip->setMouseTracking(true);
    auto* row = new QHBoxLayout(strip);
    row->setMargin(0);
    row->setSpacing(0);
    if (titleLabel) {
        row->addSpacing(20);
        row->addWidget(titleLabel, 0, Qt::AlignVCenter);
    }
    row->addStretch();
    row->addWidget(bar->createCloseButton(nullptr));
    // The border is read once, while the bar is built; a border changed afterwards does not move
    // the close button.
    row->addSpacing(window->borderSize().right());
    column->addWidget(strip);
    column->addStretch();
    return bar;
}

void setLogoImage(QWidget* logo, const QString& path) {
    if (logo) {
        CStyleManager style(logo);
        style.setBackgroundImage(path);
    }
}

namespace {

// Which request a widget's background last asked for: an older answer that
// arrives late is dropped.
const char kBackgroundSerial[] = "qiroPictureBackgroundSerial";

void fillBackground(QWidget* widget, const QImage& image) {
    // The picture is fitted to the size the widget has at this moment; nothing here scales it
    // again after a resize.
    const QImage scaled =
        image.scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::Window, QBrush(scaled));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

bool setPictureBackground(QWidget* widget, const QString& path) {
    if (!widget || path.isEmpty()) {
        return false;
    }
    // An unset property reads as 0, so the first request gets serial 1. The serial rises before
    // the path is chosen, so a program picture set at once also outdates a file that is still
    // being decoded.
    const int serial = widget->property(kBackgroundSerial).toInt() + 1;
    widget->setProperty(kBackgroundSerial, serial);
    if (isProgramPicture(path)) {
        QImage image;
        if (!readImageFile(&image, path)) {
            return false;
        }
        fillBackground(widget, image);
        return true;
    }
    // A head file came from the server: decoded away from the window, no
    // larger than the widget.
    loadPictureAsync(
        CPictureRequest{path, widget->size(), PictureFit::Cover, false}, widget,
        [widget, serial](const CDecodedPicture& decoded) {
            // With requests 4 and 5 under way the property holds 5, so the answer to 4 is dropped
            // whichever arrives first.
            if (!decoded.isNull() && widget->property(kBackgroundSerial).toInt() == serial) {
                fillBackground(widget, decoded.image);
            }
        });
    return true;
}

#include "HeadButton.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "HeadWidgetManager.h"
#include "ImageLoader.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "PushButton.h"
#include "StyleManager.h"

namespace {

// The side a received head is decoded at: the round mask's, or the head's
// own when that is larger.
constexpr int kHeadSide = 140;

// Read from the mask's header (a resource's is remembered), not decoded.
QSize maskSizeOf(const QString& maskPath) {
    const QSize size = maskPath.isEmpty() ? QSize() : CStyleManager::imageSize(maskPath);
    return size.isEmpty() ? QSize() : size;
}

}  // namespace

CHeadButton::CHeadButton(QWidget* parent) : CWidget(parent) {
    m_layout = new QVBoxLayout(this);
    createButton();
    setCursor(Qt::PointingHandCursor);
    setHeadSize(50, 20);
    m_clickTimer = new QTimer(this);
    connect(m_clickTimer, SIGNAL(timeout()), this, SLOT(onHeadBtnClicked()));
}

void CHeadButton::clearIcon() {
    m_button->setIcon(QIcon(QPixmap()));
}

void CHeadButton::createButton() {
    if (m_button) {
        clearIcon();
        return;
    }
    m_button = new CPushButton;
    m_layout->addWidget(m_button);
    m_layout->setMargin(0);
    m_button->setFixedSize(size());
    m_button->setStyleSheet(QStringLiteral("border-style:none"));
    connect(m_button, SIGNAL(clicked()), this, SLOT(seeingSingleClick()));
    connect(m_button, SIGNAL(doubleClicked()), this, SLOT(onHeadBtnDbClicked()));
}

void CHeadButton::setHeadSize(QSize size) {
    if (!m_button || m_button->iconSize() == size) {
        return;
    }
    setFixedSize(size);
    m_button->setIconSize(size);
    m_button->setFixedSize(size);
}

void CHeadButton::setHeadSize(int width, int height) {
    const QSize size(width, height);
    if (!m_button || this->size() == size) {
        return;
    }
    setFixedSize(size);
    m_button->setIconSize(size);
    m_button->setFixedSize(size);
}

void CHeadButton::setHeadImage(const QString& path, const QString& maskPath, QSize* size) {
    QSize wanted = size ? *size : QSize();
    if (!isProgramPicture(path)) {
        // Received: the size is the mask's when none is asked, known without
        // the picture; the picture follows from the loader.
        if (wanted.width() < 1 || wanted.height() < 1) {
            const QSize mask = maskSizeOf(maskPath);
            if (mask.isValid()) {
                wanted = mask;
            }
        }
        {
            QMutexLocker locker(&m_lock);
            m_imagePath = path;
            m_maskPath = maskPath;
        }
        if (size) {
            *size = wanted;
        }
        setHeadSize(wanted);
        loadReceived(path, wanted);
        return;
    }
    {
        QMutexLocker locker(&m_lock);
        ++m_loadSerial;
        clearIcon();
        m_imagePath = path;
        m_maskPath = maskPath;
        QImage picture;
        CImageLoader().load(&picture, path);
        m_picture = picture;
        m_colourCut = QImage();
        m_grayCut = QImage();
        m_picturePath = path;
        const QImage head = CImageLoader().maskImage(picture, maskPath, &wanted, m_gray);
        m_button->setIcon(QIcon(QPixmap::fromImage(head)));
    }
    if (size) {
        *size = wanted;
    }
    setHeadSize(wanted);
}

void CHeadButton::loadReceived(const QString& path, const QSize& shownSize) {
    const int serial = ++m_loadSerial;
    const int side = std::max({kHeadSide, shownSize.width(), shownSize.height()});
    loadPictureAsync(CPictureRequest{path, QSize(side, side), PictureFit::Cover, false}, this,
                     [this, serial, path](const CDecodedPicture& decoded) {
                         if (serial != m_loadSerial) {
                             return;  // a newer picture was asked for meanwhile
                         }
                         m_picture = decoded.image;
                         m_picturePath = path;
                         showKept(size());
                         keepPicture(decoded.image, path);
                     });
}

void CHeadButton::keepPicture(const QImage& picture, const QString& path) {
    m_picturePath = path;
    m_picture = picture;
    m_colourCut = QImage();
    m_grayCut = QImage();
    const QSize head = size();
    if (m_maskPath.isEmpty() || head.isEmpty() || picture.width() <= head.width() ||
        picture.height() <= head.height()) {
        return;
    }
    // A head holds what it shows: the picture at the size it was decoded at
    // (a held head's, counted where it is held) would stay here, counted
    // nowhere, once its holder let it go.
    const CImageLoader loader;
    QSize wanted = head;
    m_colourCut = loader.maskImage(picture, m_maskPath, &wanted, false);
    wanted = head;
    m_grayCut = loader.maskImage(picture, m_maskPath, &wanted, true);
    m_cutSize = head;
    m_picture = QImage();
}

void CHeadButton::showKept(const QSize& size) {
    QMutexLocker locker(&m_lock);
    clearIcon();
    if (m_picture.isNull()) {
        return;
    }
    if (m_maskPath.isEmpty()) {
        m_button->setIcon(QIcon(QPixmap::fromImage(m_picture)));
        return;
    }
    QSize wanted = size;
    const QImage head = CImageLoader().maskImage(m_picture, m_maskPath, &wanted, m_gray);
    m_button->setIcon(QIcon(QPixmap::fromImage(head)));
}

void CHeadButton::setHeadImage(const QImage& image, const QString& path) {
    // No picture (not loaded yet, unreadable): the head keeps what it shows
    // and its size, instead of collapsing to nothing in its layout.
    if (image.isNull()) {
        return;
    }
    if (!path.isEmpty()) {
        m_imagePath = path;
    }
    // A ready picture replaces whatever is still loading, and the kept
    // picture is no longer what is shown.
    ++m_loadSerial;
    m_picture = QImage();
    m_colourCut = QImage();
    m_grayCut = QImage();
    m_picturePath.clear();
    clearIcon();
    QImage shown = image;
    if (shown.size() != m_button->size()) {
        shown = shown.scaled(m_button->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    m_button->setIcon(QIcon(QPixmap::fromImage(shown)));
    // The picture now has the button's size, so the widget keeps its own.
    setHeadSize(shown.size());
}

void CHeadButton::setImage(const QString& path) {
    m_imagePath = path;
    if (!m_maskPath.isEmpty()) {
        QSize current = size();
        setHeadImage(path, m_maskPath, &current);
        return;
    }
    if (!isProgramPicture(path)) {
        loadReceived(path, size());
        return;
    }
    QMutexLocker locker(&m_lock);
    ++m_loadSerial;
    m_picture = QImage();
    m_colourCut = QImage();
    m_grayCut = QImage();
    m_picturePath.clear();
    clearIcon();
    m_button->setIcon(QIcon(QPixmap(path)));
}

void CHeadButton::refresh() {
    if (!m_colourCut.isNull() && m_picturePath == m_imagePath && size() == m_cutSize &&
        !m_maskPath.isEmpty()) {
        // Cut already, in gray and in colour.
        QMutexLocker locker(&m_lock);
        m_button->setIcon(QIcon(QPixmap::fromImage(m_gray ? m_grayCut : m_colourCut)));
        return;
    }
    if (!m_picture.isNull() && m_picturePath == m_imagePath) {
        // The same picture in gray or colour: cut again, no file read.
        showKept(size());
        return;
    }
    if (!m_imagePath.isEmpty()) {
        setImage(m_imagePath);
    }
}

void CHeadButton::rememberPicture(const QImage& picture) {
    keepPicture(picture, m_imagePath);
}

void CHeadButton::setGray(bool gray) {
    if (gray == m_gray) {
        return;
    }
    m_gray = gray;
    refresh();
}

void CHeadButton::seeingSingleClick() {
    if (m_clickTimer->isActive()) {
        return;
    }
    m_doubleClicked = false;
    m_clickTimer->start(QApplication::doubleClickInterval() / 2);
}

void CHeadButton::onHeadBtnDbClicked() {
    m_doubleClicked = true;
    if (!m_headId.isEmpty()) {
        emit headDbClicked(m_headId);
    } else {
        emit headDbClicked(static_cast<QObject*>(this));
    }
}

void CHeadButton::onHeadBtnClicked() {
    m_clickTimer->stop();
    if (m_doubleClicked) {
        return;
    }
    emit headClicked(m_headId);
    emit headClicked(static_cast<QObject*>(this));
}

CHeadWidget::CHeadWidget(QWidget* parent) : CHeadButton(parent) {}

CHeadWidget::~CHeadWidget() {
    if (CHeadWidgetManager* registry = CHeadWidgetManager::instance()) {
        registry->removeHead(this);
    }
}

#include "ListBkImgWg.h"

#include <QFile>
#include <QPainter>

#include "UI/Core/ImageLoader.h"

CListBkImgWg::CListBkImgWg(QWidget* parent) : CVBoxLayout(parent) {
    setMouseTracking(true);
}

void CListBkImgWg::setImage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    file.close();
    QImage picture;
    if (!readImageFile(&picture, path) || picture.isNull() || size().isEmpty()) {
        m_image = QImage();
    } else {
        m_image = picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    update();
}

void CListBkImgWg::paintEvent(QPaintEvent* event) {
    CVBoxLayout::paintEvent(event);
    if (!m_image.isNull()) {
        QPainter painter(this);
        painter.drawImage(rect(), m_image);
    }
}

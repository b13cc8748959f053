/*
 * Loads one picture in the background and paints it stretched over the widget. setImage starts the
 * request, the loader's answer fills m_image, and paintEvent draws it.
 */
#include "ListBkImgWg.h"

#include <QFileInfo>
#include <QPainter>

#include "Orvel/core/pictures/PictureLoader.h"

CListBkImgWg::CListBkImgWg(QWidget* parent) : CVBoxLayout(parent) {
    setMouseTracking(true);
}

void CListBkImgWg::setImage(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        return;
    }
    // Counted up before the size check, so even a call on an empty widget makes an answer still on
    // its way stale. If request 2 starts while 1 is loading, the answer to 1 finds m_request at 2
    // and is dropped.
    const int request = ++m_request;
    const QSize size = this->size();
    if (size.isEmpty()) {
        m_image = QImage();
        update();
        return;
    }
    loadPictureAsync(CPictureRequest{path, size, PictureFit::Inside, false}, this,
                     [this, request, size](const CDecodedPicture& picture) {
                         if (request != m_request) {
                             return;
                         }
                         m_image = picture.isNull()
                                       ? QImage()
                                       : picture.image.scaled(size, Qt::IgnoreAspectRatio,
                                                              Qt::SmoothTransformation);
                         update();
                     });
}

void CListBkImgWg::paintEvent(QPaintEvent* event) {
    CVBoxLayout::paintEvent(event);
    if (!m_image.isNull()) {
        QPainter painter(this);
        painter.drawImage(rect(), m_image);
    }
}

/*
 * Keeps a picture and shows it enlarged, the label taking the new size; a null picture clears it
 * and shrinks it to 0 × 0.
 */
#include "ShowGrab.h"

CShowGrab::CShowGrab(QWidget* parent) : QLabel(parent) {}

void CShowGrab::showPixmap(const QPixmap& picture, int factor) {
    m_picture = picture;
    const QPixmap scaled = picture.isNull()
                               ? QPixmap()
                               : picture.scaled(picture.size() * factor, Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation);
    setFixedSize(scaled.size());
    setPixmap(scaled);
}

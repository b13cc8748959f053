#include "GifControl.h"

#include <QMovie>

CGifControl::CGifControl(QWidget* parent, Qt::WindowFlags flags) : CLabel(parent, flags) {
    // Without a parent the label owns the movie, so it is never leaked.
    m_movie = new QMovie(parent ? static_cast<QObject*>(parent) : this);
    setMovie(m_movie);
    setContextMenuPolicy(Qt::NoContextMenu);
}

CGifControl::CGifControl(const QString& fileName, const QByteArray& format, QObject* parent)
    : CLabel(nullptr) {
    m_movie = new QMovie(fileName, format, parent ? parent : this);
    setMovie(m_movie);
}

void CGifControl::start() {
    m_movie->start();
    show();
}

void CGifControl::stop(bool hide) {
    m_movie->stop();
    if (hide) {
        this->hide();
    }
}

void CGifControl::setFileName(const QString& fileName) {
    m_movie->stop();
    m_movie->setFileName(fileName);
    m_movie->start();
}

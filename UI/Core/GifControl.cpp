#include "GifControl.h"

#include <QMovie>
#include <QPainter>
#include <algorithm>

#include "FramePlayer.h"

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
    if (m_framesMode) {
        m_player->restart();
    } else {
        m_movie->start();
    }
    show();
}

void CGifControl::stop(bool hide) {
    m_movie->stop();
    if (m_player) {
        m_player->pause();
    }
    if (hide) {
        this->hide();
    }
}

void CGifControl::setFileName(const QString& fileName) {
    if (m_framesMode) {
        m_framesMode = false;
        m_player->stop();
    }
    m_movie->stop();
    m_movie->setFileName(fileName);
    m_movie->start();
}

void CGifControl::setFrames(const QVector<QImage>& frames, const QVector<int>& delays, int plays) {
    m_movie->stop();
    m_framesMode = true;
    if (!m_player) {
        // Drawn here, over the whole label, at each step.
        m_player = new CFramePlayer(this);
        connect(m_player, &CFramePlayer::frameChanged, this, [this](int frame) {
            update();
            emit frameChanged(frame);
        });
    }
    m_player->play(frames, delays, plays);
    update();
}

bool CGifControl::isPlayingFrames() const {
    return m_framesMode && m_player->isPlaying();
}

int CGifControl::frameCount() const {
    return m_player ? m_player->frameCount() : 0;
}

int CGifControl::currentFrame() const {
    return m_player ? std::max(m_player->currentFrame(), 0) : 0;
}

QImage CGifControl::currentImage() const {
    return m_framesMode ? m_player->currentImage() : QImage();
}

void CGifControl::paintEvent(QPaintEvent* event) {
    if (!m_framesMode) {
        CLabel::paintEvent(event);
        return;
    }
    const QImage frame = currentImage();
    if (frame.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), frame);
}

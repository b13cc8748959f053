#include "GifControl.h"

#include <QMovie>
#include <QPainter>
#include <QTimer>

namespace {
// Browsers' floor for a frame's time: a GIF that asks for less (often 0)
// is played at this pace, not as fast as the timer can go.
const int kMinFrameMs = 20;
}  // namespace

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
        m_current = 0;
        m_played = 0;
        scheduleFrame();
        update();
    } else {
        m_movie->start();
    }
    show();
}

void CGifControl::stop(bool hide) {
    m_movie->stop();
    if (m_timer) {
        m_timer->stop();
    }
    if (hide) {
        this->hide();
    }
}

void CGifControl::setFileName(const QString& fileName) {
    if (m_framesMode) {
        m_framesMode = false;
        m_frames.clear();
        m_delays.clear();
        if (m_timer) {
            m_timer->stop();
        }
    }
    m_movie->stop();
    m_movie->setFileName(fileName);
    m_movie->start();
}

void CGifControl::setFrames(const QVector<QImage>& frames, const QVector<int>& delays, int plays) {
    m_movie->stop();
    m_framesMode = true;
    m_frames = frames;
    m_delays = delays;
    m_plays = plays;
    m_played = 0;
    m_current = 0;
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &CGifControl::nextFrame);
    }
    scheduleFrame();
    update();
}

bool CGifControl::isPlayingFrames() const {
    return m_framesMode && m_timer && m_timer->isActive();
}

QImage CGifControl::currentImage() const {
    return m_framesMode && m_current < m_frames.size() ? m_frames.at(m_current) : QImage();
}

void CGifControl::scheduleFrame() {
    m_timer->stop();
    if (m_frames.size() < 2) {
        return;
    }
    m_timer->start(qMax(kMinFrameMs, m_delays.value(m_current, 0)));
}

void CGifControl::nextFrame() {
    if (m_current + 1 < m_frames.size()) {
        ++m_current;
    } else {
        // The last frame stays once every play is done (a play at least).
        ++m_played;
        if (m_plays >= 0 && m_played >= qMax(1, m_plays)) {
            return;
        }
        m_current = 0;
    }
    update();
    scheduleFrame();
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

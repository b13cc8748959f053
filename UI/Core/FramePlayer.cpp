/*
 * Steps through a list of images with a single-shot timer. showFrame announces a frame and arms
 * the timer with that frame's delay; at the timeout, advance picks the next frame or leaves the
 * timer at rest once the wanted passes are done.
 */
#include "FramePlayer.h"

#include <QTimer>
#include <algorithm>

namespace {

// Browsers draw frames of a shorter time at this one: a GIF of zero delays
// must not keep the window's thread busy.
const int kShortestFrameMs = 20;

}  // namespace

CFramePlayer::CFramePlayer(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CFramePlayer::advance);
}

void CFramePlayer::play(const QVector<QImage>& frames, const QVector<int>& delays, int plays) {
    m_timer->stop();
    m_frames = frames;
    m_delays = delays;
    m_plays = plays;
    m_played = 0;
    m_current = -1;
    if (m_frames.isEmpty()) {
        return;
    }
    showFrame(0);
}

void CFramePlayer::stop() {
    m_timer->stop();
    m_frames.clear();
    m_delays.clear();
    // With -1, currentImage returns a null image.
    m_current = -1;
}

void CFramePlayer::pause() {
    m_timer->stop();
}

void CFramePlayer::restart() {
    m_timer->stop();
    m_played = 0;
    if (!m_frames.isEmpty()) {
        showFrame(0);
    }
}

QImage CFramePlayer::currentImage() const {
    return m_current >= 0 && m_current < m_frames.size() ? m_frames.at(m_current) : QImage();
}

QImage CFramePlayer::frame(int index) const {
    return index >= 0 && index < m_frames.size() ? m_frames.at(index) : QImage();
}

bool CFramePlayer::isPlaying() const {
    return m_timer->isActive();
}

void CFramePlayer::showFrame(int frame) {
    m_current = frame;
    emit frameChanged(frame);
    // Checked after the signal, since a slot may have called stop() and emptied the list.
    if (m_frames.size() < 2) {
        return;
    }
    // Frames beyond the end of the delay list get 100 ms.
    const int delay = frame < m_delays.size() ? m_delays[frame] : 100;
    m_timer->start(std::max(delay, kShortestFrameMs));
}

void CFramePlayer::advance() {
    int next = m_current + 1;
    if (next >= m_frames.size()) {
        ++m_played;
        // Compared after a full pass, so 0 and 1 both play once; a negative number loops.
        if (m_plays >= 0 && m_played >= m_plays) {
            // The last frame stays.
            return;
        }
        next = 0;
    }
    showFrame(next);
}

#include "GifControl.h"

#include <QHideEvent>
#include <QMovie>
#include <QPainter>
#include <QShowEvent>
#include <algorithm>

#include "FramePlayer.h"
#include "Orvel/core/pictures/PictureLoader.h"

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

CGifControl::~CGifControl() {
    if (m_kept) {
        CKeptPictures::instance().remove(m_kept);
    }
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
    if (m_kept) {
        CKeptPictures::instance().release(m_kept);
    }
    m_animationStill = false;
    m_wantOnShow = false;
    m_wantOnPaint = false;
    m_movie->stop();
    m_movie->setFileName(fileName);
    m_movie->start();
}

void CGifControl::useFrames() {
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
    m_animationStill = false;
    m_wantOnShow = false;
    m_wantOnPaint = false;
}

void CGifControl::showAnimationStill(const QImage& first, bool outOfSight) {
    m_player->play({first}, {}, 0);
    m_animationStill = true;
    if (isVisible()) {
        m_wantOnPaint = outOfSight;
    } else {
        m_wantOnShow = true;
    }
    if (m_kept) {
        CKeptPictures::instance().release(m_kept);
    }
    update();
}

void CGifControl::setAnimationStill(const QImage& first) {
    useFrames();
    const bool outOfSight = isVisible() && visibleRegion().isEmpty();
    // In sight, the frames are asked for once more at once: room taken on
    // their way by answers for rows out of sight is theirs to take back.
    // Left out again, they wait until the label is shown again.
    const bool askAgain = isVisible() && !outOfSight && !m_askedAgain;
    showAnimationStill(first, outOfSight || askAgain);
    m_askedAgain = m_askedAgain || askAgain;
}

void CGifControl::setPicture(const CDecodedPicture& picture) {
    if (picture.isAnimated()) {
        setFrames(picture.frames, picture.delays, picture.loopCount);
    } else if (picture.framesLeftOut) {
        setAnimationStill(picture.image);
    } else {
        // A still, or an animation beyond the animation budget: shown still.
        setStill(picture.image);
    }
}

void CGifControl::setFrames(const QVector<QImage>& frames, const QVector<int>& delays, int plays) {
    useFrames();
    CKeptPictures& budget = CKeptPictures::instance();
    if (frames.size() < 2) {
        if (m_kept) {
            budget.release(m_kept);
        }
        m_player->play(frames, delays, plays);
        update();
        return;
    }
    if (!isVisible() && (m_hiddenSinceShown || window()->isVisible())) {
        // Off the screen (a row waiting out of sight in a window shown, or
        // hidden since it was shown): frames are kept only on screen, and
        // asked for again then.
        showAnimationStill(frames.first(), false);
        return;
    }
    qint64 bytes = 0;
    for (const QImage& frame : frames) {
        bytes += frame.sizeInBytes();
    }
    if (!m_kept) {
        m_kept = budget.add([this] { giveBack(); });
    }
    // One whose window is not shown yet goes first when room is needed.
    budget.setShown(m_kept, isVisible());
    // One placed but out of sight (scrolled past within its list) takes only
    // room nobody uses, and otherwise waits until it is drawn.
    const bool outOfSight = isVisible() && visibleRegion().isEmpty();
    if (outOfSight ? !budget.claimFree(m_kept, bytes) : !budget.claim(m_kept, bytes)) {
        // No room: the first frame, still, until the label is shown again
        // (or drawn, when it was out of sight).
        showAnimationStill(frames.first(), outOfSight);
        return;
    }
    m_player->play(frames, delays, plays);
    m_askedAgain = false;
    update();
}

qint64 CGifControl::keptBytes() const {
    return m_kept ? CKeptPictures::instance().bytesOf(m_kept) : 0;
}

void CGifControl::dropFrames() {
    if (m_kept) {
        CKeptPictures::instance().release(m_kept);
    }
    if (!m_framesMode || !m_player || m_player->frameCount() < 2) {
        return;
    }
    m_player->play({m_player->frame(0)}, {}, 0);
    m_animationStill = true;
    update();
}

void CGifControl::giveBack() {
    if (!m_framesMode || !m_player || m_player->frameCount() < 2) {
        return;
    }
    dropFrames();
    if (!isVisible()) {
        m_wantOnShow = true;
    } else {
        // Taken while out of sight (scrolled past within its list): asked
        // for again once drawn. One in sight stays still: two animations on
        // screen never take the room from each other in turn.
        m_wantOnPaint = visibleRegion().isEmpty();
    }
}

void CGifControl::askForFrames() {
    if (m_askQueued) {
        return;
    }
    m_askQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_askQueued = false;
            if (m_animationStill && isVisible()) {
                emit framesWanted();
            }
        },
        Qt::QueuedConnection);
}

void CGifControl::showEvent(QShowEvent* event) {
    CLabel::showEvent(event);
    m_hiddenSinceShown = false;
    if (m_kept) {
        CKeptPictures::instance().setShown(m_kept, true);
    }
    if (m_wantOnShow) {
        // Asked for once drawn: a label shown out of sight (a row placed a
        // screen away) waits until it comes into sight.
        m_wantOnShow = false;
        m_wantOnPaint = true;
        update();
    }
}

void CGifControl::hideEvent(QHideEvent* event) {
    CLabel::hideEvent(event);
    m_hiddenSinceShown = true;
    m_askedAgain = false;
    if (m_kept) {
        CKeptPictures::instance().setShown(m_kept, false);
    }
    // Out of sight: the frames go, and come back when it is shown again.
    dropFrames();
    m_wantOnPaint = false;
    m_wantOnShow = m_animationStill;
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
    if (m_kept) {
        CKeptPictures::instance().touch(m_kept);
    }
    if (m_wantOnPaint) {
        m_wantOnPaint = false;
        askForFrames();
    }
    const QImage frame = currentImage();
    if (frame.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), frame);
}

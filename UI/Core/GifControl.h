#pragma once
// A label that plays an animated GIF (the windows' busy indicators), or frames
// decoded beforehand: a received animation is decoded away from the window
// at the size it is shown, and its file is never handed to a movie.
//
// Frames count in the process's budget of kept pictures (CKeptPictures):
// a label taken off the screen (a row scrolled away, a window closed) gives
// them back. Such a label, one that gets no room, and one whose room another
// took show the animation's first frame still, and framesWanted() asks the
// owner for them again once the label is shown again (or, when the room was
// taken while it was out of sight, once it is drawn again). Frames that
// found no room on their way from the loader are asked for once more at
// once by a label in sight.
#include <QImage>
#include <QVector>

#include "Label.h"
#include "Orvel/core/pictures/KeptPictures.h"

class QMovie;
class CFramePlayer;
struct CDecodedPicture;

class CGifControl : public CLabel {
    Q_OBJECT
public:
    explicit CGifControl(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    CGifControl(const QString& fileName, const QByteArray& format, QObject* parent);
    ~CGifControl() override;

    // Starts the movie (or the frames) and shows the label.
    void start();
    // Stops the movie (or the frames); hides the label when hide is set.
    void stop(bool hide);
    // Restarts the movie on another file; the visibility stays.
    void setFileName(const QString& fileName);
    QMovie* movie() const { return m_movie; }

    // Plays the frames in place of the movie, each for its delay in
    // milliseconds, plays times over (-1: for ever), each drawn over the
    // whole label; one frame is shown still. The visibility stays.
    void setFrames(const QVector<QImage>& frames, const QVector<int>& delays, int plays);
    // One picture, shown still in place of the movie.
    void setStill(const QImage& image) { setFrames({image}, {}, 0); }
    // An animation's first frame, shown still because its frames found no
    // room: they are asked for again as when their room was taken.
    void setAnimationStill(const QImage& first);
    // The picture loader's answer: its frames, its still, or its first frame
    // until its frames find room.
    void setPicture(const CDecodedPicture& picture);
    bool showsFrames() const { return m_framesMode; }
    // Whether the frames are being stepped through.
    bool isPlayingFrames() const;
    int frameCount() const;
    int currentFrame() const;
    QImage currentImage() const;
    // Whether an animation's first frame is shown in place of its frames
    // (hidden meanwhile, or no room in the budget).
    bool showsAnimationStill() const { return m_animationStill; }
    // What the frames kept here count in the budget.
    qint64 keptBytes() const;

signals:
    // A frame given by setFrames or setStill is drawn next.
    void frameChanged(int frame);
    // The label shows an animation's first frame and is on screen again:
    // the owner may load the frames again and hand them to setFrames.
    void framesWanted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Plays the frames from now on, in place of the movie.
    void useFrames();
    // Shows an animation's first frame still, its frames asked for again once
    // shown (or drawn, when out of sight).
    void showAnimationStill(const QImage& first, bool outOfSight);
    // Keeps only the first frame, still; the budget counts nothing.
    void dropFrames();
    // Asked by the budget for the room.
    void giveBack();
    void askForFrames();

    QMovie* m_movie = nullptr;
    bool m_framesMode = false;
    CFramePlayer* m_player = nullptr;
    CKeptPictures::Id m_kept = 0;
    bool m_animationStill = false;
    bool m_wantOnShow = false;
    bool m_wantOnPaint = false;
    bool m_askQueued = false;
    // The frames left out on their way were asked for again since shown.
    bool m_askedAgain = false;
    // Hidden after being shown. One in a window not shown yet plays what it
    // is given.
    bool m_hiddenSinceShown = false;
};

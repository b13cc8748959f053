#pragma once
// A label that plays an animated GIF (the windows' busy indicators), or frames
// decoded beforehand: a received animation is decoded away from the window
// at the size it is shown, and its file is never handed to a movie.
#include <QImage>
#include <QVector>

#include "Label.h"

class QMovie;
class QTimer;

class CGifControl : public CLabel {
    Q_OBJECT
public:
    explicit CGifControl(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    CGifControl(const QString& fileName, const QByteArray& format, QObject* parent);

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
    bool showsFrames() const { return m_framesMode; }
    // Whether the frames are being stepped through.
    bool isPlayingFrames() const;
    int frameCount() const { return m_frames.size(); }
    int currentFrame() const { return m_current; }
    QImage currentImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void nextFrame();
    void scheduleFrame();

    QMovie* m_movie = nullptr;
    bool m_framesMode = false;
    QVector<QImage> m_frames;
    QVector<int> m_delays;
    int m_plays = -1;
    int m_played = 0;
    int m_current = 0;
    QTimer* m_timer = nullptr;
};

#pragma once
// Plays an animation decoded beforehand (each frame already at the size it
// is shown) with a timer of the window's thread: nothing is decoded while it
// plays. Its owner draws currentImage() at each frameChanged.
#include <QImage>
#include <QObject>
#include <QVector>

class QTimer;

class CFramePlayer : public QObject {
    Q_OBJECT
public:
    explicit CFramePlayer(QObject* parent = nullptr);

    // Shows the first frame and plays them all with their times, plays times
    // (-1 for ever; at least once), then stays at the last. A single frame
    // is shown still.
    void play(const QVector<QImage>& frames, const QVector<int>& delays, int plays);
    // Stops at the frame shown and lets the frames go.
    void stop();
    // Stops at the frame shown, keeping the frames; restart() plays them
    // again from the first.
    void pause();
    void restart();
    bool isPlaying() const;
    int frameCount() const { return m_frames.size(); }
    int currentFrame() const { return m_current; }
    QImage currentImage() const;
    // The frame at index; null beyond the frames.
    QImage frame(int index) const;

signals:
    void frameChanged(int frame);

private:
    void showFrame(int frame);
    void advance();

    QTimer* m_timer;
    QVector<QImage> m_frames;
    QVector<int> m_delays;
    int m_plays = -1;
    int m_played = 0;
    int m_current = -1;
};

#pragma once
// Plays an animation decoded beforehand (each frame already at the size it
// is shown) on a label, with a timer of the window's thread: nothing is
// decoded while it plays.
#include <QImage>
#include <QObject>
#include <QVector>

class QLabel;
class QTimer;

class CFramePlayer : public QObject {
    Q_OBJECT
public:
    explicit CFramePlayer(QLabel* label, QObject* parent = nullptr);

    // Shows the first frame and plays them all with their times; loopCount
    // as the decoder gives it: -1 for ever, otherwise the plays after the
    // first. A single frame is shown still.
    void play(const QVector<QImage>& frames, const QVector<int>& delays, int loopCount);
    // Stops at the frame shown and lets the frames go.
    void stop();
    bool isPlaying() const;
    int frameCount() const { return m_frames.size(); }
    int currentFrame() const { return m_current; }

signals:
    void frameChanged(int frame);

private:
    void showFrame(int frame);
    void advance();

    QLabel* m_label;
    QTimer* m_timer;
    QVector<QImage> m_frames;
    QVector<int> m_delays;
    int m_loopsLeft = -1;
    int m_current = -1;
};

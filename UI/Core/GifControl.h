#pragma once
// A label that plays an animated GIF (the windows' busy indicators), or frames
// decoded beforehand: a received animation is decoded away from the window
// at the size it is shown, and its file is never handed to a movie.
#include <QImage>
#include <QVector>

#include "Label.h"

class QMovie;
class CFramePlayer;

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
    int frameCount() const;
    int currentFrame() const;
    QImage currentImage() const;

signals:
    // A frame given by setFrames or setStill is drawn next.
    void frameChanged(int frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMovie* m_movie = nullptr;
    bool m_framesMode = false;
    CFramePlayer* m_player = nullptr;
};

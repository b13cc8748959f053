#pragma once
// A label that plays an animated GIF (the windows' busy indicators).
#include "Label.h"

class QMovie;

class CGifControl : public CLabel {
    Q_OBJECT
public:
    explicit CGifControl(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    CGifControl(const QString& fileName, const QByteArray& format, QObject* parent);

    // Starts the movie and shows the label.
    void start();
    // Stops the movie; hides the label when hide is set.
    void stop(bool hide);
    // Restarts the movie on another file; the visibility stays.
    void setFileName(const QString& fileName);
    QMovie* movie() const { return m_movie; }

private:
    QMovie* m_movie = nullptr;
};

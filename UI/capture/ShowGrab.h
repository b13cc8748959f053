#pragma once
// A label that shows one picture enlarged by a whole-number factor.
#include <QLabel>
#include <QPixmap>

class CShowGrab : public QLabel {
    Q_OBJECT
public:
    explicit CShowGrab(QWidget* parent = nullptr);

    // Keeps the picture and shows it scaled to its size times factor
    // (keeping its aspect ratio); the label takes that size.
    void showPixmap(const QPixmap& picture, int factor);
    QPixmap picture() const { return m_picture; }

private:
    QPixmap m_picture;
};

#pragma once
// Paints one picture over its whole rectangle. The picture is scaled once,
// when it is set, to the widget's size at that moment.
#include <QImage>

#include "UI/Core/BoxLayout.h"

class CListBkImgWg : public CVBoxLayout {
    Q_OBJECT
public:
    explicit CListBkImgWg(QWidget* parent = nullptr);

    // A file that cannot be opened leaves the picture as it was; one that
    // does not decode empties it.
    void setImage(const QString& path);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

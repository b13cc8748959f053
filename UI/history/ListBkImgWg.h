#pragma once
// Paints one picture over its whole rectangle. The picture is decoded by the
// picture loader away from the window, at the widget's size when it is set,
// and scaled to that size once it comes.
#include <QImage>

#include "UI/Core/BoxLayout.h"

class CListBkImgWg : public CVBoxLayout {
    Q_OBJECT
public:
    explicit CListBkImgWg(QWidget* parent = nullptr);

    // A file that cannot be opened leaves the picture as it was; one that
    // does not decode empties it once the loader has said so. The picture
    // shown until then stays.
    void setImage(const QString& path);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    // The answer of the last request only is shown.
    int m_request = 0;
};

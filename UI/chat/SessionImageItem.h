#pragma once
// A picture in a bubble, scaled into 256 × 128; an animated GIF plays in
// place of the bubble; a map picture carries its address on a strip over its
// bottom edge. The row only grows: a smaller picture never shrinks it.
#include "SessionRichItem.h"

class CBubbleBottomLy;

class CSessionImageItem : public CSessionRichItem {
    Q_OBJECT
public:
    explicit CSessionImageItem(int side, QWidget* parent = nullptr);

    // A file that does not decode changes nothing: the row keeps what it showed.
    void setImage(const QString& path);
    QString imagePath() const { return m_path; }
    void setMapText(const QString& text);
    QString mapText() const { return m_mapText; }
    void placeBottomBar();
    CBubbleBottomLy* bottomBar() {
        ensureBuilt();
        return m_bottomBar;
    }
    // The size the picture is shown at.
    QSize displaySize() const { return m_displaySize; }

protected:
    void buildContent() override;
    QList<QWidget*> contentWidgets() override;
    int measuredHeight() const override;
    void contentReleased() override { m_bottomBar = nullptr; }

private:
    // Shows the picture; returns how much higher its bubble or animation became.
    int showPicture(const QString& suffix, const QPixmap& pixmap);

    QString m_path;
    QString m_mapText;
    QSize m_displaySize;
    CBubbleBottomLy* m_bottomBar = nullptr;
};

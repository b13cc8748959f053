#pragma once
// One tile of the picture tab: the picture stretched to 100 x 100 in a
// 108 x 108 frame that shows a 2 px border while the mouse is over the
// picture, and a caption strip over its lower edge.
#include "HistoryItem.h"

class CHBoxLayout;
class CLabel;
class CListBkImgWg;
class CPushButton;

class CHistoryImageItem : public CHistoryItem {
    Q_OBJECT
public:
    enum { TileSize = 108 };

    explicit CHistoryImageItem(QWidget* parent = nullptr);

    void setPicture(const QString& path);
    void setCaption(const QString& caption);
    QString picture() const { return m_picture; }
    QString caption() const { return m_caption; }

    // Asking for one builds the tile.
    CListBkImgWg* pictureView();
    CPushButton* frame();
    CHBoxLayout* captionStrip();
    CLabel* captionLabel();

    void attachToView(CHistoryView* view) override;
    int contentHeight(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildChildren() override;
    void dropChildren() override;
    QList<QObject*> clickChildren() const override;

private:
    void setFrameWidth(int width);

    QString m_picture;
    QString m_caption;
    int m_frameWidth = 0;
    CPushButton* m_frame = nullptr;
    CListBkImgWg* m_pictureView = nullptr;
    CHBoxLayout* m_captionStrip = nullptr;
    CLabel* m_captionLabel = nullptr;
};

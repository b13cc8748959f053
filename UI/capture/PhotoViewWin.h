#pragma once
// The frameless window that shows one picture file: fitted into a view,
// zoomed with the wheel around the middle of what is visible, panned by
// dragging when zoomed, turned by 90 degrees, saved as a copy, maximized and
// restored, GIF files played as animations, and a loading state with a
// percentage and a failure state. It knows nothing of messages: it asks for
// the previous or next picture by its signals.
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include "UI/Core/Frame.h"

class CGifControl;
class CHBoxLayout;
class CLabel;
class CPushButton;

class CPhotoViewWin : public CFrame {
    Q_OBJECT
public:
    explicit CPhotoViewWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // A GIF plays (true unless it cannot be read); any other file is fitted.
    bool showPicture(QString path);
    // Reads picturePath again and fits it; false when it cannot be read or
    // decoded (then the window only takes 600 × 500).
    bool fitPicture();
    // 0 shown, 1 loading ("0%"), 2 failed; the state in force changes nothing.
    void setLoadState(int state);
    int loadState() const { return m_loadState; }
    void setPicturePath(QString path) { m_picturePath = path; }
    QString picturePath() const { return m_picturePath; }
    void setProgress(int percent);
    // 600 × 500, bounded by the fixed size of the last fit.
    void resizeToDefault();

    void updateSkin() override;
    bool showMaxRestore() override;
    // The round mask follows the size only; it is not rebuilt at every
    // repaint of a moving picture.
    void updateRoundMask() override;

    // The primary screen's available area; tests fix it (a null rectangle
    // gives the real screen back).
    static QRect availableArea();
    static void setAvailableAreaForTests(const QRect& area);

    // What tests and the browser look at.
    QSize viewSize() const { return m_viewSize; }
    QRect desktopRect() const { return m_desktopRect; }
    QRect sourceRect() const { return m_sourceRect; }
    QSize zoomSize() const { return m_zoomSize; }
    QSize pictureSize() const { return m_pictureSize; }
    int rotation() const { return m_rotation; }
    bool isDragging() const { return m_dragging; }
    const QPixmap& pixmap() const { return m_pixmap; }
    CLabel* pictureLabel() const { return m_pictureLabel; }
    CLabel* tipLabel() const { return m_tipLabel; }
    CGifControl* loadingGif() const { return m_loadingGif; }
    CGifControl* gifPlayer() const { return m_gifPlayer; }
    QWidget* toolBar() const;
    CPushButton* closeButton() const { return m_closeBtn; }
    CPushButton* fitButton() const { return m_fitBtn; }
    CPushButton* fullscreenButton() const { return m_fullscreenBtn; }
    CPushButton* beforePictureButton() const { return m_beforePictureBtn; }
    CPushButton* nextPictureButton() const { return m_nextPictureBtn; }
    CPushButton* saveButton() const { return m_saveBtn; }
    CPushButton* rotateButton() const { return m_rotateBtn; }

signals:
    void before_picture();
    void next_picture();

public slots:
    void form_close();
    void Btn11_click();
    void fullscreenBtn_click();
    void beforepictureBtn_click();
    void nextpictureBtn_click();
    void loaddownBtn_click();
    void tranBtn_click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildChildren();
    // Gives the label a new picture with its size as the label's fixed size.
    void setLabelPicture(const QPixmap& picture);
    void placeLabel(int offset);
    // A fixed size from a fit would keep a maximized window small.
    void releaseFixedSize();
    // Moves the window there, kept inside the available area.
    void placeInArea(const QPoint& topLeft);

    CPushButton* m_closeBtn = nullptr;
    CPushButton* m_fitBtn = nullptr;
    CPushButton* m_fullscreenBtn = nullptr;
    CPushButton* m_beforePictureBtn = nullptr;
    CPushButton* m_nextPictureBtn = nullptr;
    CPushButton* m_saveBtn = nullptr;
    CPushButton* m_rotateBtn = nullptr;
    CHBoxLayout* m_toolBar = nullptr;
    CLabel* m_pictureLabel = nullptr;
    CLabel* m_tipLabel = nullptr;
    CGifControl* m_loadingGif = nullptr;
    CGifControl* m_gifPlayer = nullptr;
    bool m_dragging = false;
    QPoint m_pressPos;
    QPixmap m_pixmap;
    QString m_picturePath;
    QRect m_sourceRect;
    QSize m_zoomSize;
    QRect m_desktopRect;
    QRect m_pressSourceRect;
    QSize m_pictureSize;
    QSize m_viewSize;
    // The middle of what is visible, as a fraction (see PhotoView::zoomStep).
    QPointF m_sourceCentre;
    int m_rotation = 0;
    int m_loadState = -1;
    // True while a fit sets the window's size.
    bool m_fitting = false;
    QSize m_maskSize;
};

#pragma once
// The frameless window that shows one picture file: fitted into a view,
// zoomed with the wheel around the middle of what is visible, panned by
// dragging when zoomed, turned by 90 degrees, saved as a copy, maximized and
// restored, GIF files played as animations, and a loading state with a
// percentage and a failure state. It knows nothing of messages: it asks for
// the previous or next picture by its signals.
//
// The file came from someone else: the picture loader decodes it away from
// this window's thread. A fit asks for the picture at the size of the view
// and shows it when it comes; after that the picture is asked for once more
// at its own size (within the loader's budget) and held for zooming in,
// panning and turning, which then crop from it at once. Until it comes they
// crop from the fitted copy. A resize fits the picture again once the
// resizes stop, from a copy held when one has the pixels and is small
// enough to scale here, otherwise by one more load.
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include "Orvel/core/pictures/KeptPictures.h"
#include "UI/Core/Frame.h"

struct CDecodedPicture;
class CGifControl;
class CHBoxLayout;
class CLabel;
class CPushButton;
class QTimer;

class CPhotoViewWin : public CFrame {
    Q_OBJECT
public:
    explicit CPhotoViewWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CPhotoViewWin() override;

    // Asks the loader for the file and shows the loading picture until it
    // comes: a GIF plays (its first frame still when it is too large to
    // play), any other file is fitted. False only without a path; a file
    // that cannot be shown shows the failure (see fitPicture).
    bool showPicture(QString path);
    // Reads picturePath again and fits it when it comes; a file that cannot
    // be read or decoded then shows "图片加载失败" and the window only takes
    // 600 × 500. A playing GIF is left as it is.
    bool fitPicture();
    // True while the picture asked for has not come yet.
    bool isLoadingPicture() const { return m_loadingPicture; }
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
    // Whether a still picture is shown (none while a GIF plays).
    bool hasPicture() const { return !m_fitPicture.isNull(); }
    // The copy held for zooming: at the picture's own size within the
    // loader's budget, null until it came (or when the fitted copy is whole).
    const QImage& fullPicture() const { return m_fullPicture; }
    CLabel* pictureLabel() const { return m_pictureLabel; }
    CLabel* tipLabel() const { return m_tipLabel; }
    CGifControl* loadingGif() const { return m_loadingGif; }
    // Plays a GIF's frames (or shows its first, still) at the size they came in.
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
    // A picture asked for came and is shown (false: it cannot be shown).
    void pictureLoaded(bool shown);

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
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildChildren();
    bool askForFit(bool fromResize);
    // The fit once resizes stopped.
    void refitAfterResize();
    // The held copy a fit into the view can be drawn from here; null when
    // none has the pixels or the one that has is too large to scale here.
    QImage heldCopyForFit() const;
    void fitLoaded(const CDecodedPicture& picture, bool fromResize);
    void animationLoaded(const CDecodedPicture& picture);
    // Stops and hides the player and lets its frames go: a GIF's frames
    // take up to the loader's animation budget.
    void dropAnimation();
    void askForFullPicture();
    // Results of loads asked for earlier are not shown any more.
    void dropPendingPicture();
    // The object a kind of load answers to, made when there is none.
    QObject* loadContext(QObject*& context);
    // Its loads are not answered any more, and one no worker has taken yet
    // is not decoded at all.
    static void dropContext(QObject*& context);
    // The loading picture in place of the picture, while the loader works.
    void showLoadingPicture(bool loading);
    // The part source of the turned picture drawn at target (its largest
    // size of the source's ratio within target when keepAspect is set); of
    // that only shown (all when empty) from offset on. Drawn from the
    // smallest held copy that has the pixels.
    QPixmap drawPart(const QRect& source, const QSize& target, bool keepAspect,
                     const QPoint& offset = QPoint(), const QSize& shown = QSize()) const;
    // Draws the last zoomed or panned part again, from the copy at full size
    // when it came since and that part needs it.
    void redrawFromFullPicture();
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
    // The still picture as the last fit got it (at most the view's size), and
    // at its own size within the budget; neither turned.
    QImage m_fitPicture;
    QImage m_fullPicture;
    bool m_fullAsked = false;
    // What the two copies count in the budget of kept pictures: the fitted
    // one is what the view shows and stays; the full one goes when another
    // holder needs its room (zooming goes on from the fitted copy).
    CKeptPictures::Id m_fitKept = 0;
    CKeptPictures::Id m_fullKept = 0;
    // The picture's own size, not turned (a reduced decode keeps it).
    QSize m_ownSize;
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
    // What the loads asked of the loader answer to: the picture's own (its
    // animation, its copy at full size), and its fit. A result is shown only
    // while its picture and fit are the latest asked.
    QObject* m_pictureContext = nullptr;
    QObject* m_fitContext = nullptr;
    // The view the fit on its way was asked for, and whether it came from a
    // resize (which places the window otherwise).
    QSize m_fitBound;
    bool m_fitFromResize = false;
    // Started again by each resize: a drag of the window's edge is fitted
    // again once.
    QTimer* m_refitTimer = nullptr;
    bool m_loadingPicture = false;
    // The last zoomed or panned part, to draw again from a better copy.
    struct Part {
        bool valid = false;
        QRect source;
        QSize target;
        bool keepAspect = true;
        QPoint offset;
        QSize shown;
    };
    Part m_lastPart;
    QSize m_maskSize;
};

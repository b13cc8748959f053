#include "PhotoViewWin.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QHideEvent>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/Utility.h"
#include "PhotoViewRules.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/Core/SessionWinDialogs.h"

namespace {

// The tool bar and close button rows take this much height below the view.
const int kBarHeight = 70;
// Presses this high go to the window's drag handling.
const int kDragBandHeight = 40;
// Moves of a pan closer to the top than this go to the window instead.
const int kPanTopLimit = 21;
const QSize kDefaultSize(600, 500);
const char* const kFont = "Microsoft YaHei";
// A drag of the window's edge resizes it many times a second: the picture is
// fitted again once no resize came for this long.
const int kRefitDelayMs = 100;
// A copy at full size is scaled to a fit on the window's thread only up to
// about a full HD screen's pixels (a few tens of ms); a larger one is fitted
// by the loader's workers.
const qint64 kMaxPixelsScaledHere = 1920 * 1080;

QRect g_testArea;

bool isGifPath(const QString& path) {
    return path.toLower().contains(QLatin1String(".gif"));
}

}  // namespace

CPhotoViewWin::CPhotoViewWin(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    m_refitTimer = new QTimer(this);
    m_refitTimer->setSingleShot(true);
    m_refitTimer->setInterval(kRefitDelayMs);
    connect(m_refitTimer, &QTimer::timeout, this, &CPhotoViewWin::refitAfterResize);
    buildChildren();
    m_rotation = 0;
    m_dragging = false;
    const QRect area = availableArea();
    m_viewSize = QSize(area.right(), area.bottom() - kBarHeight);
    m_desktopRect = QRect(QPoint(0, 0), QPoint(area.right() + 1, area.bottom() + 1));
    placeInArea(
        QPoint((m_desktopRect.width() - width()) / 2, (m_desktopRect.height() - height()) / 2));
    setTitleRect(0, 0, kDefaultSize.width() - 1, kDragBandHeight - 1);
    CKeptPictures& budget = CKeptPictures::instance();
    m_fitKept = budget.add(nullptr);
    m_fullKept = budget.add([this] {
        m_fullPicture = QImage();
        // Asked for again by the next fit.
        m_fullAsked = false;
    });
}

CPhotoViewWin::~CPhotoViewWin() {
    CKeptPictures& budget = CKeptPictures::instance();
    budget.remove(m_fitKept);
    budget.remove(m_fullKept);
}

QRect CPhotoViewWin::availableArea() {
    if (!g_testArea.isNull()) {
        return g_testArea;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void CPhotoViewWin::setAvailableAreaForTests(const QRect& area) {
    g_testArea = area;
}

void CPhotoViewWin::buildChildren() {
    // Outside every layout and made first, so the rows lie above it.
    m_pictureLabel = new CLabel(this);
    m_pictureLabel->setObjectName(QStringLiteral("pictureLabel"));
    m_pictureLabel->setAlignment(Qt::AlignCenter);
    m_pictureLabel->hide();

    auto* layout = new QVBoxLayout(this);

    auto* closeRow = new CHBoxLayout(this);
    m_closeBtn = new CPushButton(closeRow);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeRow->addWidget(m_closeBtn);
    layout->addWidget(closeRow, 0, Qt::AlignRight | Qt::AlignTop);

    auto* column = new CVBoxLayout(this);
    column->addStretch();
    m_loadingGif = new CGifControl(column);
    m_loadingGif->setObjectName(QStringLiteral("loadingGif"));
    const QString loading = uiSkinFolder() + QStringLiteral("/SessionView/loading.gif");
    m_loadingGif->movie()->setFileName(loading);
    const QSize loadingSize = QImageReader(loading).size();
    if (loadingSize.isValid()) {
        m_loadingGif->setFixedSize(loadingSize);
    }
    column->addWidget(m_loadingGif, 0, Qt::AlignHCenter);
    m_tipLabel = new CLabel(column);
    m_tipLabel->setObjectName(QStringLiteral("tipLabel"));
    m_tipLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(m_tipLabel, 0, Qt::AlignHCenter);
    m_gifPlayer = new CGifControl(column);
    m_gifPlayer->setObjectName(QStringLiteral("gifPlayer"));
    column->addWidget(m_gifPlayer, 0, Qt::AlignHCenter);
    // Its frames went while the window was hidden: asked for again at the
    // size it plays.
    connect(m_gifPlayer, &CGifControl::framesWanted, this, [this] {
        if (!isGifPath(m_picturePath) || m_gifPlayer->size().isEmpty()) {
            return;
        }
        loadPictureAsync(
            CPictureRequest{m_picturePath, m_gifPlayer->size(), PictureFit::Inside, true},
            loadContext(m_pictureContext), [this](const CDecodedPicture& picture) {
                if (picture.isAnimated() && m_gifPlayer->showsAnimationStill()) {
                    m_gifPlayer->setFrames(picture.frames, picture.delays, picture.loopCount);
                }
            });
    });
    column->addStretch();
    layout->addWidget(column, 1, Qt::AlignHCenter);

    auto* barRow = new CHBoxLayout(this);
    m_toolBar = new CHBoxLayout(barRow);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->addStretch();
    m_toolBar->setSpacing(24);
    auto addTool = [this](CPushButton** button, const char* name, const QString& tip) {
        *button = new CPushButton(m_toolBar);
        (*button)->setObjectName(QLatin1String(name));
        (*button)->setToolTip(tip);
        m_toolBar->addWidget(*button, 0, Qt::AlignVCenter);
    };
    addTool(&m_fitBtn, "fitBtn", tr("适应窗口"));
    addTool(&m_fullscreenBtn, "fullscreenBtn", tr("最大化"));
    addTool(&m_beforePictureBtn, "beforePictureBtn", tr("上一张"));
    addTool(&m_nextPictureBtn, "nextPictureBtn", tr("下一张"));
    addTool(&m_saveBtn, "saveBtn", tr("另存为"));
    addTool(&m_rotateBtn, "rotateBtn", tr("旋转"));
    m_toolBar->addStretch();
    barRow->addWidget(m_toolBar);
    layout->addWidget(barRow, 0, Qt::AlignBottom | Qt::AlignHCenter);

    // A press on a button is the button's: it must not start a pan.
    for (CPushButton* button : {m_closeBtn, m_fitBtn, m_fullscreenBtn, m_beforePictureBtn,
                                m_nextPictureBtn, m_saveBtn, m_rotateBtn}) {
        button->setBlockMousePress(true);
    }

    m_tipLabel->hide();
    m_loadingGif->hide();
    m_gifPlayer->hide();

    connect(m_closeBtn, &CPushButton::clicked, this, &CPhotoViewWin::form_close);
    connect(m_fitBtn, &CPushButton::clicked, this, &CPhotoViewWin::Btn11_click);
    connect(m_fullscreenBtn, &CPushButton::clicked, this, &CPhotoViewWin::fullscreenBtn_click);
    connect(m_beforePictureBtn, &CPushButton::clicked, this,
            &CPhotoViewWin::beforepictureBtn_click);
    connect(m_nextPictureBtn, &CPushButton::clicked, this, &CPhotoViewWin::nextpictureBtn_click);
    connect(m_saveBtn, &CPushButton::clicked, this, &CPhotoViewWin::loaddownBtn_click);
    connect(m_rotateBtn, &CPushButton::clicked, this, &CPhotoViewWin::tranBtn_click);
}

QWidget* CPhotoViewWin::toolBar() const {
    return m_toolBar;
}

void CPhotoViewWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    const QString folder = skin ? skin->skinPath() : uiSkinFolder();
    if (skin) {
        skin->beginGroup(QStringLiteral("public"));
        setBorderColor(QColor(skin->stringValue(QStringLiteral("SubWindowBorderColor"))));
    }
    setBorderWidth(1);
    setRadius(2);
    m_maskSize = QSize();
    for (QWidget* label :
         {static_cast<QWidget*>(m_pictureLabel), static_cast<QWidget*>(m_tipLabel)}) {
        CStyleManager style(label);
        style.setFontFamily(QLatin1String(kFont));
        style.setFontSize(14);
    }
    CStyleManager(m_toolBar).setBackgroundImage(
        folder + QStringLiteral("/PhotoViewWin/bkimage.png"), true, true);

    struct Look {
        CPushButton* button;
        QString normal;
        QString hover;
        QString pressed;
        bool sizeFromNormal;
    };
    const Look looks[] = {
        {m_closeBtn, QStringLiteral("/PhotoViewWin/closeNorbtn.png"),
         QStringLiteral("/PhotoViewWin/closeHotbtn.png"),
         QStringLiteral("/PhotoViewWin/closePressbtn.png"), true},
        {m_fitBtn, QStringLiteral("/PhotoViewWin/ScreenSize_nor.png"),
         QStringLiteral("/PhotoViewWin/ScreenSize_hot.png"),
         QStringLiteral("/PhotoViewWin/ScreenSize_press.png"), false},
        {m_fullscreenBtn, QStringLiteral("/PhotoViewWin/RealSize_nor.png"),
         QStringLiteral("/PhotoViewWin/RealSize_hot.png"),
         QStringLiteral("/PhotoViewWin/RealSize_press.png"), false},
        {m_beforePictureBtn, QStringLiteral("/PhotoViewWin/upbtnNor.png"),
         QStringLiteral("/PhotoViewWin/upbtnHot.png"),
         QStringLiteral("/PhotoViewWin/upbtnPush.png"), false},
        {m_nextPictureBtn, QStringLiteral("/PhotoViewWin/DownBtnNor.png"),
         QStringLiteral("/PhotoViewWin/DownBtnHot.png"),
         QStringLiteral("/PhotoViewWin/DownBtnPush.png"), false},
        {m_saveBtn, QStringLiteral("/PhotoViewWin/LoadbtnNor.png"),
         QStringLiteral("/PhotoViewWin/LoadbtnHot.png"),
         QStringLiteral("/PhotoViewWin/LoadbtnPush.png"), false},
        {m_rotateBtn, QStringLiteral("/PhotoViewWin/RotatebtnNor.png"),
         QStringLiteral("/PhotoViewWin/RotatebtnHot.png"),
         QStringLiteral("/PhotoViewWin/RotatebtnPush.png"), false},
    };
    for (const Look& look : looks) {
        CStyleManager style(look.button);
        style.setBackgroundImage(folder + look.normal);
        style.setHoverBackgroundImage(folder + look.hover);
        style.setPressedBackgroundImage(folder + look.pressed);
        const QSize size =
            QImageReader(folder + (look.sizeFromNormal ? look.normal : look.pressed)).size();
        if (size.isValid()) {
            look.button->setFixedSize(size);
        }
    }
}

// ---- showing and fitting ----

bool CPhotoViewWin::showPicture(QString path) {
    m_picturePath = path;
    dropPendingPicture();
    m_fitPicture = QImage();
    m_fullPicture = QImage();
    CKeptPictures::instance().release(m_fitKept);
    CKeptPictures::instance().release(m_fullKept);
    m_fullAsked = false;
    m_lastPart = Part();
    m_pictureLabel->hide();
    m_pictureLabel->setPixmap(QPixmap());
    dropAnimation();
    if (path.isEmpty()) {
        return false;
    }
    if (!isGifPath(path)) {
        return fitPicture();
    }
    // Frames at most the size of the view, less the rows above and below
    // the player in the layout, which would otherwise grow the window; one
    // too large to play comes as its first frame only.
    showLoadingPicture(true);
    const QSize bound(m_viewSize.width(), qMax(m_viewSize.height() - kBarHeight, 1));
    loadPictureAsync(CPictureRequest{path, bound, PictureFit::Inside, true},
                     loadContext(m_pictureContext),
                     [this](const CDecodedPicture& picture) { animationLoaded(picture); });
    return true;
}

void CPhotoViewWin::animationLoaded(const CDecodedPicture& picture) {
    showLoadingPicture(false);
    if (picture.isNull()) {
        setLoadState(2);
        emit pictureLoaded(false);
        return;
    }
    // The frames are drawn over the whole player, so it takes their size.
    // Shown first: only a player on screen keeps frames.
    m_gifPlayer->setFixedSize(picture.image.size());
    m_gifPlayer->show();
    m_gifPlayer->setPicture(picture);
    emit pictureLoaded(true);
}

void CPhotoViewWin::dropAnimation() {
    m_gifPlayer->stop(true);
    m_gifPlayer->setStill(QImage());
}

bool CPhotoViewWin::fitPicture() {
    return askForFit(false);
}

bool CPhotoViewWin::askForFit(bool fromResize) {
    if (m_picturePath.isEmpty()) {
        resize(kDefaultSize);
        return false;
    }
    if (isGifPath(m_picturePath)) {
        // An animation is not fitted: it plays at the size it came in.
        return true;
    }
    if (m_fitPicture.isNull()) {
        showLoadingPicture(true);
    }
    // Placed as the latest ask says.
    m_fitFromResize = fromResize;
    if (m_fitContext && m_fitBound == m_viewSize) {
        // The fit on its way is the one asked for.
        return true;
    }
    // One on its way into another view is not shown, nor decoded if it has
    // not begun.
    dropContext(m_fitContext);
    m_fitBound = m_viewSize;
    loadPictureAsync(CPictureRequest{m_picturePath, m_viewSize, PictureFit::Inside, false},
                     loadContext(m_fitContext), [this](const CDecodedPicture& picture) {
                         dropContext(m_fitContext);
                         fitLoaded(picture, m_fitFromResize);
                     });
    return true;
}

void CPhotoViewWin::fitLoaded(const CDecodedPicture& picture, bool fromResize) {
    showLoadingPicture(false);
    if (picture.isNull()) {
        // The sizes and the turn stay; the failure shows instead.
        resize(kDefaultSize);
        setLoadState(2);
        emit pictureLoaded(false);
        return;
    }
    m_fitPicture = picture.image;
    CKeptPictures::instance().hold(m_fitKept, m_fitPicture.sizeInBytes());
    m_ownSize = picture.fullSize.isEmpty() ? picture.image.size() : picture.fullSize;
    m_pictureSize = m_ownSize;
    m_rotation = 0;
    m_lastPart = Part();
    m_viewSize = PhotoView::adaptView(m_viewSize, m_pictureSize);
    {
        // The resize this causes is part of this fit, not a reason for another.
        m_fitting = true;
        setFixedSize(qMin(m_viewSize.width() + 2, m_desktopRect.width()),
                     qMin(m_viewSize.height() + kBarHeight + 2, m_desktopRect.height()));
        m_fitting = false;
    }
    m_sourceRect = QRect(QPoint(0, 0), m_pictureSize);
    m_sourceCentre = PhotoView::middleOf(m_sourceRect);
    const QSize shown = PhotoView::shownSize(m_viewSize, m_pictureSize);
    // The loader fitted it to the view it was asked for: at most a pixel or
    // two off the view adapted to it. A held copy refitted after a resize
    // has at most a screen's pixels. Either way one quick scaling.
    setLabelPicture(QPixmap::fromImage(
        m_fitPicture.size() == shown
            ? m_fitPicture
            : m_fitPicture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    m_zoomSize = m_pictureLabel->size();
    placeLabel(1);
    if (m_loadState != 1 && m_loadState != 2) {
        m_pictureLabel->show();
    }
    if (fromResize) {
        placeInArea(QPoint((m_desktopRect.width() - m_viewSize.width()) / 2,
                           (m_desktopRect.height() - m_viewSize.height() - kBarHeight) / 2));
    } else {
        const QRect area = availableArea();
        placeInArea(QPoint(area.x() + (area.width() - width()) / 2,
                           area.y() + (area.height() - height()) / 2));
    }
    askForFullPicture();
    emit pictureLoaded(true);
}

void CPhotoViewWin::refitAfterResize() {
    if (m_fitPicture.isNull() || isMaximized()) {
        return;
    }
    const QImage held = heldCopyForFit();
    if (held.isNull()) {
        askForFit(true);
        return;
    }
    // A fit still on its way would only replace this one.
    dropContext(m_fitContext);
    CDecodedPicture picture;
    picture.image = held;
    picture.fullSize = m_ownSize;
    fitLoaded(picture, true);
}

QImage CPhotoViewWin::heldCopyForFit() const {
    // What fitLoaded will show.
    const QSize shown =
        PhotoView::shownSize(PhotoView::adaptView(m_viewSize, m_ownSize), m_ownSize);
    // The loader's fit may come a pixel or two short of it.
    const auto hasPixels = [&shown](const QImage& copy) {
        return !copy.isNull() && copy.width() >= shown.width() - 2 &&
               copy.height() >= shown.height() - 2;
    };
    if (hasPixels(m_fitPicture)) {
        return m_fitPicture;
    }
    if (hasPixels(m_fullPicture) &&
        qint64(m_fullPicture.width()) * m_fullPicture.height() <= kMaxPixelsScaledHere) {
        return m_fullPicture;
    }
    return QImage();
}

void CPhotoViewWin::askForFullPicture() {
    if (m_fullAsked || m_fitPicture.width() >= m_ownSize.width()) {
        // Asked already, or the fitted copy is the whole picture.
        return;
    }
    m_fullAsked = true;
    loadPictureAsync(CPictureRequest{m_picturePath, QSize(), PictureFit::Inside, false},
                     loadContext(m_pictureContext), [this](const CDecodedPicture& picture) {
                         // Without it zooming goes on from the fitted copy.
                         if (!picture.isNull() && CKeptPictures::instance().claim(
                                                      m_fullKept, picture.image.sizeInBytes())) {
                             m_fullPicture = picture.image;
                             redrawFromFullPicture();
                         }
                     });
}

void CPhotoViewWin::dropPendingPicture() {
    dropContext(m_pictureContext);
    dropContext(m_fitContext);
    m_refitTimer->stop();
    if (m_loadingPicture) {
        showLoadingPicture(false);
    }
}

QObject* CPhotoViewWin::loadContext(QObject*& context) {
    if (!context) {
        context = new QObject(this);
    }
    return context;
}

void CPhotoViewWin::dropContext(QObject*& context) {
    // At once, not later: a result already on its way here must find it gone.
    delete context;
    context = nullptr;
}

void CPhotoViewWin::showLoadingPicture(bool loading) {
    m_loadingPicture = loading;
    if (loading) {
        m_pictureLabel->hide();
        m_loadingGif->start();
    } else if (m_loadState != 1) {
        m_loadingGif->stop(true);
    }
}

QPixmap CPhotoViewWin::drawPart(const QRect& source, const QSize& target, bool keepAspect,
                                const QPoint& offset, const QSize& shown) const {
    const QSize size = keepAspect ? source.size().scaled(target, Qt::KeepAspectRatio) : target;
    if (size.isEmpty() || source.isEmpty() || m_fitPicture.isNull()) {
        return QPixmap();
    }
    // Screen pixels per picture pixel.
    const double scale =
        qMax(double(size.width()) / source.width(), double(size.height()) / source.height());
    const int ownWidth = m_ownSize.width();
    const QImage& held =
        m_fullPicture.isNull() || PhotoView::holdsEnoughFor(m_fitPicture.width(), ownWidth, scale)
            ? m_fitPicture
            : m_fullPicture;
    QPixmap result(shown.isEmpty() ? size : shown);
    if (result.isNull()) {
        return result;
    }
    result.fill(held.hasAlphaChannel() ? Qt::transparent : Qt::black);
    // Only the pixels shown are computed, however large the held copy.
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_rotation % 360 == 0) {
        // Upright: the toolkit's quicker way for a part scaled.
        const qreal kx = qreal(held.width()) / m_ownSize.width();
        const qreal ky = qreal(held.height()) / m_ownSize.height();
        painter.drawImage(
            QRectF(-offset, size), held,
            QRectF(source.x() * kx, source.y() * ky, source.width() * kx, source.height() * ky));
    } else {
        painter.setTransform(
            PhotoView::partTransform(m_ownSize, held.size(), m_rotation, source, size, offset));
        painter.drawImage(QPointF(0, 0), held);
    }
    painter.end();
    return result;
}

void CPhotoViewWin::redrawFromFullPicture() {
    if (!m_lastPart.valid) {
        return;
    }
    const Part& part = m_lastPart;
    const QSize size =
        part.keepAspect ? part.source.size().scaled(part.target, Qt::KeepAspectRatio) : part.target;
    const double scale = qMax(double(size.width()) / part.source.width(),
                              double(size.height()) / part.source.height());
    if (PhotoView::holdsEnoughFor(m_fitPicture.width(), m_ownSize.width(), scale)) {
        return;
    }
    // The label keeps its size.
    m_pictureLabel->setPixmap(
        drawPart(part.source, part.target, part.keepAspect, part.offset, part.shown));
}

void CPhotoViewWin::setLabelPicture(const QPixmap& picture) {
    m_pictureLabel->setPixmap(picture);
    m_pictureLabel->setFixedSize(picture.size());
}

void CPhotoViewWin::placeLabel(int offset) {
    m_pictureLabel->move((m_viewSize.width() - m_pictureLabel->width()) / 2 + offset,
                         (m_viewSize.height() - m_pictureLabel->height()) / 2 + offset);
}

// ---- states ----

void CPhotoViewWin::setLoadState(int state) {
    if (state == 1 || state == 2) {
        // Waiting for another picture, or failed: a picture still on its way
        // from the loader belongs to no one now.
        dropPendingPicture();
    }
    if (state == m_loadState) {
        return;
    }
    m_loadState = state;
    switch (state) {
        case 0:
            m_pictureLabel->show();
            m_loadingGif->stop(true);
            m_tipLabel->hide();
            break;
        case 1:
            // An animation of the previous picture must not stand for this one.
            dropAnimation();
            m_pictureLabel->hide();
            m_loadingGif->start();
            m_tipLabel->setText(QStringLiteral("0%"));
            m_tipLabel->show();
            break;
        case 2:
            dropAnimation();
            m_pictureLabel->hide();
            m_loadingGif->stop(true);
            m_tipLabel->setText(tr("图片加载失败"));
            m_tipLabel->show();
            break;
        default:
            break;
    }
}

void CPhotoViewWin::setProgress(int percent) {
    m_tipLabel->setText(QString::number(percent) + QLatin1Char('%'));
}

void CPhotoViewWin::resizeToDefault() {
    resize(kDefaultSize);
}

// ---- buttons ----

void CPhotoViewWin::form_close() {
    close();
}

void CPhotoViewWin::Btn11_click() {
    fitPicture();
}

void CPhotoViewWin::fullscreenBtn_click() {
    if (isMaximized()) {
        showNormal();
        return;
    }
    releaseFixedSize();
    showMaximized();
}

bool CPhotoViewWin::showMaxRestore() {
    if (!isMaximized()) {
        releaseFixedSize();
    }
    return CFrame::showMaxRestore();
}

void CPhotoViewWin::updateRoundMask() {
    if (size() == m_maskSize) {
        return;
    }
    m_maskSize = size();
    CFrame::updateRoundMask();
}

void CPhotoViewWin::releaseFixedSize() {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void CPhotoViewWin::beforepictureBtn_click() {
    emit before_picture();
}

void CPhotoViewWin::nextpictureBtn_click() {
    emit next_picture();
}

void CPhotoViewWin::loaddownBtn_click() {
    const QString target = SessionWinDialogs::saveFileName(
        this, QStringLiteral("另存为"), PhotoView::saveCopyName(m_picturePath),
        tr("Images (*.png *.bmp *.jpg *.tif *.GIF )"));
    if (target.isEmpty()) {
        return;
    }
    // The file itself is copied: a rotation is not saved.
    if (!copyLocalFile(m_picturePath, target, true)) {
        CMessageBox::showMessage(tr("提示"), tr("图片保存失败"), this, true, false, true);
    }
}

void CPhotoViewWin::tranBtn_click() {
    // A playing animation is not turned, nor is a picture still on its way.
    if (!m_gifPlayer->isHidden() || m_fitPicture.isNull()) {
        return;
    }
    m_rotation += 90;
    // Turned as it is drawn, from the copies held: the file is not read again.
    m_pictureSize = PhotoView::turnedSize(m_ownSize, m_rotation);
    m_sourceRect = QRect(QPoint(0, 0), m_pictureSize);
    m_sourceCentre = PhotoView::middleOf(m_sourceRect);
    const QSize shown = PhotoView::shownSize(m_viewSize, m_pictureSize);
    m_lastPart = Part{true, m_sourceRect, shown, false, QPoint(), QSize()};
    setLabelPicture(drawPart(m_sourceRect, shown, false));
    m_zoomSize = m_pictureLabel->size();
    placeLabel(0);
}

// ---- mouse and wheel ----

void CPhotoViewWin::wheelEvent(QWheelEvent* event) {
    if (m_fitPicture.isNull()) {
        return;
    }
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const PhotoView::ZoomStep step =
        PhotoView::zoomStep(m_pictureSize, m_viewSize, m_zoomSize, m_sourceCentre, delta);
    if (step.refused) {
        return;
    }
    setCursor(Qt::PointingHandCursor);
    m_lastPart = Part{true, step.source, step.target, step.keepAspect, QPoint(), QSize()};
    setLabelPicture(drawPart(step.source, step.target, step.keepAspect));
    m_sourceRect = step.source;
    m_sourceCentre = step.centre;
    m_zoomSize = step.zoom;
    placeLabel(1);
}

void CPhotoViewWin::mousePressEvent(QMouseEvent* event) {
    const QPoint pos(qRound(event->localPos().x()), qRound(event->localPos().y()));
    const bool fits =
        m_zoomSize.width() <= m_viewSize.width() && m_zoomSize.height() <= m_viewSize.height();
    if (pos.y() <= kDragBandHeight) {
        CFrame::mousePressEvent(event);
        return;
    }
    if (fits) {
        return;
    }
    m_dragging = true;
    m_pressPos = pos;
    m_pressSourceRect = m_sourceRect;
}

void CPhotoViewWin::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    CFrame::mouseReleaseEvent(event);
}

void CPhotoViewWin::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos(qRound(event->localPos().x()), qRound(event->localPos().y()));
    if (!m_dragging || pos.y() < kPanTopLimit) {
        CFrame::mouseMoveEvent(event);
        return;
    }
    const PhotoView::PanStep step = PhotoView::panStep(m_pictureSize, m_viewSize, m_zoomSize,
                                                       m_pressSourceRect, m_pressPos, pos);
    if (!step.moves) {
        return;
    }
    const bool grown = step.crop != step.source;
    m_lastPart = Part{true,
                      step.crop,
                      step.scaledTo,
                      step.keepAspect,
                      grown ? step.shownOffset : QPoint(),
                      grown ? m_viewSize : QSize()};
    // The label keeps its size while the picture moves under it.
    m_pictureLabel->setPixmap(drawPart(m_lastPart.source, m_lastPart.target, m_lastPart.keepAspect,
                                       m_lastPart.offset, m_lastPart.shown));
    m_sourceRect = step.source;
    m_sourceCentre = PhotoView::middleOf(m_sourceRect);
    setCursor(Qt::PointingHandCursor);
}

void CPhotoViewWin::resizeEvent(QResizeEvent* event) {
    CFrame::resizeEvent(event);
    if (m_fitPicture.isNull() || m_fitting) {
        return;
    }
    if (isMaximized()) {
        m_viewSize = QSize(width(), height() - kBarHeight);
        m_pictureLabel->move((width() - m_pictureLabel->width()) / 2,
                             (height() - kBarHeight - m_pictureLabel->height()) / 2);
        return;
    }
    // Placed once the fit came, by the view it gives.
    m_refitTimer->start();
}

void CPhotoViewWin::showEvent(QShowEvent* event) {
    CFrame::showEvent(event);
    CKeptPictures::instance().setShown(m_fullKept, true);
}

void CPhotoViewWin::hideEvent(QHideEvent* event) {
    CFrame::hideEvent(event);
    // A hidden viewer's copy at full size goes first when room is needed.
    CKeptPictures::instance().setShown(m_fullKept, false);
}

void CPhotoViewWin::placeInArea(const QPoint& topLeft) {
    // Centred on the desktop measured from the screen's origin; an area that
    // does not start there (a task bar on the left or top) still holds it.
    move(keepInside(QRect(topLeft, size()), availableArea()).topLeft());
}

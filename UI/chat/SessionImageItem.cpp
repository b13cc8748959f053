#include "SessionImageItem.h"

#include <QFileInfo>
#include <QPainter>

#include "Bubble.h"
#include "SessionView.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/WindowHelpers.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"

namespace {
const int kMaxWidth = 256;
const int kMaxHeight = 128;

// What a picture that is not (yet) there looks like: the skin's placeholder
// picture, never enlarged, in the middle of its own background colour.
QImage placeholderPicture(const QSize& size) {
    static QString loadedPath;
    static QImage placeholder;
    const QString path = uiSkinFolder() + QStringLiteral("/SessionView/defualt_img.png");
    if (path != loadedPath) {
        // The skin's own small picture.
        placeholder = QImage(path);
        loadedPath = path;
    }
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(placeholder.isNull() ? QColor(Qt::transparent) : placeholder.pixelColor(0, 0));
    if (!placeholder.isNull()) {
        QSize fitted = placeholder.size();
        if (fitted.width() > size.width() || fitted.height() > size.height()) {
            fitted.scale(size, Qt::KeepAspectRatio);
        }
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint((size.width() - fitted.width()) / 2,
                                       (size.height() - fitted.height()) / 2),
                                fitted),
                          placeholder);
    }
    return canvas;
}
}  // namespace

CSessionImageItem::CSessionImageItem(int side, QWidget* parent) : CSessionRichItem(side, parent) {
    setKind(ImageKind);
}

void CSessionImageItem::buildContent() {
    CBubble* frame = bubble();
    frame->setCursor(Qt::PointingHandCursor);
    // Its frames went while it was out of sight: asked for again, over the
    // still it shows meanwhile.
    connect(pictureAnimation(), &CGifControl::framesWanted, this, [this] {
        if (isBuilt() && m_shown && isGif()) {
            requestPicture(pictureAnimation());
        }
    });
    if (!m_path.isEmpty()) {
        showPicture();
    }
    if (!m_mapText.isEmpty()) {
        setMapText(m_mapText);
    }
}

QList<QWidget*> CSessionImageItem::contentWidgets() {
    return {bubble(), pictureAnimation()};
}

void CSessionImageItem::contentReleased() {
    m_bottomBar = nullptr;
    // The bubble and the animation go with their images; an answer still
    // on its way finds nothing to show.
    ++m_request;
    m_shown = false;
}

bool CSessionImageItem::isGif() const {
    return QFileInfo(m_path).suffix().toLower() == QLatin1String("gif");
}

void CSessionImageItem::setImage(const QString& path) {
    // The row's size comes from the picture's own headers, read by a bounded
    // walk of its structure, so a row is measured before anything is decoded.
    setImage(path, pictureSizeOf(toUnicode(path)));
}

void CSessionImageItem::setImage(const QString& path, const QSize& size) {
    if (size.isEmpty()) {
        return;
    }
    m_path = path;
    m_displaySize = fitSize(size.width(), size.height(), kMaxWidth, kMaxHeight);
    if (!isBuilt()) {
        forgetBuiltHeight();
        return;
    }
    const int growth = showPicture();
    CSessionView* view = sessionView();
    if (growth > 0 && view) {
        const bool atBottom = view->isAtBottom();
        setFixedHeight(height() + growth);
        view->updateItemSize(this);
        if (atBottom) {
            view->forceToEnd();
        }
    }
}

int CSessionImageItem::showPicture() {
    CBubble* frame = bubble();
    CGifControl* animation = pictureAnimation();
    m_shown = false;
    const bool gif = isGif();
    int growth = 0;
    QObject* context = nullptr;
    if (!gif) {
        const int before = frame->height();
        frame->setFixedSize(m_displaySize);
        frame->setPicture(placeholderPicture(m_displaySize));
        placeBottomBar();
        growth = frame->height() - before;
        context = frame;
    } else {
        const int before = frame->isVisibleTo(this) ? frame->height() : animation->height();
        frame->hide();
        frame->setPicture(QImage());
        animation->show();
        animation->setStill(placeholderPicture(m_displaySize));
        animation->setCursor(Qt::PointingHandCursor);
        animation->setFixedSize(m_displaySize);
        growth = animation->height() - before;
        context = animation;
    }
    requestPicture(context);
    return growth;
}

void CSessionImageItem::requestPicture(QObject* context) {
    const int request = ++m_request;
    // The answer goes to the bubble or the animation: a row released
    // meanwhile has neither any more.
    loadPictureAsync(
        CPictureRequest{m_path, m_displaySize, PictureFit::Inside, isGif()}, context,
        [this, request](const CDecodedPicture& picture) { pictureDecoded(request, picture); });
}

void CSessionImageItem::pictureDecoded(int request, const CDecodedPicture& picture) {
    if (request != m_request || !isBuilt() || picture.isNull() || m_displaySize.isEmpty()) {
        // A picture that cannot be shown keeps the placeholder.
        return;
    }
    m_shown = true;
    if (!isGif()) {
        // Drawn at exactly the bubble's size: the image is that small already.
        bubble()->setPicture(picture.image.size() == m_displaySize
                                 ? picture.image
                                 : picture.image.scaled(m_displaySize, Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation));
        return;
    }
    pictureAnimation()->setPicture(picture);
}

void CSessionImageItem::setMapText(const QString& text) {
    m_mapText = text;
    if (!isBuilt()) {
        return;
    }
    CBubble* frame = bubble();
    if (!m_bottomBar) {
        m_bottomBar = new CBubbleBottomLy(frame->side(), frame);
        placeBottomBar();
        m_bottomBar->show();
    }
    m_bottomBar->label()->setText(text);
}

void CSessionImageItem::placeBottomBar() {
    if (!m_bottomBar) {
        return;
    }
    CBubble* frame = bubble();
    const int h = m_bottomBar->height();
    m_bottomBar->setGeometry(0, frame->height() - h, frame->width(), h);
}

int CSessionImageItem::measuredHeight() const {
    if (m_displaySize.isEmpty()) {
        return CSessionRichItem::measuredHeight();
    }
    return measuredRowHeight(m_displaySize.height());
}

#include "SessionImageItem.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMovie>
#include <QPixmap>

#include "Bubble.h"
#include "SessionView.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/StyleManager.h"
#include "Orvel/core/Utility.h"
#include "UI/Core/WindowHelpers.h"

namespace {
const int kMaxWidth = 256;
const int kMaxHeight = 128;

// The size its header announces, empty for a picture too large to decode
// (the pixmap and the bubble's background decode it whole).
QSize decodableSize(const QString& path) {
    const QSize size = QImageReader(path).size();
    if (size.width() < 1 || size.height() < 1 ||
        qint64(size.width()) * size.height() > kMaxDecodedPixels) {
        return QSize();
    }
    return size;
}
}  // namespace

CSessionImageItem::CSessionImageItem(int side, QWidget* parent) : CSessionRichItem(side, parent) {
    setKind(ImageKind);
}

void CSessionImageItem::buildContent() {
    CBubble* frame = bubble();
    frame->setCursor(Qt::PointingHandCursor);
    if (!m_path.isEmpty()) {
        QPixmap pixmap(m_path);
        showPicture(QFileInfo(m_path).suffix().toLower(), pixmap);
    }
    if (!m_mapText.isEmpty()) {
        setMapText(m_mapText);
    }
}

QList<QWidget*> CSessionImageItem::contentWidgets() {
    return {bubble(), pictureAnimation()};
}

void CSessionImageItem::setImage(const QString& path) {
    if (!isBuilt()) {
        // Only the header is read: the size is all an unbuilt row needs.
        const QSize size = decodableSize(path);
        if (size.isEmpty()) {
            return;
        }
        m_path = path;
        m_displaySize = fitSize(size.width(), size.height(), kMaxWidth, kMaxHeight);
        forgetBuiltHeight();
        return;
    }
    if (decodableSize(path).isEmpty()) {
        return;
    }
    const QPixmap pixmap(path);
    if (pixmap.isNull()) {
        return;
    }
    m_path = path;
    const int growth = showPicture(QFileInfo(path).suffix().toLower(), pixmap);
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

int CSessionImageItem::showPicture(const QString& suffix, const QPixmap& pixmap) {
    if (pixmap.isNull()) {
        return 0;
    }
    m_displaySize = fitSize(pixmap.width(), pixmap.height(), kMaxWidth, kMaxHeight);
    CBubble* frame = bubble();
    CGifControl* animation = pictureAnimation();
    if (suffix != QLatin1String("gif")) {
        const int before = frame->height();
        CStyleManager(frame).setBackgroundImage(m_path, true, true, m_displaySize.width(),
                                                m_displaySize.height());
        placeBottomBar();
        return frame->height() - before;
    }
    const int before = frame->isVisibleTo(this) ? frame->height() : animation->height();
    frame->hide();
    animation->show();
    animation->setFileName(m_path);
    animation->movie()->setScaledSize(m_displaySize);
    animation->setCursor(Qt::PointingHandCursor);
    animation->setFixedSize(m_displaySize);
    return animation->height() - before;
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

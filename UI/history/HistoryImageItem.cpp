/*
 * Builds the picture tile as stacked widgets of fixed size and keeps its picture path and caption
 * apart from them. The setters store a value and hand it to the child if there is one;
 * buildChildren shows the stored values, so the order of setting and building does not matter.
 * Mouse events on the picture arrive in eventFilter, which turns the frame's border on and off and
 * leaves clicks and context menus to the base class.
 */
#include "HistoryImageItem.h"

#include <QEvent>
#include <QListWidgetItem>

#include "HistoryLooks.h"
#include "HistoryView.h"
#include "ListBkImgWg.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinFolder.h"

CHistoryImageItem::CHistoryImageItem(QWidget* parent) : CHistoryItem(parent) {
    setObjectName(QStringLiteral("CHistoryImageItem"));
    setRowKind(PictureKind);
    setFixedSize(TileSize, TileSize);
}

// Only the frame goes into the layout. The picture and the caption strip are placed by hand and
// created after it, so they lie on top. The strip ends at 82 + 22 = 104, the same lower edge as
// the picture (4 + 100).
void CHistoryImageItem::buildChildren() {
    m_frame = new CPushButton;
    m_frame->setObjectName(QStringLiteral("tileFrame"));
    m_frame->setFixedSize(TileSize, TileSize);
    styleOnce(m_frame, [](CStyleManager& style) {
        style.setBorderWidth(0);
        style.setBorderColor(QColor(QStringLiteral("#ff0dc6ff")));
        style.setRadius(5);
        style.setHoverBorderWidth(2);
        style.setHoverBorderColor(QColor(QStringLiteral("#ff0dc6ff")));
    });
    // Matches the border just styled. A 2 kept from released children would make setFrameWidth(2)
    // skip the new frame.
    m_frameWidth = 0;
    addWidget(m_frame);

    m_pictureView = new CListBkImgWg(this);
    m_pictureView->setObjectName(QStringLiteral("pictureView"));
    m_pictureView->setGeometry(4, 4, 100, 100);
    m_pictureView->setCursor(Qt::PointingHandCursor);
    // The hover border needs this filter even without a view. The base installs it again when
    // attached, which Qt treats as one filter, not two.
    m_pictureView->installEventFilter(this);

    m_captionStrip = new CHBoxLayout(this);
    m_captionStrip->setObjectName(QStringLiteral("captionStrip"));
    m_captionStrip->setGeometry(4, 82, 100, 22);
    m_captionStrip->boxLayout()->setContentsMargins(2, 0, 0, 0);
    const QString strip = uiSkinFolder() + QStringLiteral("/MsgHistoryWin/img_bg.png");
    styleOnce(m_captionStrip, [&strip](CStyleManager& style) { style.setBackgroundImage(strip); });
    m_captionLabel = new CLabel;
    m_captionLabel->setObjectName(QStringLiteral("captionLabel"));
    m_captionLabel->setContextMenuPolicy(Qt::NoContextMenu);
    m_captionLabel->setOpenExternalLinks(false);
    setHistoryFont(m_captionLabel, 10, QColor(QStringLiteral("#fff7f2ef")));
    m_captionStrip->addWidget(m_captionLabel);

    if (!m_picture.isEmpty()) {
        m_pictureView->setImage(m_picture);
    }
    m_captionLabel->setText(m_caption);
}

void CHistoryImageItem::dropChildren() {
    m_frame = nullptr;
    m_pictureView = nullptr;
    m_captionStrip = nullptr;
    m_captionLabel = nullptr;
}

QList<QObject*> CHistoryImageItem::clickChildren() const {
    return {m_pictureView};
}

void CHistoryImageItem::setPicture(const QString& path) {
    m_picture = path;
    if (m_pictureView) {
        m_pictureView->setImage(path);
    }
}

void CHistoryImageItem::setCaption(const QString& caption) {
    m_caption = caption;
    if (m_captionLabel) {
        m_captionLabel->setText(caption);
    }
}

CListBkImgWg* CHistoryImageItem::pictureView() {
    ensureBuilt();
    return m_pictureView;
}

CPushButton* CHistoryImageItem::frame() {
    ensureBuilt();
    return m_frame;
}

CHBoxLayout* CHistoryImageItem::captionStrip() {
    ensureBuilt();
    return m_captionStrip;
}

CLabel* CHistoryImageItem::captionLabel() {
    ensureBuilt();
    return m_captionLabel;
}

void CHistoryImageItem::attachToView(CHistoryView* view) {
    CHistoryItem::attachToView(view);
    // The list item takes the tile's constant size; no text or width changes it later.
    if (QListWidgetItem* entry = view ? view->listItemFor(this) : nullptr) {
        entry->setSizeHint(QSize(TileSize, TileSize));
    }
}

int CHistoryImageItem::contentHeight(int) const {
    return TileSize;
}

void CHistoryImageItem::setFrameWidth(int width) {
    // Moves come in streams and each style change rewrites the sheet, so only a change from 0 to 2
    // or back gets through.
    if (m_frame && width != m_frameWidth) {
        m_frameWidth = width;
        CStyleManager(m_frame).setBorderWidth(width);
    }
}

bool CHistoryImageItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pictureView && m_pictureView) {
        if (event->type() == QEvent::MouseMove) {
            setFrameWidth(2);
            // Consumed: the picture widget does not handle this move itself.
            return true;
        }
        if (event->type() == QEvent::Leave) {
            setFrameWidth(0);
            return true;
        }
    }
    return CHistoryItem::eventFilter(watched, event);
}

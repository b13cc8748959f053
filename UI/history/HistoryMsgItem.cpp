/*
 * Shows one message as a header line (name, time) above a body chosen by rowKind: text, file card
 * or picture. Setters store values and update the widgets if they exist; the build functions show
 * the same stored values, and contentHeight computes the height from them without widgets. The
 * margins and sizes used for building and for measuring therefore have to change together. Text
 * rows resize themselves through updateItemHeight, and m_fitting stops the resizing from calling
 * itself again. Animated pictures are decoded asynchronously and matched to their row by a request
 * number.
 */
#include "HistoryMsgItem.h"

#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTextCursor>
#include <QTextDocument>

#include "HistoryLooks.h"
#include "HistoryTextView.h"
#include "HistoryView.h"
#include "ListBkImgWg.h"
#include "UI/Core/FileIcon.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/HistoryTextEdit.h"
#include "UI/Core/Label.h"
#include "UI/Core/MessageHtml.h"
#include "UI/Core/SkinFolder.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"

namespace {

const int kMarginLeft = 15;
const int kMarginOther = 5;
// The content line's margins above and below the fixed 80 px card, 90 in all; has to agree with
// buildFileCard.
const int kFileCardLine = 5 + 80 + 5;
const int kPictureFrameMargin = 10;
const int kCaptionHeight = 30;

// A label of the row: the row answers right-clicks on it.
CLabel* rowLabel(const char* name, int pixels, const char* colour) {
    auto* label = new CLabel;
    label->setObjectName(QLatin1String(name));
    label->setContextMenuPolicy(Qt::NoContextMenu);
    setHistoryFont(label, pixels, colour ? QColor(QLatin1String(colour)) : QColor());
    return label;
}

}  // namespace

CHistoryMsgItem::CHistoryMsgItem(int kind, QWidget* parent) : CHistoryItem(parent) {
    setObjectName(QStringLiteral("CHistoryMsgItem"));
    setRowKind(kind);
    boxLayout()->setContentsMargins(kMarginLeft, kMarginOther, kMarginOther, kMarginOther);
    setMinimumHeight(10);
}

// Runs inside ensureBuilt. A row of another kind gets only its header and an empty content line.
void CHistoryMsgItem::buildChildren() {
    m_header = new CHBoxLayout;
    m_header->setObjectName(QStringLiteral("headerLine"));
    m_nameLabel = rowLabel("nameLabel", 12, "#ff2dc1fd");
    // Names are the senders' own texts: shown as they are, never as links.
    m_nameLabel->setOpenExternalLinks(false);
    m_timeLabel = rowLabel("timeLabel", 12, "#ff9b9b9b");
    m_timeLabel->setOpenExternalLinks(false);
    m_header->addWidget(m_nameLabel);
    m_header->addSpacing(5);
    m_header->addWidget(m_timeLabel);
    m_header->addStretch();
    m_nameLabel->setText(m_name);
    m_timeLabel->setText(m_time);

    m_contentLine = new CHBoxLayout;
    m_contentLine->setObjectName(QStringLiteral("contentLine"));
    addWidget(m_header);
    addWidget(m_contentLine);
    // Takes up spare height, so the two lines stay at the top of a row taller than its content.
    addStretch();
    switch (rowKind()) {
        case TextKind:
            buildTextBody();
            break;
        case FileKind:
            buildFileCard();
            break;
        case PictureKind:
            buildPictureBody();
            break;
        default:
            break;
    }
}

// A null pointer is what tells the setters, and the answer of a pending frame request, that there
// is no widget to update.
void CHistoryMsgItem::dropChildren() {
    m_header = nullptr;
    m_nameLabel = nullptr;
    m_timeLabel = nullptr;
    m_contentLine = nullptr;
    m_textView = nullptr;
    m_fileCard = nullptr;
    m_fileNameLabel = nullptr;
    m_fileSizeLabel = nullptr;
    m_fileIconLabel = nullptr;
    m_pictureFrame = nullptr;
    m_pictureView = nullptr;
    m_gifView = nullptr;
    m_captionBar = nullptr;
    m_captionLabel = nullptr;
}

void CHistoryMsgItem::buildTextBody() {
    m_textView = new CHistoryTextView;
    styleHistoryText(m_textView);
    m_textView->installEventFilter(this);
    // Connected before the text goes in. Size signals sent during the build are ignored by
    // updateItemHeight, and ensureBuilt measures a visible row once at the end.
    connect(m_textView, &CHistoryTextEdit::sigResize, this, &CHistoryMsgItem::updateItemHeight);
    m_contentLine->addWidget(m_textView);
    if (!m_html.isEmpty()) {
        m_textView->setHtml(m_html);
    }
}

void CHistoryMsgItem::buildFileCard() {
    // These margins and the card's height are counted in kFileCardLine: 5 + 80 + 5.
    m_contentLine->boxLayout()->setContentsMargins(0, 5, 0, 5);
    m_fileCard = new CHBoxLayout;
    m_fileCard->setObjectName(QStringLiteral("fileCard"));
    m_fileCard->setFixedSize(225, 80);
    m_fileCard->boxLayout()->setContentsMargins(10, 5, 10, 5);
    m_fileCard->setCursor(Qt::PointingHandCursor);
    styleOnce(m_fileCard, [](CStyleManager& style) {
        style.setBorderWidth(1);
        style.setBorderColor(QColor(QStringLiteral("#ff2dc1fd")));
        style.setRadius(10);
    });

    auto* column = new CVBoxLayout;
    column->addSpacing(10);
    m_fileNameLabel = rowLabel("fileNameLabel", 12, nullptr);
    m_fileNameLabel->setFixedWidth(150);
    m_fileNameLabel->setElideMode(1);
    column->addWidget(m_fileNameLabel);
    m_fileSizeLabel = rowLabel("fileSizeLabel", 12, nullptr);
    column->addWidget(m_fileSizeLabel);
    column->addStretch();

    auto* iconBox = new CVBoxLayout;
    iconBox->setObjectName(QStringLiteral("iconBox"));
    iconBox->setFixedSize(60, 60);
    styleOnce(iconBox, [](CStyleManager& style) {
        style.setBackgroundColor(QColor(QStringLiteral("#ff878787")));
        style.setRadius(3);
    });
    m_fileIconLabel = new CLabel;
    m_fileIconLabel->setObjectName(QStringLiteral("fileIconLabel"));
    m_fileIconLabel->setContextMenuPolicy(Qt::NoContextMenu);
    iconBox->addWidget(m_fileIconLabel, 0, Qt::AlignCenter);

    m_fileCard->addWidget(column);
    m_fileCard->addWidget(iconBox);
    m_contentLine->addWidget(m_fileCard);
    m_contentLine->addStretch();

    showFileName();
    showFileIcon();
    m_fileSizeLabel->setText(m_fileSize);
}

// Makes both the still view and the animation player; showPicture decides which one is seen, so a
// later setPicture can switch between them without a rebuild.
void CHistoryMsgItem::buildPictureBody() {
    m_pictureFrame = new CHBoxLayout;
    m_pictureFrame->setObjectName(QStringLiteral("pictureFrame"));
    // Counted twice, above and below, in contentHeight.
    m_pictureFrame->setMargin(kPictureFrameMargin);
    m_pictureView = new CListBkImgWg;
    m_pictureView->setObjectName(QStringLiteral("pictureView"));
    m_pictureView->setCursor(Qt::PointingHandCursor);
    m_gifView = new CGifControl;
    m_gifView->setObjectName(QStringLiteral("gifView"));
    m_gifView->hide();
    m_gifView->setCursor(Qt::PointingHandCursor);
    // Its frames went while it was out of sight: asked for again, over the
    // still it shows meanwhile.
    connect(m_gifView, &CGifControl::framesWanted, this, [this] {
        if (m_gifView && m_gif) {
            requestFrames();
        }
    });
    m_pictureFrame->addWidget(m_pictureView);
    m_pictureFrame->addWidget(m_gifView);

    // The caption lies over the picture's lower edge.
    m_pictureView->addStretch();
    m_captionBar = new CHBoxLayout;
    m_captionBar->setObjectName(QStringLiteral("captionBar"));
    m_captionBar->hide();
    m_captionBar->boxLayout()->setContentsMargins(5, 0, 0, 0);
    const QString strip = uiSkinFolder() + QStringLiteral("/public/map_text_bg.png");
    styleOnce(m_captionBar,
              [&strip](CStyleManager& style) { style.setBackgroundImage(strip, false, true); });
    m_captionLabel = rowLabel("captionLabel", 12, "#ffffffff");
    m_captionLabel->setElideMode(1);
    m_captionBar->addWidget(m_captionLabel);
    m_pictureView->addWidget(m_captionBar);

    m_contentLine->addWidget(m_pictureFrame);
    m_contentLine->addStretch();
    // With no picture set, neither view is given a size or an image here.
    if (!m_picture.isEmpty()) {
        showPicture();
    }
    showCaption();
}

QList<QObject*> CHistoryMsgItem::clickChildren() const {
    switch (rowKind()) {
        case TextKind:
            return {m_textView};
        case FileKind:
            return {m_fileCard};
        case PictureKind:
            // Both are hooked, since either may be the one on screen.
            return {m_pictureView, m_gifView};
        default:
            return {};
    }
}

void CHistoryMsgItem::setName(const QString& name) {
    m_name = name;
    if (m_nameLabel) {
        m_nameLabel->setText(name);
    }
    textChanged();
}

void CHistoryMsgItem::setTime(const QString& time) {
    m_time = time;
    if (m_timeLabel) {
        m_timeLabel->setText(time);
    }
    textChanged();
}

void CHistoryMsgItem::setContent(const QString& html) {
    // Content belongs to text rows; on other kinds the call changes nothing.
    if (rowKind() != TextKind) {
        return;
    }
    QString linked;
    // The linked form is kept only when linkify reports success, otherwise the HTML stays as
    // given. The stored text is what both the view and the measuring use, so they wrap alike.
    m_html = linkify(html, linked) ? linked : html;
    if (m_textView) {
        m_textView->setHtml(m_html);
    }
    textChanged();
}

void CHistoryMsgItem::textChanged() {
    // Voids both remembered text heights, which belong to the previous HTML.
    m_textWidths[0] = m_textWidths[1] = -1;
    // A row outside a view is measured when a view takes it, at its width.
    if (view() && rowKind() == TextKind) {
        updateItemHeight();
    }
}

void CHistoryMsgItem::setFileName(const QString& name) {
    m_fileName = name;
    setToolTip(name);
    // The icon follows the name, so a caller who wants the icon of another name calls setFileIcon
    // after this.
    setFileIcon(name);
    if (m_fileNameLabel) {
        showFileName();
    }
}

void CHistoryMsgItem::showFileName() {
    m_fileNameLabel->setText(m_fileName);
    // The fixed width stays: eliding may have widened the label's limits.
    m_fileNameLabel->setFixedWidth(150);
    m_fileNameLabel->setToolTip(m_fileName);
}

void CHistoryMsgItem::setFileIcon(const QString& fileName) {
    m_fileIconName = fileName;
    if (m_fileIconLabel) {
        showFileIcon();
    }
}

void CHistoryMsgItem::showFileIcon() {
    QImage icon;
    CFileIcon().loadIcon(m_fileIconName, icon);
    m_fileIconLabel->setPixmap(QPixmap::fromImage(icon));
    // The label is exactly as large as the icon, so the 60 x 60 box can centre it.
    m_fileIconLabel->setFixedSize(icon.size());
}

void CHistoryMsgItem::setFileSize(const QString& size) {
    m_fileSize = size;
    if (m_fileSizeLabel) {
        m_fileSizeLabel->setText(size);
    }
}

void CHistoryMsgItem::setPicture(const QString& path) {
    // Checked before the file is looked at, so rows of other kinds cost no disk access.
    if (rowKind() == PictureKind) {
        setPicture(path, path.isEmpty() ? QSize() : pictureSizeOf(toUnicode(path)));
    }
}

// Takes the size found by an earlier walk of the file, so the file need not be walked again. Size,
// animation flag and placeholder flag are all set before showPicture, which reads them.
void CHistoryMsgItem::setPicture(const QString& path, const QSize& walked) {
    if (rowKind() != PictureKind) {
        return;
    }
    m_picture = path;
    bool placeholder = false;
    m_pictureSize = historyPictureSizeOf(walked, &placeholder);
    // A picture that cannot be read shows the placeholder, never an animation.
    m_gif = !placeholder && QFileInfo(path).suffix().toLower() == QLatin1String("gif");
    m_usePlaceholder = placeholder;
    if (m_pictureView) {
        showPicture();
    }
    updateItemHeight();
}

void CHistoryMsgItem::showPicture() {
    if (!m_gif) {
        // Makes a pending animation outdated. If request 3 is still decoding, the counter goes to
        // 4 and the answer for 3 is dropped.
        ++m_pictureRequest;
        styleOnce(m_pictureFrame, [](CStyleManager& style) {
            style.setBackgroundColor(QColor(QStringLiteral("#ffbcc0bf")));
        });
        m_gifView->stop(true);
        m_pictureView->show();
        m_pictureView->setFixedSize(m_pictureSize);
        m_pictureView->setImage(m_usePlaceholder ? historyPicturePlaceholder() : m_picture);
        // The caption bar has a left margin of 5, so a picture 256 wide leaves 251 for the text.
        // At 5 or less nothing would be left, and the old limit stays.
        if (m_captionLabel && m_pictureSize.width() > 5) {
            m_captionLabel->setMaximumWidth(m_pictureSize.width() - 5);
        }
        return;
    }
    m_pictureView->hide();
    m_gifView->setFixedSize(m_pictureSize);
    m_gifView->setStill(QImage());
    m_gifView->show();
    requestFrames();
}

void CHistoryMsgItem::requestFrames() {
    // An animation still being decoded for an earlier picture is not shown.
    const int request = ++m_pictureRequest;
    // The frames are decoded away from the window at the size shown; the
    // answer goes to the player, which a released row no longer has.
    loadPictureAsync(CPictureRequest{m_picture, m_pictureSize, PictureFit::Inside, true}, m_gifView,
                     [this, request](const CDecodedPicture& picture) {
                         // Dropped when a newer picture was asked for, when the row has released
                         // its player, or when decoding gave nothing.
                         if (request != m_pictureRequest || !m_gifView || picture.isNull()) {
                             return;
                         }
                         m_gifView->setPicture(picture);
                     });
}

void CHistoryMsgItem::setCaption(const QString& caption) {
    if (rowKind() != PictureKind) {
        return;
    }
    m_caption = caption;
    setToolTip(caption);
    if (m_captionBar) {
        showCaption();
    }
}

// An empty caption hides the whole bar, not just its text. The label's width comes from
// m_pictureSize, so buildPictureBody calls this after showPicture.
void CHistoryMsgItem::showCaption() {
    m_captionBar->setVisible(!m_caption.isEmpty());
    if (m_pictureSize.width() > 5) {
        m_captionLabel->setMaximumWidth(m_pictureSize.width() - 5);
    }
    m_captionLabel->setText(m_caption);
}

bool CHistoryMsgItem::holdsUserState() const {
    // An unbuilt row has no text cursor and so holds no selection.
    return m_textView && m_textView->textCursor().hasSelection();
}

QString CHistoryMsgItem::selectedText() const {
    return m_textView ? m_textView->textCursor().selectedText() : QString();
}

void CHistoryMsgItem::selectAll() {
    // Going through textView() builds the row if needed, while copy() does not: without a widget
    // there is no selection to copy. Other kinds have no text view and are left alone.
    if (CHistoryTextEdit* text = textView()) {
        text->selectAll();
    }
}

void CHistoryMsgItem::copy() {
    if (m_textView) {
        m_textView->copy();
    }
}

CHistoryTextEdit* CHistoryMsgItem::textView() {
    ensureBuilt();
    return m_textView;
}

CListBkImgWg* CHistoryMsgItem::pictureView() {
    ensureBuilt();
    return m_pictureView;
}

CGifControl* CHistoryMsgItem::gifView() {
    ensureBuilt();
    return m_gifView;
}

CHBoxLayout* CHistoryMsgItem::contentFrame() {
    ensureBuilt();
    // Null for text rows, which have neither frame.
    return rowKind() == FileKind ? m_fileCard : m_pictureFrame;
}

CLabel* CHistoryMsgItem::nameLabel() {
    ensureBuilt();
    return m_nameLabel;
}

CLabel* CHistoryMsgItem::timeLabel() {
    ensureBuilt();
    return m_timeLabel;
}

CLabel* CHistoryMsgItem::fileNameLabel() {
    ensureBuilt();
    return m_fileNameLabel;
}

CLabel* CHistoryMsgItem::fileSizeLabel() {
    ensureBuilt();
    return m_fileSizeLabel;
}

CLabel* CHistoryMsgItem::fileIconLabel() {
    ensureBuilt();
    return m_fileIconLabel;
}

CHBoxLayout* CHistoryMsgItem::captionBar() {
    ensureBuilt();
    return m_captionBar;
}

CLabel* CHistoryMsgItem::captionLabel() {
    ensureBuilt();
    return m_captionLabel;
}

// Laying out HTML is costly, so the heights for two widths are remembered and replaced in turn.
// With slot 0 next, widths 380 and 365 fill both slots, 300 then replaces 380, and asking for 380
// again measures anew.
int CHistoryMsgItem::textHeightAt(int textWidth) const {
    for (int slot = 0; slot < 2; ++slot) {
        if (m_textWidths[slot] == textWidth) {
            return m_textHeights[slot];
        }
    }
    const int height = historyTextHeight(m_html, textWidth);
    m_textWidths[m_nextSlot] = textWidth;
    m_textHeights[m_nextSlot] = height;
    m_nextSlot = 1 - m_nextSlot;
    return height;
}

// Must give the height the built row would have. With a header of 17, a text of 40 gives 10 + 17 +
// 40 = 67, a file card 10 + 17 + 90 = 117, and a picture 128 high 10 + 17 + 128 + 20 = 175. The
// header counts as its taller label.
int CHistoryMsgItem::contentHeight(int width) const {
    const int header = qMax(historyLabelHeight(m_name), historyLabelHeight(m_time));
    int body = 0;
    switch (rowKind()) {
        case TextKind:
            // The text gets the row's width less the side margins: a row of 400 leaves 400 - 15 -
            // 5 = 380.
            body = textHeightAt(width - kMarginLeft - kMarginOther);
            break;
        case FileKind:
            body = kFileCardLine;
            break;
        case PictureKind:
            if (!m_picture.isEmpty()) {
                // The caption lies over the picture and adds no height; it counts only when there
                // is no picture.
                body = m_pictureSize.height();
            } else if (!m_caption.isEmpty()) {
                body = kCaptionHeight;
            }
            body += 2 * kPictureFrameMargin;
            break;
        default:
            break;
    }
    return qMax(minimumHeight(), 2 * kMarginOther + header + body);
}

// Returns false without a view or during a build, when sizes mean nothing yet. Rows other than
// text rows return true with nothing changed. A text row is resized and its list item follows.
bool CHistoryMsgItem::updateItemHeight() {
    CHistoryView* list = view();
    if (!list || isBuilding()) {
        return false;
    }
    if (rowKind() != TextKind) {
        return true;
    }
    if (!isBuilt()) {
        // No widgets to ask: the height comes from the stored values at the list's current width.
        fitUnbuilt(list->rowWidth());
        list->updateItemSize(this);
        return true;
    }
    const QSizeF size = m_textView->document()->size();
    const int h = int(size.height());
    const int w = int(size.width());
    // Minimum and maximum together pin the view to its document's height, so no text is cut off
    // while the scroll bars are disabled.
    m_textView->setMinimumHeight(h);
    m_textView->setMaximumHeight(h);
    // Holds the row at least as wide as its text during the resize below; both minimum widths go
    // back to 0 at the end, so the row can get narrower again.
    setMinimumWidth(w);
    m_textView->setMinimumWidth(w);
    updateGeometry();
    // The row's height follows its text, its width is the list's. The
    // height is summed here: the layouts of the nested lines learn of the
    // text view's new limits only on the next turn of the event loop.
    const int rowHeight = 2 * kMarginOther + m_header->sizeHint().height() + h;
    // Header 17 and text 34 give 10 + 17 + 34 = 61, kept within the row's own limits.
    resize(width(), qBound(minimumHeight(), rowHeight, maximumHeight()));
    m_contentLine->updateGeometry();
    list->updateItemSize(this);
    setMinimumWidth(0);
    m_textView->setMinimumWidth(0);
    return true;
}

// Refits a visible, built row to the list's new width. Text wraps differently at another width, so
// the height is updated after the width is fixed.
void CHistoryMsgItem::onViewReize() {
    CHistoryView* list = view();
    // Rows off screen are measured again by the view from their values. The
    // fitting resizes the row, which may come back here: the outer call
    // restores the limits.
    if (!list || !isBuilt() || !isVisible() || m_fitting) {
        return;
    }
    m_fitting = true;
    const int width = list->rowWidth();
    const int maxWidth = maximumWidth();
    // Equal limits force adjustSize to settle on exactly the list's width. The old maximum comes
    // back afterwards, and the minimum returns to 0 so the row can follow a narrower list.
    setMaximumWidth(width);
    setMinimumWidth(width);
    updateGeometry();
    adjustSize();
    updateItemHeight();
    setMaximumWidth(maxWidth);
    setMinimumWidth(0);
    m_fitting = false;
}

// Handles a row that has become wider than the list; one that fits is left as it is. The base
// class reports the resize to the view first.
void CHistoryMsgItem::resizeEvent(QResizeEvent* event) {
    CHistoryItem::resizeEvent(event);
    CHistoryView* list = view();
    if (!list || list->rowWidth() >= width() || m_fitting) {
        return;
    }
    // adjustSize below resizes the row and leads back into this function, which then returns at
    // the check above.
    m_fitting = true;
    const int maxWidth = maximumWidth();
    setMaximumWidth(list->rowWidth());
    updateGeometry();
    adjustSize();
    updateItemHeight();
    setMaximumWidth(maxWidth);
    m_fitting = false;
}

void CHistoryMsgItem::paintEvent(QPaintEvent* event) {
    CHistoryItem::paintEvent(event);
    if (!m_textView || !m_textView->isVisible()) {
        return;
    }
    // The text got shorter than its row: the row shrinks back to it.
    const int rowBottom = mapToGlobal(QPoint(0, 0)).y() + height();
    const int textBottom = m_textView->mapToGlobal(QPoint(0, 0)).y() + m_textView->height();
    // The normal gap is the bottom margin of 5, with 2 px of slack: a gap of 7 is left alone, 8 or
    // more has the row measured again.
    if (rowBottom - textBottom > kMarginOther + 2) {
        updateItemHeight();
    }
}

bool CHistoryMsgItem::eventFilter(QObject* watched, QEvent* event) {
    return CHistoryItem::eventFilter(watched, event);
}

/*
 * Shows a link card that is painted from its stored values until the pointer enters the row or an
 * accessor asks for a widget; then buildWidgets() puts labels and buttons in the same places to
 * take the clicks. The setters therefore either change a widget or ask for a repaint. Sizes,
 * insets and colours stand twice, as constants for painting and as literals in buildWidgets(), and
 * must change together, or the card shifts when the pointer arrives. Releasing the row returns it
 * to painting. Clicks on the texts and the arrow end in onLinkClick(), which opens web addresses
 * only and tells the view.
 */
#include "SessionRichLinkItem.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>

#include "SessionView.h"
#include "SessionFonts.h"
#include "UI/Core/Label.h"
#include "UI/Core/MessageHtml.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHelpers.h"

namespace {
const QSize kCardSize(455, 140);
// The card's lines, top to bottom: a gap, the title, the description (the
// rest) and the footer; texts are inset from the card's sides.
const int kTopGap = 10;
const int kTitleHeight = 20;
const int kFooterHeight = 40;
const int kInset = 10;
const QMargins kDescriptionMargins(kInset, 5, kInset, 5);
const int kNewMarkSize = 30;
const int kCornerRadius = 2;
// Must equal the line height written into the paragraph below: the painted lines are spaced by
// this number, the label's by the paragraph.
const int kDescriptionLineHeight = 18;
const QString kDescriptionParagraph(QStringLiteral("<p style='line-height:18px;'>%1</p>"));
const QColor kTitleColour(QStringLiteral("#ff2b2b2b"));
const QColor kDescriptionColour(QStringLiteral("#ff888888"));

QFont yaHei(int pixels) {
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(pixels);
    return font;
}

// The letter spacing repeats what buildWidgets() sets on the description label; without it the
// painted text would wrap at other words than the label.
QFont descriptionFont() {
    QFont font = yaHei(12);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

QPixmap skinPixmap(const QString& name) {
    const QString path = uiSkinFolder() + QStringLiteral("/SessionView/") + name;
    QPixmap pixmap;
    // The key is the full path, so another skin folder leads to its own picture and not to the one
    // cached before.
    if (!QPixmapCache::find(path, &pixmap)) {
        pixmap.load(path);
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

QColor borderColour() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return QColor(Qt::lightGray);
    }
    skin->beginGroup(QStringLiteral("public"));
    return QColor(skin->stringValue(QStringLiteral("BorderColorBetweenControl")));
}

// The card's rounded border: its corners are drawn once per colour, the
// straight edges as lines (a rounded outline drawn anew costs more than the
// rest of the card).
void drawFrame(QPainter& painter, const QRect& card, const QColor& colour) {
    // One set of corners serves every card and is drawn again only when the colour differs from
    // the last one, as after a change of skin.
    static QColor cornersColour;
    static QPixmap corners;
    // With a radius of 2 the pixmap is 6 × 6, and each corner of the card takes a 3 × 3 quarter of
    // it.
    const int side = 2 * kCornerRadius + 2;
    if (corners.isNull() || cornersColour != colour) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter corner(&pixmap);
        corner.setRenderHint(QPainter::Antialiasing);
        corner.setPen(QPen(colour, 1));
        // The half-pixel offset puts the centre line of the 1 px pen on pixel centres, so the
        // straight parts of the outline stay one sharp pixel wide.
        corner.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), kCornerRadius, kCornerRadius);
        corner.end();
        corners = pixmap;
        cornersColour = colour;
    }
    const int half = side / 2;
    // right() and bottom() name the last pixel inside the card, hence the + 1. For a card from 0
    // to 454 this gives 452: the corner covers 452 to 454, and the top line runs from 3 to 451
    // without overlapping it.
    const int right = card.right() + 1 - half;
    const int bottom = card.bottom() + 1 - half;
    painter.drawPixmap(card.left(), card.top(), corners, 0, 0, half, half);
    painter.drawPixmap(right, card.top(), corners, half, 0, half, half);
    painter.drawPixmap(card.left(), bottom, corners, 0, half, half, half);
    painter.drawPixmap(right, bottom, corners, half, half, half, half);
    painter.setPen(colour);
    painter.drawLine(card.left() + half, card.top(), right - 1, card.top());
    painter.drawLine(card.left() + half, card.bottom(), right - 1, card.bottom());
    painter.drawLine(card.left(), card.top() + half, card.left(), bottom - 1);
    painter.drawLine(card.right(), card.top() + half, card.right(), bottom - 1);
}

// Draws the HTML clipped to the rectangle, in the colour, as a rich-text
// label shows it (a title holding a web address).
void drawHtml(QPainter& painter, const QRect& rect, const QString& html, const QFont& font,
              const QColor& colour) {
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setHtml(html);
    document.setTextWidth(rect.width());
    // Centred vertically. A document taller than the rectangle starts above it, for example 2 px
    // above for 24 px of text in 20, and loses the same amount at top and bottom to the clip.
    const int top = rect.top() + (rect.height() - int(document.size().height())) / 2;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(rect.left(), top);
    // Text without a colour of its own takes the palette's Text colour, so it is set here and not
    // through the painter's pen.
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, colour);
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

// Draws plain text wrapped at words (anywhere in a word too long for a
// line) with lines of a fixed height, as the description's paragraph of that
// line height lays it out, clipped to the rectangle.
void drawWrapped(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
                 const QColor& colour, const QString& paragraph, int lineHeight) {
    // Where the rich-text engine puts the first line of such a paragraph
    // (fonts and the engine decide): asked once per paragraph style.
    static QHash<QString, qreal> firstLineTops;
    // The font is not part of the key: the offset measured with the first font is reused for the
    // paragraph from then on, so a paragraph style must always come with the same font.
    auto found = firstLineTops.find(paragraph);
    if (found == firstLineTops.end()) {
        QTextDocument probe;
        probe.setDocumentMargin(0);
        probe.setDefaultFont(font);
        probe.setHtml(paragraph.arg(QStringLiteral("X")));
        probe.size();  // lays the document out
        const QTextLayout* first = probe.begin().layout();
        const qreal top =
            first && first->lineCount() > 0 ? first->position().y() + first->lineAt(0).y() : 0.0;
        found = firstLineTops.insert(paragraph, top);
    }
    const qreal firstLineTop = found.value();
    // Given the paint device, the layout measures the font with the resolution it is drawn at.
    QTextLayout layout(text, font, painter.device());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Lines start while their top is inside the rectangle. In the description's 60 px they start
    // at 0, 18, 36 and 54, so a fourth line shows only its upper part and longer text is cut
    // without a mark.
    for (int y = 0; y < rect.height(); y += lineHeight) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(rect.width());
        // The offset shifts each line by the same amount, so the painted text stands where the
        // label's text will appear.
        line.setPosition(QPointF(0, y + firstLineTop));
    }
    layout.endLayout();
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(colour);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}
}  // namespace

CSessionRichLinkItem::CSessionRichLinkItem(QWidget* parent) : CSessionItem(parent) {}

// Until built, the row's layout holds no card to take a width from, so the hint is worked out from
// the card's fixed size. With margins of 5 px on each side it is 465 × 150.
QSize CSessionRichLinkItem::sizeHint() const {
    if (m_built) {
        return CSessionItem::sizeHint();
    }
    return QSize(kCardSize.width() + boxLayout()->contentsMargins().left() +
                     boxLayout()->contentsMargins().right(),
                 measuredHeight());
}

QString CSessionRichLinkItem::descriptionHtml() const {
    // The description is the sender's text: escaped inside our own paragraph.
    return kDescriptionParagraph.arg(m_descriptionText.toHtmlEscaped());
}

void CSessionRichLinkItem::enterEvent(QEvent* event) {
    // The pointer over the card: its widgets take the clicks and the cursor.
    buildWidgets();
    CSessionItem::enterEvent(event);
}

void CSessionRichLinkItem::paintEvent(QPaintEvent* event) {
    CSessionItem::paintEvent(event);
    // Once the widgets exist they paint themselves; drawing here as well would put a second card
    // beneath them.
    if (m_built) {
        return;
    }
    QPainter painter(this);
    drawCard(painter);
}

// Paints the card where buildWidgets() would place it. In a content width of 500, 45 px are free,
// and (45 + 1) / 2 leaves 23 on the left and 22 on the right. In a row narrower than the card it
// starts at the left edge and runs out on the right.
void CSessionRichLinkItem::drawCard(QPainter& painter) {
    // Where the row's layout puts the card: centred between its margins.
    const QRect content = contentsRect().marginsRemoved(boxLayout()->contentsMargins());
    // The layout gives the odd pixel of the free space to the left.
    const QRect card(content.left() + qMax(0, content.width() - kCardSize.width() + 1) / 2,
                     content.top(), kCardSize.width(), kCardSize.height());
    const QColor border = borderColour();

    drawFrame(painter, card, border);

    const QRect title(card.left() + kInset, card.top() + kTopGap, card.width() - 2 * kInset,
                      kTitleHeight);
    painter.setFont(yaHei(14));
    painter.setPen(kTitleColour);
    QString linked;
    // The title is another user's text, so it is escaped before it can become HTML: a tag typed
    // into it shows as characters. The plain branch draws the unescaped title, because drawText()
    // reads no markup and would show the escapes themselves.
    if (linkify(m_titleText.toHtmlEscaped(), linked)) {
        drawHtml(painter, title, linked, yaHei(14), kTitleColour);
    } else {
        painter.save();
        painter.setClipRect(title, Qt::IntersectClip);
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_titleText);
        painter.restore();
    }

    // For a card whose top is at 5, bottom() is 144 and the footer starts at 105, exactly 40 px
    // above the card's lower edge.
    const int footerTop = card.bottom() + 1 - kFooterHeight;
    if (m_hasDescription) {
        // The description gets what the other parts leave: 140 - 10 - 20 - 40 = 70 px, of which
        // its margins leave 60 for text.
        const QRect description =
            QRect(card.left(), title.bottom() + 1, card.width(), footerTop - title.bottom() - 1)
                .marginsRemoved(kDescriptionMargins);
        drawWrapped(painter, description, m_descriptionText, descriptionFont(), kDescriptionColour,
                    kDescriptionParagraph, kDescriptionLineHeight);
    }

    painter.setPen(border);
    painter.drawLine(card.left(), footerTop, card.right(), footerTop);
    const QRect footer(card.left() + kInset, footerTop, card.width() - 2 * kInset, kFooterHeight);
    painter.setFont(yaHei(14));
    // buildWidgets() gives the detail label a font but no colour, so the painted word uses the
    // row's own text colour.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, tr("详情"));
    const QPixmap arrow = skinPixmap(QStringLiteral("arrow_right.png"));
    painter.drawPixmap(footer.right() + 1 - arrow.width(),
                       footerTop + (kFooterHeight - arrow.height()) / 2, arrow);

    // Painted last, so the mark lies over the frame's corner and the end of the title's line.
    if (m_newMarkVisible) {
        painter.drawPixmap(
            QRect(card.right() + 1 - kNewMarkSize, card.top(), kNewMarkSize, kNewMarkSize),
            skinPixmap(QStringLiteral("new_richLink.png")),
            QRect(0, 0, kNewMarkSize, kNewMarkSize));
    }
}

void CSessionRichLinkItem::buildWidgets() {
    if (m_built) {
        return;
    }
    // Set before the rest because updateSkin(), called near the end, does nothing while the card
    // counts as unbuilt.
    m_built = true;
    // This stretch and the equal one after the card keep it centred, the place drawCard() works
    // out by hand.
    addStretch();
    m_card = new CVBoxLayout;
    m_card->setFixedSize(kCardSize);
    m_card->setCursor(Qt::PointingHandCursor);
    CStyleManager cardStyle(m_card);
    cardStyle.setBorderWidth(1);
    cardStyle.setRadius(2);
    m_card->addSpacing(10);
    addWidget(m_card);
    addStretch();

    m_newMark = new CPushButton(m_card);
    // The mark is a child of the card but not in its layout, so it takes no room from the title.
    // In a card 455 px wide it starts at 425.
    m_newMark->setGeometry(m_card->width() - 30, 0, 30, 30);
    m_newMark->setVisible(m_newMarkVisible);

    m_title = new CLabel;
    m_title->setFixedHeight(20);
    m_title->setContentsMargins(10, 0, 10, 0);
    setYaHeiFont(m_title, 14, QColor(QStringLiteral("#ff2b2b2b")));
    m_title->setText(m_titleText);
    m_card->addWidget(m_title);

    m_description = new CLabel;
    m_description->setContentsMargins(10, 5, 10, 5);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont spaced = m_description->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    m_description->setFont(spaced);
    setYaHeiFont(m_description, 12, QColor(QStringLiteral("#ff888888")));
    if (m_hasDescription) {
        m_description->setTextFormat(Qt::RichText);
        // The qualified call hands the finished HTML straight to QLabel, past any handling of text
        // in CLabel.
        m_description->QLabel::setText(descriptionHtml());
    }
    m_card->addWidget(m_description, 1);

    m_footer = new CHBoxLayout;
    m_footer->setFixedHeight(40);
    m_footer->setContentsMargins(10, 0, 10, 0);
    m_detail = new CLabel(tr("详情"), nullptr);
    setYaHeiFont(m_detail, 14);
    m_footer->addWidget(m_detail);
    m_footer->addStretch();
    m_arrow = new CPushButton;
    m_footer->addWidget(m_arrow);
    m_card->addWidget(m_footer);

    connect(m_title, qOverload<bool>(&CLabel::clicked), this, &CSessionRichLinkItem::onLinkClick);
    connect(m_description, qOverload<bool>(&CLabel::clicked), this,
            &CSessionRichLinkItem::onLinkClick);
    connect(m_detail, qOverload<bool>(&CLabel::clicked), this, &CSessionRichLinkItem::onLinkClick);
    connect(m_arrow, &CPushButton::clicked, this, &CSessionRichLinkItem::onLinkClick);
    // The border colours and the pictures of the arrow and the mark are set only there, so a new
    // card needs this call to look like the painted one.
    updateSkin();
    reportBuilt();
    if (isVisible()) {
        // Built in a row already on screen: show and place the card now
        // rather than on the next turn of the event loop.
        m_card->show();
        layout()->activate();
    }
}

void CSessionRichLinkItem::releaseChildren() {
    if (!m_built) {
        return;
    }
    // Drawn again from its values, as before the pointer first came over it.
    releaseLayoutLater(boxLayout());
    // The row's layout held only the card and its stretches. The labels, the footer, the arrow and
    // the mark are inside the card and are deleted with it, so their pointers must go as well.
    m_title = nullptr;
    m_description = nullptr;
    m_detail = nullptr;
    m_footer = nullptr;
    m_arrow = nullptr;
    m_card = nullptr;
    m_newMark = nullptr;
    m_built = false;
    // m_built is already false when this repaint comes, so paintEvent() draws the card that the
    // hidden widgets no longer show.
    update();
}

int CSessionRichLinkItem::measuredHeight() const {
    // The card has a fixed size; the row adds its margins.
    const QMargins margins = boxLayout()->contentsMargins();
    // This does not depend on the texts: a long description is clipped and never makes the row
    // higher.
    return kCardSize.height() + margins.top() + margins.bottom();
}

// This and the other accessors build the card first, so they do not return null for a painted row,
// but a call ends its cheap painted state until the next release.
CLabel* CSessionRichLinkItem::titleLabel() {
    buildWidgets();
    return m_title;
}

CLabel* CSessionRichLinkItem::descriptionLabel() {
    buildWidgets();
    return m_description;
}

CLabel* CSessionRichLinkItem::detailLabel() {
    buildWidgets();
    return m_detail;
}

CPushButton* CSessionRichLinkItem::arrowButton() {
    buildWidgets();
    return m_arrow;
}

CPushButton* CSessionRichLinkItem::newMark() {
    buildWidgets();
    return m_newMark;
}

CVBoxLayout* CSessionRichLinkItem::card() {
    buildWidgets();
    return m_card;
}

void CSessionRichLinkItem::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    // An unbuilt card takes the skin of the time it is built.
    if (!m_built || !skin) {
        return;
    }
    skin->beginGroup(QStringLiteral("public"));
    const QColor border(skin->stringValue(QStringLiteral("BorderColorBetweenControl")));
    CStyleManager(m_card).setBorderColor(border);
    CStyleManager footer(m_footer);
    footer.setBorderSize(CBorderSize(0, 1, 0, 0));
    footer.setBorderColor(border);
    CStyleManager(m_arrow).setBackgroundImage(
        uiSkinFolder() + QStringLiteral("/SessionView/arrow_right.png"), true, true);
    CStyleManager(m_newMark).setBackgroundImage(uiSkinFolder() +
                                                QStringLiteral("/SessionView/new_richLink.png"));
}

void CSessionRichLinkItem::setTitle(const QString& text) {
    // No kept height is dropped here or in the other setters, because the card's size is fixed and
    // new values cannot change the row's height.
    m_titleText = text;
    if (m_built) {
        m_title->setText(text);
    } else {
        update();
    }
}

void CSessionRichLinkItem::setDescription(const QString& text) {
    m_descriptionText = text;
    // Stays set from the first call on, even for an empty text; before that neither form of the
    // card shows a description.
    m_hasDescription = true;
    if (m_built) {
        m_description->setTextFormat(Qt::RichText);
        m_description->QLabel::setText(descriptionHtml());
    } else {
        update();
    }
}

void CSessionRichLinkItem::setUrl(const QString& url) {
    // Kept as it came; whether it may be opened is decided at the click, in onLinkClick().
    m_url = url;
}

void CSessionRichLinkItem::setNewMarkVisible(bool visible) {
    m_newMarkVisible = visible;
    if (m_built) {
        // The button has to be switched here, since buildWidgets() reads the kept flag only once.
        m_newMark->setVisible(visible);
    } else {
        update();
    }
}

void CSessionRichLinkItem::onLinkClick(bool) {
    // Only web addresses are opened; a card from another user must not start
    // a local program or open a file.
    const QUrl url(m_url);
    if (isWebUrl(url)) {
        QDesktopServices::openUrl(url);
    }
    // The view hears of the click even when the address was refused or empty.
    if (CSessionView* view = sessionView()) {
        emit view->itemClicked(id());
    }
}

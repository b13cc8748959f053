#include "SessionRichLinkItem.h"

#include <QDesktopServices>
#include <QUrl>

#include "SessionView.h"
#include "SessionFonts.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHelpers.h"

namespace {
const QSize kCardSize(455, 140);
}  // namespace

CSessionRichLinkItem::CSessionRichLinkItem(QWidget* parent) : CSessionItem(parent) {}

void CSessionRichLinkItem::ensureBuilt() {
    if (m_built) {
        return;
    }
    m_built = true;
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
        // The description is the sender's text: escaped inside our own paragraph.
        m_description->setTextFormat(Qt::RichText);
        m_description->QLabel::setText(QStringLiteral("<p style='line-height:18px;'>") +
                                       m_descriptionText.toHtmlEscaped() + QStringLiteral("</p>"));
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
    updateSkin();
    if (isVisible()) {
        // Built in a row already on screen: show and place the card now
        // rather than on the next turn of the event loop.
        m_card->show();
        layout()->activate();
    }
}

int CSessionRichLinkItem::measuredHeight() const {
    // The card has a fixed size; the row adds its margins.
    const QMargins margins = boxLayout()->contentsMargins();
    return kCardSize.height() + margins.top() + margins.bottom();
}

CLabel* CSessionRichLinkItem::titleLabel() {
    ensureBuilt();
    return m_title;
}

CLabel* CSessionRichLinkItem::descriptionLabel() {
    ensureBuilt();
    return m_description;
}

CLabel* CSessionRichLinkItem::detailLabel() {
    ensureBuilt();
    return m_detail;
}

CPushButton* CSessionRichLinkItem::arrowButton() {
    ensureBuilt();
    return m_arrow;
}

CPushButton* CSessionRichLinkItem::newMark() {
    ensureBuilt();
    return m_newMark;
}

CVBoxLayout* CSessionRichLinkItem::card() {
    ensureBuilt();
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
    m_titleText = text;
    if (m_built) {
        m_title->setText(text);
    }
}

void CSessionRichLinkItem::setDescription(const QString& text) {
    m_descriptionText = text;
    m_hasDescription = true;
    if (m_built) {
        // The description is the sender's text: escaped inside our own paragraph.
        m_description->setTextFormat(Qt::RichText);
        m_description->QLabel::setText(QStringLiteral("<p style='line-height:18px;'>") +
                                       text.toHtmlEscaped() + QStringLiteral("</p>"));
    }
}

void CSessionRichLinkItem::setUrl(const QString& url) {
    m_url = url;
}

void CSessionRichLinkItem::setNewMarkVisible(bool visible) {
    m_newMarkVisible = visible;
    if (m_built) {
        m_newMark->setVisible(visible);
    }
}

void CSessionRichLinkItem::onLinkClick(bool) {
    // Only web addresses are opened; a card from another user must not start
    // a local program or open a file.
    const QUrl url(m_url);
    if (isWebUrl(url)) {
        QDesktopServices::openUrl(url);
    }
    if (CSessionView* view = sessionView()) {
        emit view->itemClicked(id());
    }
}

/*
 * Builds a band of wrapped text lines beside a close button and rebuilds its labels when the lines
 * change. The constructor lays out the parts, hides the bar and applies the skin; setLines then
 * fills and shows it, and heightFor gives the height needed at a width. The text colour is shared
 * state: updateSkin sets it, and styleText applies it to existing and new labels alike.
 */
#include "StorageTipBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

CStorageTipBar::CStorageTipBar(QWidget* parent) : CWidget(parent) {
    setObjectName(QStringLiteral("storageTip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 6, 6);
    row->setSpacing(6);
    m_texts = new QVBoxLayout;
    m_texts->setSpacing(4);
    row->addLayout(m_texts, 1);
    m_close = new CPushButton;
    m_close->setObjectName(QStringLiteral("storageTipClose"));
    m_close->setToolTip(tr("关闭"));
    m_close->setFixedSize(16, 16);
    m_close->setCursor(Qt::PointingHandCursor);
    // A click is only passed on as closeClicked; the bar does not hide itself here.
    connect(m_close, &QPushButton::clicked, this, &CStorageTipBar::closeClicked);
    row->addWidget(m_close, 0, Qt::AlignTop);
    hide();
    // Comes after m_close is made, because it styles that button; it also sets the text colour
    // that later labels take.
    updateSkin();
}

void CStorageTipBar::setLines(const QStringList& lines) {
    if (lines != m_lines) {
        m_lines = lines;
        qDeleteAll(m_labels);
        m_labels.clear();
        // Each line is taken as a copy, so m_lines and text() keep the wording without the added
        // breaks.
        for (QString line : lines) {
            // The band is as narrow as the list: a text breaks after its
            // comma rather than wherever the width ends.
            line.replace(QStringLiteral("，"), QStringLiteral("，\n"));
            auto* label = new QLabel(line);
            label->setObjectName(QStringLiteral("storageTipText"));
            // Texts of the core, shown as they are.
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            styleText(label);
            m_texts->addWidget(label);
            // Measured at once, with the font of its style.
            label->ensurePolished();
            // A Qt layout skips hidden widgets; shown now, the label already counts when heightFor
            // is called next.
            label->show();
            m_labels.append(label);
        }
    }
    // Stands outside the comparison, so setting the same lines again brings back a bar that was
    // hidden in the meantime.
    setVisible(!lines.isEmpty());
}

QString CStorageTipBar::text() const {
    return m_lines.join(QLatin1Char('\n'));
}

int CStorageTipBar::heightFor(int width) const {
    return layout()->totalHeightForWidth(width);
}

void CStorageTipBar::styleText(QLabel* label) const {
    CStyleManager style(label);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    style.setFontSize(12);
    style.setFontColor(m_textColor);
}

void CStorageTipBar::updateSkin() {
    // The skin names no colours for this tip: an amber of its own, the close
    // button's pictures from the skin's folder.
    CSkinManager* skin = CSkinManager::instance();
    const QString folder = skin ? skin->skinPath() : QStringLiteral("://Image");
    // The colours are written #AARRGGBB: this one is opaque, with red 255, green 244 and blue 213.
    const QColor back(QStringLiteral("#fffff4d5"));
    const QColor line(QStringLiteral("#ffeed9a0"));
    m_textColor = QColor(QStringLiteral("#ff8c5a00"));
    {
        CStyleManager style(this);
        style.setBackgroundColor(back);
        CBorderColor topSide;
        topSide.setTopColor(line);
        style.setBorderColor(topSide);
        style.setBorderSize(CBorderSize(-1, 1, -1, -1));
    }
    for (QLabel* label : m_labels) {
        styleText(label);
    }
    CStyleManager style(m_close);
    style.setBorderStyle(0);
    style.setBackgroundImage(folder + QStringLiteral("/public/clearSearch_n.png"));
    style.setHoverBackgroundImage(folder + QStringLiteral("/public/clearSearch_h.png"));
    style.setPressedBackgroundImage(folder + QStringLiteral("/public/clearSearch_p.png"));
}

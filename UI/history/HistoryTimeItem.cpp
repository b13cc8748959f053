/*
 * A list row of fixed height that shows one centred text. The text is stored apart from the label,
 * so it can be set before the label is built and reappears when the row is built again.
 */
#include "HistoryTimeItem.h"

#include "HistoryLooks.h"
#include "UI/Core/Label.h"

namespace {
const int kHeight = 25;
}

CHistoryTimeItem::CHistoryTimeItem(QWidget* parent) : CHistoryItem(parent) {
    setObjectName(QStringLiteral("CHistoryTimeItem"));
    setRowKind(SilentKind);
    setMouseTracking(false);
    setFixedHeight(kHeight);
}

void CHistoryTimeItem::buildChildren() {
    auto* line = new CHBoxLayout;
    line->setMouseTracking(false);
    m_dateLabel = new CLabel;
    m_dateLabel->setObjectName(QStringLiteral("dateLabel"));
    // A right-click on the date does nothing either.
    m_dateLabel->setContextMenuPolicy(Qt::NoContextMenu);
    m_dateLabel->setOpenExternalLinks(false);
    setHistoryFont(m_dateLabel, 12, QColor(QStringLiteral("#ff9b9b9b")));
    line->addStretch();
    line->addWidget(m_dateLabel);
    line->addStretch();
    addWidget(line);
    m_dateLabel->setText(m_dateText);
}

// setDateText tests this pointer, so it must not outlive the label.
void CHistoryTimeItem::dropChildren() {
    m_dateLabel = nullptr;
}

void CHistoryTimeItem::setDateText(const QString& text) {
    m_dateText = text;
    if (m_dateLabel) {
        m_dateLabel->setText(text);
    }
}

CLabel* CHistoryTimeItem::dateLabel() {
    ensureBuilt();
    return m_dateLabel;
}

int CHistoryTimeItem::contentHeight(int) const {
    return kHeight;
}

// The label leaves its right-click to the row; this empty handler keeps the event accepted, so it
// does not travel on to the parent.
void CHistoryTimeItem::contextMenuEvent(QContextMenuEvent*) {}

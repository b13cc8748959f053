#include "SessionTimeItem.h"

#include <QLabel>
#include <QVariant>

#include "SessionFonts.h"
#include "UI/Core/StyleManager.h"

CSessionTimeItem::CSessionTimeItem(QWidget* parent) : CSessionItem(parent) {
    setKind(TimeKind);
    setFixedHeight(kHeight);
}

void CSessionTimeItem::ensureBuilt() {
    if (m_label) {
        return;
    }
    addStretch();
    m_label = new QLabel;
    m_label->setTextFormat(Qt::PlainText);
    setYaHeiFont(m_label, 12, QColor(QStringLiteral("#ff888888")));
    m_label->setText(m_text);
    addWidget(m_label);
    addStretch();
    if (isVisible()) {
        // Built in a row already on screen: show it now rather than on the
        // next turn of the event loop.
        m_label->show();
        layout()->activate();
    }
}

QLabel* CSessionTimeItem::label() {
    ensureBuilt();
    return m_label;
}

void CSessionTimeItem::setText(const QString& text) {
    m_text = text;
    if (m_label) {
        m_label->setText(text);
    }
}

void CSessionTimeItem::setTimestamp(qint64 stamp) {
    setProperty("timestamp", QVariant::fromValue(stamp));
}

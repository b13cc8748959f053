#include "SessionTimeItem.h"

#include <QLabel>
#include <QVariant>

#include "SessionFonts.h"
#include "UI/Core/StyleManager.h"

CSessionTimeItem::CSessionTimeItem(QWidget* parent) : CSessionItem(parent) {
    setKind(TimeKind);
    setFixedHeight(25);
    addStretch();
    m_label = new QLabel;
    m_label->setTextFormat(Qt::PlainText);
    setYaHeiFont(m_label, 12, QColor(QStringLiteral("#ff888888")));
    addWidget(m_label);
    addStretch();
}

void CSessionTimeItem::setText(const QString& text) {
    m_label->setText(text);
}

QString CSessionTimeItem::timeText() const {
    return m_label->text();
}

void CSessionTimeItem::setTimestamp(qint64 stamp) {
    setProperty("timestamp", QVariant::fromValue(stamp));
}

/*
 * Paints its text itself until label() is first called; from then on a real label shows it and
 * painting leaves the text alone. m_text is kept up to date in both modes, so the label starts
 * with the current text.
 */
#include "SessionTimeItem.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVariant>

#include "SessionFonts.h"
#include "UI/Core/StyleManager.h"

CSessionTimeItem::CSessionTimeItem(QWidget* parent) : CSessionItem(parent) {
    setKind(TimeKind);
    setFixedHeight(kHeight);
}

namespace {
const QColor kTimeColour(QStringLiteral("#ff888888"));
}  // namespace

void CSessionTimeItem::paintEvent(QPaintEvent* event) {
    CSessionItem::paintEvent(event);
    // Drawing as well would put the text on screen twice.
    if (m_label) {
        return;
    }
    // Where the label would stand: centred between the row's margins.
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    // Size and colour match those given to the label, so the switch does not show.
    font.setPixelSize(12);
    QPainter painter(this);
    painter.setFont(font);
    painter.setPen(kTimeColour);
    const QRect content = contentsRect().marginsRemoved(boxLayout()->contentsMargins());
    painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

QLabel* CSessionTimeItem::label() {
    if (m_label) {
        return m_label;
    }
    // The stretches on both sides centre the label, as the drawing centres its text.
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
    return m_label;
}

void CSessionTimeItem::setText(const QString& text) {
    m_text = text;
    if (m_label) {
        m_label->setText(text);
    } else {
        // Without a label, only a repaint brings the new text to the screen.
        update();
    }
}

void CSessionTimeItem::setTimestamp(qint64 stamp) {
    setProperty("timestamp", QVariant::fromValue(stamp));
}

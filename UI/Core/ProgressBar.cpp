/*
 * Lays out a coloured bar, a percentage label and a grey track in one row and moves the label by
 * changing only the bar's fixed width. setValue and reset store the value and then call showValue,
 * which turns it into text and pixels.
 */
#include "ProgressBar.h"

#include <QLabel>

#include "WindowHelpers.h"
#include "StyleManager.h"

CProgressBar::CProgressBar(QWidget* parent) : CHBoxLayout(parent) {
    m_bar = new CHBoxLayout;
    m_bar->setFixedWidth(0);
    CStyleManager(m_bar).setBackgroundColor(QColor(QStringLiteral("#ff4691c3")));
    addWidget(m_bar, 1);

    auto* column = new CVBoxLayout;
    column->addStretch(1);
    m_label = new QLabel;
    {
        CStyleManager style(m_label);
        style.setFontColor(QColor(QStringLiteral("#ff4691c3")));
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
        style.setFontSize(8);
    }
    m_label->setText(QStringLiteral("0%"));
    m_label->adjustSize();
    column->addWidget(m_label, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    column->addStretch(1);
    addWidget(column, 0);

    m_track = new CHBoxLayout;
    CStyleManager(m_track).setBackgroundColor(QColor(QStringLiteral("#ffbcbcbc")));
    addWidget(m_track, 1);
    // Comes last because it uses both bar and track, which must exist by then; the control becomes
    // 8 px high.
    setBarHeight(2);
}

void CProgressBar::setValue(int value) {
    if (value < 1) {
        return;
    }
    m_value = qMin(value, 100);
    showValue();
}

void CProgressBar::reset() {
    m_value = 0;
    showValue();
}

void CProgressBar::showValue() {
    const QString text = QString::number(m_value) + QStringLiteral("%");
    m_label->setText(text);
    // The text's own width is taken off first, so the label still fits at 100%. With a control 230
    // px wide and a text of 30 px, w is 200: a value of 50 makes the bar 100 px wide.
    const int w = width() - styledFontMetrics(m_label).horizontalAdvance(text);
    m_bar->setFixedWidth(int(m_value / 100.0 * w));
}

void CProgressBar::setBarHeight(int h) {
    if (h <= 0) {
        return;
    }
    m_bar->setFixedHeight(h);
    m_track->setFixedHeight(h);
    setFixedHeight(4 * h);
}

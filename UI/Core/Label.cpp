/*
 * A text label that can fit its width to the text, turn addresses into links, shorten long text
 * and offer a copy menu. setText runs these steps in that order and keeps the unshortened text in
 * m_fullText, from which elidedText cuts again when the mode or width changes. Shortened text goes
 * straight to QLabel::setText, because the label's own setText would store the cut version as the
 * full one.
 */
#include "Label.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include "Menu.h"
#include "MessageHtml.h"
#include "WindowHelpers.h"

namespace {
const int kNoLimit = QWIDGETSIZE_MAX;
// Equals Qt::ElideNone; the smaller values 0 to 2 are cast to Qt::TextElideMode as they are.
const int kNoElide = 3;
}  // namespace

CLabel::CLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) {
    setMouseTracking(true);
    setOpenExternalLinks(true);
    setTextFormat(Qt::PlainText);
}

CLabel::CLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags)
    : QLabel(text, parent, flags) {
    setMouseTracking(true);
    setOpenExternalLinks(true);
}

void CLabel::setAutoWidth(bool on) {
    m_autoWidth = on;
}

QFontMetrics CLabel::measuringMetrics() const {
    return styledFontMetrics(const_cast<CLabel*>(this));
}

void CLabel::setText(const QString& text) {
    QString working = text;
    if (maximumWidth() != kNoLimit && m_autoWidth && !text.isEmpty()) {
        const QMargins margins = contentsMargins();
        // With a maximum of 200, a text 120 wide and margins of 5 on both sides, the label is
        // fixed at 130. Without a maximum width nothing is fitted.
        const int w = measuringMetrics().horizontalAdvance(text) + margins.left() + margins.right();
        if (w < maximumWidth()) {
            setFixedWidth(w);
        } else {
            QLabel::setMinimumWidth(maximumWidth());
        }
    }
    // Outside text stays text: it is escaped before its addresses become
    // links, so only those links are markup.
    QString linked;
    if (openExternalLinks() && linkify(text.toHtmlEscaped(), linked)) {
        working = linked;
        setTextFormat(Qt::RichText);
    } else {
        setTextFormat(Qt::PlainText);
    }
    if (m_elideMode != kNoElide) {
        m_fullText = working;
        working = elidedText(m_elideMode);
        // Must follow elidedText, which measures against the maximum width; once that is lifted it
        // would use the current width instead.
        setMaximumWidth(kNoLimit);
    }
    QLabel::setText(working);
}

QString CLabel::elidedText(int mode) const {
    if (mode == kNoElide) {
        return m_fullText;
    }
    const int available = maximumWidth() != kNoLimit ? maximumWidth() : width();
    const QFontMetrics metrics = measuringMetrics();
    // The width fitted to the text is its whole-pixel advance, which the
    // toolkit's eliding (in fractions of a pixel) can find a hair too narrow.
    if (metrics.horizontalAdvance(m_fullText) <= available) {
        return m_fullText;
    }
    return metrics.elidedText(m_fullText, Qt::TextElideMode(mode), available);
}

void CLabel::setElideMode(int mode) {
    if (mode == kNoElide) {
        // m_fullText is filled only while eliding is on, so restoring it in other cases could
        // blank the label.
        if (m_elideMode != kNoElide) {
            QLabel::setText(m_fullText);
        }
        m_elideMode = kNoElide;
        return;
    }
    QLabel::setText(elidedText(mode));
    m_elideMode = mode;
}

void CLabel::setElideToWidth(bool on) {
    m_elideToWidth = on;
}

void CLabel::setMinimumWidth(int width) {
    QWidget::setMinimumWidth(width);
}

void CLabel::selectAll() {
    setSelection(0, text().length());
}

void CLabel::copy() {
    if (!hasSelectedText()) {
        return;
    }
    // Sends the label its own Ctrl+C, so QLabel's built-in copying does the work. sendEvent
    // returns after delivery, so the event can live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QString(), false, 1);
    QApplication::sendEvent(this, &press);
}

void CLabel::copy(bool checked) {
    (void)checked;
    copy();
}

void CLabel::mousePressEvent(QMouseEvent* event) {
    if (isBlockMousePress()) {
        // Accepting stops the press from going on to the parent, and QLabel never sees it.
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void CLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Both signals go out for whichever button was released, before the base class handles the
    // event; the int form names the button, such as 1 for left.
    emit clicked(false);
    emit clicked(int(event->button()));
    QLabel::mouseReleaseEvent(event);
    // The plain widget handler ignores the event, so the parent receives the release too.
    QWidget::mouseReleaseEvent(event);
}

void CLabel::mouseMoveEvent(QMouseEvent* event) {
    QLabel::mouseMoveEvent(event);
    QWidget::mouseMoveEvent(event);
}

void CLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
}

void CLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // A change of height alone cannot alter the cut, so it is skipped.
    if (m_elideToWidth && m_elideMode != kNoElide &&
        event->size().width() != event->oldSize().width()) {
        QLabel::setText(elidedText(m_elideMode));
    }
}

void CLabel::contextMenuEvent(QContextMenuEvent* event) {
    (void)event;
    CMenu menu;
    CMenu::setCopyMenuPadding(&menu);
    // With nothing selected, the whole text is selected so that the copy entry has something to
    // take.
    if (selectedText().isEmpty()) {
        selectAll();
    }
    QAction* copyAction = menu.addAction(QStringLiteral("复制"));
    connect(copyAction, SIGNAL(triggered(bool)), this, SLOT(copy(bool)));
    // exec blocks until the menu closes, so the local menu outlives the user's choice.
    menu.exec(QCursor::pos());
}

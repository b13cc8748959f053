/*
 * Lets the toolkit's text view handle each mouse event first, for selection and links, and then
 * passes it on to the surrounding row.
 */
#include "HistoryTextEdit.h"

#include <QMouseEvent>

#include "ShowTextEdit.h"

CHistoryTextEdit::CHistoryTextEdit(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    setAcceptRichText(true);
    setOpenExternalLinks(true);
    // With this policy the toolkit leaves context menu requests to the parent widget.
    setContextMenuPolicy(Qt::NoContextMenu);
}

void CHistoryTextEdit::wheelEvent(QWheelEvent* event) {
    // The view handles the wheel itself only when forwarding reports false.
    if (!forwardWheelToParent(this, event)) {
        QTextBrowser::wheelEvent(event);
    }
}

// The base widget handling marks each event ignored, so the row sees it too.
void CHistoryTextEdit::mousePressEvent(QMouseEvent* event) {
    QTextBrowser::mousePressEvent(event);
    QWidget::mousePressEvent(event);
}

void CHistoryTextEdit::mouseReleaseEvent(QMouseEvent* event) {
    QTextBrowser::mouseReleaseEvent(event);
    QWidget::mouseReleaseEvent(event);
}

void CHistoryTextEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    QTextEdit::mouseDoubleClickEvent(event);
    QWidget::mouseDoubleClickEvent(event);
}

void CHistoryTextEdit::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    // Comes after the base call, so receivers meet a view already resized.
    emit sigResize();
}

#include "ShowTextEdit.h"

#include <QApplication>
#include <QtMath>
#include <QTextDocument>
#include <QWheelEvent>

bool forwardWheelToParent(QWidget* view, QWheelEvent* event) {
    QWidget* parent = view->parentWidget();
    if (!parent) {
        return false;
    }
    QApplication::sendEvent(parent, event);
    // Handled here, so the event does not travel up a second time.
    event->accept();
    return true;
}

CShowTextEdit::CShowTextEdit(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    setAcceptRichText(true);
    setOpenExternalLinks(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CShowTextEdit::adjustToContent() {
    if (m_adjusting || property("HasAdjustSize").toBool()) {
        return;
    }
    const int maxWidth = maximumWidth();
    if (maxWidth == QWIDGETSIZE_MAX) {
        emit sigResize();
        return;
    }
    m_adjusting = true;
    QTextDocument* doc = document();
    // The width the text needs on one line, whatever the view's width is now:
    // a view that happens to start at its maximum width still shrinks to a
    // short text.
    doc->setTextWidth(-1);
    const int docWidth = int(doc->size().width());
    if (docWidth < maxWidth) {
        setMinimumWidth(10);
        doc->adjustSize();
        // Rounded up: a width cut below the text's own would wrap its last
        // word onto a line the view has no room for.
        const int w = qCeil(doc->size().width());
        const int h = qCeil(doc->size().height());
        setMinimumWidth(w);
        setMaximumWidth(w);
        doc->setTextWidth(w);
        setMinimumHeight(h);
        setMaximumHeight(h);
        doc->adjustSize();
        doc->setTextWidth(w);
    } else {
        fitToMaximumWidth(maxWidth);
    }
    m_adjusting = false;
    setProperty("HasAdjustSize", true);
    emit sigResize();
}

void CShowTextEdit::fitToMaximumWidth(int maxWidth) {
    QTextDocument* doc = document();
    setMinimumWidth(maxWidth);
    setMaximumWidth(maxWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setTextWidth(maxWidth - 1);
    const int h = qCeil(doc->size().height());
    setMinimumHeight(h);
    setMaximumHeight(h);
    doc->adjustSize();
    doc->setTextWidth(maxWidth - 1);
}

bool CShowTextEdit::documentTallerThanView() const {
    return document()->size().height() > maximumHeight();
}

void CShowTextEdit::wheelEvent(QWheelEvent* event) {
    if (!forwardWheelToParent(this, event)) {
        QTextBrowser::wheelEvent(event);
    }
}

void CShowTextEdit::paintEvent(QPaintEvent* event) {
    if (documentTallerThanView()) {
        adjustToContent();
    }
    QTextBrowser::paintEvent(event);
}

void CShowTextEdit::mouseMoveEvent(QMouseEvent* event) {
    QTextBrowser::mouseMoveEvent(event);
    if (documentTallerThanView()) {
        emit sigResize();
    }
}

void CShowTextEdit::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    adjustToContent();
}

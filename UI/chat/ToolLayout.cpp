/*
 * Turns a left-button drag on the bar's top edge into a new fixed height for the target widget.
 * Press, move and release share the last global mouse position and a pressed flag, and the resize
 * cursor set while hovering over the edge is also the condition for a move to count as a drag.
 */
#include "ToolLayout.h"

#include <QCursor>
#include <QMouseEvent>
#include <cmath>

CToolLayout::CToolLayout(QWidget* parent) : CHBoxLayout(parent) {
    setMouseTracking(true);
}

void CToolLayout::mousePressEvent(QMouseEvent* event) {
    m_lastPos = event->globalPos();
    m_pressed = event->button() == Qt::LeftButton;
    CHBoxLayout::mousePressEvent(event);
}

void CToolLayout::mouseReleaseEvent(QMouseEvent* event) {
    m_pressed = false;
    CHBoxLayout::mouseReleaseEvent(event);
}

void CToolLayout::mouseMoveEvent(QMouseEvent* event) {
    CHBoxLayout::mouseMoveEvent(event);
    const int y = static_cast<int>(std::lround(event->localPos().y()));
    if (m_pressed && cursor().shape() == Qt::SizeVerCursor) {
        const QPoint global = event->globalPos();
        const int dy = global.y() - m_lastPos.y();
        // The last position follows every step, accepted or not, so after
        // pushing against a limit the area follows the mouse again at once.
        m_lastPos = global;
        if (!m_target) {
            return;
        }
        // Screen y grows downwards, so dragging up makes dy negative and the target taller: 200 px
        // with dy -10 gives 210. A step past a limit is dropped whole, not clamped.
        const int height = m_target->height() - dy;
        if (height >= kMinTargetHeight && height <= kMaxTargetHeight) {
            m_target->setFixedHeight(height);
            emit objHeightChanged(height);
        }
        return;
    }
    setCursor(std::abs(y) < kGripHeight ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

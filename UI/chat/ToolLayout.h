#pragma once
// The chat window's tool bar. Its top 5 px are a grip: dragging it up makes
// the editor area below taller, dragging it down shorter, within 117 to 465 px.
#include <QPoint>
#include <QPointer>

#include "UI/Core/BoxLayout.h"

class CToolLayout : public CHBoxLayout {
    Q_OBJECT
public:
    static const int kMinTargetHeight = 117;
    static const int kMaxTargetHeight = 465;
    static const int kGripHeight = 5;

    explicit CToolLayout(QWidget* parent = nullptr);

    // The widget whose height the drag changes; without one the drag changes
    // nothing.
    void setTarget(QWidget* target) { m_target = target; }
    QWidget* target() const { return m_target; }

signals:
    void objHeightChanged(int height);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_lastPos;
    bool m_pressed = false;
    QPointer<QWidget> m_target;
};

/*
 * Moves a widget around its resting place with a property animation that belongs to the widget.
 * The shaker itself holds just the target and the centre; the running state lives in a property on
 * the widget, so several shakers on one widget see the same state. A target has to be bound before
 * shake() does anything.
 */
#include "ShakeAnimation.h"

#include <QPropertyAnimation>
#include <QVariant>
#include <QWidget>

const char CShakeAnimation::kStateProperty[] = "ShakeAnimationStae";

namespace {

const char kAnimationName[] = "CShakeAnimation";

// The shake animation running on widget, if any. Animations are children of
// the widget they move, so they go with it.
QPropertyAnimation* runningShake(QWidget* widget) {
    const auto animations = widget->findChildren<QPropertyAnimation*>(QLatin1String(kAnimationName),
                                                                      Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation* animation : animations) {
        if (animation->state() != QAbstractAnimation::Stopped) {
            return animation;
        }
    }
    return nullptr;
}

}  // namespace

CShakeAnimation::CShakeAnimation(QWidget* target) : QObject(nullptr) {
    if (target) {
        setTarget(target);
    }
}

void CShakeAnimation::setTarget(QWidget* widget) {
    if (!widget) {
        return;
    }
    m_target = widget;
    // In mid-shake the widget's position is displaced, so the centre is taken from the running
    // animation's start value; using pos() would let the widget drift.
    if (QPropertyAnimation* running = runningShake(widget)) {
        m_startPos = running->startValue().toPoint();
        return;
    }
    widget->setProperty(kStateProperty, int(QAbstractAnimation::Stopped));
    m_startPos = widget->pos();
}

void CShakeAnimation::shake() {
    if (!m_target || state() == QAbstractAnimation::Running) {
        return;
    }
    startShake();
}

void CShakeAnimation::startShake() {
    if (!m_target || runningShake(m_target)) {
        return;
    }
    auto* animation = new QPropertyAnimation(m_target, "pos", m_target);
    animation->setObjectName(QLatin1String(kAnimationName));
    // The animation writes the state itself: the shaker may be gone long
    // before the shake ends.
    QWidget* target = m_target;
    // The raw pointer stays valid in the lambda: the animation is a child of the target and its
    // own context, so both the connection and the animation end with the widget.
    connect(animation, &QAbstractAnimation::stateChanged, animation,
            [target](QAbstractAnimation::State newState, QAbstractAnimation::State) {
                target->setProperty(kStateProperty, int(newState));
            });

    const int x = m_startPos.x();
    const int y = m_startPos.y();
    // 4 * 10 gives 40 steps of 30 ms in 1200 ms: left, up, right by 5 pixels, then a step without
    // a key, where the widget glides on towards the next left. After step 39 (right) the end value
    // brings it back to the centre.
    const int steps = 4 * m_shakeCount;
    animation->setDuration(m_duration);
    animation->setStartValue(m_startPos);
    for (int i = 1; i <= steps; ++i) {
        const qreal at = qreal(i) / steps;
        switch (i % 4) {
            case 1:
                animation->setKeyValueAt(at, QPoint(x - 5, y));
                break;
            case 2:
                animation->setKeyValueAt(at, QPoint(x, y - 5));
                break;
            case 3:
                animation->setKeyValueAt(at, QPoint(x + 5, y));
                break;
            default:
                break;
        }
    }
    animation->setEndValue(m_startPos);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

int CShakeAnimation::state() const {
    return m_target ? m_target->property(kStateProperty).toInt() : 0;
}

void CShakeAnimation::setState(int state) {
    if (m_target) {
        m_target->setProperty(kStateProperty, state);
    }
}

#pragma once
// Shakes a widget: 10 small shakes in 1200 ms about its place, then puts it
// back. Whether a widget is shaking is kept on the widget itself (property
// "ShakeAnimationStae": 0 stopped, 1 paused, 2 running), so a shaker may be a
// short-lived local: the shake goes on, and frees itself, after it is gone.
#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;

class CShakeAnimation : public QObject {
    Q_OBJECT
public:
    static const char kStateProperty[];

    explicit CShakeAnimation(QWidget* target = nullptr);

    // Binds the shaker to widget (null changes nothing) and takes the
    // widget's place as the shake's centre; a widget that is shaking keeps
    // the centre of its running shake.
    void setTarget(QWidget* widget);
    // Starts a shake unless the target is gone or already shaking.
    void shake();
    // Builds the movement and starts it; refused while the target shakes.
    void startShake();
    // The target's shake state; 0 without a target.
    int state() const;
    void setState(int state);

private:
    int m_duration = 1200;
    int m_shakeCount = 10;
    QPoint m_startPos;
    QPointer<QWidget> m_target;
};

// The window shake: the key positions of the movement, the end position, a
// shake refused while one runs, the state property during and after.
#include <QPropertyAnimation>
#include <QWidget>
#include <QTest>

#include "UI/chat/ShakeAnimation.h"

namespace {

// Looks only among the widget's direct children, so it depends on the shaker making the widget,
// not itself, the parent of the animation. Returns null when no shake has been started.
QPropertyAnimation* shakeOf(QWidget* widget) {
    return widget->findChild<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly);
}

// Reads the property from the widget, which works after the shaker is gone. A property never set
// converts to 0, the same as a stopped shake.
int stateOf(QWidget* widget) {
    return widget->property(CShakeAnimation::kStateProperty).toInt();
}

}  // namespace

class TestShakeAnimation : public QObject {
    Q_OBJECT
private slots:
    void keyPositions_data();
    void keyPositions();
    void shakeEndsWhereItStarted();
    void secondShakeRefused();
    void newShakerLeavesARunningShakeAlone();
    void sameTargetAgainTakesTheNewPlace();
    void withoutTarget();
    void targetDestroyed();
};

// One round takes 120 ms: left at 30, up at 60, right at 90, middle at 120. The 1200 ms hold ten
// rounds, so 1170 is 9 * 120 + 90, the right of the tenth.
void TestShakeAnimation::keyPositions_data() {
    QTest::addColumn<int>("ms");
    QTest::addColumn<QPoint>("offset");
    QTest::newRow("start") << 0 << QPoint(0, 0);
    QTest::newRow("left") << 30 << QPoint(-5, 0);
    // Midway between (-5, 0) at 30 ms and (0, -5) at 60 ms lies (-2.5, -2.5), which whole pixels
    // can't hold; keyPositions() therefore allows one pixel of difference.
    QTest::newRow("halfway up") << 45 << QPoint(-2, -2);
    QTest::newRow("up") << 60 << QPoint(0, -5);
    QTest::newRow("right") << 90 << QPoint(5, 0);
    QTest::newRow("through the middle") << 120 << QPoint(0, 0);
    QTest::newRow("left again") << 150 << QPoint(-5, 0);
    QTest::newRow("last right") << 1170 << QPoint(5, 0);
    QTest::newRow("back") << 1200 << QPoint(0, 0);
}

void TestShakeAnimation::keyPositions() {
    QFETCH(int, ms);
    QFETCH(QPoint, offset);
    QWidget widget;
    widget.move(100, 200);
    CShakeAnimation shaker(&widget);
    shaker.shake();
    QPropertyAnimation* animation = shakeOf(&widget);
    QVERIFY(animation);
    QCOMPARE(animation->duration(), 1200);
    // Paused, the animation's clock stands still, so the position read below belongs to exactly
    // the time set here.
    animation->pause();
    animation->setCurrentTime(ms);
    const QPoint moved = widget.pos() - QPoint(100, 200);
    QVERIFY2((moved - offset).manhattanLength() <= 1,
             qPrintable(QString("%1,%2").arg(moved.x()).arg(moved.y())));
    // In the 1200 ms row the animation has already reached its end by now. The raw pointer is
    // still used, so a finished animation must be freed later through the event loop, not at once.
    animation->stop();
}

void TestShakeAnimation::shakeEndsWhereItStarted() {
    QWidget widget;
    widget.move(40, 50);
    CShakeAnimation shaker(&widget);
    QCOMPARE(shaker.state(), 0);
    // Moved after the target was set: the shake centres on the set place.
    widget.move(41, 52);
    shaker.shake();
    QCOMPARE(stateOf(&widget), 2);
    QCOMPARE(shaker.state(), 2);
    // A QPointer turns null when its object is deleted, which is how the freeing is seen at the
    // end.
    QPointer<QPropertyAnimation> animation = shakeOf(&widget);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(&widget), 0, 30000);
    QCOMPARE(widget.pos(), QPoint(40, 50));
    // The finished animation is freed.
    QTRY_VERIFY(animation.isNull());
}

void TestShakeAnimation::secondShakeRefused() {
    QWidget widget;
    widget.move(10, 10);
    CShakeAnimation shaker(&widget);
    shaker.shake();
    QPropertyAnimation* first = shakeOf(&widget);
    // At 30 ms the window stands 5 pixels to the left, at (5, 10). A second shake that took this
    // as its centre would end there instead of at (10, 10). It is tried both paused and running.
    first->pause();
    first->setCurrentTime(30);
    shaker.shake();
    first->resume();
    shaker.shake();
    shaker.startShake();
    QCOMPARE(widget.findChildren<QPropertyAnimation*>().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(&widget), 0, 30000);
    QCOMPARE(widget.pos(), QPoint(10, 10));
    // Once stopped, it shakes again.
    shaker.shake();
    QCOMPARE(stateOf(&widget), 2);
}

void TestShakeAnimation::newShakerLeavesARunningShakeAlone() {
    // The conversation list makes a new shaker for every shake message and
    // drops it at once; a second message during the shake must neither
    // start a second movement nor leave the window off its place.
    QWidget widget;
    widget.move(300, 300);
    {
        // The block destroys the shaker right after the start; the movement must live on as a
        // child of the widget.
        CShakeAnimation shaker(&widget);
        shaker.shake();
    }
    QPropertyAnimation* running = shakeOf(&widget);
    running->pause();
    running->setCurrentTime(30);
    QCOMPARE(widget.pos(), QPoint(295, 300));
    {
        CShakeAnimation shaker(&widget);
        // The state numbers match QAbstractAnimation::State: 0 stopped, 1 paused, 2 running. The
        // animation was paused above, so a shaker that didn't start it reads 1, and the property
        // is 2 again after resume().
        QCOMPARE(shaker.state(), 1);
        shaker.shake();
        shaker.startShake();
    }
    QCOMPARE(widget.findChildren<QPropertyAnimation*>().size(), 1);
    running->resume();
    QCOMPARE(stateOf(&widget), 2);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(&widget), 0, 30000);
    QCOMPARE(widget.pos(), QPoint(300, 300));
}

void TestShakeAnimation::sameTargetAgainTakesTheNewPlace() {
    QWidget widget;
    widget.move(10, 10);
    CShakeAnimation shaker(&widget);
    widget.move(70, 80);
    // The pointer is the one already set, yet the call must read the position again. If it
    // returned early for an unchanged target, the shake would centre on (10, 10).
    shaker.setTarget(&widget);
    shaker.shake();
    QPropertyAnimation* animation = shakeOf(&widget);
    animation->pause();
    animation->setCurrentTime(60);
    QCOMPARE(widget.pos(), QPoint(70, 75));
    animation->setCurrentTime(1200);
    QCOMPARE(widget.pos(), QPoint(70, 80));
    animation->stop();
    QCOMPARE(stateOf(&widget), 0);
}

void TestShakeAnimation::withoutTarget() {
    CShakeAnimation shaker(nullptr);
    shaker.shake();
    shaker.startShake();
    QCOMPARE(shaker.state(), 0);
    // The state is kept as a property of the target, so without a target there is nowhere to store
    // the 2 and state() stays 0.
    shaker.setState(2);
    QCOMPARE(shaker.state(), 0);
    shaker.setTarget(nullptr);
    QCOMPARE(shaker.state(), 0);
}

void TestShakeAnimation::targetDestroyed() {
    auto* widget = new QWidget;
    CShakeAnimation shaker(widget);
    shaker.shake();
    QVERIFY(shakeOf(widget));
    // Destroyed mid-shake: the animation goes with the widget.
    delete widget;
    // The shaker outlives its target here and must have noticed the deletion, since using the old
    // pointer would be undefined behaviour.
    shaker.shake();
    QCOMPARE(shaker.state(), 0);
}

QTEST_MAIN(TestShakeAnimation)
#include "tst_shakeanimation.moc"

// The registry of conversation windows over small test windows: embedding,
// swapping, splitting off and docking back the same window, the signals,
// placement of a split window, the input-focus lookup and clearing at logout.
#include <QCursor>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "UI/Core/BoxLayout.h"
#include "UI/chat/MsgShowWin.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionWin.h"
#include "UI/main/WorkAssistantWin.h"

namespace {

class TestWin : public CMsgShowWin {
public:
    explicit TestWin(const QString& id, int type) : type(type) {
        setId(id);
        resize(300, 200);
    }
    void resetSize() override {
        if (type != 3) {
            resize(692, 590);
        }
    }
    void setEditHeight(int height) override {
        ++editHeightCalls;
        CMsgShowWin::setEditHeight(height);
    }
    bool hasInputFocus() override { return focus; }
    void onActivated() override { ++activations; }

    int type;
    int editHeightCalls = 0;
    int activations = 0;
    bool focus = false;
};

}  // namespace

class TestMsgShowWinManager : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_pane.reset(new CVBoxLayout);
        m_pane->resize(700, 600);
        m_logo = new QWidget;
        m_logo->setProperty("id", "logo");
        m_pane->addWidget(m_logo);
        m_pane->show();
        m_manager.reset(new CMsgShowWinManager);
        m_manager->setSessionContainer(m_pane.get());
        m_manager->setAssistantContainer(m_pane.get());
        m_created = 0;
        m_manager->setWinFactory([this](const QString& id, int type, bool) {
            ++m_created;
            if (m_reenter) {
                // Events handled while a window is built may open another.
                m_manager->showWin(id + "-again", 0, false);
            }
            return new TestWin(id, type);
        });
        m_reenter = false;
    }
    void cleanup() {
        for (CMsgShowWin* win : m_manager->windows()) {
            if (!win->parentWidget()) {
                delete win;
            }
        }
        m_manager.reset();
        m_pane.reset();
    }

    void embedAndSwap() {
        QSignalSpy spy(m_manager.get(), &CMsgShowWinManager::splitStateChange);
        m_manager->showWin("a", 0, false);
        auto* a = static_cast<TestWin*>(m_manager->findWin("a"));
        QVERIFY(a);
        QCOMPARE(a->parentWidget(), m_pane.get());
        QVERIFY(a->isVisible());
        QVERIFY(!m_logo->isVisible());
        QCOMPARE(a->editHeightCalls, 1);

        // Opened again: the same window, shown again, the height re-applied.
        m_manager->showWin("a", 0, false);
        QCOMPARE(m_manager->findWin("a"), a);
        QCOMPARE(m_created, 1);
        QCOMPARE(a->editHeightCalls, 2);

        m_manager->showWin("b", 1, false);
        CMsgShowWin* b = m_manager->findWin("b");
        QVERIFY(b->isVisible());
        QVERIFY(!a->isVisible());
        m_manager->showWin("a", 0, false);
        QVERIFY(a->isVisible());
        QVERIFY(!b->isVisible());
        QCOMPARE(spy.count(), 0);

        m_manager->hideWin("a");
        QVERIFY(!a->isVisible());
        m_manager->hideWin("nobody");
        QVERIFY(!m_manager->isSplit("nobody"));
        QVERIFY(!m_manager->findWin("nobody"));
    }

    // The top edge at the pointer, centred on it, then kept on the screen.
    void splitVisibleWindow_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("topLeft");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::newRow("room below the pointer") << QPoint(area.center().x(), area.top() + 5)
                                                << QPoint(area.center().x() - 346, area.top() + 5);
        QTest::newRow("bottom right corner") << QPoint(area.right() - 2, area.bottom() - 2)
                                             << QPoint(area.right() - 691, area.bottom() - 589);
    }
    void splitVisibleWindow() {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, topLeft);
        m_manager->showWin("a", 0, false);
        CMsgShowWin* a = m_manager->findWin("a");
        QSignalSpy spy(m_manager.get(), &CMsgShowWinManager::splitStateChange);
        QCursor::setPos(pointer);
        if (QCursor::pos() != pointer) {
            QSKIP("the platform does not move the pointer");
        }
        m_manager->showWin("a", 0, true);
        QCOMPARE(m_manager->findWin("a"), a);
        QVERIFY(a->isSplit());
        QVERIFY(m_manager->isSplit("a"));
        QVERIFY(a->isWindow());
        QVERIFY(!a->parentWidget());
        QVERIFY(a->isVisible());
        QVERIFY(m_logo->isVisible());
        QCOMPARE(a->size(), QSize(692, 590));
        QCOMPARE(a->pos(), topLeft);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QList<QVariant>{"a", true}));

        // Split again: no change, no signal.
        m_manager->showWin("a", 0, true);
        QCOMPARE(spy.count(), 1);
    }

    void newWindowSplit() {
        m_manager->showWin("a", 0, false);
        QSignalSpy spy(m_manager.get(), &CMsgShowWinManager::splitStateChange);
        m_manager->showWin("c", 0, true);
        CMsgShowWin* c = m_manager->findWin("c");
        QVERIFY(c);
        QVERIFY(!c->parentWidget());
        QVERIFY(c->isVisible());
        QVERIFY(!m_logo->isVisible());
        QVERIFY(m_manager->findWin("a")->isVisible());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QList<QVariant>{"c", true}));
    }

    // Closing a split window docks it hidden; the next open shows it embedded.
    void dockBack() {
        m_manager->showWin("a", 0, true);
        CMsgShowWin* a = m_manager->findWin("a");
        QSignalSpy spy(m_manager.get(), &CMsgShowWinManager::splitStateChange);
        m_manager->onSessionWinClose("a");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QList<QVariant>{"a", false}));
        QCOMPARE(a->parentWidget(), m_pane.get());
        QVERIFY(!a->isSplit());
        QVERIFY(!a->isVisible());
        m_manager->onSessionWinClose("nobody");
        QCOMPARE(spy.count(), 1);

        m_manager->showWin("a", 0, false);
        QCOMPARE(m_manager->findWin("a"), a);
        QVERIFY(a->isVisible());
        QCOMPARE(spy.count(), 1);

        // Split, then opened embedded: docked through the registry.
        m_manager->showWin("a", 0, true);
        m_manager->showWin("a", 0, false);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(2), (QList<QVariant>{"a", false}));
        QCOMPARE(a->parentWidget(), m_pane.get());
        QVERIFY(a->isVisible());
    }

    // A new work-assistant window always starts embedded; later it splits
    // like any other, at its own size.
    void assistant() {
        QSignalSpy spy(m_manager.get(), &CMsgShowWinManager::splitStateChange);
        m_manager->showWin("app", 3, true);
        CMsgShowWin* app = m_manager->findWin("app");
        QVERIFY(app);
        QCOMPARE(app->parentWidget(), m_pane.get());
        QVERIFY(app->isVisible());
        QCOMPARE(spy.count(), 0);
        const QSize embedded = app->size();
        m_manager->showWin("app", 3, true);
        QVERIFY(!app->parentWidget());
        QCOMPARE(app->size(), embedded);
        QCOMPARE(spy.count(), 1);
    }

    void ignoredCalls() {
        m_manager->showWin("", 0, false);
        QCOMPARE(m_created, 0);
        // A window being built does not let another be built meanwhile.
        m_reenter = true;
        m_manager->showWin("a", 0, false);
        QCOMPARE(m_created, 1);
        QVERIFY(!m_manager->findWin("a-again"));
        m_reenter = false;
        // Without a container nothing is made, and the registry stays usable.
        m_manager->setSessionContainer(nullptr);
        m_manager->showWin("b", 0, false);
        QVERIFY(!m_manager->findWin("b"));
        m_manager->setSessionContainer(m_pane.get());
        m_manager->showWin("b", 0, false);
        QVERIFY(m_manager->findWin("b"));
    }

    void focusedWin() {
        m_manager->showWin("a", 0, false);
        m_manager->showWin("b", 0, false);
        QVERIFY(!m_manager->focusedWin());
        auto* b = static_cast<TestWin*>(m_manager->findWin("b"));
        b->focus = true;
        QCOMPARE(m_manager->focusedWin(), b);
    }

    // Activation reaches the window's hook only for its own, visible window.
    void activation() {
        m_manager->showWin("a", 0, true);
        auto* a = static_cast<TestWin*>(m_manager->findWin("a"));
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(a, &activate);
        QCOMPARE(a->activations, 1);
        QApplication::sendEvent(m_pane.get(), &activate);
        QCOMPARE(a->activations, 1);
        a->hide();
        QApplication::sendEvent(a, &activate);
        QCOMPARE(a->activations, 1);
    }

    // Logout: every window is forgotten, split ones are closed and deleted,
    // and nothing opens until the containers are set again.
    void clear() {
        m_manager->showWin("a", 0, false);
        m_manager->showWin("b", 0, true);
        QPointer<CMsgShowWin> a = m_manager->findWin("a");
        QPointer<CMsgShowWin> b = m_manager->findWin("b");
        m_manager->clear();
        QVERIFY(!m_manager->findWin("a"));
        QVERIFY(!m_manager->findWin("b"));
        QVERIFY(!b->isVisible());
        QTRY_VERIFY(!b);
        QVERIFY(a);  // embedded: it goes with the main window's widgets
        m_manager->showWin("c", 0, false);
        QVERIFY(!m_manager->findWin("c"));
        QCOMPARE(m_created, 2);
    }

    // Without the test seam: a chat window for chat conversations, the
    // work-assistant window for type 3, each embedded under its id.
    void realWindowClasses() {
        m_manager->setWinFactory(nullptr);
        CWorkAssistantWin::registerWith(m_manager.get());
        m_manager->showWin("u2", 0, false);
        m_manager->showWin("g1", 1, false);
        m_manager->showWin("notices", 3, false);
        QVERIFY(qobject_cast<CSessionWin*>(m_manager->findWin("u2")));
        QVERIFY(qobject_cast<CSessionWin*>(m_manager->findWin("g1")));
        auto* assistant = qobject_cast<CWorkAssistantWin*>(m_manager->findWin("notices"));
        QVERIFY(assistant);
        QCOMPARE(assistant->id(), QStringLiteral("notices"));
        QCOMPARE(assistant->parentWidget(), m_pane.get());
        QVERIFY(assistant->isVisible());
        QVERIFY(!m_manager->findWin("u2")->isVisible());
    }

private:
    std::unique_ptr<CVBoxLayout> m_pane;
    QWidget* m_logo = nullptr;
    std::unique_ptr<CMsgShowWinManager> m_manager;
    int m_created = 0;
    bool m_reenter = false;
};

QTEST_MAIN(TestMsgShowWinManager)
#include "tst_msgshowwinmanager.moc"

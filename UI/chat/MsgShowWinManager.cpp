/*
 * Keeps one registered window per conversation id and moves it between a layout of the main window
 * and the top level. showWin() looks the id up first; an unknown id goes through makeWin(), which
 * picks the container, gets the window from newWin() and registers it, while a known one is docked
 * or split off by setSplit(). The window list and the window-to-container map are filled together
 * in makeWin() and emptied together in clear(). A container has to be set before a window of its
 * kind can be made.
 */
#include "MsgShowWinManager.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopWidget>
#include <QMutexLocker>

#include "MsgShowWin.h"
#include "SessionWin.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/records/ConversationType.h"
#include "UI/Core/WindowHelpers.h"

namespace {
CMsgShowWinManager* g_msgShowWinManager = nullptr;

// Read on each showWin() that ends with a window, so a changed height reaches an existing window
// the next time it is shown; 0 without a config service.
int storedEditHeight() {
    CConfigService* config = orvel()->config();
    return config ? config->userConfig.values().InputBoxHeight : 0;
}
}  // namespace

CMsgShowWinManager::CMsgShowWinManager() : QObject(nullptr) {
    g_msgShowWinManager = this;
}

CMsgShowWinManager::~CMsgShowWinManager() {
    // Only the current instance clears the pointer: with A built, then B, destroying A leaves B
    // reachable.
    if (g_msgShowWinManager == this) {
        g_msgShowWinManager = nullptr;
    }
}

CMsgShowWinManager* CMsgShowWinManager::instance() {
    return g_msgShowWinManager;
}

void CMsgShowWinManager::setSessionContainer(CVBoxLayout* container) {
    m_sessionContainer = container;
}

void CMsgShowWinManager::setAssistantContainer(CVBoxLayout* container) {
    m_assistantContainer = container;
}

void CMsgShowWinManager::showWin(const QString& id, int sessionType, bool split) {
    // m_busy turns away a showWin() that arrives while makeWin() is still building; a nested chat
    // window would otherwise lock the non-recursive m_lock twice.
    if (id.isEmpty() || m_busy) {
        return;
    }
    CMsgShowWin* win = findWin(id);
    if (win) {
        setSplit(win, split);
        if (split) {
            win->showAndActive();
        } else if (CVBoxLayout* container = m_containers.value(win)) {
            container->showOnly(win);
        }
    } else {
        m_busy = true;
        win = makeWin(id, sessionType, split);
    }
    if (win) {
        win->setEditHeight(storedEditHeight());
    }
    m_busy = false;
}

CMsgShowWin* CMsgShowWinManager::findWin(const QString& id) const {
    // A window destroyed elsewhere leaves a null entry, which is skipped, so the next showWin()
    // for its id makes a new one.
    for (const QPointer<CMsgShowWin>& win : m_windows) {
        if (win && win->id() == id) {
            return win;
        }
    }
    return nullptr;
}

void CMsgShowWinManager::hideWin(const QString& id) {
    if (CMsgShowWin* win = findWin(id)) {
        win->setVisible(false);
    }
}

bool CMsgShowWinManager::isSplit(const QString& id) const {
    const CMsgShowWin* win = findWin(id);
    return win && win->isSplit();
}

CMsgShowWin* CMsgShowWinManager::focusedWin() const {
    for (const QPointer<CMsgShowWin>& win : m_windows) {
        if (win && win->hasInputFocus()) {
            return win;
        }
    }
    return nullptr;
}

void CMsgShowWinManager::relayoutAll() {
    for (const QPointer<CMsgShowWin>& win : m_windows) {
        if (win) {
            win->relayoutView();
        }
    }
}

void CMsgShowWinManager::clear() {
    // The loop works on a copy, so code reached from hide() already finds the registry empty.
    const QList<QPointer<CMsgShowWin>> windows = m_windows;
    m_windows.clear();
    m_containers.clear();
    m_sessionContainer = nullptr;
    m_assistantContainer = nullptr;
    m_busy = false;
    // Embedded windows go with the main window's widget tree; split ones
    // have no parent and would outlive the user who opened them. They are
    // hidden rather than closed: a chat window's close only docks it.
    for (const QPointer<CMsgShowWin>& win : windows) {
        if (win && !win->parentWidget()) {
            win->hide();
            // Deletion waits for the event loop, so a call still running inside the window can
            // finish.
            win->deleteLater();
        }
    }
}

QList<CMsgShowWin*> CMsgShowWinManager::windows() const {
    QList<CMsgShowWin*> list;
    for (const QPointer<CMsgShowWin>& win : m_windows) {
        if (win) {
            list.append(win);
        }
    }
    return list;
}

void CMsgShowWinManager::setWinFactory(WinFactory factory) {
    m_factory = std::move(factory);
}

void CMsgShowWinManager::setAssistantFactory(AssistantFactory factory) {
    m_assistantFactory = std::move(factory);
}

void CMsgShowWinManager::onSessionWinClose(const QString& id) {
    CMsgShowWin* win = findWin(id);
    if (!win) {
        return;
    }
    // Docks without showing: the window stays registered and hidden until showWin() finds it
    // again.
    win->setSplit(false);
    win->hide();
    if (m_sessionContainer) {
        m_sessionContainer->addWidget(win);
    }
    emit splitStateChange(id, false);
}

void CMsgShowWinManager::setSplit(CMsgShowWin* win, bool split) {
    if (win->isSplit() == split) {
        return;
    }
    win->setSplit(split);
    CVBoxLayout* container = m_containers.value(win);
    if (split) {
        // The pane switches to its logo before the window it shows leaves. During makeWin() the
        // window has no map entry yet, so container is null and the pane is left alone.
        if (win->isVisible() && container) {
            container->showOnlyById(QStringLiteral("logo"));
        }
        win->resetSize();
        // QWidget::setParent() hides the widget, so showWin() and makeWin() call showAndActive()
        // afterwards.
        win->setParent(nullptr);
        placeAtPointer(win);
    } else if (container && m_sessionContainer) {
        // One layout serves both kinds of window.
        win->hide();
        m_sessionContainer->addWidget(win);
    }
    emit splitStateChange(win->id(), split);
}

CSessionWin* CMsgShowWinManager::createSessionWin(const QString& id, bool split) {
    return new CSessionWin(id, nullptr, Qt::WindowFlags());
}

CMsgShowWin* CMsgShowWinManager::createAssistantWin(const QString& id) {
    return m_assistantFactory ? m_assistantFactory(id) : nullptr;
}

CMsgShowWin* CMsgShowWinManager::newWin(const QString& id, int sessionType, bool split) {
    // A set factory takes precedence for work-assistant windows too.
    if (m_factory) {
        return m_factory(id, sessionType, split);
    }
    if (sessionType == ConversationAppRemind) {
        return createAssistantWin(id);
    }
    return createSessionWin(id, split);
}

CMsgShowWin* CMsgShowWinManager::makeWin(const QString& id, int sessionType, bool split) {
    const bool assistant = sessionType == ConversationAppRemind;
    // Chat windows are built and registered under the lock.
    QMutexLocker locker(assistant ? nullptr : &m_lock);
    CVBoxLayout* container = assistant ? m_assistantContainer : m_sessionContainer;
    // A new work-assistant window always starts embedded.
    split = split && !assistant;
    // The maker has to set the window's id: findWin() compares it, and without it each showWin()
    // would make another window.
    CMsgShowWin* win = container ? newWin(id, sessionType, split) : nullptr;
    if (win) {
        if (split) {
            setSplit(win, true);
            win->showAndActive();
        } else {
            win->hide();
            container->addWidget(win);
            container->showOnlyById(id);
        }
        m_windows.append(win);
        m_containers.insert(win, container);
    }
    m_busy = false;
    return win;
}

void CMsgShowWinManager::placeAtPointer(CMsgShowWin* win) {
    // Top edge at the pointer, centred on it, on the screen the pointer is on.
    const QPoint pointer = QCursor::pos();
    // With the pointer at x = 1000 and a window 600 wide, the left edge asked for is 700.
    moveOnScreen(win, QPoint(pointer.x() - win->width() / 2, pointer.y()), pointer);
}

#pragma once
// The one registry of conversation windows. A conversation gets one window,
// created on first open and kept until the main window goes away; opening,
// splitting off and docking back move that same window between the right
// pane of the conversation list and a top-level window of its own.
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <functional>

#include "UI/Core/BoxLayout.h"

class CMsgShowWin;
class CSessionWin;

class CMsgShowWinManager : public QObject {
    Q_OBJECT
public:
    CMsgShowWinManager();
    ~CMsgShowWinManager() override;

    static CMsgShowWinManager* instance();

    void setSessionContainer(CVBoxLayout* container);
    void setAssistantContainer(CVBoxLayout* container);
    CVBoxLayout* sessionContainer() const { return m_sessionContainer; }
    CVBoxLayout* assistantContainer() const { return m_assistantContainer; }

    // sessionType: 0 user, 1 group, 2 system, 3 work assistant.
    void showWin(const QString& id, int sessionType, bool split);
    CMsgShowWin* findWin(const QString& id) const;
    void hideWin(const QString& id);
    bool isSplit(const QString& id) const;
    // The window whose editor has the keyboard focus.
    CMsgShowWin* focusedWin() const;
    void relayoutAll();
    // Forgets the containers and closes and deletes every split window: no
    // window of the previous user survives a logout. Embedded windows go with
    // the main window's widget tree.
    void clear();
    QList<CMsgShowWin*> windows() const;

    // Test seam: while set, windows are made by this function (id, type,
    // split) instead of the real window classes.
    using WinFactory = std::function<CMsgShowWin*(const QString&, int, bool)>;
    void setWinFactory(WinFactory factory);
    // How the work-assistant window (type 3) is made: the window belongs to
    // the main window's folder, which hands its maker over together with the
    // pane it lives in. Without one, type 3 gets no window.
    using AssistantFactory = std::function<CMsgShowWin*(const QString&)>;
    void setAssistantFactory(AssistantFactory factory);

signals:
    void splitStateChange(const QString& id, bool split);

public slots:
    void onSessionWinClose(const QString& id);

private:
    void setSplit(CMsgShowWin* win, bool split);
    CSessionWin* createSessionWin(const QString& id, bool split);
    CMsgShowWin* createAssistantWin(const QString& id);
    // Creates, places and registers the window of a new conversation; none
    // without a container of its kind.
    CMsgShowWin* makeWin(const QString& id, int sessionType, bool split);
    // The window object alone: the test seam's, or the real class.
    CMsgShowWin* newWin(const QString& id, int sessionType, bool split);
    void placeAtPointer(CMsgShowWin* win);

    bool m_busy = false;
    QMutex m_lock;
    QPointer<CVBoxLayout> m_sessionContainer;
    QPointer<CVBoxLayout> m_assistantContainer;
    QList<QPointer<CMsgShowWin>> m_windows;
    QMap<CMsgShowWin*, QPointer<CVBoxLayout>> m_containers;
    WinFactory m_factory;
    AssistantFactory m_assistantFactory;
};

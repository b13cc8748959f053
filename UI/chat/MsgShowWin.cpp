/*
 * Gives conversation windows their shared behaviour: the id kept as a property, a guarded pointer
 * to the message view, and default hooks that do nothing or return an empty answer until a
 * subclass overrides them. An application-wide event filter, installed for the window's lifetime,
 * turns its activation into onActivated().
 */
#include "MsgShowWin.h"

#include <QApplication>
#include <QEvent>

#include "SessionView.h"

CMsgShowWin::CMsgShowWin(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    // Sees the events of the whole process; acts only on its own.
    qApp->installEventFilter(this);
}

CMsgShowWin::~CMsgShowWin() {
    qApp->removeEventFilter(this);
}

void CMsgShowWin::setId(const QString& id) {
    setProperty("id", id);
}

QString CMsgShowWin::id() const {
    return property("id").toString();
}

void CMsgShowWin::setSessionView(CSessionView* view) {
    m_sessionView = view;
}

CSessionView* CMsgShowWin::sessionView() const {
    return m_sessionView;
}

void CMsgShowWin::relayoutView() {
    // The QPointer turns null when the view is destroyed, so a window outliving its view stops
    // here.
    if (!m_sessionView) {
        return;
    }
    if (QWidget* parent = m_sessionView->parentWidget()) {
        parent->updateGeometry();
        parent->adjustSize();
    }
}

void CMsgShowWin::setSplit(bool split) {
    m_split = split;
}

void CMsgShowWin::resetSize() {}

void CMsgShowWin::setEditHeight(int) {}

QString CMsgShowWin::draftText() {
    return QString();
}

bool CMsgShowWin::hasInputFocus() {
    return false;
}

bool CMsgShowWin::isActiveView() {
    return isActiveWindow() && isVisible();
}

void CMsgShowWin::onActivated() {}

bool CMsgShowWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::WindowActivate && isVisible()) {
        onActivated();
    }
    return CFrame::eventFilter(watched, event);
}

/*
 * Runs the life of a row: attached to a view, built on demand, released, detached. The view
 * pointer decides whether anything is reported, and the built flag whether children exist.
 * ensureBuilt calls the subclass's buildChildren and then hooks its clickChildren, whose events
 * eventFilter turns into the view's signals.
 */
#include "HistoryItem.h"

#include <QContextMenuEvent>
#include <QLayout>
#include <QMouseEvent>

#include "HistoryView.h"

CHistoryItem::CHistoryItem(QWidget*) : CVBoxLayout(nullptr) {}

QString CHistoryItem::itemId() const {
    return property("itemId").toString();
}

void CHistoryItem::setItemId(const QString& id) {
    setProperty("itemId", id);
}

// May be called again for the same view: the click children are hooked again, but the resize
// connection is kept.
void CHistoryItem::attachToView(CHistoryView* view) {
    m_view = view;
    if (m_built) {
        watchClickChildren();
    }
    // Once per view: a unique connection would search all the view's rows.
    if (view && view != m_connectedView) {
        QObject::disconnect(m_viewResized);
        m_viewResized = connect(view, &CHistoryView::viewResize, this, &CHistoryItem::onViewReize);
        m_connectedView = view;
    }
}

void CHistoryItem::detachFromView() {
    // By its handle: a search of the view's connections would make clearing
    // a list of many thousand rows quadratic.
    QObject::disconnect(m_viewResized);
    m_view = nullptr;
    m_connectedView = nullptr;
}

int CHistoryItem::itemWidth() {
    return width();
}

int CHistoryItem::itemHeight() {
    return height();
}

bool CHistoryItem::updateItemHeight() {
    return false;
}

void CHistoryItem::onViewReize() {}

int CHistoryItem::contentHeight(int) const {
    return height();
}

void CHistoryItem::fitUnbuilt(int width) {
    if (!m_built) {
        // Only the row's own width is raised to 1; contentHeight gets the width as given and must
        // cope with zero or less.
        resize(qMax(1, width), contentHeight(width));
    }
}

void CHistoryItem::ensureBuilt() {
    if (m_built) {
        return;
    }
    // Set before the children are made, so a getter that calls ensureBuilt during the build
    // returns at once instead of building twice.
    m_built = true;
    m_building = true;
    buildChildren();
    if (m_view) {
        watchClickChildren();
    }
    showBuiltChildren();
    m_building = false;
    if (m_view) {
        m_view->rowBuilt(this);
    }
    // Comes after m_building is cleared, because message rows refuse to update their height during
    // a build.
    if (m_view && isVisible()) {
        updateItemHeight();
    }
}

void CHistoryItem::showBuiltChildren() {
    if (!isVisible()) {
        return;
    }
    // Built in a row already on screen: show and place the new children now.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A child hidden by an explicit hide() carries this attribute and stays hidden.
        if (child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            child->show();
        }
    }
    layout()->activate();
}

void CHistoryItem::releaseChildren() {
    if (!m_built) {
        return;
    }
    // The subclass forgets its pointers first, so nothing reaches a child while it is being
    // deleted. The last sweep also takes children placed outside the layout, such as the tile's
    // picture.
    dropChildren();
    clear();
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    m_built = false;
}

void CHistoryItem::watchClickChildren() {
    for (QObject* child : clickChildren()) {
        if (child) {
            child->installEventFilter(this);
        }
    }
}

bool CHistoryItem::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (m_view) {
            emit m_view->itemClicked(itemId());
        }
    } else if (event->type() == QEvent::ContextMenu) {
        if (m_view) {
            // Set before the signal, so its receivers can ask the view which row was meant.
            // Returning true keeps the event from the child; a left click is reported but passed
            // on.
            m_view->setContextItem(this);
            emit m_view->itemContextMenu();
            return true;
        }
    }
    return CVBoxLayout::eventFilter(watched, event);
}

void CHistoryItem::contextMenuEvent(QContextMenuEvent* event) {
    CVBoxLayout::contextMenuEvent(event);
    if (m_view) {
        m_view->setContextItem(this);
        emit m_view->itemContextMenu();
        // Reported once: the list and the windows around it do not see it.
        event->accept();
    }
}

void CHistoryItem::resizeEvent(QResizeEvent* event) {
    CVBoxLayout::resizeEvent(event);
    if (m_view) {
        m_view->rowResized(this);
    }
}

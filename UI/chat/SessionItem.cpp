/*
 * Answers a row's size from one of three sources: its live layout while built, the height kept at
 * release, or a measurement made without widgets. release() leaves dropping the children to the
 * subclass, and the layout helper below lets those children outlive the event that released them.
 */
#include "SessionItem.h"

#include "SessionView.h"

CSessionItem::CSessionItem(QWidget* parent) : CHBoxLayout(parent) {
    setObjectName(QStringLiteral("CSessionItem"));
    setMargin(5);
    setMinimumHeight(10);
}

int CSessionItem::itemHeight() {
    return height();
}

void CSessionItem::bindView(QObject* view) {
    if (view) {
        m_view = view;
    }
}

QString CSessionItem::text() const {
    return QString();
}

CSessionView* CSessionItem::sessionView() const {
    return qobject_cast<CSessionView*>(m_view.data());
}

QSize CSessionItem::sizeHint() const {
    if (isBuilt()) {
        return CHBoxLayout::sizeHint();
    }
    // A kept height of 0 means none, so a row whose data changed since its release is measured
    // afresh.
    const int height = m_builtHeight > 0 ? m_builtHeight : measuredHeight();
    return QSize(qMax(1, CHBoxLayout::sizeHint().width()), qMax(minimumHeight(), height));
}

void CSessionItem::release(int builtHeight) {
    if (!isBuilt()) {
        return;
    }
    releaseChildren();
    // A row that has nothing to defer still counts as built here and keeps no height.
    if (!isBuilt()) {
        m_builtHeight = builtHeight;
    }
}

void CSessionItem::reportBuilt() {
    if (CSessionView* view = sessionView()) {
        view->noteBuilt(this);
    }
}

void releaseLayoutLater(QLayout* layout) {
    if (!layout) {
        return;
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* nested = item->layout()) {
            releaseLayoutLater(nested);
        } else if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

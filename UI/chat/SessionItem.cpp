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
    return QSize(qMax(1, CHBoxLayout::sizeHint().width()), qMax(minimumHeight(), measuredHeight()));
}

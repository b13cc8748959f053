/*
 * Lays a link and a 16 px animation side by side in the middle of a 25 px row and lets one state
 * number decide which of them shows. The view inserts the row, which calls bindView, and from then
 * on a click on the link is passed on as the view's own seeMore signal.
 */
#include "SessionSeeMoreItem.h"

#include "SessionView.h"
#include "SessionFonts.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/StyleManager.h"

CSessionSeeMoreItem::CSessionSeeMoreItem(QWidget*, int state) : CSessionItem(nullptr) {
    setKind(NoticeKind);
    setFixedHeight(25);
    addStretch();
    auto* inner = new CHBoxLayout;
    m_link = new CLabel(tr("查看更多消息"), nullptr);
    m_link->setCursor(Qt::PointingHandCursor);
    setYaHeiFont(m_link, 14, QColor(QStringLiteral("#ff0749d1")));
    inner->addWidget(m_link);
    m_loading = new CGifControl(uiSkinFolder() + QStringLiteral("/SessionView/loading.gif"),
                                QByteArray(), nullptr);
    m_loading->setFixedSize(16, 16);
    m_loading->stop(true);
    inner->addWidget(m_loading);
    addWidget(inner);
    addStretch();
    // Comes last because setState uses both the link and the animation.
    setState(state);
}

void CSessionSeeMoreItem::setState(int state) {
    m_state = state;
    switch (state) {
        case 0:
            m_link->show();
            m_loading->stop(true);
            break;
        case 1:
            m_link->hide();
            m_loading->stop(true);
            break;
        case 2:
            m_link->hide();
            m_loading->start();
            break;
        // Any other number is still returned by state() but leaves the display as it was.
        default:
            break;
    }
}

void CSessionSeeMoreItem::bindView(QObject* view) {
    CSessionItem::bindView(view);
    if (CSessionView* sessionView = this->sessionView()) {
        // Binding to the same view again adds no second connection, so one click still emits
        // seeMore once.
        connect(m_link, qOverload<int>(&CLabel::clicked), sessionView, &CSessionView::seeMore,
                Qt::UniqueConnection);
    }
}

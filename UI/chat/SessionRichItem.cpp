/*
 * Builds, measures and releases a message row on demand. The setters keep their values and touch
 * widgets only while the row is built; ensureBuilt() creates the widgets, puts the kept values
 * into them, connects them to the view and reports the row. The widget accessors build the row
 * first, so even a look at one of them costs a full build. Clicks and context menus on the content
 * arrive through the event filter and leave as the view's signals. Unbuilt heights come from
 * constants that must agree with what buildRow() lays out.
 */
#include "SessionRichItem.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>

#include "Bubble.h"
#include "SessionView.h"
#include "SessionFonts.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/StyleManager.h"

namespace {

const int kHeadSize = 30;
const int kNameFontPx = 12;
// Slice heights of the built-in skin: the column facing the head (top,
// centre, bottom) and the centre's top and bottom edges.
const int kHeadSideColumn[2] = {18 + 2 + 8, 18 + 2 + 9};
const int kCenterEdges = 5 + 5;

QFont nameFont() {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(kNameFontPx);
    return font;
}

}  // namespace

// The parent argument is not passed on: the row starts without a parent.
CSessionRichItem::CSessionRichItem(int side, QWidget*) : CSessionItem(nullptr), m_side(side) {
    setRich(true);
}

void CSessionRichItem::ensureBuilt() {
    if (m_built) {
        return;
    }
    // Set before building: a buildContent() that calls bubble() or another accessor comes back
    // into this method, and with the flag still false it would build without end.
    m_built = true;
    {
        // The row sits in the styled view: one sheet per child, not one per value.
        const CStyleBatch batch;
        buildRow();
        buildContent();
    }
    applySendState();
    // buildRow() leaves the name row hidden, so a row without a name gives it no height, just as
    // measuredRowHeight() counts none.
    if (!m_senderName.isEmpty()) {
        m_nameLabel->setText(m_senderName);
        m_nameRow->show();
    }
    if (!m_headUserId.isEmpty()) {
        m_head->setHeadId(m_headUserId);
        if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
            heads->setHead(m_head, m_headUserId, 0);
        }
    }
    // A view bound before the build had no widgets to connect, so that happens now; one bound
    // later connects in bindView().
    if (view()) {
        connectToView();
    }
    reportBuilt();
    if (isVisible()) {
        // Built in a row already on screen: show and place the new children
        // now rather than on the next turn of the event loop.
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // The attribute marks children that were shown or hidden by an explicit call; those
            // keep their state, and only children still waiting for the layout to show them are
            // shown.
            if (child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                child->show();
            }
        }
        layout()->activate();
    }
}

void CSessionRichItem::releaseChildren() {
    if (!m_built) {
        return;
    }
    releaseLayoutLater(boxLayout());
    // The widgets live until the event loop turns, but the row must not reach them any more. The
    // pointers are cleared at once, and m_built falls before contentReleased(), so the subclass
    // already finds an unbuilt row there.
    m_head = nullptr;
    m_nameLabel = nullptr;
    m_nameRow = nullptr;
    m_bubble = nullptr;
    m_contentColumn = nullptr;
    m_loading = nullptr;
    m_errorButton = nullptr;
    m_pictureAnimation = nullptr;
    m_built = false;
    contentReleased();
}

void CSessionRichItem::buildRow() {
    // Any side other than 0 becomes 1, the same folding measuredHeight() uses to index its table.
    const int s = m_side == 0 ? 0 : 1;

    auto* headColumn = new CVBoxLayout;
    m_head = new CHeadWidget;
    m_head->setHeadSize(kHeadSize, kHeadSize);
    headColumn->addWidget(m_head);
    headColumn->addStretch(1);

    m_contentColumn = new CVBoxLayout;
    m_nameRow = new CHBoxLayout;
    m_nameLabel = new CLabel;
    setYaHeiFont(m_nameLabel, kNameFontPx, QColor(QStringLiteral("#ff888888")));
    if (s == 0) {
        m_nameRow->addSpacing(9);
        m_nameRow->addWidget(m_nameLabel);
    } else {
        m_nameRow->addStretch(1);
        m_nameRow->addWidget(m_nameLabel);
        m_nameRow->addSpacing(9);
    }
    // An explicit hide() also survives the showing of the parent column, so the name row waits for
    // a name.
    m_nameRow->hide();
    m_contentColumn->addWidget(m_nameRow);
    m_bubble = new CBubble(s);
    m_contentColumn->addWidget(m_bubble, 1);
    m_pictureAnimation = new CGifControl;
    // Stands in the same column as the bubble, so it must stay hidden, and take no height, until
    // it is shown in the bubble's place.
    m_pictureAnimation->hide();
    m_contentColumn->addWidget(m_pictureAnimation, 1);

    auto* stateColumn = new CVBoxLayout;
    m_loading = new CGifControl(uiSkinFolder() + QStringLiteral("/SessionView/loading.gif"),
                                QByteArray(), nullptr);
    m_loading->hide();
    stateColumn->addWidget(m_loading);
    m_errorButton = new CPushButton;
    CStyleManager(m_errorButton)
        .setBackgroundImage(uiSkinFolder() + QStringLiteral("/SessionView/error.png"), true, true);
    m_errorButton->hide();
    stateColumn->addWidget(m_errorButton);
    connect(m_errorButton, &CPushButton::clicked, this, &CSessionRichItem::onErrBtnClicked);

    if (s == 0) {
        addWidget(headColumn);
        addSpacing(5);
        addWidget(m_contentColumn);
        addSpacing(5);
        addWidget(stateColumn);
        addStretch(1);
    } else {
        addStretch(1);
        addWidget(stateColumn);
        addSpacing(5);
        addWidget(m_contentColumn);
        addSpacing(5);
        addWidget(headColumn);
    }
}

void CSessionRichItem::setSendState(int state) {
    m_sendState = state;
    if (m_built) {
        applySendState();
    }
}

void CSessionRichItem::applySendState() {
    // A value outside the three states leaves the animation and the button as they are, although
    // m_sendState keeps it.
    switch (m_sendState) {
        case SendNormal:
            m_loading->stop(true);
            m_errorButton->hide();
            break;
        case Sending:
            m_loading->start();
            m_errorButton->hide();
            break;
        case SendFailed:
            m_loading->stop(true);
            m_errorButton->show();
            break;
        default:
            break;
    }
}

void CSessionRichItem::setSenderName(const QString& name) {
    m_senderName = name;
    // A name can add or remove a line, so the height kept from an earlier build no longer holds.
    forgetBuiltHeight();
    if (m_built) {
        m_nameLabel->setText(name);
        m_nameRow->setVisible(!name.isEmpty());
    }
}

void CSessionRichItem::setSenderHead(const QString& userId) {
    m_headUserId = userId;
    if (m_built && CHeadWidgetManagerEx::instance()) {
        m_head->setHeadId(userId);
        CHeadWidgetManagerEx::instance()->setHead(m_head, userId, 0);
    }
}

CHeadWidget* CSessionRichItem::headWidget() {
    ensureBuilt();
    return m_head;
}

CBubble* CSessionRichItem::bubble() {
    ensureBuilt();
    return m_bubble;
}

CLabel* CSessionRichItem::nameLabel() {
    ensureBuilt();
    return m_nameLabel;
}

QWidget* CSessionRichItem::nameRow() {
    ensureBuilt();
    return m_nameRow;
}

CGifControl* CSessionRichItem::loadingAnimation() {
    ensureBuilt();
    return m_loading;
}

CPushButton* CSessionRichItem::errorButton() {
    ensureBuilt();
    return m_errorButton;
}

CGifControl* CSessionRichItem::pictureAnimation() {
    ensureBuilt();
    return m_pictureAnimation;
}

QString CSessionRichItem::text() const {
    return m_senderName;
}

void CSessionRichItem::bindView(QObject* view) {
    CSessionItem::bindView(view);
    // The parameter hides the method's name, hence this->view(). It gives the kept view, which is
    // still the earlier one when the argument is null.
    if (m_built && this->view()) {
        connectToView();
    }
}

void CSessionRichItem::connectToView() {
    // The row may be bound more than once: Qt does not add a filter twice to the same object, and
    // the unique connections below are not doubled either, so a click is still reported once.
    for (QWidget* widget : contentWidgets()) {
        if (widget) {
            widget->installEventFilter(this);
        }
    }
    CSessionView* view = sessionView();
    if (!view) {
        return;
    }
    // A single click hands the head's own string straight to the view, while a double click goes
    // through this row, which sends its message id instead.
    connect(m_head, qOverload<const QString&>(&CHeadButton::headClicked), view,
            &CSessionView::headClicked, Qt::UniqueConnection);
    connect(m_head, qOverload<const QString&>(&CHeadButton::headDbClicked), this,
            &CSessionRichItem::onHeadDoubleClicked, Qt::UniqueConnection);
}

bool CSessionRichItem::eventFilter(QObject* watched, QEvent* event) {
    CSessionView* view = sessionView();
    // A left release is reported and then passed on, so the widget under the pointer still handles
    // it. A context menu ends here, and the view learns the row before the signal, so that a
    // handler can already ask which row was meant.
    if (view && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit view->itemClicked(id());
    } else if (view && event->type() == QEvent::ContextMenu) {
        view->setContextItem(this);
        emit view->itemContextMenu();
        return true;
    }
    return CSessionItem::eventFilter(watched, event);
}

void CSessionRichItem::onErrBtnClicked(bool) {
    if (CSessionView* view = sessionView()) {
        emit view->itemReset(id());
    }
}

void CSessionRichItem::onHeadDoubleClicked(const QString&) {
    if (CSessionView* view = sessionView()) {
        emit view->headDoubleClicked(id());
    }
}

int CSessionRichItem::measuredHeight() const {
    // For side 0 without a name, content 20 px high gives 20 + 10 = 30, more than the side
    // column's 28, and the row becomes 30 + 10 = 40 px.
    const int s = m_side == 0 ? 0 : 1;
    return measuredRowHeight(
        qMax(kHeadSideColumn[s], measuredContentSize().height() + kCenterEdges));
}

int CSessionRichItem::measuredRowHeight(int bubbleHeight) const {
    int column = bubbleHeight;
    if (!m_senderName.isEmpty()) {
        column += QFontMetrics(nameFont()).height();
    }
    // The 10 px are the row's 5 px margins above and below. The head's height is the floor, so a
    // lower bubble column does not make the row lower.
    return qMax(kHeadSize, column) + 10;
}

void CSessionRichItem::refreshRowSize() {
    // The row takes its new size before the view is told, so the view does not meet the old one.
    adjustSize();
    updateGeometry();
    if (CSessionView* view = sessionView()) {
        view->updateItemSize(this);
    }
}

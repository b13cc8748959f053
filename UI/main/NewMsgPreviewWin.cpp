#include "NewMsgPreviewWin.h"

#include <QCursor>
#include <QTimer>

#include <vector>

#include "ConversationBox.h"
#include "ConversationServices.h"
#include "Orvel/data/Session.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/WindowHelpers.h"

namespace {
const int kPreviewCardRow = 11;
}  // namespace

CNewMsgPreviewWin::CNewMsgPreviewWin(QWidget* parent, Qt::WindowFlags)
    : CBaseMessageBoxWin(parent, Qt::WindowFlags()), CUIObservable(true) {
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    m_closeTimer = new QTimer(this);
    connect(m_closeTimer, &QTimer::timeout, this, &CNewMsgPreviewWin::onTimeOut);
}

CNewMsgPreviewWin::~CNewMsgPreviewWin() = default;

CBaseListItemEx* CNewMsgPreviewWin::refresh(CSession* conversation, CBaseListItemEx* row) {
    IConversationServices* services = conversationServices();
    const int total = services->totalUnread();
    if (total == 0) {
        close();
        return nullptr;
    }
    setCount(total);
    CBaseListWidget* list = listWidget();
    if (conversation) {
        // Conversations that do not notify never get a row, whichever way
        // they arrive here.
        const QString id = toQString(conversation->id);
        if (!conversation->disturb) {
            list->removeRowById(id);
            if (list->count() == 0) {
                close();
            }
            return nullptr;
        }
        if (!row) {
            row = list->findRow(id);
        }
        if (!row) {
            row = new CBaseListItemEx(kPreviewCardRow);
            row->setId(id);
            row->setProperty("belong", toQString(conversationTypeName(conversation->belong)));
            row->setHeadOf(toQString(conversation->id), conversation->belong);
            list->addRow(row);
        }
        row->setName(toQString(conversation->name));
        row->setSubTextHtml(CConversationBox::summaryHtml(toQString(conversation->desc)));
        row->setUnreadCount(conversation->unread);
        row->setTime(formatTime(conversation->time, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        placeAboveTrayIcon();
        return row;
    }
    list->clearAll();
    std::vector<CSession> all;
    services->sessions(all);
    for (CSession& entry : all) {
        if (entry.unread > 0 && entry.disturb) {
            refresh(&entry, nullptr);
        }
    }
    if (list->count() == 0) {
        close();
    }
    return nullptr;
}

QPoint CNewMsgPreviewWin::placeFor(const QRect& tray, const QSize& box, const QRect& available) {
    QPoint place(tray.left() + tray.width() / 2 - box.width() / 2, tray.top() - box.height());
    if (available.isEmpty()) {
        return place;
    }
    // A tray at the top of the screen: open below the icon instead.
    if (place.y() < available.top()) {
        place.setY(tray.bottom() + 1);
    }
    return keepInside(QRect(place, box), available).topLeft();
}

void CNewMsgPreviewWin::placeAboveTrayIcon() {
    QRect tray = conversationServices()->trayIconRect();
    if (tray.isEmpty()) {
        // No geometry from the tray host and no click seen yet: the pointer
        // is where the user looks.
        tray = QRect(QCursor::pos(), QSize(1, 1));
    }
    moveOnScreen(this, placeFor(tray, size(), availableAreaAt(tray.center())), tray.center());
}

void CNewMsgPreviewWin::raiseRow(CBaseListItemEx* row, CSession& conversation) {
    row->setUnreadCount(conversation.unread);
    listWidget()->moveToFront(row);
}

void CNewMsgPreviewWin::showWindow() {
    // Nothing unread (the refresh before closed the box): nothing to show.
    if (listWidget()->count() == 0 || conversationServices()->totalUnread() == 0) {
        close();
        return;
    }
    show();
    m_closeTimer->start(kCloseCheckMs);
}

void CNewMsgPreviewWin::onTimeOut() {
    if (conversationServices()->isCursorOnTrayIcon() || isPointInWidget(this, QCursor::pos())) {
        return;
    }
    close();
}

void CNewMsgPreviewWin::onClickItem(QString id) {
    IConversationServices* services = conversationServices();
    CSession conversation;
    if (!services->session(id, conversation)) {
        return;
    }
    const bool hadWindow = services->findWin(id) != nullptr;
    const bool split = services->splitScreen();
    services->showConversation(conversation, split);
    if (!hadWindow && split) {
        if (QWidget* window = services->findWin(id)) {
            moveToCenter(window, services->mainWindow());
        }
    }
    close();
}

void CNewMsgPreviewWin::onBtnIgnore() {
    IConversationServices* services = conversationServices();
    std::vector<CSession> all;
    services->sessions(all);
    for (const CSession& entry : all) {
        if (entry.unread != 0) {
            services->setSessionUnread(toQString(entry.id), 0);
        }
    }
    close();
}

void CNewMsgPreviewWin::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString, UnicodeString,
                               CDataBase* data) {
    if ((type != NT_SESSION_TO_TOP && type != NT_SESSION_UPDATED) || status != NS_SUCCESS) {
        return;
    }
    // Rows change once the round's events are all in: a conversation that
    // comes again and again in one round is shown once.
    if (auto* conversation = dynamic_cast<CSession*>(data)) {
        m_pending.add(*conversation);
    }
}

void CNewMsgPreviewWin::deliveryFinished() {
    for (CSession& conversation : m_pending.take()) {
        if (CBaseListItemEx* row = refresh(&conversation, nullptr)) {
            raiseRow(row, conversation);
        }
    }
}

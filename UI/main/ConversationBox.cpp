/*
 * Keeps the rows of a conversation list in step with the records and turns clicks, drags and menu
 * choices into calls on conversationServices(). Records arrive by two paths: initUI loads the
 * whole list, and update receives bus events later; both end in updateRow, which finds or creates
 * the row and has fillRow write it. Events that bring a conversation to the top wait in
 * m_pendingToTop until deliveryFinished, or until another event needs the rows up to date. The
 * context menu relies on eventFilter having stored the clicked row in m_menuRow before the menu
 * slots read it.
 */
#include "ConversationBox.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>

#include <vector>

#include "ConversationServices.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/Session.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/Menu.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/ShakeAnimation.h"

namespace {
const int kConversationRow = 3;
const int kSummaryFace = 16;

QString belongOf(const CBaseListItemEx* row) {
    return row->property("belong").toString();
}

// Parses the type name that fillRow stored on the row, so the row must have been filled before a
// menu or a drop asks for its type.
int typeOf(const CBaseListItemEx* row) {
    return parseConversationType(toUnicode(belongOf(row)));
}

void shake(QWidget* target) {
    auto* shaker = new CShakeAnimation(target);
    shaker->setParent(target);
    shaker->shake();
}
}  // namespace

CConversationBox::CConversationBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseConversationBox(parent, flags), CUIObservable(true) {
    // Queued, so the new group opens from the event loop and not in the middle of the bus delivery
    // in which update emits the signal.
    connect(this, &CConversationBox::createGroup, this, &CConversationBox::onCreateGroup,
            Qt::QueuedConnection);
    if (CMsgShowWinManager* registry = CMsgShowWinManager::instance()) {
        connect(registry, &CMsgShowWinManager::splitStateChange, this,
                &CConversationBox::onSplitStateChange);
    }
    connect(listWidget(), &CBaseListWidget::dropItem, this, &CConversationBox::onDropItem);
}

CConversationBox::~CConversationBox() = default;

QString CConversationBox::summaryHtml(const QString& desc) {
    QString html = desc;
    if (CFaceManager* faces = CFaceManager::instance()) {
        faces->textToHtml(html, kSummaryFace, kSummaryFace, true);
    } else {
        // The result is set on the row as HTML, so the text is escaped even without a face
        // manager; a '<' in a message would otherwise be read as markup.
        CFaceManager::escapeHtml(html);
    }
    return html;
}

void CConversationBox::initUI() {
    CBaseConversationBox::initUI();
    // The logo page joins a pane that is already being shown.
    rightLayout()->showOnlyById(QStringLiteral("logo"));
    conversationServices()->setConversationPane(rightLayout());
    updateRow(nullptr, nullptr);
    listWidget()->setDragEnabled(true);
}

// Pinned records are prepended and the others appended: P1, a, P2, b comes out as P2, P1, a, b.
void CConversationBox::orderedConversations(QList<CSession*>& out) {
    std::vector<CSession> list;
    conversationServices()->sessions(list);
    for (CSession& entry : list) {
        auto* copy = new CSession;
        copy->copyFrom(entry);
        if (copy->top) {
            out.prepend(copy);
        } else {
            out.append(copy);
        }
    }
}

CBaseListItemEx* CConversationBox::updateRow(CSession* conversation, CBaseListItemEx* row) {
    if (!conversation) {
        QList<CSession*> ordered;
        orderedConversations(ordered);
        for (CSession* entry : ordered) {
            updateRow(entry, nullptr);
        }
        // The rows were filled with converted strings, so the copies can go once the loop is done.
        qDeleteAll(ordered);
        return nullptr;
    }
    CBaseListWidget* list = listWidget();
    if (!row) {
        row = list->findRow(toQString(conversation->id));
    }
    bool isNew = false;
    if (!row) {
        row = new CBaseListItemEx(kConversationRow);
        row->setId(toQString(conversation->id));
        list->addRow(row);
        // Pins a new row only; when the pinned state of an existing row has changed, the caller
        // must follow up with placeRow or setTop.
        if (conversation->top) {
            list->setTop(row, true);
        }
        isNew = true;
    }
    fillRow(row, *conversation, isNew);
    return row;
}

void CConversationBox::fillRow(CBaseListItemEx* row, CSession& conversation, bool isNew) {
    row->setId(toQString(conversation.id));
    row->setProperty("belong", toQString(conversationTypeName(conversation.belong)));
    // The head is set once at creation; later updates leave it alone.
    if (isNew) {
        row->setHeadOf(toQString(conversation.id), conversation.belong);
    }
    row->setName(toQString(conversation.name));
    row->setSubTextHtml(summaryHtml(toQString(conversation.desc)));
    // The two flags have opposite senses: disturb == false gives setNoDisturb(true).
    row->setNoDisturb(!conversation.disturb);
    row->setUnreadCount(conversation.unread);
    row->setTopIconVisible(conversation.top);
    // Zero counts as no time: an existing row keeps the time it shows.
    if (conversation.time != 0) {
        row->setTime(conversationTimeText(conversation.time));
    }
}

void CConversationBox::placeRow(CBaseListItemEx* row, CSession& conversation) {
    if (!row) {
        return;
    }
    // isReserve tells which block the row is in now. If that matches the record, the row moves to
    // the front of its block; if not, as for an unpinned row whose record has top set, setTop
    // changes the block.
    if (row->isReserve() == conversation.top) {
        listWidget()->moveToFront(row);
    } else {
        listWidget()->setTop(row, conversation.top);
    }
}

void CConversationBox::deleteRow(CBaseListItemEx* row) {
    if (!row) {
        return;
    }
    // Copied first, because removeSession needs the id after the row has been removed.
    const QString id = row->id();
    IConversationServices* services = conversationServices();
    services->hideWin(id);
    // Tested before the removal, while the row can still be the current one; the pane then falls
    // back to the logo page.
    if (listWidget()->currentRowItem() == row) {
        rightLayout()->showOnlyById(QStringLiteral("logo"));
    }
    listWidget()->removeRow(row);
    services->removeSession(id);
}

// An unknown id gives a null row, which deleteRow ignores, so a removal event for a row already
// deleted has no effect.
void CConversationBox::deleteRowById(const QString& id) {
    deleteRow(listWidget()->findRow(id));
}

bool CConversationBox::eventFilter(QObject* watched, QEvent* event) {
    // The base box takes the list's context-menu event before the list sees
    // it, so the row under the click is noted here.
    CBaseListWidget* list = listWidget();
    if (event->type() == QEvent::ContextMenu && (watched == list || watched == list->viewport())) {
        const QPoint global = static_cast<QContextMenuEvent*>(event)->globalPos();
        // The event may come from the list or its viewport, whose local coordinates can differ, so
        // the global position is mapped to the viewport. A click beside the rows replaces the
        // earlier row with null.
        m_menuRow = list->rowAtPoint(list->viewport()->mapFromGlobal(global));
    }
    return CBaseConversationBox::eventFilter(watched, event);
}

// The QPointer turns null when the row is destroyed, for instance while the menu is open, so each
// slot must test the result again.
CBaseListItemEx* CConversationBox::menuRow() const {
    return m_menuRow.data();
}

void CConversationBox::onItemContextMenu() {
    CBaseListItemEx* row = menuRow();
    CMenu menu(listWidget());
    applyMenuLook(&menu, 12, 20);
    if (row) {
        const QString id = row->id();
        switch (typeOf(row)) {
            case ConversationUser: {
                connect(menu.addAction(tr("个人资料")), &QAction::triggered, this,
                        &CConversationBox::onUserDataAction);
                IConversationServices* services = conversationServices();
                // isTalkAllowed is asked only when the user is not a friend yet.
                if (!services->isFriend(id) && services->isTalkAllowed(id)) {
                    connect(menu.addAction(tr("加为好友")), &QAction::triggered, this,
                            &CConversationBox::onAddFriendAction);
                }
                break;
            }
            case ConversationGroup:
                connect(menu.addAction(tr("群组设置")), &QAction::triggered, this,
                        &CConversationBox::onGroupSetAction);
                break;
            default:
                break;
        }
    }
    connect(menu.addAction(tr("删除聊天")), &QAction::triggered, this,
            &CConversationBox::onDelAction);
    // Returns once the menu has closed, so the menu on the stack is still alive while the chosen
    // action runs.
    conversationServices()->execMenu(&menu, QCursor::pos());
}

void CConversationBox::onUserDataAction(bool) {
    if (CBaseListItemEx* row = menuRow()) {
        conversationServices()->showUserData(row->id());
    }
}

void CConversationBox::onAddFriendAction(bool) {
    if (CBaseListItemEx* row = menuRow()) {
        conversationServices()->showAddFriend(row->id());
    }
}

void CConversationBox::onGroupSetAction(bool) {
    if (CBaseListItemEx* row = menuRow()) {
        conversationServices()->showGroupSettings(row->id());
    }
}

void CConversationBox::onDelAction(bool) {
    deleteRow(menuRow());
}

// The params of a search result hold the conversation type name, in the form belongOf reads from a
// list row.
void CConversationBox::onSearchItemClicked(QString id, QVariant params) {
    CBaseConversationBox::onSearchItemClicked(id, params);
    conversationServices()->openSessionByBelong(id, params.toString());
}

void CConversationBox::onItemClicked(CBaseListItemEx* row) {
    if (row) {
        conversationServices()->openSessionByBelong(row->id(), belongOf(row));
    }
}

void CConversationBox::onAddGroupBtnClicked(bool) {
    clearSearchKey();
    conversationServices()->startCreateGroup();
}

void CConversationBox::onSearchItemContextMenu() {
    if (CBaseListItemEx* row = searchListWidget()->contextMenuRow()) {
        conversationServices()->showUserMenu(row->id());
    }
}

// Swaps the second lines when the conversation changes: the row entered gets its stored summary
// back in place of a draft, the row left shows its draft if there is one and otherwise keeps its
// text.
void CConversationBox::onCurrentItemChanged(QString currentId, QString previousId) {
    CBaseListWidget* list = listWidget();
    IConversationServices* services = conversationServices();
    if (CBaseListItemEx* current = list->findRow(currentId)) {
        CSession conversation;
        services->session(currentId, conversation);
        current->setSubTextHtml(summaryHtml(toQString(conversation.desc)));
    }
    if (CBaseListItemEx* previous = list->findRow(previousId)) {
        const QString draft = services->draftText(previousId);
        if (!draft.isEmpty()) {
            previous->setSubTextHtml(draft);
        }
    }
}

void CConversationBox::onCreateGroup(QString groupId) {
    conversationServices()->openSession(groupId, ConversationGroup, false);
}

// A conversation with its own split window has its row hidden, and the row comes back when split
// is false. Either way no row stays current.
void CConversationBox::onSplitStateChange(QString id, bool split) {
    listWidget()->setRowHiddenById(id, split);
    listWidget()->setCurrentRow(-1);
}

void CConversationBox::onDropItem(QString id) {
    CBaseListItemEx* row = listWidget()->findRow(id);
    if (!row) {
        return;
    }
    conversationServices()->openSession(id, typeOf(row), true);
}

void CConversationBox::shakeFor(const CMessage& message) {
    const QString id = toQString(message.conversationId());
    IConversationServices* services = conversationServices();
    QWidget* window = services->findWin(id);
    // A window embedded in the main window's pane is not split: then the main window comes up and
    // the row shakes instead.
    if (window && services->isSplit(id)) {
        if (auto* frame = qobject_cast<CFrame*>(window)) {
            frame->showAndActive();
        } else {
            window->show();
            window->activateWindow();
        }
        shake(window);
        return;
    }
    services->showAndActiveMainWin();
    if (CBaseListItemEx* row = listWidget()->findRow(id)) {
        shake(row);
    }
}

void CConversationBox::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                              UnicodeString, CDataBase* data) {
    if (status != NS_SUCCESS) {
        return;
    }
    switch (type) {
        case NT_SESSION_TO_TOP:
            // Placed once the round's events are all in: a conversation that
            // comes again and again in one round gets one update.
            if (auto* conversation = dynamic_cast<CSession*>(data)) {
                m_pendingToTop.add(*conversation);
            }
            break;
        case NT_SESSION_UPDATED:
            if (auto* conversation = dynamic_cast<CSession*>(data)) {
                // A waiting record of the same conversation is older than this one; placed later,
                // it would overwrite the newer values in the row.
                placePendingRows();
                listWidget()->setTop(updateRow(conversation, nullptr), conversation->top);
            }
            break;
        case NT_SESSION_REMOVED:
            // Placed after the removal, a waiting record of this conversation would make updateRow
            // create the row again.
            placePendingRows();
            deleteRowById(toQString(text1));
            break;
        case NT_NEW_MESSAGE:
        case NT_MESSAGE_STATE:
            if (auto* message = dynamic_cast<CMessage*>(data)) {
                if (message->attach && message->attach->msgType == MsgTypeShake) {
                    // The conversation may exist only as a waiting record so far; placing it first
                    // gives shakeFor a row to find.
                    placePendingRows();
                    shakeFor(*message);
                }
            }
            break;
        case NT_GROUP_CREATED:
            placePendingRows();
            emit createGroup(toQString(text1));
            break;
        default:
            break;
    }
}

// Places what is still waiting at the end of a delivery round, when no other event has forced it
// earlier.
void CConversationBox::deliveryFinished() {
    placePendingRows();
}

void CConversationBox::placePendingRows() {
    // In the order of each conversation's last event: every one goes to the
    // front of its block, so the rows end as one by one.
    for (CSession& conversation : m_pendingToTop.take()) {
        // For events A, B, A the waiting order is B, A: B goes to the front, then A above it, as
        // if each event had moved its row at once. updateRow runs first because it creates the row
        // that placeRow moves.
        placeRow(updateRow(&conversation, nullptr), conversation);
    }
}

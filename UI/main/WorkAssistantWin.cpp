/*
 * Shows the notices of one conversation and keeps its unread count in step with the user's
 * attention. initUI asks for the page through onSeeMore; the answer comes back through update,
 * which matches the conversation id and hands the list to showPage. m_firstLoad and m_more decide
 * whether a page may still be requested, and the see-more state blocks a second request while one
 * is running. New notices raise or clear the unread count in m_conversation, and showing or
 * activating the window clears it.
 */
#include "WorkAssistantWin.h"

#include "ConversationServices.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/records/Message.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionRichLinkItem.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/ShowMessage.h"

namespace {
// See-more row states of the message view.
const int kSeeMoreHidden = 1;
const int kSeeMoreLoading = 2;
// Load modes: 1 an older page is being put on top, 2 it has been.
const int kLoadingOlder = 1;
const int kLoadedOlder = 2;
}  // namespace

void CWorkAssistantWin::registerWith(CMsgShowWinManager* registry) {
    registry->setAssistantFactory([](const QString& id) -> CMsgShowWin* {
        return new CWorkAssistantWin(id, nullptr, Qt::WindowFlags());
    });
}

CWorkAssistantWin::CWorkAssistantWin(const QString& conversationId, QWidget* parent,
                                     Qt::WindowFlags flags)
    : CBaseWorkAssistantWin(parent, flags),
      CUIObservable(true),
      m_showMessage(std::make_unique<CShowMessage>()) {
    setId(conversationId);
    const bool stored = conversationServices()->session(conversationId, m_conversation);
    // A conversation that is not stored still needs its id and type, because onSeeMore sends the
    // type with its request. Its title is left alone until a session update brings a name.
    if (!stored) {
        m_conversation.id = toUnicode(conversationId);
        m_conversation.belong = ConversationAppRemind;
    }
    m_showMessage->attach(sessionView(), m_conversation);
    if (stored) {
        setTitle(toQString(m_conversation.name));
    }
}

// Defined here, where CShowMessage is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
CWorkAssistantWin::~CWorkAssistantWin() = default;

void CWorkAssistantWin::initUI() {
    CBaseWorkAssistantWin::initUI();
    onSeeMore();
}

void CWorkAssistantWin::showEvent(QShowEvent* event) {
    CBaseWorkAssistantWin::showEvent(event);
    if (m_conversation.unread > 0 && isVisible()) {
        clearUnread();
    }
}

void CWorkAssistantWin::onActivated() {
    if (m_conversation.unread > 0 && isVisible()) {
        clearUnread();
    }
}

void CWorkAssistantWin::clearUnread() {
    m_conversation.unread = 0;
    conversationServices()->setSessionUnread(id(), 0);
    stopFlash();
}

void CWorkAssistantWin::onSeeMore() {
    if (m_showMessage->seeMoreState() == kSeeMoreLoading) {
        return;
    }
    // The first page clears m_firstLoad and an empty answer clears m_more; after either, a further
    // request only shows the tip.
    if (m_more && m_firstLoad) {
        m_showMessage->setSeeMoreState(kSeeMoreLoading);
        conversationServices()->loadEarlierMessages(id(), QString(), m_conversation.belong);
        return;
    }
    if (CSessionView* view = sessionView()) {
        view->showOperTip(tr("没有更早的消息记录!"), kTipMs);
    }
}

void CWorkAssistantWin::showPage(CDataList* messages) {
    // m_firstLoad stays true on this path, so m_more alone stops further requests.
    if (!messages || messages->elements.empty()) {
        m_more = false;
        m_showMessage->setSeeMoreState(kSeeMoreHidden);
        return;
    }
    m_showMessage->setSeeMoreState(kSeeMoreLoading);
    if (!m_firstLoad) {
        m_showMessage->setLoadMode(kLoadingOlder);
    }
    // A row put into a shown list moves the widget of every row after it; a
    // whole page (up to 9,999 notices) goes in while the view is hidden.
    CSessionView* view = sessionView();
    // Remembered so that a view that was not visible before is not shown at the end.
    const bool shown = view && view->isVisible();
    if (shown) {
        view->hide();
    }
    // m_firstLoad alone is not enough: a new notice may have arrived before the page, and then the
    // view already has rows.
    if (m_firstLoad && view && view->count() <= view->firstItemRow()) {
        // Into an empty view the page goes oldest first at the end: the same
        // rows and separators as putting each notice on top, without moving
        // the rows already in (the first row gets its separator).
        for (auto it = messages->elements.rbegin(); it != messages->elements.rend(); ++it) {
            if (auto* notice = dynamic_cast<CMessage*>(*it)) {
                m_showMessage->showMessage(notice, true);
            }
        }
        view->hideNewMsgTip();
    } else {
        CMessage* last = nullptr;
        // With a list C, B, A, newest first, putting each on top ends as A, B, C from the top, the
        // same order as the reversed walk above.
        for (CDataBase* element : messages->elements) {
            if (auto* notice = dynamic_cast<CMessage*>(element)) {
                m_showMessage->showMessage(notice, false);
                last = notice;
            }
        }
        // This is now the topmost notice, or null when the list held no notices.
        if (last) {
            m_showMessage->addTimeItem(last, false, true);
        }
    }
    if (shown) {
        view->show();
    }
    // Cleared only now, because the load mode and the choice of branch above depend on it.
    m_firstLoad = false;
    m_showMessage->scrollToTop();
    m_showMessage->setSeeMoreState(kSeeMoreHidden);
    if (m_showMessage->loadMode() == kLoadingOlder) {
        m_showMessage->setLoadMode(kLoadedOlder);
    }
}

void CWorkAssistantWin::onItemClicked(QString messageId) {
    // When the status could not be set, the card keeps its new mark.
    if (!conversationServices()->setMessageStatus(id(), messageId, MessageRead)) {
        return;
    }
    CSessionView* view = sessionView();
    // A missing view, a row that is not there and a row of another kind all give null here and
    // change nothing.
    if (auto* card =
            dynamic_cast<CSessionRichLinkItem*>(view ? view->itemById(messageId) : nullptr)) {
        card->setNewMarkVisible(false);
    }
}

void CWorkAssistantWin::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                               UnicodeString, CDataBase* data) {
    switch (type) {
        case NT_SESSION_UPDATED: {
            auto* conversation = dynamic_cast<CSession*>(data);
            if (status == NS_SUCCESS && conversation && toQString(conversation->id) == id()) {
                m_conversation.copyFrom(*conversation);
                setTitle(toQString(m_conversation.name));
            }
            break;
        }
        case NT_EARLIER_MESSAGES:
        case NT_RECENT_MESSAGES:
            if (status == NS_FAILURE) {
                // Ends the loading state but leaves m_more and m_firstLoad as they are, so the
                // next onSeeMore can ask again.
                m_showMessage->setSeeMoreState(kSeeMoreHidden);
            } else if (status == NS_SUCCESS && toQString(text1) == id()) {
                showPage(dynamic_cast<CDataList*>(data));
            }
            break;
        case NT_NEW_MESSAGE: {
            auto* notice = dynamic_cast<CMessage*>(data);
            if (!notice || toQString(notice->conversationId()) != id()) {
                break;
            }
            // In an active view the count goes straight to 0; otherwise each notice adds one, so
            // two arrivals on a count of 0 give 2.
            if (isActiveView()) {
                clearUnread();
            } else {
                ++m_conversation.unread;
                startFlash();
            }
            m_showMessage->showMessage(notice, false);
            m_showMessage->scrollToTop();
            break;
        }
        default:
            break;
    }
}

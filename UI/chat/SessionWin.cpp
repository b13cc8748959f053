#include "SessionWin.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QTextCursor>
#include <QTimer>

#include "MsgShowWinManager.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/User.h"
#include "SessionView.h"
#include "UI/Core/SessionWinDialogs.h"
#include "SessionWinRules.h"
#include "ShowMessage.h"
#include "TextEdit.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/Core/WindowHub.h"
#include "UI/groups/SearchGroupMemberWin.h"
#include "UI/settings/QuickReplySetWin.h"
#include "UI/settings/QuickReplyWin.h"

namespace {

// Content types the factory has a send call for.
bool hasSendCall(int msgType) {
    return msgType == MsgTypeText || msgType == MsgTypeImage || msgType == MsgTypeFile ||
           msgType == MsgTypeShake || msgType == MsgTypeTurnback;
}

}  // namespace

CUserSettings CSessionWin::userSettings() {
    CConfigService* config = orvel()->isInitialised() ? orvel()->config() : nullptr;
    return config ? config->userConfig.values() : CUserSettings();
}

void CSessionWin::changeUserSettings(const std::function<void(CUserSettings&)>& change) {
    if (CConfigService* config = orvel()->isInitialised() ? orvel()->config() : nullptr) {
        config->userConfig.update(change);
    }
}

CSessionWin::CSessionWin(const QString& id, QWidget* parent, Qt::WindowFlags flags)
    : CSessionWin(id, parent, flags, CStyleBatch()) {}

CSessionWin::CSessionWin(const QString& id, QWidget* parent, Qt::WindowFlags flags,
                         const CStyleBatch&)
    : CBaseSessionWin(parent, flags),
      CUIObservable(true),
      CTransferObserver(),
      m_showMessage(std::make_unique<CShowMessage>()) {
    // A conversation without a stored entry still loads its messages.
    m_session.id = toUnicode(id);
    CSession stored;
    if (orvel()->getSession(toUnicode(id), stored)) {
        m_session.copyFrom(stored);
        applySessionRecord();
    }
    setId(id);
    m_showMessage->attach(sessionView(), m_session);
    setWindowTitle(toQString(m_session.name));
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        CPhoto photo;
        heads->loadHead(id, m_session.belong, &photo);
        if (!photo.image.isNull()) {
            setWindowIcon(QIcon(QPixmap::fromImage(photo.image)));
        }
    }
    setEditHeight(userSettings().InputBoxHeight);
    // Skinned inside the construction's batch, so the first show polishes
    // the widgets with their final sheets; the show's own skin pass then
    // finds every sheet in place.
    updateSkin();
}

CSessionWin::~CSessionWin() = default;

void CSessionWin::applySessionRecord() {
    const QString id = toQString(m_session.id);
    setTitle(toQString(m_session.name));
    if (m_session.belong == ConversationGroup) {
        CGroup group;
        const bool stored = orvel()->getGroup(group, m_session.id, true);
        if (stored) {
            setTitleCount(group.count);
        }
        shakeButton()->hide();
        m_memberPicker = new CSearchGroupMemberWin(id, this);
        m_memberPicker->attachInput(textEdit());
        m_memberPicker->setFocusWidget(findChild<QWidget*>(QStringLiteral("btnExpression")));
        setMemberListVisible(!(stored && group.system));
    } else {
        CUser user;
        const bool stored = orvel()->getUser(user, m_session.id, false);
        groupShareButton()->hide();
        setSendAllowed(COrvel::isTalkAllowedFor(stored ? &user : nullptr));
    }
}

// ---- lifecycle ----

void CSessionWin::initUI() {
    // Not the inherited one: the editor gets the focus on every show anyway.
    refreshMembers();
}

void CSessionWin::showEvent(QShowEvent* event) {
    CBaseSessionWin::showEvent(event);
    if (m_firstShow) {
        onSeeMore();
        if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
            heads->setSessionHead(headButton(), &m_session);
        }
        m_firstShow = false;
    }
}

void CSessionWin::closeEvent(QCloseEvent* event) {
    // Closing only docks the window back: it keeps its messages and editor.
    event->ignore();
    if (CMsgShowWinManager* manager = CMsgShowWinManager::instance()) {
        manager->onSessionWinClose(id());
    }
}

bool CSessionWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (isSplit()) {
                close();
            } else if (IWindowHub* main = windowHub()) {
                main->closeMainWindow();
            }
            return true;
        }
        if (event->type() == QEvent::WindowActivate && isSplit()) {
            stopFlash();
        }
    }
    if (event->type() == QEvent::Enter) {
        if (watched == catchScreenButton()) {
            const CUserSettings settings = userSettings();
            catchScreenButton()->setToolTip(
                catchScreenToolTip(settings.screensHotKey.key, settings.screensHotKey.modifierKey));
        } else if (watched == sendButton()) {
            sendButton()->setToolTip(sendButtonToolTip(userSettings().sendMsgHotKey));
        }
    }
    return CBaseSessionWin::eventFilter(watched, event);
}

void CSessionWin::onActivated() {
    if (m_session.unread > 0) {
        clearUnread();
    }
}

void CSessionWin::onEditFocusIn(QFocusEvent* event) {
    CBaseSessionWin::onEditFocusIn(event);
    if (m_session.unread > 0) {
        clearUnread();
    }
}

void CSessionWin::clearUnread() {
    m_session.unread = 0;
    orvel()->setSessionUnread(m_session.id, 0);
    stopFlash();
}

void CSessionWin::clearUnreadAfterBurst() {
    // Each clear writes the conversation list and tells the server: hundreds
    // of texts arriving at once would each make the window wait for both.
    m_session.unread = 0;
    stopFlash();
    if (m_unreadClearQueued) {
        return;
    }
    m_unreadClearQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_unreadClearQueued = false;
        // Texts that came once the chat was left stay unread.
        if (m_session.unread == 0) {
            orvel()->setSessionUnread(m_session.id, 0);
        }
    });
}

QString CSessionWin::draftText() {
    return draftFromEditorHtml(textEdit()->toHtml());
}

void CSessionWin::onEditLayoutHeightChanged(int height) {
    // A split window's own height is not everyone's.
    if (isSplit()) {
        return;
    }
    changeUserSettings([height](CUserSettings& s) { s.InputBoxHeight = height; });
}

// ---- UI events ----

void CSessionWin::applyPeerRecord(CDataBase* record, bool refreshMemberList) {
    if (m_session.belong == ConversationGroup) {
        setTitle(toQString(record->name));
        if (auto* group = dynamic_cast<CGroup*>(record)) {
            setTitleCount(group->count);
        }
    } else if (m_session.belong == ConversationUser) {
        setTitle(toQString(record->name));
        setSendAllowed(orvel()->isTalkAllowed(record->id));
    } else {
        return;
    }
    if (refreshMemberList) {
        refreshMembers();
    }
}

void CSessionWin::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                         UnicodeString text2, CDataBase* data) {
    switch (type) {
        case NT_USER_CHANGED:
        case NT_GROUP_DETAILS:
            if (status == NS_SUCCESS && data && data->id == m_session.id) {
                applyPeerRecord(data, type == NT_GROUP_DETAILS);
            }
            break;
        case NT_HEAD_IMAGE_READY:
            // The head the window opened with may have been the default
            // while the head worker was still reading the picture.
            if (auto* photo = dynamic_cast<CPhoto*>(data);
                status == NS_SUCCESS && photo && text1 == m_session.id && !photo->image.isNull()) {
                setWindowIcon(QIcon(QPixmap::fromImage(photo->image)));
            }
            break;
        case NT_EARLIER_MESSAGES:
        case NT_RECENT_MESSAGES:
            if (status == NS_FAILURE) {
                // A failed page names its conversation when it can; only that
                // window gives up its see-more row then.
                if (text1.empty() || text1 == m_session.id) {
                    m_showMessage->setSeeMoreState(1);
                }
            } else if (status == NS_SUCCESS && text1 == m_session.id) {
                auto* list = dynamic_cast<CDataList*>(data);
                if (type == NT_EARLIER_MESSAGES) {
                    onOlderPage(list);
                } else {
                    onRecentMessages(list);
                    if (isActiveView()) {
                        clearUnread();
                    } else {
                        CSession fresh;
                        if (orvel()->getSession(m_session.id, fresh)) {
                            m_session.copyFrom(fresh);
                        }
                        if (m_session.unread > 0) {
                            startFlash();
                        }
                    }
                }
            }
            break;
        case NT_NEW_MESSAGE: {
            auto* message = dynamic_cast<CMessage*>(data);
            if (!message || message->conversationId() != m_session.id) {
                break;
            }
            if (isActiveView()) {
                clearUnreadAfterBurst();
            } else {
                ++m_session.unread;
                startFlash();
            }
            m_showMessage->showMessage(message, true);
            break;
        }
        case NT_MESSAGE_STATE: {
            auto* message = dynamic_cast<CMessage*>(data);
            if (!message || message->conversationId() != m_session.id) {
                break;
            }
            if (status == NS_FAILURE) {
                m_showMessage->refreshItem(message);
                if (!text2.empty()) {
                    sessionView()->showBottomTip(toQString(text2), 5000);
                }
            } else if (status == NS_SUCCESS) {
                if (message->attach && message->attach->msgType == MsgTypeTurnback) {
                    m_showMessage->showMessage(message, true);
                } else {
                    m_showMessage->rekeyItem(toQString(text1), toQString(message->id));
                    m_showMessage->refreshItem(message);
                }
            }
            break;
        }
        case NT_MEMBERS_ADDED:
        case NT_MEMBERS_REMOVED:
            if (status == NS_SUCCESS) {
                refreshMembers();
            }
            break;
        default:
            break;
    }
}

// ---- pages ----

void CSessionWin::onSeeMore() {
    if (!m_hasMore) {
        sessionView()->showOperTip(tr("没有更早的消息记录!"), 1500);
        return;
    }
    m_showMessage->setSeeMoreState(2);
    orvel()->loadEarlierMessages(m_session.id, toUnicode(m_oldestId), m_session.belong);
}

void CSessionWin::showPage(CDataList* list, bool older) {
    const int count = static_cast<int>(list->elements.size());
    auto messageAt = [list](int i) {
        return dynamic_cast<CMessage*>(list->elements[std::size_t(i)]);
    };
    auto show = [this](CMessage* message, bool append) {
        if (!message) {
            return;
        }
        // A message still "being sent" in the store was cut off by an exit.
        if (message->status == MessageSending || message->status == -1) {
            message->status = MessageFailed;
        }
        m_showMessage->showMessage(message, append);
    };
    if (older) {
        if (!m_firstBatch) {
            m_showMessage->setLoadMode(1);
        }
        if (CMessage* first = messageAt(0)) {
            m_oldestId = toQString(first->id);
        }
        // Each lands right below the see-more row, so the page ends up in
        // list order.
        for (int i = count - 1; i >= 0; --i) {
            show(messageAt(i), false);
        }
        if (CMessage* first = messageAt(0)) {
            m_showMessage->addTimeItem(first, false, true);
        }
        if (m_showMessage->loadMode() == 1) {
            m_showMessage->setLoadMode(2);
        }
    } else {
        m_showMessage->setSeeMoreState(2);
        if (CMessage* first = messageAt(0)) {
            m_oldestId = toQString(first->id);
        }
        for (int i = 0; i < count; ++i) {
            show(messageAt(i), true);
        }
    }
    m_showMessage->setSeeMoreState(seeMoreStateAfterPage(count));
    if (m_firstBatch) {
        m_firstBatch = false;
        m_showMessage->scrollToEnd();
    }
}

void CSessionWin::onOlderPage(CDataList* list) {
    if (!list || list->elements.empty()) {
        m_hasMore = false;
        m_showMessage->setSeeMoreState(1);
        return;
    }
    showPage(list, true);
}

void CSessionWin::onRecentMessages(CDataList* list) {
    if (!list || list->elements.empty()) {
        m_showMessage->setSeeMoreState(1);
        return;
    }
    showPage(list, false);
}

// ---- sending ----

bool CSessionWin::sendMessage(int msgType, const QString& content) {
    if (!hasSendCall(msgType)) {
        return false;
    }
    CMessage message;
    const QString refusal =
        CShowMessage::sendMessage(&message, msgType, m_session.belong, m_session.id, content);
    if (!refusal.isEmpty()) {
        sessionView()->showBottomTip(refusal, 1500);
        return false;
    }
    if (message.id.empty()) {
        // The facade made no message (not logged in).
        return false;
    }
    if (msgType != MsgTypeTurnback) {
        m_showMessage->showMessage(&message, true);
    }
    return true;
}

void CSessionWin::sendEditorContent() {
    const QList<OutgoingMessage> plan =
        editorSendPlan(textEdit()->toHtml(), textEdit()->toPlainText());
    clearEditor();
    if (plan.isEmpty()) {
        openQuickReply();
        return;
    }
    for (const OutgoingMessage& message : plan) {
        sendMessage(message.type, message.content);
    }
}

bool CSessionWin::onEditKeyPress(QKeyEvent* event) {
    const bool pickerOpen = m_memberPicker && m_memberPicker->isVisible();
    switch (
        sendKeyAction(event->key(), event->modifiers(), userSettings().sendMsgHotKey, pickerOpen)) {
        case SendKeyAction::InsertLineBreak:
            textEdit()->textCursor().insertHtml(QStringLiteral("<br>"));
            return true;
        case SendKeyAction::Send:
            sendEditorContent();
            return true;
        case SendKeyAction::NotConsumed:
            break;
    }
    return false;
}

void CSessionWin::onBtnSendClicked(bool) {
    sendEditorContent();
}

void CSessionWin::openQuickReply() {
    CQuickReplyWin picker;
    picker.move(sendButton()->mapToGlobal(QPoint(0, sendButton()->height() + 4)));
    picker.exec();
    if (picker.isSetQuick()) {
        CQuickReplySetWin settings(this);
        moveToCenter(&settings, this);
        settings.exec();
    } else if (!picker.replyText().isEmpty()) {
        sendMessage(MsgTypeText, picker.replyText());
    }
}

void CSessionWin::onBtnSendFileClicked(bool) {
    const QStringList files =
        SessionWinDialogs::openFileNames(this, tr("打开"), QStringLiteral("."));
    for (const QString& path : files) {
        sendMessage(MsgTypeFile, path);
    }
}

void CSessionWin::onInsertFile(QString path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir()) {
        return;
    }
    sendMessage(MsgTypeFile, path);
}

void CSessionWin::onBtnShakeClicked(bool) {
    sendMessage(MsgTypeShake, QString());
}

// ---- screen capture ----

void CSessionWin::startCapture() {
    if (IWindowHub* main = windowHub()) {
        main->catchScreen(this, nullptr);
    }
}

void CSessionWin::onBtnCatchScreenClicked(bool) {
    startCapture();
}

void CSessionWin::onOpenCatchScreenOption(bool checked) {
    setHideOnCapture(userSettings().ScreensHideWindows);
    CBaseSessionWin::onOpenCatchScreenOption(checked);
}

void CSessionWin::onCatchScreenOptionChanged(int state) {
    CBaseSessionWin::onCatchScreenOptionChanged(state);
    changeUserSettings([state](CUserSettings& s) { s.ScreensHideWindows = state == Qt::Checked; });
    startCapture();
}

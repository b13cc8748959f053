/*
 * Turns messages into rows of the chat view and keeps those rows in line with sending, transfers
 * and deletion. showMessage places a time separator where needed, builds the row for the content
 * type and scrolls or shows a tip; refreshItem later updates the same row through the update
 * methods the builders use. Rows are found by message id, so that id ties together view, store and
 * transfers. The two times m_topTime and m_bottomTime carry the separator logic from one message
 * to the next. attach has to supply view and conversation first; without a view no rows are shown.
 */
#include "ShowMessage.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSize>
#include <limits>

#include "FaceManager.h"
#include "FileRowTexts.h"
#include "Orvel/Orvel.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/User.h"
#include "SessionFileItem.h"
#include "SessionImageItem.h"
#include "SessionRichLinkItem.h"
#include "SessionTextItem.h"
#include "SessionTimeItem.h"
#include "SessionTipBoxItem.h"
#include "SessionView.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/WindowHelpers.h"

namespace {

// Separators stand between messages more than this far apart.
constexpr qint64 kSeparatorSeconds = 300;

// Stands before the message id in the transfer id of a thumbnail. onTransferFinished removes it to
// find the message.
const char kThumbnailPrefix[] = "thumbnail_";

// A message with des set was received, one without it was sent by the user; the row's side follows
// from that.
int sideOf(const CMessage* message) {
    return message->des ? 0 : 1;
}

QString skinImage(const QString& name) {
    return uiSkinFolder() + "/SessionView/" + name;
}

// A card's address comes from another user: on our own application host it
// is filled in by the facade; anywhere else the placeholders are dropped, so
// no ticket, device address or user id goes to a foreign server.
QString cardUrl(const UnicodeString& url) {
    COrvel* facade = orvel();
    QString expanded = facade->isInitialised()
                           ? toQString(facade->expandUserUrl(url, UnicodeString()))
                           : toQString(url);
    static const QRegularExpression placeholder(
        QStringLiteral("\\$\\{(ticket|mac|userId|deviceType|rootDeptId)\\}"));
    // Runs on the expanded text too, so whatever the facade left unfilled goes:
    // "?id=7&t=${ticket}" becomes "?id=7&t=".
    expanded.remove(placeholder);
    return expanded;
}

// The downloaded picture when it is ready, else the skin's placeholder. The
// readiness check's walk of the file gives the row its size: the file is
// walked once on the window's thread.
void setDownloadedImage(CSessionImageItem* item, const QString& path, const QString& placeholder) {
    QSize size;
    if (isDownloadReady(path, &size)) {
        item->setImage(path, size);
    } else {
        item->setImage(placeholder);
    }
}

}  // namespace

CShowMessage::CShowMessage() = default;
CShowMessage::~CShowMessage() {
    // The connection's context is the view, not this object, while its lambda captures this.
    // Without the disconnect, a view that lives longer would call into a destroyed object.
    QObject::disconnect(m_builtConnection);
}

void CShowMessage::attach(CSessionView* view, const CSession& conversation) {
    // Attaching the same view again keeps the existing connection; connecting once more would run
    // onItemBuilt twice per row. A null view just detaches.
    if (view != m_view) {
        QObject::disconnect(m_builtConnection);
        if (view) {
            m_builtConnection = QObject::connect(view, &CSessionView::itemBuilt, view,
                                                 [this](const QString& id) { onItemBuilt(id); });
        }
    }
    m_view = view;
    m_session.copyFrom(conversation);
}

void CShowMessage::onItemBuilt(const QString& id) {
    // A picture row that comes into view without its picture asks for it
    // again: a download given up while the server was slow is not the
    // row's last word. Asked at each showing only: a refresh of the row
    // (the download's end) builds nothing.
    auto* row = m_view ? qobject_cast<CSessionImageItem*>(m_view->itemById(id)) : nullptr;
    if (!row) {
        return;
    }
    const QString shown = row->imagePath();
    // A row showing anything but one of the two placeholders has its picture. The names have to
    // match those used in updateImageItem and updatePositionItem, or finished rows would be asked
    // for again.
    if (!shown.isEmpty() && shown != skinImage("defualt_img.png") &&
        shown != skinImage("defualt_map.png")) {
        return;
    }
    CMessage message;
    // The loaded message has to belong to the conversation attached now.
    if (loadMessage(message, id) && message.conversationId() == m_session.id) {
        orvel()->askForMissingPicture(message);
    }
}

void CShowMessage::onTransferHeldBack(const UnicodeString& transferId, bool held) {
    if (!m_view) {
        return;
    }
    CSessionItem* row = m_view->itemById(toQString(transferId));
    if (row && row->kind() == CSessionItem::FileKind) {
        if (auto* file = qobject_cast<CSessionFileItem*>(row)) {
            // The text for a held transfer is cleared once it is no longer held.
            file->setStateText(held ? QStringLiteral("服务器忙，稍后下载") : QString());
        }
    }
}

void CShowMessage::onServerBack() {
    // A picture given up while its server failed is fetched now, not when
    // its row is next scrolled out and back.
    if (!m_view) {
        return;
    }
    for (const QString& id : m_view->builtRowIds()) {
        // onItemBuilt does its own test, so rows that are not pictures, or already show theirs,
        // are passed over.
        onItemBuilt(id);
    }
}

CSessionView* CShowMessage::view() const {
    return m_view;
}

CSessionItem* CShowMessage::showMessage(CMessage* message, bool append) {
    if (!message) {
        return nullptr;
    }
    const QString id = toQString(message->id);
    if (m_view) {
        // A message that already has a row is not added again. The test stands before the
        // separator, so a repeated message leaves no stray time row, and the existing row is
        // returned unchanged.
        if (CSessionItem* existing = m_view->itemById(id)) {
            return existing;
        }
    }
    // Read before anything is added, because the new rows themselves push the end of the list
    // away.
    const bool wasAtBottom = m_view && m_view->isAtBottom();
    // Has to come before the message row: when appending, the separator then stands above it; when
    // prepending, it lands between this message and the block already shown.
    addTimeItem(message, append, false);
    CSessionItem* row = nullptr;
    const int type = message->attach ? message->attach->msgType : 0;
    switch (type) {
        case MsgTypeText:
            row = addTextItem(message, append);
            break;
        case MsgTypeImage:
            row = addImageItem(message, append);
            break;
        case MsgTypePosition:
            row = addPositionItem(message, append);
            break;
        case MsgTypeFile:
            row = addFileItem(message, append);
            break;
        case MsgTypeRichLink:
            row = addRichLinkItem(message, append);
            break;
        case MsgTypeShake:
            row = addShakeItem(message, append);
            break;
        case MsgTypeTurnback:
            row = addWithdrawnItem(message, append);
            break;
        default:
            row = addUnsupportedItem(message, append);
            break;
    }
    if (row && append && m_view) {
        // A received message does not pull a reader away from older text; a tip appears instead.
        // The user's own messages, and those arriving at the bottom, scroll to the end. Prepended
        // pages do not scroll here.
        if (message->des && !wasAtBottom) {
            m_view->showNewMsgTip(1);
        } else {
            m_view->forceToEnd();
        }
    }
    return row;
}

// Appending measures from the last separator, prepending from the message prepended just before.
// force overrides the distance in both directions.
CSessionTimeItem* CShowMessage::addTimeItem(CMessage* message, bool append, bool force) {
    if (!message || !m_view) {
        return nullptr;
    }
    const qint64 time = message->time;
    if (append) {
        // Zero means no separator has been appended yet; the largest distance then makes sure the
        // first message gets one.
        const qint64 distance = m_bottomTime == 0 ? std::numeric_limits<qint64>::max()
                                                  : qAbs(secondsBetween(m_bottomTime, time));
        if (distance <= kSeparatorSeconds && !force) {
            return nullptr;
        }
        auto* separator = new CSessionTimeItem;
        separator->setText(messageTimeText(time));
        separator->setTimestamp(time);
        m_view->addSessionItem(separator, true);
        // Moved only when a separator is set. With messages at 0, 200 and 400 seconds after the
        // first, the one at 200 gets none, and the one at 400 does, being more than 300 from the
        // last separator.
        m_bottomTime = time;
        return separator;
    }
    // The first prepended message has nothing to compare with; its own time gives distance 0 and,
    // unless forced, no separator.
    if (m_topTime == 0) {
        m_topTime = time;
    }
    const qint64 distance = qAbs(secondsBetween(m_topTime, time));
    const CSessionItem* first = m_view->sessionItemAt(m_view->firstItemRow());
    CSessionTimeItem* separator = nullptr;
    // A time row already on top marks that block, so a second one is not put above it, not even
    // with force.
    const bool separatorBelow = first && first->kind() == CSessionItem::TimeKind;
    if ((distance > kSeparatorSeconds || force) && !separatorBelow) {
        // Marks the block that begins with the message prepended before.
        separator = new CSessionTimeItem;
        separator->setText(messageTimeText(m_topTime));
        separator->setTimestamp(m_topTime);
        m_view->addSessionItem(separator, false);
    }
    // Follows every prepended message. Going back over 1000, 900 and 500 seconds, the gap of 400
    // puts a separator reading 900 above the row of 900 before the row of 500 is added.
    m_topTime = time;
    return separator;
}

void CShowMessage::refreshItem(CMessage* message) {
    if (!message || !message->attach || !m_view) {
        return;
    }
    CSessionItem* row = m_view->itemById(toQString(message->id));
    if (!row) {
        return;
    }
    // Only text, picture, position and file rows have something that changes later. The casts
    // guard against a row whose class does not fit the stored type.
    switch (message->attach->msgType) {
        case MsgTypeText:
            // The text itself stays as it was built; just the sending mark is brought up to date.
            if (auto* rich = qobject_cast<CSessionRichItem*>(row)) {
                applySendState(rich, message);
            }
            break;
        case MsgTypeImage:
            if (auto* image = qobject_cast<CSessionImageItem*>(row)) {
                updateImageItem(image, message);
            }
            break;
        case MsgTypePosition:
            if (auto* image = qobject_cast<CSessionImageItem*>(row)) {
                updatePositionItem(image, message);
            }
            break;
        case MsgTypeFile:
            if (auto* file = qobject_cast<CSessionFileItem*>(row)) {
                updateFileItem(file, message);
            }
            break;
        default:
            break;
    }
}

bool CShowMessage::loadMessage(CMessage& out, const QString& messageId) {
    // The lookup needs the conversation's id and kind besides the message id, so it searches the
    // attached conversation. The caller may use out only after true.
    return orvel()->getMessage(out, m_session.id, toUnicode(messageId), m_session.belong);
}

bool CShowMessage::deleteItem(CSessionItem* item) {
    if (!item) {
        return false;
    }
    // A copy of the id, since item must not be used once its row has been removed.
    const QString id = item->id();
    // Neither stored nor kept, the text is still there: so is its row.
    const bool deleted = orvel()->deleteLocalMessage(m_session.id, toUnicode(id));
    if (deleted && m_view) {
        m_view->removeItemById(id);
    }
    return deleted;
}

bool CShowMessage::deleteMessage(const QString& messageId) {
    CSessionItem* item = m_view ? m_view->itemById(messageId) : nullptr;
    // Works through the row: a message without one is not deleted, and the answer is false.
    return item ? deleteItem(item) : false;
}

void CShowMessage::rekeyItem(const QString& oldId, const QString& newId) {
    if (m_view) {
        m_view->rekeyItem(oldId, newId);
    }
}

void CShowMessage::setSeeMoreState(int state) {
    if (m_view) {
        m_view->setSeeMoreState(state);
    }
}

int CShowMessage::seeMoreState() const {
    return m_view ? m_view->seeMoreState() : 0;
}

void CShowMessage::setLoadMode(int mode) {
    if (m_view) {
        m_view->setLoadMode(mode);
    }
}

int CShowMessage::loadMode() const {
    return m_view ? m_view->loadMode() : 0;
}

void CShowMessage::scrollToEnd() {
    if (m_view) {
        m_view->forceToEnd();
    }
}

void CShowMessage::scrollToTop() {
    if (m_view) {
        m_view->forceToTop();
    }
}

// out receives the message the facade made. Only the shake returns a text, the reason for a
// refusal; for the other types an empty result says nothing about success. An unknown type leaves
// out untouched.
QString CShowMessage::sendMessage(CMessage* out, int msgType, int conversationType,
                                  const UnicodeString& targetId, const QString& content) {
    if (!out) {
        return QString();
    }
    COrvel* facade = orvel();
    switch (msgType) {
        case MsgTypeText:
            facade->sendTextMessage(targetId, conversationType, toUnicode(content), *out);
            break;
        case MsgTypeImage:
            facade->sendImageMessage(targetId, conversationType, toUnicode(content), *out);
            break;
        case MsgTypeFile:
            facade->sendFileMessage(targetId, conversationType, toUnicode(content), *out);
            break;
        case MsgTypeShake:
            return toQString(facade->sendShake(targetId, conversationType, *out));
        case MsgTypeTurnback:
            facade->withdrawMessage(targetId, conversationType, toUnicode(content), *out);
            break;
        default:
            break;
    }
    return QString();
}

void CShowMessage::onTransferProgress(const UnicodeString& transferId, int percent) {
    if (!m_view) {
        return;
    }
    // The transfer id is used as the message id unchanged. A thumbnail's id carries a prefix and
    // matches no row, so its progress is not shown.
    CSessionItem* row = m_view->itemById(toQString(transferId));
    if (row && row->kind() == CSessionItem::FileKind) {
        if (auto* file = qobject_cast<CSessionFileItem*>(row)) {
            file->setProgress(percent);
        }
    }
}

void CShowMessage::onTransferFinished(const UnicodeString& transferId, int) {
    // The outcome is read from the disk and, for a failed download, why it
    // failed from the facade: the row shows the missing file as such.
    QString id = toQString(transferId);
    // "thumbnail_42" becomes "42", so the end of a thumbnail's transfer and that of the full file
    // refresh the same row.
    id.remove(QLatin1String(kThumbnailPrefix));
    if (!m_view || id.isEmpty()) {
        return;
    }
    CMessage message;
    // Loaded again so the row shows the stored status; messages of other conversations are left
    // out.
    if (loadMessage(message, id) && message.conversationId() == m_session.id) {
        refreshItem(&message);
    }
}

CSessionItem* CShowMessage::addTextItem(CMessage* message, bool append) {
    if (!m_view || !message->attach) {
        return nullptr;
    }
    auto* item = new CSessionTextItem(sideOf(message));
    fillItem(item, message);
    QString html = toQString(message->attach->text);
    // The text goes in as HTML, so it has to be escaped on both paths. With a face manager the
    // face keys also become 24 x 24 pictures.
    if (CFaceManager* faces = CFaceManager::instance()) {
        faces->textToHtml(html, 24, 24, true);
    } else {
        CFaceManager::escapeHtml(html);
    }
    item->setHtml(html);
    // Received messages have no sending to show.
    if (!message->des) {
        applySendState(item, message);
    }
    m_view->addSessionItem(item, append);
    return item;
}

CSessionItem* CShowMessage::addImageItem(CMessage* message, bool append) {
    if (!m_view || !message->attach) {
        return nullptr;
    }
    auto* item = new CSessionImageItem(sideOf(message));
    fillItem(item, message);
    // The method refreshItem uses as well, so a new row and a refreshed one show the same picture
    // and state.
    updateImageItem(item, message);
    m_view->addSessionItem(item, append);
    return item;
}

CSessionItem* CShowMessage::addPositionItem(CMessage* message, bool append) {
    if (!m_view || !message->attach) {
        return nullptr;
    }
    auto* item = new CSessionImageItem(sideOf(message));
    fillItem(item, message);
    updatePositionItem(item, message);
    m_view->addSessionItem(item, append);
    return item;
}

CSessionItem* CShowMessage::addFileItem(CMessage* message, bool append) {
    if (!m_view || !message->attach) {
        return nullptr;
    }
    auto* item = new CSessionFileItem(sideOf(message));
    item->setProgress(100);
    fillItem(item, message);
    updateFileItem(item, message);
    m_view->addSessionItem(item, append);
    return item;
}

CSessionItem* CShowMessage::addRichLinkItem(CMessage* message, bool append) {
    // The cast gives null both for a missing attachment and for one of another class, so a single
    // test covers the two. Of the links just the first becomes a row.
    auto* content = dynamic_cast<CMsgRichTextLink*>(message->attach);
    if (!m_view || !content || content->items.empty()) {
        return nullptr;
    }
    const CRichLinkItem& link = content->items.front();
    auto* item = new CSessionRichLinkItem;
    // Only the id is set from the message's identity: fillItem is not used, so the card gets no
    // sender name or head from here.
    item->setId(toQString(message->id));
    item->setUrl(cardUrl(link.url));
    item->setTitle(toQString(link.title));
    item->setDescription(toQString(link.desc));
    item->setNewMarkVisible(message->status == MessageUnopened);
    m_view->addSessionItem(item, append);
    return item;
}

CSessionItem* CShowMessage::addShakeItem(CMessage* message, bool append) {
    if (!m_view || !message->attach) {
        return nullptr;
    }
    auto* item = new CSessionTipBoxItem;
    item->setId(toQString(message->id));
    item->setText(message->des ? QStringLiteral("对方给您发送了一个抖动窗口")
                               : QStringLiteral("您发送了一个窗口抖动"));
    m_view->addSessionItem(item, append);
    return item;
}

CSessionItem* CShowMessage::addWithdrawnItem(CMessage* message, bool append) {
    // An attachment of another class leaves content null: no row is removed then, but the notice
    // is still added.
    auto* content = dynamic_cast<CMsgTurnback*>(message->attach);
    if (!m_view || !message->attach) {
        return nullptr;
    }
    // The index of the removed row is kept so that the notice takes its place: a message withdrawn
    // from row 5 leaves its notice at row 5.
    const int row = content ? m_view->removeItemById(toQString(content->id)) : -1;
    auto* item = new CSessionTipBoxItem;
    item->setId(toQString(message->id));
    const QString who =
        message->des ? "\"" + toQString(message->sourceName) + "\" " : QStringLiteral("您");
    item->setText(QStringLiteral("%1已撤回一条消息").arg(who));
    // Index 0 and -1 (no withdrawn id to look up) both go the usual way, to the end or the top
    // depending on append.
    if (row >= 1) {
        m_view->insertItemAt(row, item);
    } else {
        m_view->addSessionItem(item, append);
    }
    return item;
}

CSessionItem* CShowMessage::addUnsupportedItem(CMessage* message, bool append) {
    if (!m_view || !message->attach) {
        return nullptr;
    }
    // Types without a row of their own, including the 0 of a missing attachment, arrive here; the
    // latter has been turned away above.
    auto* item = new CSessionTextItem(sideOf(message));
    fillItem(item, message);
    item->setHtml(QStringLiteral("[暂不支持该类型的信息！]"));
    m_view->addSessionItem(item, append);
    return item;
}

void CShowMessage::updateImageItem(CSessionImageItem* item, CMessage* message) {
    // The row shows the thumbnail; the full picture is not needed for it.
    const QString thumbnail = toQString(message->attachLocalPath(true));
    setDownloadedImage(item, thumbnail, skinImage("defualt_img.png"));
    applySendState(item, message);
}

void CShowMessage::updatePositionItem(CSessionImageItem* item, CMessage* message) {
    // A map has its picture under the full path, unlike an image row, and the attachment's text
    // serves as its caption.
    const QString map = toQString(message->attachLocalPath(false));
    setDownloadedImage(item, map, skinImage("defualt_map.png"));
    item->setMapText(toQString(message->attach->text));
    applySendState(item, message);
}

void CShowMessage::updateFileItem(CSessionFileItem* item, CMessage* message) {
    const QString path = toQString(message->attachLocalPath(false));
    const bool present = !path.isEmpty() && QFileInfo(path).isFile();
    // While the file is not on disk, the attachment's text stands in for the path.
    item->setFile(present ? path : toQString(message->attach->text));
    item->setSizeText(fileSizeText(static_cast<qint64>(message->attach->length)));
    const int transfer = orvel()->getTransferStatus(message->id);
    const bool running = transfer == 2;
    if (message->des) {
        // Known from the end of a failed download until it is asked again
        // (the status may still read running meanwhile).
        const CFileFailureTexts failed =
            present ? CFileFailureTexts()
                    : downloadFailureTexts(orvel()->getTransferFailure(message->id));
        // For a received file the order of the tests is the rule: a file on disk outweighs
        // everything, then a known failure, then a running transfer.
        if (present) {
            item->setProgressVisible(false);
            item->setStateText(QStringLiteral("已下载"));
        } else if (!failed.state.isEmpty()) {
            item->setProgressVisible(false);
            item->setStateText(failed.state, failed.detail);
        } else if (running) {
            // The progress bar is left alone here, so one that onTransferProgress is moving stays
            // in sight.
            item->setStateText(QString(""));
        } else {
            item->setProgressVisible(false);
            item->setStateText(QStringLiteral("未下载"));
        }
        return;
    }
    // The user's own file that has since been moved or deleted shows no state, whatever its status
    // says.
    if (!present) {
        item->setStateText(QString(""));
        item->setProgressVisible(false);
        return;
    }
    item->setProgressVisible(false);
    switch (message->status) {
        case MessageSent:
            item->setStateText(QStringLiteral("已上传"));
            break;
        // While sending, the text stays empty for a running transfer (2) and for status 0; any
        // other transfer status reads as a failed upload.
        case MessageSending:
            // Uploaded and waiting for the server's answer is no failure.
            item->setStateText(running || transfer == 0 ? QString("") : QStringLiteral("上传失败"));
            break;
        case MessageFailed:
            // A failed message whose transfer runs again shows no failure while it does.
            item->setStateText(running ? QString("") : QStringLiteral("上传失败"));
            break;
        default:
            break;
    }
}

void CShowMessage::fillItem(CSessionRichItem* item, CMessage* message) {
    item->setId(toQString(message->id));
    // Only in a group can a received message come from different people, so only there is the name
    // written on the row.
    if (message->des && m_session.belong == ConversationGroup) {
        item->setSenderName(toQString(message->sourceName));
    }
    setSenderHead(item, message);
}

void CShowMessage::setSenderHead(CSessionRichItem* item, CMessage* message) {
    // The row asks the head registry once it is built.
    item->setSenderHead(senderId(message));
}

QString CShowMessage::senderId(CMessage* message) {
    if (message->des) {
        return toQString(message->sourceId);
    }
    // The user's own messages take the id of the logged-in user, not the message's source id; with
    // nobody logged in the id is empty.
    CUser user;
    return orvel()->getCurrentUser(user) ? toQString(user.id) : QString();
}

void CShowMessage::applySendState(CSessionRichItem* item, CMessage* message) {
    switch (message->status) {
        case MessageFailed:
            item->setSendState(CSessionRichItem::SendFailed);
            break;
        case MessageSending:
            item->setSendState(CSessionRichItem::Sending);
            break;
        // Every other status, such as sent or unopened, clears the mark, so a refresh after a
        // successful sending removes the sending or failed sign.
        default:
            item->setSendState(CSessionRichItem::SendNormal);
            break;
    }
}

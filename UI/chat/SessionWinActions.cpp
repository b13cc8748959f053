// The chat window's actions on single messages (menu, clicks, resend) and on
// the people of the conversation (heads, members, mentions, adding members,
// shared files, group settings).
#include <QAction>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QTextCursor>
#include <QUrl>

#include "MsgShowWinManager.h"
#include "Orvel/Orvel.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/User.h"
#include "SessionRichItem.h"
#include "SessionTextItem.h"
#include "SessionView.h"
#include "SessionWin.h"
#include "UI/Core/SessionWinDialogs.h"
#include "SessionWinRules.h"
#include "ShowMessage.h"
#include "TextEdit.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/Menu.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/Core/WindowHub.h"
#include "UI/contacts/UserMenu.h"
#include "UI/groups/GroupShareWin.h"
#include "UI/settings/ForwardMsgWin.h"

namespace {

// Long enough to read the refusal of a delete.
constexpr int kRefusedTipMs = 4000;

// Asked afresh at every call instead of being kept, so the comparisons below follow whoever is
// logged in at that moment.
QString currentUserId() {
    CUser me;
    orvel()->getCurrentUser(me);
    return toQString(me.id);
}

// A message without an attachment counts as type 0. onItemContextMenu passes the same 0 when the
// message could not be loaded, and messageMenuEntries reads it as "type not known".
int contentType(const CMessage& message) {
    return message.attach ? message.attach->msgType : 0;
}

// The argument false picks the full-size file, true the thumbnail. A path does not mean the file
// is there, so copying, saving and opening test it with pathExists first.
QString fullFile(const CMessage& message) {
    return toQString(message.attachLocalPath(false));
}

}  // namespace

// Separator and tip rows are not rich and stop the chain before the store is asked. After false,
// out must not be used.
bool CSessionWin::contextMessage(CMessage& out) {
    CSessionItem* row = sessionView()->contextItem();
    return row && row->isRich() && m_showMessage->loadMessage(out, row->id());
}

// textCursor() returns a copy, but inserting through it edits the document itself, so nothing has
// to be set back; a selection is replaced. The trailing blank keeps the name apart from what is
// typed next.
void CSessionWin::insertMention(const QString& name) {
    textEdit()->textCursor().insertText(QStringLiteral("@") + name + QLatin1Char(' '));
}

// ---- the message menu ----

void CSessionWin::onItemContextMenu() {
    CSessionItem* row = sessionView()->contextItem();
    if (!row || !row->isRich()) {
        return;
    }
    CMessage message;
    // A failed load still opens the menu: type 0 and "no file" then decide the entries, so a row
    // whose message cannot be read can still be deleted.
    const bool found = m_showMessage->loadMessage(message, row->id());
    // onActionCopy just calls copy() on a text row, so with nothing selected the whole text is
    // selected here first. A selection the user made is left as it is.
    if (row->kind() == 2) {
        if (auto* text = dynamic_cast<CSessionTextItem*>(row);
            text && text->selectedText().isEmpty()) {
            text->selectAll();
        }
    }
    // Whether the message is the user's own is judged by the head on the row; it decides whether
    // the withdraw entry shows.
    QString headId;
    if (auto* rich = dynamic_cast<CSessionRichItem*>(row)) {
        headId = rich->headWidget()->headId();
    }
    const QList<int> shown =
        messageMenuEntries(row->kind(), found ? contentType(message) : 0,
                           found && pathExists(fullFile(message)), headId == currentUserId());

    CMenu menu(this);
    CMenu::setCopyMenuPadding(&menu);
    // Pairs each rule entry with its text and slot. The order of this table is the order in the
    // menu; the rules decide visibility alone.
    const struct {
        int entry;
        QString text;
        void (CSessionWin::*slot)(bool);
    } entries[] = {{MenuCopy, tr("复制"), &CSessionWin::onActionCopy},
                   {MenuSave, tr("另存为"), &CSessionWin::onActionSave},
                   {MenuDelete, tr("删除"), &CSessionWin::onActionDel},
                   {MenuForward, tr("转发"), &CSessionWin::onActionForward},
                   {MenuWithdraw, tr("撤回"), &CSessionWin::onActionTurnback},
                   {MenuOpenFolder, tr("打开文件夹"), &CSessionWin::onActionOpenFolder}};
    for (const auto& entry : entries) {
        QAction* action = menu.addAction(entry.text);
        connect(action, &QAction::triggered, this, entry.slot);
        action->setVisible(shown.contains(entry.entry));
    }
    // Blocks until the menu closes. The slots receive no row or id from here and ask the view for
    // its context row again, so that row has to stay set while the menu is open.
    menu.exec(QCursor::pos());
}

void CSessionWin::onActionCopy(bool) {
    CSessionItem* row = sessionView()->contextItem();
    if (!row || !row->isRich()) {
        return;
    }
    // A text row copies its selection. A picture is copied from the full-size file, not from the
    // thumbnail the row shows, so it has to be downloaded first; other kinds do nothing.
    if (row->kind() == 2) {
        if (auto* text = dynamic_cast<CSessionTextItem*>(row)) {
            text->copy();
        }
    } else if (row->kind() == 5) {
        CMessage message;
        if (!m_showMessage->loadMessage(message, row->id())) {
            return;
        }
        const QString path = fullFile(message);
        if (pathExists(path)) {
            copyImageToClipboard(path);
        } else {
            CMessageBox::showMessage(tr("提示:"), tr("图片尚未下载,请先点击下载!"), nullptr, true,
                                     false, true);
        }
    }
}

void CSessionWin::onActionSave(bool) {
    CMessage message;
    if (!contextMessage(message)) {
        return;
    }
    const int type = contentType(message);
    const QString local = fullFile(message);
    const QString name = saveAsSuggestedName(
        type, message.attach ? toQString(message.attach->text) : QString(), local);
    // Folder and name are joined without a separator, so the stored setting has to end in a slash;
    // the end of this method stores it that way.
    const QString folder = toQString(userSettings().defaultFileSaves);
    const QString chosen = SessionWinDialogs::saveFileName(nullptr, tr("另存为"), folder + name,
                                                           QFileInfo(name).suffix());
    if (chosen.isEmpty()) {
        return;
    }
    // Stays true for a file that is still to be downloaded, as the outcome of that transfer is not
    // known here. Only a failed local copy brings up the message box.
    bool saved = true;
    if (type == MsgTypeImage) {
        // The full picture is preferred; when just the thumbnail has been downloaded, that is what
        // gets saved.
        QString source = local;
        if (!pathExists(source)) {
            source = toQString(message.attachLocalPath(true));
        }
        if (!pathExists(source)) {
            return;
        }
        saved = copyLocalFile(source, chosen, true);
    } else if (type == MsgTypeFile) {
        if (pathExists(local)) {
            saved = copyLocalFile(local, chosen, true);
        } else {
            // A file not yet on this machine is downloaded straight to the chosen path, and the
            // row is then brought in line with the transfer.
            orvel()->downloadMessageAttachment(message, toUnicode(chosen), false);
            m_showMessage->refreshItem(&message);
        }
    }
    if (!saved) {
        CMessageBox::showMessage(tr("提示"), tr("文件另存失败,请检查保存位置!"), nullptr, true,
                                 false, true);
    }
    // absolutePath() drops the file name and the final slash: "D:/docs/a.txt" gives "D:/docs",
    // stored as "D:/docs/", so the next save proposes "D:/docs/b.txt".
    const QString chosenFolder = QFileInfo(chosen).absolutePath() + QLatin1Char('/');
    changeUserSettings(
        [chosenFolder](CUserSettings& s) { s.defaultFileSaves = toUnicode(chosenFolder); });
}

void CSessionWin::onActionDel(bool) {
    // deleteItem takes the row away only after the store has dropped the message. On a refusal the
    // row stays and the tip says why, so row must not be used after a success.
    CSessionItem* row = sessionView()->contextItem();
    if (row && row->isRich() && !m_showMessage->deleteItem(row)) {
        sessionView()->showOperTip(deleteRefusedTip(1), kRefusedTipMs);
    }
}

void CSessionWin::onActionTurnback(bool) {
    // A withdrawal is a message of its own whose content is the id of the withdrawn one. When it
    // is shown, addWithdrawnItem puts a notice in place of this row.
    CSessionItem* row = sessionView()->contextItem();
    if (row && row->isRich()) {
        sendMessage(MsgTypeTurnback, row->id());
    }
}

void CSessionWin::onActionOpenFolder(bool) {
    CMessage message;
    if (contextMessage(message)) {
        // The argument true shows the file in its folder instead of opening it, as openFile does
        // for launchable files.
        openFileOrFolder(fullFile(message), true);
    }
}

void CSessionWin::onActionForward(bool) {
    CMessage message;
    if (!contextMessage(message)) {
        return;
    }
    CForwardMsgWin forward(this);
    forward.exec();
    // Closing the dialog without confirming leaves isForward() false, and nothing is sent.
    if (!forward.isForward()) {
        return;
    }
    const CSession target = forward.targetSession();
    const UnicodeString error = orvel()->forwardMessage(message, target.id, target.belong);
    // The facade reports a refusal as text; an empty string means the message was accepted.
    if (!error.empty()) {
        CMessageBox::showMessage(tr("转发"), toQString(error), nullptr, true, false, true);
        return;
    }
    CMsgShowWinManager* manager = CMsgShowWinManager::instance();
    // The new row is added only if the target conversation already has a window; none is created
    // for it here.
    if (auto* window = manager ? dynamic_cast<CSessionWin*>(manager->findWin(toQString(target.id)))
                               : nullptr) {
        window->showMessage()->showMessage(&message, true);
    }
}

// ---- clicks and resend ----

void CSessionWin::onItemClicked(QString id) {
    CMessage message;
    if (!m_showMessage->loadMessage(message, id)) {
        return;
    }
    // The stored message decides what a click does, not the row's class. Types not listed, such as
    // text, ignore the click.
    switch (contentType(message)) {
        case MsgTypePosition:
            openPosition(&message);
            break;
        case MsgTypeFile:
            openFile(&message);
            break;
        case MsgTypeImage:
            openImage(&message);
            break;
        default:
            break;
    }
}

void CSessionWin::openPosition(CMessage* message) {
    const QString url = toQString(orvel()->locationUrl(*message));
    // openUrl hands any scheme to the program registered for it, so an address that is not a web
    // one is dropped.
    if (isWebUrl(url)) {
        QDesktopServices::openUrl(QUrl(url));
    }
}

void CSessionWin::openFile(CMessage* message) {
    // One click has three meanings, tested in this order: a running transfer (status 2) is
    // cancelled, a file on disk is opened, and anything else is downloaded. Testing the transfer
    // first keeps a second click from starting another download.
    if (orvel()->getTransferStatus(message->id) == 2) {
        orvel()->cancelTransfer(message->id);
        m_showMessage->refreshItem(message);
        return;
    }
    const QString path = fullFile(*message);
    if (pathExists(path)) {
        // A received file is never run: programs are shown in their folder.
        openFileOrFolder(path, isLaunchableFile(path));
    } else {
        orvel()->downloadMessageAttachment(*message, UnicodeString(), false);
        m_showMessage->refreshItem(message);
    }
}

void CSessionWin::openImage(CMessage* message) {
    // A missing thumbnail is requested, but the browser opens at once without waiting for it.
    if (!isDownloadReady(toQString(message->attachLocalPath(true)))) {
        orvel()->downloadMessageAttachment(*message, UnicodeString(), true);
    }
    if (IWindowHub* main = windowHub()) {
        main->showPhotoBrowser(message);
    }
}

// Types outside the two branches leave content empty. The text branch may use attach untested,
// because a message without an attachment has type 0 and does not get there.
void CSessionWin::messageContent(CMessage* message, int& type, QString& content) {
    type = contentType(*message);
    content.clear();
    if (type == MsgTypeText) {
        content = toQString(message->attach->text);
    } else if (type == MsgTypeImage || type == MsgTypeAudio || type == MsgTypePosition ||
               type == MsgTypeFile || type == MsgTypeVideo) {
        content = fullFile(*message);
    }
}

void CSessionWin::onItemReset(QString id) {
    CMessage message;
    if (!m_showMessage->loadMessage(message, id)) {
        return;
    }
    int type = 0;
    QString content;
    // Type and content are read before anything is removed. A type that has no send operation
    // makes sendMessage return false, and the failed row then stays.
    messageContent(&message, type, content);
    // The failed row goes only when a new message really replaced it.
    if (sendMessage(type, content) && !m_showMessage->deleteMessage(id)) {
        sessionView()->showOperTip(deleteRefusedTip(1), kRefusedTipMs);
    }
}

// ---- heads and members ----

void CSessionWin::onHeadClicked(QString id) {
    if (IWindowHub* main = windowHub()) {
        main->showUserData(id, this);
    }
}

void CSessionWin::onHeadDoubleClicked(QString id) {
    CSessionItem* row = sessionView()->itemById(id);
    // A row without text has no name to offer; inserting it would leave a bare "@" in the editor.
    if (row && !row->text().isEmpty()) {
        insertMention(row->text());
    }
}

void CSessionWin::refreshMembers(CGroupMember* member) {
    if (m_session.belong != ConversationGroup || !hasMemberList()) {
        return;
    }
    // The group record is needed even for a single member, since the count in the label comes from
    // it.
    CGroup group;
    if (!orvel()->getGroup(group, m_session.id, false)) {
        return;
    }
    CBaseListWidget* list = memberList();
    // Finds the row by user id and adds one only when there is none, so a member passed twice is
    // renamed and not listed twice.
    auto showMember = [list](const CGroupMember& one) {
        const QString userId = toQString(one.id);
        CBaseListItemEx* row = list->findRow(userId);
        if (!row) {
            row = new CBaseListItemEx(1);
            row->setId(userId);
            // Each member's own head, asked for once the row comes into view.
            row->setHeadOf(userId, 0);
            row->nameLabel()->setFixedHeight(14);
            CStyleManager style(row->nameLabel());
            style.setFontSize(12);
            list->addRow(row);
        }
        row->setName(toQString(one.name));
    };
    if (member) {
        showMember(*member);
    } else {
        // Emptied first so that people who left the group disappear. The branch for one member
        // adds or renames but does not remove.
        list->clearAll();
        for (const CGroupMember& one : group.members) {
            showMember(one);
        }
    }
    memberCountLabel()->setText(tr("群成员(%1)").arg(group.count));
}

void CSessionWin::onMemberItemDoubleClicked(QString id) {
    // A double click on oneself opens nothing: there is no conversation with one's own account.
    if (id == currentUserId()) {
        return;
    }
    if (IWindowHub* main = windowHub()) {
        main->openSession(id, ConversationUser, false);
    }
}

void CSessionWin::onMemberItemContexMenu() {
    CBaseListItemEx* row = memberList()->contextMenuRow();
    if (!row) {
        return;
    }
    QList<QAction*> extra;
    // The action and the list live on the stack, so showMenu has to be finished with both when it
    // returns. On the user's own row the list stays empty and no mention is offered.
    QAction mention(QStringLiteral("@") + row->name(), nullptr);
    if (row->id() != currentUserId()) {
        connect(&mention, &QAction::triggered, this, &CSessionWin::onActionAtMember);
        extra.append(&mention);
    }
    if (CUserMenu* menu = CUserMenu::instance()) {
        menu->showMenu(row->id(), true, true, true, &extra);
    }
}

void CSessionWin::onActionAtMember(bool) {
    if (CBaseListItemEx* row = memberList()->contextMenuRow()) {
        insertMention(row->name());
    }
}

void CSessionWin::onAddMemberBtnClicked(bool) {
    CUser me;
    orvel()->getCurrentUser(me);
    if (IWindowHub* main = windowHub()) {
        // The group starts with the logged-in user and the other side of this conversation, and is
        // named after both: "Ann" and "Bob" give "Ann,Bob".
        main->createGroup({me.id, m_session.id}, me.name + L"," + m_session.name);
    }
}

void CSessionWin::onBtnGroupShareClicked(bool) {
    // The accessible name serves as the key for one share window per group: a second click finds
    // the open window and shows it again instead of making another.
    const QString name = QStringLiteral("CGroupShareWin") + toQString(m_session.id);
    auto* window = qobject_cast<CFrame*>(findWidgetByAccessibleName(name));
    if (!window) {
        window = new CGroupShareWin(toQString(m_session.id), toQString(m_session.name), nullptr);
        window->setAccessibleName(name);
        // The window has no parent, so closing it has to free it; the next click then finds none
        // and builds a new one. It is centred on creation only and otherwise keeps the place the
        // user gave it.
        window->setAttribute(Qt::WA_DeleteOnClose);
        moveToCenter(window, this);
    }
    window->showWindow();
}

// ---- title arrow and group settings ----

void CSessionWin::onTitleClicked(int button) {
    CBaseSessionWin::onTitleClicked(button);
    // With false this just brings forward a settings box that is already open; a click on the
    // title does not create one.
    openGroupSettings(false);
}

void CSessionWin::onTiTileCBxSChanged(int state) {
    if (m_session.belong == ConversationUser) {
        // In a user conversation the base class handles the arrow. Elsewhere only checking it
        // acts, so the uncheck done by onCloseGroupSet does not reopen the box.
        CBaseSessionWin::onTiTileCBxSChanged(state);
    } else if (state == Qt::Checked) {
        openGroupSettings(true);
    }
}

void CSessionWin::openGroupSettings(bool create) {
    if (create && !m_groupSetWin) {
        if (IWindowHub* main = windowHub()) {
            if (auto* box =
                    qobject_cast<CFrame*>(main->showGroupSettings(toQString(m_session.id)))) {
                m_groupSetWin = box;
                // Connected where the box is obtained, not at each showing, so bringing an open
                // box forward again adds no second connection.
                connect(box, qOverload<QWidget*>(&CFrame::winClose), this,
                        &CSessionWin::onCloseGroupSet);
            }
        }
    }
    // The guarded pointer turns null when the box is destroyed, so a stale box ends here.
    auto* box = qobject_cast<CFrame*>(m_groupSetWin.data());
    if (!box) {
        return;
    }
    box->showWindow();
    box->activateWindow();
    // The arrow stays locked while the box is open; onCloseGroupSet is what unlocks it.
    setTitleCheckEnabled(false);
    moveToCenter(box, window());
}

void CSessionWin::onCloseGroupSet(QWidget*) {
    // Forgetting the box lets the next check of the arrow ask for a new one.
    m_groupSetWin = nullptr;
    setTitleCheckEnabled(true);
    setTitleChecked(false);
}

// The history show box's actions on single rows: opening a file, a picture
// or a map position, and the row menu (copy, save as, delete, open folder).
#include <QAction>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "HistoryItem.h"
#include "HistoryMsgItem.h"
#include "HistoryShowRules.h"
#include "HistoryView.h"
#include "MsgHistoryShowBox.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/FileOpenRules.h"
#include "UI/Core/Menu.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/SessionWinDialogs.h"
#include "UI/Core/ShowInFolder.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/Core/WindowHub.h"

namespace {

int contentType(const CMessage& message) {
    return message.attach ? message.attach->msgType : 0;
}

// Path of the full file; passing true instead gives the thumbnail.
QString fullFile(const CMessage& message) {
    return toQString(message.attachLocalPath(false));
}

// Null until the facade is initialised, so callers must check it.
CConfigService* config() {
    return orvel()->isInitialised() ? orvel()->config() : nullptr;
}

}  // namespace

// ---- opening a row ----

void CMsgHistoryShowBox::onItemClicked(QString id) {
    // A row hands over only its id, so the message is read from the store again. If it is gone by
    // now, the click does nothing.
    CMessage message;
    if (!loadMessage(&message, id)) {
        return;
    }
    switch (contentType(message)) {
        case MsgTypePosition:
            openPosition(&message);
            break;
        case MsgTypeFile:
            openFile(&message);
            break;
        case MsgTypeImage:
            openPicture(&message);
            break;
        default:
            break;
    }
}

void CMsgHistoryShowBox::openPosition(CMessage* message) {
    const QUrl url(toQString(orvel()->locationUrl(*message)));
    // Only a web address is handed to the desktop; any other result ends the click without a
    // message.
    if (isWebUrl(url)) {
        QDesktopServices::openUrl(url);
    }
}

void CMsgHistoryShowBox::openFile(CMessage* message) {
    const QString path = fullFile(*message);
    // A click does not start a download. It only tells the user that the file is not there yet.
    if (!pathExists(path)) {
        CMessageBox::showMessage(tr("提示"), tr("文件尚未下载！"), this, true, false, true);
        return;
    }
    // A received file is never run: programs are shown in their folder.
    openFileOrFolder(path, isLaunchableFile(path));
}

void CMsgHistoryShowBox::openPicture(CMessage* message) {
    // It is the thumbnail that is checked here, not the full picture. The result of the request is
    // not looked at: the browser is opened either way.
    if (!isDownloadReady(toQString(message->attachLocalPath(true)))) {
        orvel()->downloadMessageAttachment(*message, UnicodeString(), true);
    }
    if (IWindowHub* hub = windowHub()) {
        hub->showPhotoBrowser(message);
    }
}

// ---- the row menu ----

CHistoryItem* CMsgHistoryShowBox::contextRow(CMessage& message) {
    CHistoryView* view = currentView();
    CHistoryItem* row = view ? view->contextItem() : nullptr;
    // Date rows have no stored message behind them. For other rows the message is filled in as a
    // side effect, and it may be used only when a row is returned.
    if (!row || row->rowKind() == CHistoryItem::SilentKind) {
        return nullptr;
    }
    return loadMessage(&message, row->itemId()) ? row : nullptr;
}

void CMsgHistoryShowBox::onItemContextMenu() {
    CMessage message;
    CHistoryItem* row = contextRow(message);
    if (!row) {
        return;
    }
    const QList<int> shown =
        historyMenuEntries(row->rowKind(), contentType(message), pathExists(fullFile(message)));
    if (row->rowKind() == CHistoryItem::TextKind) {
        if (auto* text = qobject_cast<CHistoryMsgItem*>(row)) {
            // With nothing marked the whole text is selected, so Copy takes all of it. A selection
            // the user has made is kept.
            if (text->selectedText().isEmpty()) {
                text->selectAll();
            }
        }
    }
    CMenu menu(this);
    CMenu::setCopyMenuPadding(&menu);
    const struct {
        int entry;
        QString text;
        void (CMsgHistoryShowBox::*slot)(bool);
    } entries[] = {{HistoryMenuCopy, tr("复制"), &CMsgHistoryShowBox::onActionCopy},
                   {HistoryMenuSave, tr("另存为"), &CMsgHistoryShowBox::onActionSave},
                   {HistoryMenuDelete, tr("删除"), &CMsgHistoryShowBox::onActionDel},
                   {HistoryMenuOpenFolder, tr("打开文件夹"), &CMsgHistoryShowBox::onActionOpenFolder}};
    // Every entry is created and connected, and those that do not fit the row are only hidden. A
    // new entry needs a line in the table and a place in historyMenuEntries.
    for (const auto& entry : entries) {
        QAction* action = menu.addAction(entry.text);
        connect(action, &QAction::triggered, this, entry.slot);
        action->setVisible(shown.contains(entry.entry));
    }
    // exec() runs its own event loop, in which the list may change. The row and message found
    // above must not be used after it, and each action looks up its context row again.
    menu.exec(QCursor::pos());
}

void CMsgHistoryShowBox::onActionCopy(bool) {
    CMessage message;
    CHistoryItem* row = contextRow(message);
    if (!row) {
        return;
    }
    if (row->rowKind() == CHistoryItem::TextKind) {
        if (auto* text = qobject_cast<CHistoryMsgItem*>(row)) {
            text->copy();
        }
    } else if (row->rowKind() == CHistoryItem::PictureKind) {
        // The full picture is copied, never the thumbnail, so one that was only previewed so far
        // leads to the message below.
        const QString path = fullFile(message);
        if (pathExists(path)) {
            copyImageToClipboard(path);
        } else {
            CMessageBox::showMessage(tr("提示:"), tr("图片尚未下载!"), nullptr, true, false, true);
        }
    }
}

void CMsgHistoryShowBox::onActionSave(bool) {
    CMessage message;
    if (!contextRow(message)) {
        return;
    }
    const int type = contentType(message);
    const QString source = fullFile(message);
    const QString name = saveAsSuggestedName(
        type, message.attach ? toQString(message.attach->text) : QString(), source);
    CConfigService* settings = config();
    QString folder = settings ? toQString(settings->userConfig.values().defaultFileSaves) : QString();
    // The name is appended to the folder directly, so the folder must end in a slash. The one
    // stored at the end of this method keeps to that: from D:/out/a.png it becomes D:/out/.
    if (folder.isEmpty()) {
        folder = QDir::homePath() + QLatin1Char('/');
    }
    const QString chosen = SessionWinDialogs::saveFileName(nullptr, tr("另存为"), folder + name,
                                                           QFileInfo(name).suffix());
    // Cancelling the dialog leaves the remembered folder as it was.
    if (chosen.isEmpty()) {
        return;
    }
    if (type == MsgTypeImage || type == MsgTypeFile) {
        // Checked after the dialog, which may stay open long enough for the file to disappear.
        if (!pathExists(source)) {
            CMessageBox::showMessage(tr("提示"), tr("文件已不存在,无法另存!"), this, true, false,
                                     true);
        } else if (!copyLocalFile(source, chosen, true)) {
            CMessageBox::showMessage(tr("提示"), tr("文件另存失败,请检查保存位置!"), this, true,
                                     false, true);
        }
    }
    // The next dialog starts where the user saved last, whatever came of it.
    const QString chosenFolder = QFileInfo(chosen).absolutePath() + QLatin1Char('/');
    if (settings) {
        settings->userConfig.update(
            [&chosenFolder](CUserSettings& s) { s.defaultFileSaves = toUnicode(chosenFolder); });
    }
}

void CMsgHistoryShowBox::onActionOpenFolder(bool) {
    CMessage message;
    if (contextRow(message)) {
        showFileInFolder(fullFile(message));
    }
}

void CMsgHistoryShowBox::onActionDel(bool) {
    CHistoryView* view = currentView();
    // Deleting needs only ids, so the context row is taken from the view without loading its
    // message.
    CHistoryItem* context = view ? view->contextItem() : nullptr;
    if (!context || context->rowKind() == CHistoryItem::SilentKind) {
        return;
    }
    QList<CHistoryItem*> rows = view->selectedRows();
    // A right click outside the selection acts on that row alone.
    if (!rows.contains(context)) {
        rows = {context};
    }
    // Ids are collected before anything is deleted, so the loop below uses no row pointer once
    // rows begin to go. Date rows caught in the selection are left out.
    QStringList ids;
    for (CHistoryItem* row : qAsConst(rows)) {
        if (row->rowKind() != CHistoryItem::SilentKind && !row->itemId().isEmpty()) {
            ids << row->itemId();
        }
    }
    // done counts the messages already deleted. If the third of five is refused, done is 2: two
    // rows are gone, and the tip is made for the remaining 3.
    for (int done = 0; done < ids.size(); ++done) {
        // Neither stored nor kept: the text is still there, so is its row,
        // and so are the rest (the disk refuses them too).
        if (!orvel()->deleteLocalMessage(conversation.id, toUnicode(ids.at(done)))) {
            CMessageBox::showMessage(tr("提示"), deleteRefusedTip(ids.size() - done), this, true,
                                     false, true);
            return;
        }
        // A row leaves the list only after its own message was deleted, so stopping midway keeps
        // list and store in step.
        view->removeRowById(ids.at(done));
    }
}

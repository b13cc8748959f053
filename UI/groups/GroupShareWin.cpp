/*
 * Shows a group's shared files as rows and carries each row through upload, download, pause,
 * opening and removal. initUI requests the list, update turns the answer into rows, and the
 * transfer callbacks find their row by its id. An upload row starts under a transfer id and takes
 * the server's file id later; m_uploadFileIds holds the pair until adoptServerId uses it. Path,
 * owner, direction and progress flags are kept as properties on the row itself. A removal hides
 * its row until the server answers, with m_pendingRemovals telling this window's own requests from
 * others.
 */
#include "GroupShareWin.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include "GroupWindowRules.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/AppPaths.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/CloudFile.h"
#include "Orvel/data/User.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/FileIcon.h"
#include "UI/Core/Menu.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/SessionWinDialogs.h"
#include "UI/Core/ShowInFolder.h"
#include "UI/Core/FileOpenRules.h"
#include "UI/Core/WindowHelpers.h"

namespace {

// Row states of a shared file.
enum FileState { StateDownload = 1, StateLook = 2, StateRunning = 3, StatePaused = 4 };

// Names of the properties set on each row; the slots and callbacks read them back instead of
// keeping a second table.
const char kPath[] = "path";
const char kUpload[] = "upload";
const char kOwnerId[] = "ownerId";
// The row's id is a file id the server knows (listed, or an upload whose id
// has come in); otherwise it is the id of a transfer still without one.
const char kServerId[] = "serverId";
// Set when a transfer has ended well, so that a server id arriving afterwards can be taken at
// once.
const char kFinished[] = "finished";
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

CUser currentUser() {
    CUser me;
    orvel()->getCurrentUser(me);
    return me;
}

// Empty while the core is not initialised or has no configuration.
QString saveFolder() {
    CConfigService* config = orvel()->isInitialised() ? orvel()->config() : nullptr;
    if (!config) {
        return QString();
    }
    return sharedFileFolder(toQString(config->userConfig.values().fileSavePath),
                            toQString(config->paths.filesDir));
}

QString rowPath(const CBaseListItemEx* row) {
    return row->property(kPath).toString();
}

bool isUploadRow(const CBaseListItemEx* row) {
    return row->property(kUpload).toBool();
}

// A received file never becomes a program by its permissions.
void dropExecuteBits(const QString& path) {
    QFile file(path);
    const QFileDevice::Permissions execute = QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                             QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // Permissions are written only if an execute bit is set: rwxr-xr-x becomes rw-r--r--, while
    // rw-r--r-- is left untouched.
    if (file.exists() && (file.permissions() & execute)) {
        file.setPermissions(file.permissions() & ~execute);
    }
}

}  // namespace

CGroupShareWin::CGroupShareWin(const QString& groupId, const QString& groupName, QWidget* parent,
                               Qt::WindowFlags flags)
    : CBaseGroupShareWin(parent, flags), CUIObservable(true), m_groupId(groupId) {
    // The group's name is another user's text: both labels show plain text.
    const QString title = tr("群组共享-") + groupName;
    setWindowTitle(title);
    setTitleText(title);
}

CGroupShareWin::~CGroupShareWin() = default;

void CGroupShareWin::initUI() {
    CBaseGroupShareWin::initUI();
    // State 2 lasts while the list is awaited. It is set before the request so that it cannot
    // replace the state the answer sets: 0 for a list, 1 with the server's text for a failure.
    setLoadState(2, QString());
    orvel()->getGroupFiles(toUnicode(m_groupId));
}

void CGroupShareWin::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                            UnicodeString text2, CDataBase* data) {
    if (type == NT_GROUP_FILE_LIST) {
        // Another group's list is no business of this window.
        if (toQString(text1) != m_groupId) {
            return;
        }
        if (status == NS_SUCCESS) {
            setLoadState(0, QString());
            fillFileList(dynamic_cast<CDataList*>(data));
        } else {
            setLoadState(1, toQString(text2));
        }
    } else if (type == NT_GROUP_FILE_DELETED) {
        // No group is compared here; onFileRemoved accepts only ids whose removal this window has
        // asked for.
        onFileRemoved(toQString(text1), status == NS_SUCCESS, toQString(text2));
    }
}

CBaseListItemEx* CGroupShareWin::row(const QString& id) const {
    return id.isEmpty() ? nullptr : fileList()->findRow(id);
}

void CGroupShareWin::fillFileList(CDataList* list) {
    if (!list) {
        return;
    }
    const QString folder = saveFolder();
    // Local paths already claimed by rows, the source files of uploads included. Each path placed
    // below is added, so later files of the same list are placed with it in view.
    QSet<QString> taken;
    for (CBaseListItemEx* shown : fileList()->rows()) {
        taken.insert(rowPath(shown));
    }
    for (const CDataBase* element : list->elements) {
        const auto* file = dynamic_cast<const CCloudFile*>(element);
        // An element that is not a cloud file gets an empty id and is skipped by the next check.
        const QString id = file ? toQString(file->id) : QString();
        // A list delivered twice adds nothing twice.
        if (id.isEmpty() || fileList()->findRow(id)) {
            continue;
        }
        const QString name = toQString(file->name);
        const QString fileType = toQString(file->fileType);
        auto* item = new CBaseListItemEx(10);
        item->setId(id);
        item->setFileIcon(CFileIcon().iconPath(fileType));
        item->setFileName(name);
        item->setFileSize(fileSizeText(file->length));
        item->setFileOwner(toQString(file->ownerName));
        item->setFileTime(formatTime(file->createTime, kTimeFormat));
        const SharedFilePlace place =
            placeSharedFile(folder, sharedFileLocalName(name, id, fileType), file->length, taken);
        if (!place.path.isEmpty()) {
            taken.insert(place.path);
        }
        item->setProperty(kPath, place.path);
        item->setProperty(kOwnerId, toQString(file->ownerId));
        item->setProperty(kServerId, true);
        // A file the placement reports as already downloaded can be opened at once; the others
        // offer the download.
        item->setFileState(place.downloaded ? StateLook : StateDownload);
        fileList()->addRow(item);
    }
}

void CGroupShareWin::uploadLocalFile(const QString& path) {
    // The empty first argument means there is no file id to resume under. The call returns the
    // transfer id, which becomes the row's id; if it is empty, no row is added.
    const QString transferId =
        toQString(orvel()->uploadFile(UnicodeString(), toUnicode(m_groupId), 1, toUnicode(path)));
    if (transferId.isEmpty()) {
        return;
    }
    const CUser me = currentUser();
    const QFileInfo info(path);
    auto* item = new CBaseListItemEx(10);
    item->setId(transferId);
    item->setFileIcon(CFileIcon().iconPath(path));
    item->setFileName(info.baseName());
    item->setFileSize(fileSizeText(info.size()));
    item->setFileOwner(toQString(me.name));
    item->setFileTime(formatTime(QDateTime::currentSecsSinceEpoch(), kTimeFormat));
    // For an upload this is the user's own source file, which onbtnContinue reads again and
    // onbtnLook opens.
    item->setProperty(kPath, path);
    item->setProperty(kUpload, true);
    item->setProperty(kOwnerId, toQString(me.id));
    item->setProperty(kServerId, false);
    item->setFileState(StateRunning);
    // New uploads go to the top, while files from the server's list are appended.
    fileList()->insertRow(0, item);
}

void CGroupShareWin::onbtnUpload() {
    CBaseGroupShareWin::onbtnUpload();
    const QStringList files =
        SessionWinDialogs::openFileNames(this, tr("打开"), QStringLiteral("."));
    // A cancelled dialog leaves the load state as it was.
    if (files.isEmpty()) {
        return;
    }
    setLoadState(0, QString());
    for (const QString& file : files) {
        if (isUploadableDrop(QUrl::fromLocalFile(file))) {
            uploadLocalFile(file);
        }
    }
}

void CGroupShareWin::onFileDropped(const QString& path) {
    // Only files that exist here and can be read: no folders, no remote
    // addresses (whose local form is empty).
    if (!path.isEmpty() && isUploadableDrop(QUrl::fromLocalFile(path))) {
        uploadLocalFile(path);
    }
}

void CGroupShareWin::onbtnDownload(QString id) {
    CBaseListItemEx* item = row(id);
    const QString path = item ? rowPath(item) : QString();
    // Covers both a missing row and a row that was given no local path.
    if (path.isEmpty()) {
        return;
    }
    // The target folder is created before the transfer that writes into it starts.
    CAppPaths::makeFolderPath(QFileInfo(path).absolutePath());
    orvel()->downloadFile(toUnicode(id), toUnicode(path));
    item->setFileState(StateRunning);
}

void CGroupShareWin::onbtnLook(QString id) {
    CBaseListItemEx* item = row(id);
    if (!item) {
        return;
    }
    const QString path = rowPath(item);
    // A received file is never run: programs are shown in their folder.
    openFileOrFolder(path, isLaunchableFile(path));
}

void CGroupShareWin::onbtnPause(QString id) {
    CBaseListItemEx* item = row(id);
    if (!item) {
        return;
    }
    // Cancelled under the row's current id, before adoptServerId can change it.
    orvel()->cancelTransfer(toUnicode(id));
    // A paused upload can go on, under the server's id if one has come in. A download has no
    // paused state here: it returns to the download button at 0 percent and starts again from
    // there.
    if (isUploadRow(item)) {
        item->setFileState(StatePaused);
        adoptServerId(item);
    } else {
        item->setFileState(StateDownload);
        item->setFileProgress(0);
    }
}

void CGroupShareWin::onbtnContinue(QString id) {
    CBaseListItemEx* item = row(id);
    if (!item) {
        return;
    }
    const QString path = rowPath(item);
    // With a server id the upload resumes under it and the row keeps its id.
    if (item->property(kServerId).toBool()) {
        orvel()->uploadFile(toUnicode(id), toUnicode(m_groupId), 1, toUnicode(path));
    } else {
        // No server file id yet: a transfer id is no file id to resume
        // under, so the file is uploaded anew.
        const QString fresh = toQString(
            orvel()->uploadFile(UnicodeString(), toUnicode(m_groupId), 1, toUnicode(path)));
        // If the new upload does not start, the row stays paused under its old id and can be tried
        // again.
        if (fresh.isEmpty()) {
            return;
        }
        // The callbacks look rows up by id, so the row must carry the new transfer's id to receive
        // its progress.
        item->setId(fresh);
    }
    item->setFileState(StateRunning);
}

// Swaps a transfer id for the server's file id. It is called on pause, end or removal and not
// during a running transfer, whose progress still arrives under the old id. For example, row t1
// with the pair t1 and f9 stored becomes row f9, marked as known to the server, and the pair is
// dropped. Downloads, rows already known and rows without a pair stay unchanged.
void CGroupShareWin::adoptServerId(CBaseListItemEx* item) {
    if (!isUploadRow(item) || item->property(kServerId).toBool()) {
        return;
    }
    const QString transferId = item->id();
    const QString fileId = m_uploadFileIds.value(transferId);
    if (fileId.isEmpty()) {
        return;
    }
    m_uploadFileIds.remove(transferId);
    item->setId(fileId);
    item->setProperty(kServerId, true);
}

void CGroupShareWin::onTransferProgress(const UnicodeString& transferId, int percent) {
    // Progress for an id without a row here is ignored.
    if (CBaseListItemEx* item = row(toQString(transferId))) {
        item->setFileProgress(percent);
    }
}

void CGroupShareWin::onTransferFinished(const UnicodeString& transferId, int code) {
    CBaseListItemEx* item = row(toQString(transferId));
    // Only codes 200 and 206 finish a row; with any other its state and progress stay as they are.
    if (!item || (code != 200 && code != 206)) {
        return;
    }
    item->setFileProgress(100);
    item->setFileState(StateLook);
    item->setProperty(kFinished, true);
    // Only a download loses its execute bits. An upload's path is the user's own file, whose
    // permissions must not change.
    if (isUploadRow(item)) {
        adoptServerId(item);
    } else {
        dropExecuteBits(rowPath(item));
    }
}

void CGroupShareWin::onTransferText(const UnicodeString& transferId, const UnicodeString& text) {
    const QString id = toQString(transferId);
    // Kept even while the upload runs, because a pause, the end or a removal will look for it
    // later.
    m_uploadFileIds.insert(id, toQString(text));
    // The id may come after the upload's end: the finished row takes it then.
    CBaseListItemEx* item = row(id);
    if (item && item->property(kFinished).toBool()) {
        adoptServerId(item);
    }
}

QStringList CGroupShareWin::itemMenuEntries(CBaseListItemEx* item) const {
    QStringList entries;
    if (!item) {
        return entries;
    }
    if (mayRemoveSharedFile(item->property(kOwnerId).toString(), toQString(currentUser().id))) {
        entries << tr("删除");
    }
    // Checked when the menu is built, so a file that is not on the disk gets no folder entry.
    if (pathExists(rowPath(item))) {
        entries << tr("打开文件夹");
    }
    return entries;
}

void CGroupShareWin::showItemMenu() {
    const QStringList entries = itemMenuEntries(fileList()->contextMenuRow());
    if (entries.isEmpty()) {
        return;
    }
    CMenu menu;
    for (const QString& entry : entries) {
        QAction* action = menu.addAction(entry);
        // The entry is recognised by its translated text, so this string must stay the same as the
        // one in itemMenuEntries.
        if (entry == tr("删除")) {
            connect(action, SIGNAL(triggered(bool)), this, SLOT(onRemoveItem(bool)));
        } else {
            connect(action, SIGNAL(triggered(bool)), this, SLOT(onOpenFolder(bool)));
        }
    }
    menu.exec(QCursor::pos());
}

void CGroupShareWin::onRemoveItem(bool) {
    CBaseListItemEx* item = fileList()->contextMenuRow();
    if (!item) {
        return;
    }
    if (!CMessageBox::showMessage(tr("删除文件"), tr("是否删除%1?").arg(item->fileName()), nullptr,
                                  true, false, true)) {
        return;
    }
    // The box ran an event loop: the row may have gone meanwhile.
    item = fileList()->contextMenuRow();
    if (!item) {
        return;
    }
    // A server id that has already come in is taken first, so that the check below chooses
    // deletion on the server rather than a mere cancel.
    adoptServerId(item);
    const QString id = item->id();
    if (!item->property(kServerId).toBool()) {
        // An upload the server has given no id yet holds nothing there.
        orvel()->cancelTransfer(toUnicode(id));
        fileList()->removeRow(item);
        return;
    }
    // A second request for the same file sends nothing while the first is unanswered.
    if (m_pendingRemovals.contains(id)) {
        return;
    }
    m_pendingRemovals.insert(id);
    // Hidden rather than removed, so that onFileRemoved can bring the row back if the server
    // refuses.
    fileList()->setRowHidden(item, true);
    orvel()->deleteGroupFile(toUnicode(id));
}

void CGroupShareWin::onFileRemoved(const QString& id, bool removed, const QString& error) {
    // Taking the id out of the set is also the test: an answer to a removal not asked for here, or
    // a repeated answer, ends at this point.
    if (!m_pendingRemovals.remove(id)) {
        return;
    }
    CBaseListItemEx* item = row(id);
    if (!item) {
        return;
    }
    if (removed) {
        fileList()->removeRow(item);
        return;
    }
    fileList()->setRowHidden(item, false);
    // The server's text is preferred; the general message is used only when it is empty.
    const QString text = error.isEmpty() ? tr("删除失败!") : error;
    // Not inside the bus delivery: the box runs its own event loop.
    QTimer::singleShot(0, this, [text] {
        CMessageBox::showMessage(tr("删除文件"), text, nullptr, true, false, true);
    });
}

void CGroupShareWin::onOpenFolder(bool) {
    CBaseListItemEx* item = fileList()->contextMenuRow();
    // Checked again, since the file may have gone after the menu was built.
    if (item && pathExists(rowPath(item))) {
        showFileInFolder(rowPath(item));
    }
}

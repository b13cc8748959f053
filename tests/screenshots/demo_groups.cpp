// Demos of the group windows: the shared-files window with a row in each
// state (downloaded, to download, downloading, a paused upload), with an
// empty list and after its last file went, and the @-member popup above the
// cursor of a chat input.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/CloudFile.h"
#include "Orvel/data/GroupMember.h"
#include "Screenshots.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/TextEdit.h"
#include "UI/groups/GroupShareWin.h"
#include "UI/groups/SearchGroupMemberWin.h"
#include "fixtures/OfflineCore.h"

namespace {

// Created at the first call and shared by all later ones; the folder is deleted when the static
// object is destroyed at program exit.
QTemporaryDir& demoFolder() {
    static QTemporaryDir folder;
    return folder;
}

// The owner id is u1002 whatever owner name is passed. Id and type are read as Latin-1, so Chinese
// text belongs in the QString parameters.
CCloudFile demoFile(const char* id, const QString& name, const char* type, qint64 length,
                    const QString& owner, qint64 time) {
    CCloudFile file;
    file.id = toUnicode(QLatin1String(id));
    file.name = toUnicode(name);
    file.fileType = toUnicode(QLatin1String(type));
    file.ownerName = toUnicode(owner);
    file.ownerId = L"u1002";
    file.length = length;
    file.createTime = time;
    return file;
}

QWidget* shareWindow() {
    openOfflineCore(QStringLiteral("u1001"), QStringLiteral("张伟"), true);
    const QString saved = demoFolder().filePath(QStringLiteral("saved"));
    // QFile does not create missing directories, so without this the open below would fail.
    QDir().mkpath(saved);
    orvel()->config()->userConfig.update(
        [saved](CUserSettings& s) { s.fileSavePath = toUnicode(saved + "/"); });
    // The first file is on disk at its listed size: "查看文件".
    QFile held(saved + QStringLiteral("/需求说明书 v3.docx"));
    // Name and size must match f1 in withRows, 245760 bytes, for that row to count as downloaded.
    // Opening with WriteOnly truncates, so repeated runs in the shared folder keep the same size.
    if (held.open(QIODevice::WriteOnly)) {
        held.write(QByteArray(245760, 'x'));
    }
    auto* win = new CGroupShareWin(QStringLiteral("g-desktop"), QStringLiteral("桌面客户端讨论组"));
    win->move(200, 120);
    return win;
}

// The list of the demo group arrives with these files.
void deliverFiles(CGroupShareWin* win, const std::vector<CCloudFile>& files) {
    // The list is a local object, so it is valid for the window just during the update call. The
    // group id passed there equals the one shareWindow gave the window.
    CDataList list;
    for (const CCloudFile& file : files) {
        list.upsert(file);
    }
    win->update(NT_GROUP_FILE_LIST, NS_SUCCESS, L"g-desktop", UnicodeString(), &list);
}

CCloudFile reportFile() {
    // The id f3 is used again by withRows, to start a download, and by lastFileRemoved, to remove
    // the row. The creation times of f1, f2 and f3 are 86400000 ms apart, one day each.
    return demoFile("f3", QStringLiteral("季度报表.xlsx"), "xlsx", 81920, QStringLiteral("刘洋"),
                    1717372800000LL);
}

QWidget* withRows(QWidget* shown) {
    auto* win = static_cast<CGroupShareWin*>(shown);
    deliverFiles(win, {demoFile("f1", QStringLiteral("需求说明书 v3.docx"), "docx", 245760,
                                QStringLiteral("李娜"), 1717200000000LL),
                       demoFile("f2", QStringLiteral("界面设计稿.png"), "png", 3355443,
                                QStringLiteral("王芳"), 1717286400000LL),
                       reportFile()});
    // Each row reaches its state by its own way: f1 through the file on disk, f2 by being left
    // alone, and f3 by starting a download and reporting 45.
    win->onbtnDownload(QStringLiteral("f3"));
    win->onTransferProgress(L"f3", 45);
    const QString upload = demoFolder().filePath(QStringLiteral("发布说明.pdf"));
    QFile file(upload);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray(524288, 'p'));
        // Closed before the upload starts, so that all 524288 bytes are written out and the window
        // finds the full size.
        file.close();
    }
    win->uploadLocalFile(upload);
    // The id of the upload is not chosen here, so it is read from the first row. This relies on
    // the new upload standing at the top of the list.
    const QString transfer = win->fileList()->rowAt(0)->id();
    win->onTransferProgress(toUnicode(transfer), 60);
    // Pausing comes after the progress report, so the paused row has 60 to show.
    win->onbtnPause(transfer);
    QTest::qWait(300);
    return nullptr;
}

// The list came back empty: the empty list, and no count yet.
QWidget* emptyList(QWidget* shown) {
    deliverFiles(static_cast<CGroupShareWin*>(shown), {});
    QTest::qWait(300);
    return nullptr;
}

// The last file went away (the server agreed to its removal): "共0个文件".
QWidget* lastFileRemoved(QWidget* shown) {
    auto* win = static_cast<CGroupShareWin*>(shown);
    deliverFiles(win, {reportFile()});
    // Takes the row out of the list widget directly. Delivering one file first makes the list go
    // from one to zero, a different route from emptyList, where it never had a row.
    win->fileList()->removeRowById(QStringLiteral("f3"));
    QTest::qWait(300);
    return nullptr;
}

QWidget* mentionChat() {
    openOfflineCore(QStringLiteral("u1001"), QStringLiteral("张伟"), true);
    auto* chat = new QWidget;
    chat->setStyleSheet(QStringLiteral("background: #f5f5f5;"));
    auto* layout = new QVBoxLayout(chat);
    // The stretch pushes the input to the bottom of the 360 pixel high window, which leaves room
    // above it for the popup.
    layout->addStretch();
    auto* edit = new CTextEdit;
    // typingMention finds the input and the picker again by these object names, so both places
    // must change together.
    edit->setObjectName(QStringLiteral("mentionInput"));
    edit->setFixedHeight(90);
    edit->setStyleSheet(QStringLiteral("background: white;"));
    layout->addWidget(edit);
    chat->resize(420, 360);
    chat->move(200, 150);
    auto* picker = new CSearchGroupMemberWin(QStringLiteral("g-desktop"), chat);
    picker->setObjectName(QStringLiteral("mentionPicker"));
    picker->attachInput(edit);
    return chat;
}

QWidget* typingMention(QWidget* shown) {
    auto* edit = shown->findChild<CTextEdit*>(QStringLiteral("mentionInput"));
    auto* picker = shown->findChild<CSearchGroupMemberWin*>(QStringLiteral("mentionPicker"));
    edit->setFocus();
    // Without a server the searches would answer "no such group": the demo
    // gives the answer itself.
    orvel()->setCommandSeam([](const QJsonObject&) {});
    for (const QChar c : QStringLiteral("下午的评审请 @李")) {
        // For ASCII the character code serves as the Qt key: '@' gives 64, which is Qt::Key_At,
        // and the space gives 32. Chinese characters have no such key and pass 0; their text
        // argument carries the input. A lowercase letter would not fit this scheme, as Qt numbers
        // letter keys by their capitals.
        QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? int(c.unicode()) : 0, Qt::NoModifier,
                        QString(c));
        QApplication::sendEvent(edit, &press);
    }
    // sendEvent returns after the event is handled, so the whole text has been typed by the time
    // the handler is taken away.
    orvel()->setCommandSeam({});
    CDataList list;
    const char* ids[] = {"u1002", "u1008", "u1011"};
    const QString names[] = {QStringLiteral("李娜"), QStringLiteral("李楠"),
                             QStringLiteral("李强")};
    for (int i = 0; i < 3; ++i) {
        CGroupMember member;
        member.id = toUnicode(QLatin1String(ids[i]));
        member.name = toUnicode(names[i]);
        list.upsert(member);
    }
    // The keyword has to be the text typed after the '@', here 李, so that the answer belongs to
    // the current search.
    picker->update(NT_GROUP_MEMBER_SEARCH, NS_SUCCESS, L"g-desktop", L"李", &list);
    QTest::qWait(400);
    // Returns a grab of the screen around the chat, so that the popup above the input is in the
    // picture as well.
    return grabScreenAround(shown);
}

}  // namespace

// The three share demos build the same window and differ in the step run on it once shown; that
// step casts to CGroupShareWin, so it must stay paired with shareWindow.
QIRO_SCREENSHOT("groups_sharefiles", shareWindow, withRows);
QIRO_SCREENSHOT("groups_sharefiles_empty", shareWindow, emptyList);
QIRO_SCREENSHOT("groups_sharefiles_lastremoved", shareWindow, lastFileRemoved);
QIRO_SCREENSHOT("groups_mention", mentionChat, typingMention);

// Demos of the chat window of a group conversation: embedded in a pane as the
// main window shows it, and split off as a window of its own. Nobody is
// logged in, so the demo fills the title, members and messages itself.
#include <QHBoxLayout>
#include <QLabel>
#include <QTextCursor>

#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Screenshots.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/Frame.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/Label.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/StyleManager.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/SessionWin.h"
#include "UI/chat/ShowMessage.h"
#include "UI/chat/TextEdit.h"
#include "fixtures/FileSizeLimit.h"

namespace {

void addMessage(CSessionWin* win, int n, const QString& from, const QString& name, bool received,
                const QString& text, int status = MessageSent) {
    CMessage message;
    message.id = toUnicode(QStringLiteral("demo%1").arg(n));
    message.sourceId = toUnicode(from);
    message.sourceName = toUnicode(name);
    message.targetId = L"g-demo";
    message.targetName = L"产品研发群";
    message.belong = ConversationGroup;
    message.des = received;
    message.status = status;
    message.time = 1765600000000LL + qint64(n) * 60000;
    auto* content = new CMsgText;
    content->text = toUnicode(text);
    message.attach = content;
    win->showMessage()->showMessage(&message, true);
}

CSessionWin* groupWindow() {
    auto* win = new CSessionWin(QStringLiteral("g-demo"));
    win->setTitle(QStringLiteral("产品研发群"));
    win->setTitleCount(6);
    win->shakeButton()->hide();
    win->setMemberListVisible(true);
    const QStringList names{"张伟", "李娜", "王芳", "刘洋", "陈静", "我"};
    for (int i = 0; i < names.size(); ++i) {
        auto* row = new CBaseListItemEx(1);
        row->setId(QStringLiteral("u%1").arg(1001 + i));
        row->setHeadOf(row->id(), 0);
        row->nameLabel()->setFixedHeight(14);
        CStyleManager(row->nameLabel()).setFontSize(12);
        win->memberList()->addRow(row);
        row->setName(names[i]);
    }
    win->memberCountLabel()->setText(QStringLiteral("群成员(6)"));
    addMessage(win, 1, "u1001", "张伟", true, "大家好，下午三点开需求评审会[微笑]");
    addMessage(win, 2, "u1002", "李娜", true, "收到，我把原型图整理一下发群里");
    addMessage(win, 3, "u1006", "我", false, "好的，会议室在 5 楼，记得带电脑");
    addMessage(win, 22, "u1003", "王芳", true, "测试环境已经更新到最新版本了，有问题随时找我。");
    QTextCursor(win->textEdit()->document()).insertText(QStringLiteral("我这边也准备好了"));
    return win;
}

// The main window's right pane: a conversation-list stand-in at the left and
// the embedded chat window.
QWidget* embeddedDemo() {
    auto* host = new CFrame;
    host->resize(960, 640);
    host->setBackgroundColor(QColor("#ffffffff"));
    host->setBorderWidth(1);
    host->setBorderColor(QColor("#ffc0c1c2"));
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto* list = new QLabel(QStringLiteral("会话列表"), host);
    list->setAlignment(Qt::AlignCenter);
    list->setFixedWidth(250);
    CStyleManager(list).setBackgroundColor(QColor("#ffeaedf2"));
    layout->addWidget(list);
    CSessionWin* win = groupWindow();
    layout->addWidget(win, 1);
    return host;
}

QWidget* splitDemo() {
    CSessionWin* win = groupWindow();
    win->setSplit(true);
    win->resetSize();
    return win;
}

// The first show asked the (absent) server for a page: the see-more row
// offers the link instead of waiting.
QWidget* showSeeMoreLink(QWidget* shown) {
    auto* win = qobject_cast<CSessionWin*>(shown);
    if (!win) {
        win = shown->findChild<CSessionWin*>();
    }
    if (win) {
        win->sessionView()->setSeeMoreState(0);
    }
    return nullptr;
}

// An own text the server refused while the disk was full and that nothing
// could keep: failed, and the tip says it will be gone after a start.
QWidget* unkeptFailure(QWidget* shown) {
    auto* win = qobject_cast<CSessionWin*>(shown);
    addMessage(win, 30, "u1006", "我", false, "这条消息发送失败了", MessageFailed);
    win->sessionView()->showBottomTip(
        QStringLiteral("发送失败；磁盘已满，这条消息未能保存在本机，重新启动后将不再显示"), 60000);
    return nullptr;
}

// A delete nothing could hold: the row stays and the tip at the top says
// why. The disk refuses every write while the delete is asked, as the tests
// make it refuse (a file size limit of nothing), so that neither the store
// nor the kept writes' file takes it, whichever demo set up the core before.
QWidget* refuseDelete(QWidget* shown) {
    auto* win = qobject_cast<CSessionWin*>(shown);
    showSeeMoreLink(shown);
    if (win) {
        win->sessionView()->setContextItem(win->sessionView()->itemById(QStringLiteral("demo3")));
        FileSizeLimit refusing(0);
        win->onActionDel();
    }
    return nullptr;
}

// The box the message manager shows when deletes of a selection are refused.
QWidget* refusedDeletesBox() {
    auto* box = new CMessageBox;
    box->setTitle(QStringLiteral("提示"));
    box->setText(deleteRefusedTip(3));
    box->setOkVisible(true);
    box->setCancelVisible(false);
    box->setMinimumSize(500, 250);
    box->textLabel()->setMinimumWidth(450);
    return box;
}

}  // namespace

QIRO_SCREENSHOT(
    "chat_window_unkept_failure", [] { return splitDemo(); }, unkeptFailure);
QIRO_SCREENSHOT(
    "chat_window_embedded", [] { return embeddedDemo(); }, showSeeMoreLink);
QIRO_SCREENSHOT(
    "chat_window_split", [] { return splitDemo(); }, showSeeMoreLink);
QIRO_SCREENSHOT(
    "chat_window_delete_refused", [] { return splitDemo(); }, refuseDelete);
QIRO_SCREENSHOT("msgbox_deletes_refused", [] { return refusedDeletesBox(); });

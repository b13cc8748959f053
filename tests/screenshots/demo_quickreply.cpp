// Demos of the quick-reply popup over a chat window, the phrase editor and the
// forward dialog (recent conversations, and a search answer). Nobody is
// logged in, so the demos fill the phrases and conversations themselves.
#include <QTest>
#include <QTextEdit>

#include "Orvel/core/DataList.h"
#include "Orvel/data/Session.h"
#include "Screenshots.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/PushButton.h"
#include "UI/chat/SessionWin.h"
#include "UI/settings/ForwardMsgWin.h"
#include "UI/settings/QuickReplySetWin.h"
#include "UI/settings/QuickReplyWin.h"

namespace {

// Builds a chat window, a phrase editor and a forward dialog, and fills them with made-up phrases
// and conversations. Where a demo has a second function, it takes the widget made by the first and
// completes the scene on it, casting it without a check, so the pairs in the registrations must
// fit together. The two forward demos share one builder and differ only in that second step.
const QStringList kPhrases{"好的，收到", "稍等，我马上看一下", "今天下午三点开会", "谢谢！",
                           "我在开会，稍后回复你"};

QWidget* chatWindow() {
    auto* win = new CSessionWin(QStringLiteral("u1002"));
    win->setTitle(QStringLiteral("李娜"));
    win->resize(620, 560);
    return win;
}

QWidget* openPicker(QWidget* shown) {
    auto* win = static_cast<CSessionWin*>(shown);
    auto* picker = new CQuickReplyWin(win);
    // Qt::Popup makes the picker a window of its own although it has a parent. The flags are set
    // before show, because changing them hides a widget.
    picker->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    picker->addItems(kPhrases);
    // Above the send button, so the picture of the window holds it.
    QPushButton* send = win->sendButton();
    // Lines up the right edges and leaves 4 pixels above the button. A picker of 200 by 150 over a
    // button 80 wide gets the offset -120, -154. The point is mapped to the screen because a popup
    // is placed in global coordinates.
    picker->move(send->mapToGlobal(QPoint(send->width() - picker->width(), -picker->height() - 4)));
    picker->show();
    QTest::qWaitForWindowExposed(picker);
    // Exposed does not yet mean fully painted, so events run a little longer before the grab.
    QTest::qWait(200);
    // The popup is a separate window and would be missing from a rendering of the chat window
    // alone, so the screen is grabbed.
    return grabScreenAround(shown);
}

QWidget* editor() {
    auto* win = new CQuickReplySetWin;
    // The editor takes one phrase per line, so a phrase with a line break inside would become two.
    win->setText(kPhrases.join(QLatin1Char('\n')));
    return win;
}

CSession entry(const char* id, const char* name, int belong) {
    CSession s;
    s.id = toUnicode(QString::fromUtf8(id));
    s.name = toUnicode(QString::fromUtf8(name));
    s.belong = belong;
    return s;
}

QWidget* forwardDialog() {
    return new CForwardMsgWin;
}

// After the first show (which lists the core's conversations: none here).
QWidget* forwardRecent(QWidget* shown) {
    auto* win = static_cast<CForwardMsgWin*>(shown);
    // The third name contains tags, to show how the dialog displays markup in a name.
    const CSession people[] = {entry("u1002", "李娜", ConversationUser),
                               entry("u1003", "王芳", ConversationUser),
                               entry("u1004", "<b>刘洋</b>", ConversationUser)};
    const CSession groups[] = {entry("g-desktop", "桌面客户端组", ConversationGroup),
                               entry("g-lunch", "午饭群", ConversationGroup)};
    win->addSection(QStringLiteral("联系人"), {&people[0], &people[1], &people[2]});
    win->addSection(QStringLiteral("群聊"), {&groups[0], &groups[1]});
    QTest::qWait(100);
    return nullptr;
}

QWidget* forwardSearched(QWidget* shown) {
    // The recent sections are filled first, so the search answer arrives in a dialog that already
    // has content.
    forwardRecent(shown);
    auto* win = static_cast<CForwardMsgWin*>(shown);
    // The bar gets the same keyword that is passed with the answer below; keep the two equal.
    win->searchBar()->setText(QStringLiteral("王"));
    CDataList answer;
    // The answer mixes two users and a group, and all three names begin with the keyword.
    answer.elements.push_back(new CSession(entry("u1003", "王芳", ConversationUser)));
    answer.elements.push_back(new CSession(entry("u1010", "王强", ConversationUser)));
    answer.elements.push_back(new CSession(entry("g-wang", "王者荣耀交流群", ConversationGroup)));
    win->showSearchResult(&answer, QStringLiteral("王"));
    QTest::qWait(100);
    return nullptr;
}

}  // namespace

QIRO_SCREENSHOT(QStringLiteral("settings_quickreply"), chatWindow, openPicker);
QIRO_SCREENSHOT(QStringLiteral("settings_quickreplyset"), editor);
QIRO_SCREENSHOT(QStringLiteral("settings_forward"), forwardDialog, forwardRecent);
QIRO_SCREENSHOT(QStringLiteral("settings_forward_search"), forwardDialog, forwardSearched);

// Demos of the conversation list box (pinned rows, a draft, a no-disturb
// group with its red dot, faces in a summary), the work assistant with its
// notices, the new-message popup, and the popup over a real tray icon (with
// trayer as the XEmbed tray host; skipped with a message without it). The
// windows answer from a conversation list held in memory.
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "Orvel/core/DataList.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Screenshots.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/main/ConversationBox.h"
#include "UI/main/NewMsgPreviewWin.h"
#include "UI/main/SystemTrayIcon.h"
#include "UI/main/WorkAssistantWin.h"
#include "ui/FakeConversationServices.h"

namespace {

// Lives as a child of the demo widget: the services are installed while the
// demo is shown, and the extra windows and processes go with it.
class DemoHolder : public QObject {
public:
    explicit DemoHolder(QObject* owner) : QObject(owner) {}
    ~DemoHolder() override {
        delete popup;
        if (trayHost) {
            trayHost->kill();
            trayHost->waitForFinished(2000);
        }
    }
    FakeConversationServices services;
    QWidget* popup = nullptr;
    QProcess* trayHost = nullptr;
};

DemoHolder* holderOf(QWidget* widget) {
    return widget->findChild<DemoHolder*>(QString(), Qt::FindDirectChildrenOnly);
}

qint64 minutesAgo(int minutes) {
    return QDateTime::currentMSecsSinceEpoch() - 60000LL * minutes;
}

CSession named(const QString& id, const QString& name, int belong, int unread, bool disturb,
               bool top, const QString& desc, qint64 time) {
    CSession s = makeSession(id, belong, unread, disturb, top, desc, time);
    s.name = toUnicode(name);
    return s;
}

void addConversations(FakeConversationServices& services) {
    services.add(
        named("g3001", "产品研发群", 1, 3, true, true, "王强：今晚八点发版[强]", minutesAgo(2)));
    services.add(named("u1002", "李娜", 0, 0, true, true, "好的，明天见[微笑]", minutesAgo(15)));
    services.add(named("u1003", "王强", 0, 2, true, false, "接口文档发你了 <v2>", minutesAgo(5)));
    services.add(
        named("g3002", "羽毛球兴趣群", 1, 12, false, false, "周六下午两点老地方", minutesAgo(40)));
    services.add(named("a1", "工作通知", 3, 1, true, false, "报销单已审批通过", minutesAgo(90)));
    services.add(named("u1004", "赵敏", 0, 0, true, false, "[图片]", minutesAgo(60 * 26)));
    services.add(
        named("s1", "系统消息", 2, 0, true, false, "欢迎使用启络", minutesAgo(60 * 24 * 5)));
}

QWidget* conversationList() {
    auto* box = new CConversationBox;
    auto* holder = new DemoHolder(box);
    addConversations(holder->services);
    holder->services.drafts["u1004"] =
        "<font color=\"#ff0000\">[草稿]</font>周五的会议纪要我整理好了";
    box->resize(720, 560);
    box->move(40, 40);
    return box;
}

QWidget* withDraftRow(QWidget* shown) {
    auto* box = static_cast<CConversationBox*>(shown);
    CBaseListWidget* list = box->listWidget();
    // Leaving the row shows its window's draft on it.
    list->setCurrentRow(list->findRow("u1004"));
    list->setCurrentRow(list->findRow("u1003"));
    return nullptr;
}

CMessage* notice(const QString& id, const QString& title, const QString& desc, qint64 time,
                 bool unopened) {
    return makeNotice(id, title, desc, time, unopened ? MessageUnopened : MessageRead);
}

QWidget* workAssistant() {
    // The services must outlive the window's destructor.
    auto* services = new FakeConversationServices;
    addConversations(*services);
    auto* win = new CWorkAssistantWin(QStringLiteral("a1"));
    QObject::connect(win, &QObject::destroyed, [services] { delete services; });
    win->resize(620, 600);
    win->move(40, 40);
    return win;
}

QWidget* withNotices(QWidget* shown) {
    auto* win = static_cast<CWorkAssistantWin*>(shown);
    CDataList page;  // newest first, as the store gives them
    page.elements.push_back(notice("n4", "报销单已审批通过",
                                   "您提交的差旅报销单（¥1,280.00）已由财务审批通过。",
                                   minutesAgo(90), true));
    page.elements.push_back(
        notice("n3", "会议室预订成功", "3号会议室 周四 14:00-15:00", minutesAgo(60 * 3), true));
    page.elements.push_back(
        notice("n2", "年假余额提醒", "您本年度还有 5 天年假未休。", minutesAgo(60 * 27), false));
    page.elements.push_back(notice("n1", "系统维护通知", "本周六 22:00 起邮件系统维护两小时。",
                                   minutesAgo(60 * 24 * 6), false));
    win->showPage(&page);
    return nullptr;
}

QWidget* popup() {
    auto* box = new CNewMsgPreviewWin;
    auto* holder = new DemoHolder(box);
    addConversations(holder->services);
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    holder->services.trayRect = QRect(screen.right() - 160, screen.bottom() - 23, 24, 24);
    holder->services.cursorOnTray = true;
    box->refresh();
    return box;
}

QWidget* popupStays(QWidget* shown) {
    static_cast<CNewMsgPreviewWin*>(shown)->closeTimer()->stop();
    return nullptr;
}

// The tray icon under trayer, the pointer resting on it: the icon flashes the
// newest unread head and the popup opens above it.
QWidget* trayHover() {
    auto* stage = new QLabel(QStringLiteral("托盘悬停演示"));
    stage->resize(160, 30);
    stage->move(20, 20);
    auto* holder = new DemoHolder(stage);
    addConversations(holder->services);
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        std::fprintf(stderr,
                     "tray_hover: skipped, trayer (an XEmbed tray host) is not installed\n");
        stage->setText(QStringLiteral("未安装 trayer：托盘悬停演示已跳过"));
        return stage;
    }
    holder->trayHost = new QProcess(holder);
    holder->trayHost->start(QStringLiteral("trayer"),
                            {"--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                             "--width", "120", "--height", "28", "--SetDockType", "true",
                             "--transparent", "false", "--tint", "0xdddddd"});
    return stage;
}

QWidget* hoverTrayIcon(QWidget* shown) {
    DemoHolder* holder = holderOf(shown);
    if (!holder || !holder->trayHost) {
        return nullptr;
    }
    QElapsedTimer clock;
    clock.start();
    while (!QSystemTrayIcon::isSystemTrayAvailable() && clock.elapsed() < 5000) {
        QTest::qWait(50);
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fprintf(stderr, "tray_hover: skipped, the tray host did not come up\n");
        static_cast<QLabel*>(shown)->setText(QStringLiteral("托盘不可用：托盘悬停演示已跳过"));
        return nullptr;
    }
    auto* tray = new CSystemTrayIcon(shown);
    auto* box = new CNewMsgPreviewWin;
    holder->popup = box;
    tray->show();
    tray->refreshFlash();
    clock.restart();
    // The icon is placed once the host has embedded it.
    while ((tray->geometry().isEmpty() || tray->geometry().topLeft() == QPoint(0, 0)) &&
           clock.elapsed() < 5000) {
        QTest::qWait(50);
    }
    holder->services.trayRect = tray->iconRect();
    // What the main window does with the cursor report.
    QObject::connect(tray, &CSystemTrayIcon::mouseInOrOut, box, [box](bool inside) {
        if (inside) {
            box->refresh();
            box->showWindow();
        }
    });
    QCursor::setPos(tray->iconRect().center());
    holder->services.cursorOnTray = true;
    clock.restart();
    while (!box->isVisible() && clock.elapsed() < 3000) {
        QTest::qWait(50);
    }
    QTest::qWaitForWindowExposed(box);
    QTest::qWait(300);
    const QRect area = box->frameGeometry().united(tray->iconRect()).adjusted(-140, -20, 40, 10);
    auto* picture = new QLabel(shown);
    picture->hide();
    picture->setPixmap(
        shown->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()));
    picture->resize(area.size());
    return picture;
}

}  // namespace

QIRO_SCREENSHOT(QStringLiteral("conversation_list"), conversationList, withDraftRow);
QIRO_SCREENSHOT(QStringLiteral("work_assistant"), workAssistant, withNotices);
QIRO_SCREENSHOT(QStringLiteral("new_message_popup"), popup, popupStays);
QIRO_SCREENSHOT(QStringLiteral("tray_hover"), trayHover, hoverTrayIcon);

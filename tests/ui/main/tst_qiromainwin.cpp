// The main window as the client's hub, offscreen and without a server: the
// guide bar from the client configuration, the pages, the tray and popup,
// the reactions to notifications posted on the UI bus (grey head, badge,
// taskbar flashing, sounds, forced offline once, server texts, search
// results, the new-version offer, the tip for local storage), the windows
// found again by accessible name, the contact picker's outcomes, the hot-key
// texts, captures with a fake screenshot editor, and the web pages opened
// with the ticket.
#include <QJsonDocument>
#include <QTimer>
#include <QTest>

#include <QAbstractButton>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>

#include "ui/LoginWndFixture.h"
#include "fixtures/PlayedSounds.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/Session.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/GlobalShortcut.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/RadioButton.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/TempPath.h"
#include "UI/Core/WindowAlert.h"
#include "UI/capture/PhotoBrowser.h"
#include "UI/capture/ScreenSource.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionWin.h"
#include "UI/chat/TextEdit.h"
#include "UI/contacts/PersonalDataWinEx.h"
#include "UI/groups/CreateGroupBox.h"
#include "UI/Core/PushButton.h"
#include "UI/groups/GroupSettingsBox.h"
#include "UI/Core/BaseContentBox.h"
#include "UI/main/MainWinUrl.h"
#include "UI/main/QiroMainWin.h"
#include "UI/main/StorageTipBar.h"
#include "UI/settings/NewVersionWin.h"
#include "fixtures/TestFiles.h"

namespace {

// Records taskbar flashing instead of asking the platform.
class RecordingAlert : public IWindowAlert {
public:
    // Both integers, whatever the caller passes, are dropped. The window is added to a list as
    // well as setting the flag, so a test can ask which window was flashed and not just whether
    // something is flashing now.
    void start(QWidget* window, int, int) override {
        flashing = true;
        started << window;
    }
    // Clears the flag for whichever widget is named and leaves the list alone, so a start that was
    // later stopped can still be found in it.
    void stop(QWidget*) override { flashing = false; }
    bool flashing = false;
    QList<QWidget*> started;
};

// Builds a conversation entry for the list. The last argument reads backwards from its name: true
// marks a conversation that alerts, false a muted one that neither adds to the badge nor plays a
// sound. The name is derived from the id, so "u1" is shown as "会话u1".
CSession entry(const QString& id, int belong, int unread, bool disturb) {
    CSession s;
    s.id = toUnicode(id);
    s.name = toUnicode(QStringLiteral("会话") + id);
    s.belong = belong;
    s.unread = unread;
    s.disturb = disturb;
    return s;
}

// Posts and dispatches in one step, so the window has already reacted when the call returns and a
// test can check the result on its next line without spinning the event loop. It also means that a
// data object on the caller's stack is still alive while the observers run.
void post(NOTIFY_TYPE type, NOTIFY_STATUS status, const QString& text1 = QString(),
          const QString& text2 = QString(), const CDataBase* data = nullptr) {
    CUIObserverManager::instance()->post(type, status, toUnicode(text1), toUnicode(text2), data);
    CUIObserverManager::instance()->dispatch();
}

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    // The count starts when the filter is installed, so a widget that is already visible begins at
    // 0. Declare the counter after the widget's window: locals are destroyed in reverse order, and
    // the filter then goes before the widget does.
    explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // The comparison adds 1 for a show event and 0 for anything else. Returning false lets the
        // event go on to the widget, which therefore behaves as if it were not watched.
        count += event->type() == QEvent::Show;
        return false;
    }
    int count = 0;
};

// The widget's place in the window.
QRect rectIn(QWidget* window, QWidget* widget) {
    // The widget must be a descendant of the window, as mapTo() requires. The result is in the
    // window's coordinates and can be compared directly with the geometry of one of the window's
    // own children, such as the storage tip.
    return QRect(widget->mapTo(window, QPoint()), widget->size());
}

// The shown page buttons, top to bottom.
QStringList visibleButtonNames(CQiroMainWin& win) {
    // isVisible() is true only once the ancestors are shown too, so the window has to be on screen
    // before the buttons are asked. If it is not exposed in time the empty list makes the caller's
    // comparison fail.
    win.show();
    if (!QTest::qWaitForWindowExposed(&win)) {
        return {};
    }
    QList<QAbstractButton*> shown;
    for (QAbstractButton* button : win.leftMenuButtons()) {
        if (button->isVisible()) {
            shown << button;
        }
    }
    // Sorted by the place on screen, not by the order of leftMenuButtons(), because the layout
    // under test moves the buttons. Mapping to the window makes the heights comparable even
    // between buttons with different parents.
    std::sort(shown.begin(), shown.end(), [&win](QAbstractButton* a, QAbstractButton* b) {
        return a->mapTo(&win, QPoint()).y() < b->mapTo(&win, QPoint()).y();
    });
    QStringList names;
    for (QAbstractButton* button : shown) {
        names << button->objectName();
    }
    return names;
}

// Answers the next contact picker once its modal loop runs.
void answerPicker(bool accept, const QList<QPair<QString, QString>>& rows) {
    // Call this before opening the picker: the picker's modal loop blocks the caller, and the zero
    // timer fires inside that loop. The arguments are captured by value because this function has
    // returned by then. It fires once, so a picker that is not visible at that moment gets no
    // answer.
    QTimer::singleShot(0, [accept, rows] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* picker = qobject_cast<CCreateGroupBox*>(w);
            if (!picker || !picker->isVisible()) {
                continue;
            }
            for (const auto& row : rows) {
                // The rows are chosen before the button is clicked, also for a cancelled picker.
                // That lets a test show that cancelling discards a choice that was really made.
                picker->choose(row.first, row.second);
            }
            if (accept) {
                picker->OKClick();
            } else {
                picker->CancelClick();
            }
        }
    });
}

}  // namespace

// Each test makes its own main window on the stack, while the fixture, the chat window manager and
// the installed seams are shared by the whole run. State that outlives a window, such as sessions,
// settings and static hooks, is reset in init() and cleanup(); a test that touches a new piece of
// global state needs its reset added there.
class TestQiroMainWin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void guideBarFromClientConfig();
    void pagesTrayAndPopup();
    void headGreyWhileLinkDown();
    void badgeAndFlashing();
    void newMessageSound_data();
    void newMessageSound();
    void forcedOfflineOnce();
    void forcedOfflineWithoutText();
    void serverMessages();
    void storageTipForRefusedWrites();
    void storageTipOfEarlierFailureAndNotices();
    void searchStartsAndShowsCurrentAnswer();
    void versionChecks();
    void delayedVersionBox();
    void findOrCreateWindows();
    void contactPickerOutcomes_data();
    void contactPickerOutcomes();
    void bareContactPickerRunsAndIsDiscarded();
    void openSessionSelectsConversationPage();
    void splitConversation();
    void trayClickOpensFirstUnread();
    void hotKeyTexts();
    void captureWithFakeEditor();
    void captureOnDesktopWithoutGrab_data();
    void captureOnDesktopWithoutGrab();
    void webPageAddresses_data();
    void webPageAddresses();
    void instanceClearedOnDestruction();

private:
    // The fixture's recording of message boxes, again.
    void recordBoxes() {
        // Answers message boxes without opening them and returns true, the accepting answer. A
        // test that installs an answerer over its own locals calls this before its first check,
        // since a failing check returns at once and would leave the answerer with dangling
        // references.
        CMessageBox::setAnswerer([this](const QString& title, const QString& text, QWidget* parent,
                                        bool showCancel, bool showOk) {
            m_fixture.boxes.append(ShownBox{title, text, parent, showCancel, showOk});
            return true;
        });
    }

    LoginWndFixture m_fixture;
    PlayedSounds m_sounds;
    // Registered by address in initTestCase(), so it is reset by assignment and must not be
    // replaced by another object while the tests run.
    RecordingAlert m_alert;
    // Commands sent to the kernel as compact JSON text, oldest first. Tests search it for quoted
    // fragments such as "\"createGroup\"", which works because the compact form puts no extra
    // spaces in.
    QStringList m_commands;
    QTemporaryDir m_temp;
};

// The fixture comes first because the steps after it use the kernel through orvel(). The chat
// window manager is not stored: it registers itself as the instance that the tests use and
// cleanupTestCase() deletes.
void TestQiroMainWin::initTestCase() {
    m_fixture.setUp();
    new CMsgShowWinManager;
    setWindowAlert(&m_alert);
    orvel()->setCommandSeam([this](const QJsonObject& command) {
        m_commands << QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact));
    });
    QVERIFY(m_temp.isValid());
    setTempPath(m_temp.path() + "/");
    // Answers in place of the platform, so the tray icon checks do not depend on whether the
    // desktop running the tests has a tray.
    CBaseQiroMainWin::setTrayAvailability([] { return true; });
}

// The hooks that point into this object are taken out before the fixture is torn down, so nothing
// that runs during the teardown can record into it. The manager also goes while the kernel is
// still there.
void TestQiroMainWin::cleanupTestCase() {
    orvel()->setCommandSeam({});
    setWindowAlert(nullptr);
    CBaseQiroMainWin::setTrayAvailability(nullptr);
    delete CMsgShowWinManager::instance();
    m_fixture.tearDown();
}

void TestQiroMainWin::init() {
    // Nothing an earlier test posted reaches this test's window.
    CUIObserverManager::instance()->dispatch();
    // Records are cleared after the dispatch above, since the late notifications it delivers could
    // themselves leave records.
    m_fixture.clearRecords();
    m_commands.clear();
    m_sounds.played.clear();
    // Assignment keeps the address that was registered with setWindowAlert() while clearing both
    // the flag and the list.
    m_alert = RecordingAlert();
    std::vector<CSession> sessions;
    // The sessions are fetched into a local vector first, so removing them from the kernel does
    // not disturb the loop.
    orvel()->getSessions(sessions);
    for (const CSession& s : sessions) {
        orvel()->removeSession(s.id);
    }
    // User settings and the client configuration are read by the window when it is made, so they
    // go back to their defaults before the test body creates one. A test that needs other values
    // sets them ahead of its window.
    orvel()->config()->userConfig.update([](CUserSettings& s) { s = CUserSettings(); });
    orvel()->config()->clientConfig.resetToDefaults();
}

void TestQiroMainWin::cleanup() {
    // The hooks are static and outlive the window. Several tests install runners and sources that
    // refer to their own locals, which are gone by now, so these must be emptied before anything
    // can call them again.
    CStorageHealth::instance().resetForTests();
    CQiroMainWin::setStorageNoticeDuration(10000);
    CQiroMainWin::setCaptureRunner({});
    CQiroMainWin::setVersionSource({});
    // Removes windows a test left open, so that the next test's search by accessible name does not
    // find them. Main windows are skipped because they live on the stack and must not be passed to
    // deleteLater().
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!qobject_cast<CQiroMainWin*>(w)) {
            w->deleteLater();
        }
    }
    // deleteLater() only posts an event, and no event loop is certain to run before the next test.
    // Sending the deferred deletions here makes the windows disappear now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestQiroMainWin::guideBarFromClientConfig() {
    {
        // The built-in layout: the work assistant stays hidden.
        CQiroMainWin win;
        QCOMPARE(visibleButtonNames(win), (QStringList{"selCoversationListBtn", "selAddressBookBtn",
                                                       "selApplicationBtn", "selCircleBtn"}));
    }
    CClientConfigData layout;
    for (const auto& [id, name, enabled] :
         std::vector<std::tuple<const wchar_t*, const wchar_t*, bool>>{
             {L"AppCenter", L"工作台", true},
             {L"Unknown", L"未知", true},
             {L"Recent", L"消息", true},
             {L"CorpCircle", L"圈子", false},
             {L"WorkAssistant", L"助手", true}}) {
        // Five entries cover the cases at once: "Unknown" matches no button and is passed over,
        // "CorpCircle" is listed but disabled, "AddressBook" is not listed at all, and
        // "WorkAssistant" turns on a button that is hidden by default. That leaves AppCenter,
        // Recent and WorkAssistant, in that order.
        layout.homeTabs.set(CClientConfigItem{id, name, enabled});
    }
    // Stored before the second window is made, so the layout is already there when that window
    // builds its guide bar. The first window has been destroyed by then, at the end of its block.
    orvel()->config()->clientConfig.set(layout);
    CQiroMainWin win;
    // Moved to the item's position; unnamed buttons hidden, names as tool tips.
    QCOMPARE(visibleButtonNames(win),
             (QStringList{"selApplicationBtn", "selCoversationListBtn", "selWorkAssistantBtn"}));
    QCOMPARE(win.leftMenuButtonByName("AppCenter")->toolTip(), QString("工作台"));
    QCOMPARE(win.leftMenuButtonByName("WorkAssistant")->toolTip(), QString("助手"));
    QVERIFY(!win.leftMenuButtonByName("AddressBook")->isVisibleTo(&win));
    QVERIFY(!win.leftMenuButtonByName("CorpCircle")->isVisibleTo(&win));
}

void TestQiroMainWin::pagesTrayAndPopup() {
    // Set ahead of the window to show that the mark appears from the stored setting alone, without
    // a notification.
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.existNewFriend = true; });
    CQiroMainWin win;
    QCOMPARE(CQiroMainWin::instance(), &win);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    // The index is the page id, the same number that selectLeftMenu() takes and
    // checkedLeftMenuId() returns. Changing the order of the pages breaks callers that pass 0 for
    // the conversations or 1 for the address book.
    const char* const names[] = {"conversationBox", "addressBox", "assistantBox", "appWin"};
    for (int id = 0; id < 4; ++id) {
        QWidget* page = win.contentBoxById(id);
        QVERIFY(page);
        QCOMPARE(page->objectName(), QString(names[id]));
        QCOMPARE(page->isVisible(), id == 0);
    }
    QVERIFY(win.trayIcon());
    QCOMPARE(win.trayIcon()->parent(), &win);
    // The popup exists as soon as the main window does, but hidden. It has no parent, so Qt's
    // ownership does not remove it along with the main window; instanceClearedOnDestruction()
    // checks that it goes all the same.
    QWidget* popup = findWidgetByAccessibleName("CNewMsgPreviewWin");
    QVERIFY(popup);
    QVERIFY(!popup->isVisible());
    QVERIFY(!popup->parent());
    // The address-book button's mark for new friends.
    auto* address = qobject_cast<CRadioButton*>(win.leftMenuButtonByName("AddressBook"));
    QVERIFY(address && address->redDot() && address->redDot()->isVisibleTo(&win));
    // Activating the window ends the taskbar flashing.
    m_alert.flashing = true;
    // The event is sent by hand, so the check does not depend on the platform really activating
    // the window.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&win, &activate);
    QVERIFY(!m_alert.flashing);
}

void TestQiroMainWin::headGreyWhileLinkDown() {
    CQiroMainWin win;
    auto* head = static_cast<CHeadButton*>(win.headButton());
    // The head turns grey when a login starts and not just when it fails, so it stays grey through
    // a reconnect until the success arrives.
    post(NT_LOGIN, NS_STARTED);
    QVERIFY(head->isGray());
    post(NT_LOGIN, NS_SUCCESS);
    QVERIFY(!head->isGray());
    post(NT_LOGIN, NS_FAILURE);
    QVERIFY(head->isGray());
}

void TestQiroMainWin::badgeAndFlashing() {
    CQiroMainWin win;
    // The two alerting entries add up to 3 + 120 = 123, which is over 99 and therefore shown as
    // "99+".
    orvel()->openSession(entry("u1", ConversationUser, 3, true));
    orvel()->openSession(entry("u2", ConversationUser, 120, true));
    // A muted conversation counts for nothing.
    orvel()->openSession(entry("g1", ConversationGroup, 9, false));
    // The notification names u1, yet the badge shows the total over the list: the id does not
    // limit what is counted. Changing the sessions alone does not update the badge, the
    // notification does.
    post(NT_SESSION_UPDATED, NS_SUCCESS, "u1");
    QCOMPARE(win.unreadBadge()->countLabel()->text(), QString("99+"));
    QVERIFY(win.unreadBadge()->isVisibleTo(&win));
    QVERIFY(m_alert.flashing);
    // Results other than success change nothing.
    orvel()->removeSession(L"u2");
    // With u2 gone the true total is 3, so a badge still reading "99+" proves that the failure did
    // not trigger a recount.
    post(NT_SESSION_UPDATED, NS_FAILURE, "u2");
    QCOMPARE(win.unreadBadge()->countLabel()->text(), QString("99+"));
    // Moving a conversation to the top recounts as well, and now the 3 of the remaining u1
    // appears.
    post(NT_SESSION_TO_TOP, NS_SUCCESS, "u1");
    QCOMPARE(win.unreadBadge()->countLabel()->text(), QString("3"));
    orvel()->removeSession(L"u1");
    // The list now holds just the muted g1 with its 9 unread messages. The total is 0, which hides
    // the badge and also stops the flashing.
    post(NT_SESSION_UPDATED, NS_SUCCESS, "u1");
    QVERIFY(!win.unreadBadge()->isVisibleTo(&win));
    QVERIFY(!m_alert.flashing);
}

// The columns combine the conversation's place in the list with the user's setting. A conversation
// that is not listed counts as alerting, and switching the reminders off silences the shake too.
// An empty last column means that no sound is expected.
void TestQiroMainWin::newMessageSound_data() {
    QTest::addColumn<int>("listed");  // -1 not in the list, 0 muted, 1 alerting
    QTest::addColumn<bool>("soundReminder");
    QTest::addColumn<int>("msgType");
    QTest::addColumn<QString>("played");
    QTest::newRow("listed, alerting") << 1 << true << int(MsgTypeText) << ":/sound/msg.wav";
    QTest::newRow("not listed alerts") << -1 << true << int(MsgTypeImage) << ":/sound/msg.wav";
    QTest::newRow("muted") << 0 << true << int(MsgTypeText) << "";
    QTest::newRow("reminders off") << 1 << false << int(MsgTypeText) << "";
    QTest::newRow("shake") << 1 << true << int(MsgTypeShake) << ":/sound/shake.wav";
    QTest::newRow("shake, reminders off") << -1 << false << int(MsgTypeShake) << "";
}

void TestQiroMainWin::newMessageSound() {
    QFETCH(int, listed);
    QFETCH(bool, soundReminder);
    QFETCH(int, msgType);
    QFETCH(QString, played);
    orvel()->config()->userConfig.update(
        [soundReminder](CUserSettings& s) { s.soundReminder = soundReminder; });
    // With -1 no entry is made, so the window finds no conversation for the message. Otherwise 1
    // becomes an alerting entry and 0 a muted one.
    if (listed >= 0) {
        orvel()->openSession(entry("u7", ConversationUser, 0, listed == 1));
    }
    CQiroMainWin win;
    CMessage message;
    message.id = L"m1";
    message.sourceId = L"u7";
    message.targetId = L"me";
    message.des = true;
    message.belong = ConversationUser;
    message.attach = new CMsgAttachBase;
    message.attach->msgType = msgType;
    // Makes sure the message belongs to the entry made above. If it resolved to another id, the
    // muted row would be treated as not listed and the table would no longer test what it says.
    QCOMPARE(toQString(message.conversationId()), QString("u7"));
    post(NT_NEW_MESSAGE, NS_SUCCESS, "u7", QString(), &message);
    QCOMPARE(m_sounds.played, played.isEmpty() ? QStringList() : QStringList{played});
    // Another result plays nothing.
    post(NT_NEW_MESSAGE, NS_FAILURE, "u7", QString(), &message);
    QCOMPARE(m_sounds.played.size(), played.isEmpty() ? 0 : 1);
}

void TestQiroMainWin::forcedOfflineOnce() {
    CQiroMainWin win;
    win.show();
    // Counts the boxes so that just the first one sends the second notification. If the window did
    // open another box, the count would stop the recursion and the extra record would fail the
    // size check below.
    int nested = 0;
    // Starts as true, the wrong answer, so the check also fails if the box never opens and the
    // value is never read.
    bool reloginDuringBox = true;
    // A second forced offline arrives while the first box is open.
    CMessageBox::setAnswerer([&](const QString& title, const QString& text, QWidget* parent,
                                 bool showCancel, bool showOk) {
        m_fixture.boxes.append(ShownBox{title, text, parent, showCancel, showOk});
        if (nested++ == 0) {
            // Calls update() directly, because this code already runs inside the dispatch of the
            // first notification.
            win.update(NT_FORCED_OFFLINE, NS_FAILURE, L"下线通知", L"again", nullptr);
            reloginDuringBox = win.isRelogin();
        }
        return true;
    });
    post(NT_FORCED_OFFLINE, NS_FAILURE, "下线通知", "您的帐号在<b>别处</b>登录");
    recordBoxes();
    QCOMPARE(m_fixture.boxes.size(), 1);
    QCOMPARE(m_fixture.boxes[0].title, QString("下线通知"));
    QCOMPARE(m_fixture.boxes[0].text, QString("您的帐号在<b>别处</b>登录"));
    QCOMPARE(m_fixture.boxes[0].parent, &win);
    QVERIFY(!m_fixture.boxes[0].showCancel && m_fixture.boxes[0].showOk);
    // The relogin flag is raised after the box has been closed, not while the user is still
    // reading it. Code that polls the flag relies on that order.
    QVERIFY(!reloginDuringBox);
    QVERIFY(win.isRelogin());
    QVERIFY(!win.isVisible());
    QVERIFY(win.isForcedOfflineHandled());
    // Later ones are ignored as well.
    post(NT_FORCED_OFFLINE, NS_FAILURE, "下线通知", "third");
    QCOMPARE(m_fixture.boxes.size(), 1);
}

void TestQiroMainWin::forcedOfflineWithoutText() {
    CQiroMainWin win;
    win.show();
    // An empty text suppresses the box but not the consequence: the window still asks for a new
    // login.
    post(NT_FORCED_OFFLINE, NS_FAILURE, "下线通知", QString());
    QVERIFY(m_fixture.boxes.isEmpty());
    QVERIFY(win.isRelogin());
}

void TestQiroMainWin::serverMessages() {
    CQiroMainWin win;
    // A server message without text opens no box, whereas the failure below it does. Neither one
    // touches the relogin state, unlike a forced offline.
    post(NT_SHOW_MESSAGE, NS_SUCCESS, "提示", QString());
    QVERIFY(m_fixture.boxes.isEmpty());
    post(NT_SHOW_MESSAGE, NS_FAILURE, "提示", "<img src=x>群已解散");
    QCOMPARE(m_fixture.boxes.size(), 1);
    // The text reaches the box unchanged, markup included. Keeping it from being rendered is left
    // to the box, which is checked next.
    QCOMPARE(m_fixture.boxes[0].text, QString("<img src=x>群已解散"));
    QVERIFY(!win.isRelogin());
    // The shared box shows such a text as plain text.
    CMessageBox box;
    box.setText("<img src=x>群已解散");
    auto* label = box.findChild<QLabel*>("textLabel");
    QVERIFY(label);
    // Either way of showing the text literally is accepted: a label set to plain text, or a rich
    // text label whose content has been escaped.
    QVERIFY(label->textFormat() == Qt::PlainText || label->text().contains("&lt;img"));
}

void TestQiroMainWin::storageTipForRefusedWrites() {
    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CStorageTipBar* tip = win.storageTip();
    QVERIFY(tip && tip->isHidden());
    // Attached while the tip is still hidden, so its count is the number of times the user would
    // see the tip pop up.
    ShowCounter shows(tip);
    QWidget* column = win.contentBoxById(0)->findChild<QWidget*>("m_leftVLayout");
    QVERIFY(column);
    // Taken before the tip appears and compared later, to show that the tip lies over the column
    // and does not push the layout around.
    const QRect columnBefore = rectIn(&win, column);
    // Writes the kernel refuses (the target's folder is a file), each told
    // to the window before the next.
    const QString blocker = m_temp.path() + "/blocker";
    // A plain file takes the place of a folder, so a path such as blocker/f0.txt cannot be created
    // whatever rights the test runs with. Thirty failed writes must still add up to a single
    // showing of the tip.
    QVERIFY(writeBytes(blocker, "x"));
    for (int i = 0; i < 30; ++i) {
        QVERIFY(!writeUtf8TextFile(toUnicode(blocker + QString("/f%1.txt").arg(i)), "text"));
        CUIObserverManager::instance()->dispatch();
    }
    QCOMPARE(shows.count, 1);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), QString("本地存储写入失败，消息暂未保存到本地"));
    // A tip, not a box.
    QVERIFY(m_fixture.boxes.isEmpty());
    // A slim band over the foot of the conversation list, outside the pages:
    // the conversation's pane is not covered and nothing moved.
    QCOMPARE(tip->parentWidget(), &win);
    // The position is polled because layout and geometry changes may need a turn of the event
    // loop. The lower edges must meet exactly, since the tip sits at the foot of the column.
    QTRY_VERIFY_WITH_TIMEOUT(rectIn(&win, column).contains(tip->geometry()), 30000);
    QCOMPARE(tip->geometry().bottom(), rectIn(&win, column).bottom());
    // Two lines at most for one text.
    QVERIFY2(tip->height() <= 48, qPrintable(QString::number(tip->height())));
    QCOMPARE(rectIn(&win, column), columnBefore);
    // It stays on every page.
    win.selectLeftMenu(1);
    // The address page has a column of its own under the same object name, so it is looked up
    // within that page. The tip has to follow to the column of whichever page is selected.
    QWidget* addressColumn = win.contentBoxById(1)->findChild<QWidget*>("m_leftVLayout");
    QTRY_VERIFY_WITH_TIMEOUT(rectIn(&win, addressColumn).contains(tip->geometry()), 30000);
    QVERIFY(tip->isVisible());
    win.selectLeftMenu(0);

    // One write getting through ends it.
    QVERIFY(writeUtf8TextFile(toUnicode(m_temp.path() + "/written.txt"), "text"));
    CUIObserverManager::instance()->dispatch();
    QVERIFY(tip->isHidden());
    // Still 1 after two page changes and the recovery, so the tip was moved between the pages
    // without being hidden and shown again.
    QCOMPARE(shows.count, 1);
}

void TestQiroMainWin::storageTipOfEarlierFailureAndNotices() {
    const QString full = "磁盘空间不足，消息暂未保存到本地";
    const QString damaged = "本地消息记录已损坏，已另存并重新同步";
    CStorageHealth& health = CStorageHealth::instance();
    // Both told while no main window listened (during the login).
    health.failed(CStorageHealth::Files, "/data/config.txt", "write: No space left", ENOSPC);
    health.notice(damaged);
    CUIObserverManager::instance()->dispatch();
    // Short enough for the notice to run out within the test, and set before the window exists
    // because the window starts showing the notice during its construction.
    CQiroMainWin::setStorageNoticeDuration(300);
    {
        CQiroMainWin win;
        CStorageTipBar* tip = win.storageTip();
        // Taken when the window is made; no event has run since, so the
        // notice's time cannot have run out on a slow machine.
        QCOMPARE(tip->text(), full + "\n" + damaged);
        // The window has taken the notices out of the store, so a second reader gets nothing. The
        // failure line is not consumed in this way.
        QCOMPARE(health.takeNotices(), QStringList());
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        QVERIFY(tip->isVisible());
        // The notice goes after its time; the failure stays.
        QTRY_COMPARE_WITH_TIMEOUT(tip->text(), full, 30000);

        // Closed by the user: gone, also when the same failure is told again,
        // until a new episode.
        CQiroMainWin::setStorageNoticeDuration(60000);
        health.notice(damaged);
        post(NT_LOCAL_STORAGE, NS_STARTED, QString(), damaged);
        QCOMPARE(tip->text(), full + "\n" + damaged);
        QTest::mouseClick(tip->closeButton(), Qt::LeftButton);
        QVERIFY(tip->isHidden());
        post(NT_LOCAL_STORAGE, NS_FAILURE, QString(), full);
        QVERIFY(tip->isHidden());
        // Success ends the episode the user closed, and with it the effect of closing. The next
        // failure is a new episode and shows the tip again, even though it comes from another area
        // and carries the same text.
        health.succeeded(CStorageHealth::Files);
        CUIObserverManager::instance()->dispatch();
        QVERIFY(tip->isHidden());
        health.failed(CStorageHealth::Store, "/data/Qiro.db", "database or disk is full", ENOSPC);
        CUIObserverManager::instance()->dispatch();
        QVERIFY(tip->isVisible());
        QCOMPARE(tip->text(), full);
        health.succeeded(CStorageHealth::Store);
        CUIObserverManager::instance()->dispatch();
        QVERIFY(tip->isHidden());
    }
    // The next user's window tells nothing again.
    CQiroMainWin next;
    // Both areas have recovered and the notices were taken by the first window, so nothing is left
    // for a later one to show.
    QVERIFY(next.storageTip()->isHidden());
    QVERIFY(next.storageTip()->text().isEmpty());
}

void TestQiroMainWin::searchStartsAndShowsCurrentAnswer() {
    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    win.selectLeftMenu(1);
    auto* page = qobject_cast<CBaseContentBox*>(win.currentContentBox());
    QVERIFY(page);
    // The address page's organisation tree subscribes presence when shown.
    QCOMPARE(m_commands.filter("\"subscribeState\"").size(), 1);
    m_commands.clear();

    // Passed straight to the handler. A key of blanks is empty once trimmed, and no search is sent
    // for it.
    win.onSearchKeyChanged("   ");
    QVERIFY(m_commands.isEmpty());
    // The request is awaited because it need not leave in the same call that changes the text. The
    // key travels trimmed: " 张 " is sent as "张", and answers are matched against that form.
    page->searchBar()->setText(" 张 ");
    QTRY_VERIFY(!m_commands.isEmpty());
    QVERIFY2(m_commands.last().contains("\"searchUser\"") && m_commands.last().contains("\"张\""),
             qPrintable(m_commands.last()));

    CDataList answer;
    // Users and groups are mixed on purpose. An answer shown in its own order would put g1 before
    // u2, while the expected result lists u1, u2 and then g1.
    answer.upsert(entry("u1", ConversationUser, 0, true));
    answer.upsert(entry("g1", ConversationGroup, 0, true));
    answer.upsert(entry("s1", ConversationSystem, 0, true));
    answer.upsert(entry("u2", ConversationUser, 0, true));
    // An answer for a key the user has typed past is dropped.
    post(NT_USER_SEARCH, NS_SUCCESS, "张三", QString(), &answer);
    // The answer carries the key "张三" while the bar holds "张". Without that comparison a slow
    // answer could replace the results of the search the user is looking at.
    QVERIFY(page->searchListWidget()->rows().isEmpty());
    // Another result is not an answer.
    post(NT_USER_SEARCH, NS_FAILURE, "张", QString(), &answer);
    QVERIFY(page->searchListWidget()->rows().isEmpty());
    post(NT_USER_SEARCH, NS_SUCCESS, "张", QString(), &answer);
    // In list order (rows() follows the list's internal map, not the order
    // shown).
    QStringList ids;
    CBaseListWidget* results = page->searchListWidget();
    for (int i = 0; i < results->count(); ++i) {
        // Title rows sit in the same list, so positions are compared relative to each other and
        // not against fixed indexes.
        ids << results->rowAt(i)->id();
    }
    // Titles first, users in answer order, then groups; the system one left out.
    QVERIFY2(ids.indexOf("u1") >= 0 && ids.indexOf("u1") < ids.indexOf("u2") &&
                 ids.indexOf("u2") < ids.indexOf("g1") && !ids.contains("s1"),
             qPrintable(ids.join(',')));
    QVERIFY(m_fixture.askedHeads.contains("u1/0"));
    QVERIFY(m_fixture.askedHeads.contains("g1/1"));
}

void TestQiroMainWin::versionChecks() {
    CQiroMainWin win;
    // No newer version: only the check the user asked for says so.
    win.checkNewVersion(0, true);
    QCOMPARE(m_fixture.boxes.size(), 1);
    QCOMPARE(m_fixture.boxes[0].title, QString("提示:"));
    QCOMPARE(m_fixture.boxes[0].text, QString("当前已是最新版本!"));
    // The same check without the second argument stays silent, which is why the number of boxes is
    // still 1 further down.
    win.checkNewVersion(0);
    // The announcement puts the red dot on the settings button by itself, even though the version
    // source offers nothing here.
    post(NT_NEW_VERSION, NS_SUCCESS);
    QVERIFY(win.settingsRedDot()->isVisibleTo(&win));
    QCOMPARE(m_fixture.boxes.size(), 1);

    // The offered version, at once: one box however often it is asked for.
    int asked = 0;
    // Stands in for the stored version information: it returns true when there is an offer and
    // fills in the version, the description and the package path. The counter shows how often the
    // window asks.
    CQiroMainWin::setVersionSource([&asked](UnicodeString& v, UnicodeString& d, UnicodeString& p) {
        ++asked;
        v = L"9.9.9";
        d = L"<b>修复</b>";
        p = L"/tmp/none.exe";
        return true;
    });
    win.checkNewVersion(0);
    win.checkNewVersion(0);
    int boxes = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        boxes += qobject_cast<CNewVersionWin*>(w) && w->isVisible() ? 1 : 0;
    }
    QCOMPARE(boxes, 1);
    QVERIFY(findWidgetByAccessibleName("CNewVersionWin")->isVisible());
    // The box is closed and its deferred deletion carried out at once, so that the search further
    // down can only find a box opened by the timer.
    findWidgetByAccessibleName("CNewVersionWin")->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A delayed offer of the version the user chose to ignore starts no
    // timer: the later, not ignored offer's timer is the only one to ask again.
    asked = 0;
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.IgnoreVersion = L"9.9.9"; });
    // The delay does not postpone the question: the source is asked right away, which brings the
    // count to 1. The offered 9.9.9 equals the ignored version, so it ends there.
    win.checkNewVersion(20);
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.IgnoreVersion = L"9.9.8"; });
    // Now 9.9.8 is ignored, which does not match 9.9.9. The source is asked a second time and the
    // 40 ms timer starts.
    win.checkNewVersion(40);
    QCOMPARE(asked, 2);
    // When the timer fires, its check is the third question and the new box filling itself the
    // fourth. A timer left over from the ignored offer would push the count beyond 4.
    QTRY_VERIFY(findWidgetByAccessibleName("CNewVersionWin"));
    // That timer's check, and the box it opened filling itself.
    QCOMPARE(asked, 4);
    QVERIFY(m_fixture.boxes.size() == 1);
}

void TestQiroMainWin::delayedVersionBox() {
    // The one real wait of the announced version's ten seconds.
    CQiroMainWin::setVersionSource([](UnicodeString& v, UnicodeString&, UnicodeString&) {
        v = L"9.9.9";
        return true;
    });
    CQiroMainWin win;
    QElapsedTimer clock;
    clock.start();
    post(NT_NEW_VERSION, NS_SUCCESS);
    QVERIFY(win.settingsRedDot()->isVisibleTo(&win));
    // The red dot is immediate, the box is not: at this point only the timer has been started.
    QVERIFY(!findWidgetByAccessibleName("CNewVersionWin"));
    QTRY_VERIFY_WITH_TIMEOUT(findWidgetByAccessibleName("CNewVersionWin"), 30000);
    // Qt's coarse timers may be off by 5 percent, which is 500 ms of ten seconds, so 9500 ms is
    // the earliest time accepted.
    QVERIFY(clock.elapsed() >= 9500);
    QVERIFY(m_fixture.boxes.isEmpty());
}

void TestQiroMainWin::findOrCreateWindows() {
    CQiroMainWin win;
    win.show();
    // The user id is part of the card's accessible name, and that name is what a second request
    // finds. Three calls for two users therefore leave two cards.
    win.showUserData("u1", nullptr);
    win.showUserData("u1", nullptr);
    win.showUserData("u2", nullptr);
    auto* card =
        qobject_cast<CPersonalDataWinEx*>(findWidgetByAccessibleName("CPersonalDataWinExu1"));
    QVERIFY(card);
    QCOMPARE(card->userId(), QString("u1"));
    QCOMPARE(card->parentWidget(), &win);
    // The hover card: shown without taking the focus, closing itself.
    QVERIFY(card->isVisible());
    QVERIFY(card->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(card->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(card->autoCloseTimerId() != 0);
    QVERIFY(findWidgetByAccessibleName("CPersonalDataWinExu2"));
    QCOMPARE(win.findChildren<CPersonalDataWinEx*>().size(), 2);

    // Without a group id there is nothing to show and the call returns null, so callers have to
    // check the result.
    QVERIFY(!win.showGroupSettings(QString()));
    auto* group = qobject_cast<CGroupSettingsBox*>(win.showGroupSettings("g1"));
    QVERIFY(group);
    QCOMPARE(group->groupId(), QString("g1"));
    QCOMPARE(group->accessibleName(), QString("g1"));
    // Not stored here: the window waits for the server's copy.
    QVERIFY(!group->isLoaded());
    QVERIFY(!group->okButton()->isEnabled());
    // The second request returns the very same window. A group settings window uses the bare group
    // id as its accessible name, so that name must stay unique among the windows.
    QCOMPARE(win.showGroupSettings("g1"), static_cast<QWidget*>(group));
    QCOMPARE(windowHub(), static_cast<IWindowHub*>(&win));
    QVERIFY(group->testAttribute(Qt::WA_DeleteOnClose));

    CMessage text;
    text.id = L"m1";
    text.attach = new CMsgAttachBase;
    text.attach->msgType = MsgTypeText;
    // Neither a text message nor a missing message opens the browser. A caller can pass on
    // whatever was clicked without testing its type first.
    win.showPhotoBrowser(&text);
    win.showPhotoBrowser(nullptr);
    QVERIFY(!findWidgetByAccessibleName("CPhotoBrowser"));
    CMessage image;
    image.id = L"m2";
    image.attach = new CMsgAttachBase;
    image.attach->msgType = MsgTypeImage;
    win.showPhotoBrowser(&image);
    auto* browser = qobject_cast<CPhotoBrowser*>(findWidgetByAccessibleName("CPhotoBrowser"));
    QVERIFY(browser);
    QCOMPARE(toQString(browser->currentMessageId()), QString("m2"));
    QCOMPARE(browser->size(), QSize(600, 500));

    // The settings, the about box and the message manager exist once each.
    for (int round = 0; round < 2; ++round) {
        // Several entry points lead to the same window: the head button to the personal settings,
        // the configuration button to the system settings. With two rounds both are requested four
        // times, the about box and the message manager twice.
        win.showPersonalSettings();
        win.onMyHeadBtnClicked(QString());
        win.showSystemSettings();
        win.onSysConfigBtnClicked(false);
        win.onAboutTrayMenuClicked();
        win.onMsgManagerBtnClicked();
    }
    for (const char* name :
         {"CPersonalSettingsWin", "SystemSettingsWin", "CBaseAboutWin", "CMsgHistoryWin"}) {
        int count = 0;
        // Looks through every widget and not just the top-level ones, so a duplicate embedded in
        // another window would be counted too.
        for (QWidget* w : QApplication::allWidgets()) {
            count += w->accessibleName() == name ? 1 : 0;
        }
        QVERIFY2(count == 1, name);
        QVERIFY2(findWidgetByAccessibleName(name)->isVisible(), name);
    }
    QCOMPARE(findWidgetByAccessibleName("SystemSettingsWin")->parentWidget(), &win);
}

// "opened" is the person a chat is expected with, and "groupCommand" the member names expected in
// the command to the server. At most one of them is filled in a row, and both are empty when
// nothing should happen.
void TestQiroMainWin::contactPickerOutcomes_data() {
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("chosen");  // "id:name"
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("groupCommand");
    QTest::newRow("cancelled") << false << QStringList{"u2:李四"} << ""
                               << "";
    QTest::newRow("nobody chosen") << true << QStringList{} << ""
                                   << "";
    QTest::newRow("one person: a chat") << true << QStringList{"u2:李四"} << "u2"
                                        << "";
    QTest::newRow("two people: a group") << true << QStringList{"u2:李四", "u3:王五"} << ""
                                         << "张三,李四,王五";
    // The user picked again is in already: never a member twice, never a
    // chat with oneself.
    QTest::newRow("only oneself: nothing") << true << QStringList{"me:张三"} << ""
                                           << "";
    QTest::newRow("oneself and one other: a chat")
        << true << QStringList{"me:张三", "u2:李四"} << "u2"
        << "";
    QTest::newRow("oneself among two: a group of three")
        << true << QStringList{"u2:李四", "me:张三", "u3:王五"} << ""
        << "张三,李四,王五";
}

void TestQiroMainWin::contactPickerOutcomes() {
    QFETCH(bool, accept);
    QFETCH(QStringList, chosen);
    QFETCH(QString, opened);
    QFETCH(QString, groupCommand);
    CQiroMainWin win;
    win.show();
    QList<QPair<QString, QString>> rows;
    for (const QString& c : chosen) {
        // Splits at the first colon: "u2:李四" becomes the id "u2" and the name "李四".
        rows << qMakePair(c.section(':', 0, 0), c.section(':', 1));
    }
    // Has to be armed first, because createGroup() does not return until the picker's modal loop
    // has ended.
    answerPicker(accept, rows);
    // Started from a conversation with the user "me" named 张三.
    win.createGroup({L"me"}, L"张三");
    CSession session;
    // The lookup is for u2 specifically, the one person the table opens a chat with. A new row
    // that expects someone else needs this line changed.
    QCOMPARE(orvel()->getSession(L"u2", session), !opened.isEmpty());
    QStringList groupCommands;
    for (const QString& command : m_commands) {
        if (command.contains("\"createGroup\"")) {
            groupCommands << command;
        }
    }
    if (groupCommand.isEmpty()) {
        QVERIFY(groupCommands.isEmpty());
    } else {
        QCOMPARE(groupCommands.size(), 1);
        // The names must appear in the order user first, then the picks, and "me" exactly once
        // even in the row where the user was picked again.
        QVERIFY2(groupCommands[0].contains(groupCommand) && groupCommands[0].count("\"me\"") == 1 &&
                     groupCommands[0].contains("\"u3\""),
                 qPrintable(groupCommands[0]));
    }
}

void TestQiroMainWin::bareContactPickerRunsAndIsDiscarded() {
    CQiroMainWin win;
    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* picker = qobject_cast<CBaseCreateGroupBox*>(w);
            // The second cast rules out the derived picker that createGroup() uses, so this
            // answers the plain base picker and nothing else.
            if (picker && picker->isVisible() && !qobject_cast<CCreateGroupBox*>(w)) {
                // Read from inside the loop, since after the call there is no picker left to ask.
                // It stays false if no such picker ever appeared, which fails the check below.
                seen = picker->isInModalLoop();
                picker->choose(QStringLiteral("u2"), QStringLiteral("李四"));
                picker->OKClick();
            }
        }
    });
    win.runContactPicker();
    QVERIFY(seen);
    // Nothing comes of it: the picker is gone and nothing was sent.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QVERIFY(!qobject_cast<CBaseCreateGroupBox*>(w));
    }
    QVERIFY(m_commands.filter("createGroup").isEmpty());
}

void TestQiroMainWin::openSessionSelectsConversationPage() {
    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    win.selectLeftMenu(1);
    // An empty id is ignored entirely: the address page stays selected.
    win.openSession(QString(), 0, false);
    QCOMPARE(win.checkedLeftMenuId(), 1);
    win.hide();
    // Opening a real conversation does three things at once: it selects the conversation page,
    // creates the list entry and brings the hidden window back.
    win.openSession("u5", ConversationUser, false);
    QCOMPARE(win.checkedLeftMenuId(), 0);
    CSession session;
    QVERIFY(orvel()->getSession(L"u5", session));
    QVERIFY(win.isVisible());
    // Opening it again starts nothing new: the entry keeps its unread count.
    orvel()->openSession(entry("u5", ConversationUser, 4, true));
    // The free function goes through the window hub and takes the kind of conversation as a word.
    // An entry made afresh would not carry the 4 unread messages set just before, so the count
    // shows that the existing one was kept.
    openSessionByBelong("u5", QStringLiteral("user"));
    QVERIFY(orvel()->getSession(L"u5", session));
    QCOMPARE(session.unread, 4);
}

void TestQiroMainWin::splitConversation() {
    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    // Hidden first, so that the check below can tell a window that was left alone from one that
    // was brought up.
    win.hide();
    // Shown in a window of its own: the main window stays where it is.
    win.openSession("u6", ConversationUser, true);
    CMsgShowWinManager* chats = CMsgShowWinManager::instance();
    QVERIFY(chats->findWin("u6"));
    QVERIFY(chats->isSplit("u6"));
    QVERIFY(win.isHidden());
    // Its unread messages count on the badge but do not flash the taskbar.
    orvel()->openSession(entry("u6", ConversationUser, 2, true));
    post(NT_SESSION_UPDATED, NS_SUCCESS, "u6");
    QCOMPARE(win.unreadBadge()->countLabel()->text(), QString("2"));
    // The list of started windows is checked and not the flag, because the statement is about the
    // main window alone.
    QVERIFY(!m_alert.started.contains(&win));
    // The manager is shared by all the tests, so the separate window has to be removed here or it
    // would reach into the next one.
    chats->clear();
}

void TestQiroMainWin::trayClickOpensFirstUnread() {
    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    win.hide();
    // With nothing unread the result is empty and no conversation is opened.
    QCOMPARE(win.openFirstUnread(), QString());
    // The context reason belongs to the tray menu and must not raise the window, while a plain
    // click does.
    win.onTrayIconActive(QSystemTrayIcon::Context);
    QVERIFY(win.isHidden());
    win.onTrayIconActive(QSystemTrayIcon::Trigger);
    QVERIFY(win.isVisible());

    orvel()->openSession(entry("u8", ConversationUser, 2, true));
    orvel()->openSession(entry("u9", ConversationUser, 5, false));
    win.selectLeftMenu(1);
    win.hide();
    win.onTrayIconActive(QSystemTrayIcon::DoubleClick);
    QCOMPARE(win.checkedLeftMenuId(), 0);
    QVERIFY(win.isVisible());
    // u9 has more unread messages but is muted, so it is passed over and u8 is the one opened.
    QCOMPARE(win.openFirstUnread(), QString("u8"));
}

void TestQiroMainWin::hotKeyTexts() {
    CQiroMainWin win;
    // Offscreen no key is global; the failure names the key as the settings do.
    QCOMPARE(win.registerCatchScreenHotKey(65, 0x0C000000), QString("热键Ctrl + Alt + A注册失败!"));
    // The first number is the key and the second its Qt modifiers: 65 is A, and 0x0C000000 is
    // Control (0x04000000) plus Alt (0x08000000). With no modifier the text names no key at all.
    QCOMPARE(win.registerShowMainWinHotKey(65, 0), QString("热键注册失败!"));
    QCOMPARE(win.registerHotKey(65, 0x0C000000, nullptr), QString("热键Ctrl + Alt + A注册失败!"));
    // Each shortcut is made once and belongs to the window.
    CGlobalShortcut* capture = win.catchScreenShortcut();
    QVERIFY(capture && capture->parent() == &win);
    // Registering another key, here Control and B, reuses the shortcut object. Connections made to
    // it earlier therefore keep working when the user changes the key.
    win.registerCatchScreenHotKey(66, 0x04000000);
    QCOMPARE(win.catchScreenShortcut(), capture);
    QVERIFY(win.showMainWinShortcut() && win.showMainWinShortcut() != capture);
    // Its key fires the capture.
    int captures = 0;
    CQiroMainWin::setCaptureRunner([&captures] {
        ++captures;
        return QPixmap();
    });
    // The signal is emitted by hand because no key can be registered on this platform. The null
    // picture makes the run count as a cancelled capture.
    emit capture->activated();
    QCOMPARE(captures, 1);
}

void TestQiroMainWin::captureWithFakeEditor() {
    CQiroMainWin win;
    int runs = 0;
    bool catchingDuring = false;
    QPixmap shot(40, 30);
    shot.fill(Qt::red);
    // Replaces the screenshot editor and works inside the capture, which is the moment to look at
    // the busy flag. Without that flag the nested call would start the runner again, and so on
    // without end.
    CQiroMainWin::setCaptureRunner([&] {
        ++runs;
        // The hot key pressed again during the capture does nothing.
        win.catchScreen(nullptr, nullptr);
        catchingDuring = win.property("catchingWin").toBool();
        return shot;
    });
    QApplication::clipboard()->clear();
    win.catchScreen(nullptr, nullptr);
    QCOMPARE(runs, 1);
    QVERIFY(catchingDuring);
    QVERIFY(!win.property("catchingWin").toBool());
    const QString file = win.lastCaptureFile();
    // Compared as absolute paths of the directory, so the slash that was added to the temporary
    // path does not matter.
    QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(m_temp.path()).absoluteFilePath());
    // The 36 characters are a UUID in its usual form, 32 hexadecimal digits and 4 hyphens, which
    // gives every capture its own file name.
    QVERIFY2(QRegularExpression("^Qiro_CatchTempPic_[0-9a-f-]{36}\\.jpg$")
                 .match(QFileInfo(file).fileName())
                 .hasMatch(),
             qPrintable(file));
    QVERIFY(QFile::exists(file));
    QCOMPARE(QImage(file).size(), QSize(40, 30));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->image().size(), QSize(40, 30), 30000);

    // Cancelled: no file, the clipboard untouched; each capture a new name.
    QApplication::clipboard()->clear();
    CQiroMainWin::setCaptureRunner([] { return QPixmap(); });
    win.catchScreen(nullptr, nullptr);
    // The name is assigned even when the capture is cancelled, so a non-empty lastCaptureFile()
    // does not mean that there is a file. Check that it exists before using it.
    QVERIFY(win.lastCaptureFile() != file);
    QVERIFY(!QFile::exists(win.lastCaptureFile()));
    QVERIFY(QApplication::clipboard()->image().isNull());
    QVERIFY(!win.property("catchingWin").toBool());

    // A conversation window's input receives this capture's picture, and only
    // a capture that was saved.
    CSessionWin target(QStringLiteral("u1"));
    // The runner still returns a null picture at this point, so the first capture into the window
    // must insert nothing. Inserting by file name without looking at the result would leave a
    // broken image in the input.
    QVERIFY(target.textEdit());
    win.catchScreen(&target, nullptr);
    QVERIFY(!target.textEdit()->toHtml().contains("<img"));
    CQiroMainWin::setCaptureRunner([&shot] { return shot; });
    win.catchScreen(&target, nullptr);
    QVERIFY2(target.textEdit()->toHtml().contains("<img"), qPrintable(target.textEdit()->toHtml()));

    // With ScreensHideWindows, the active window is hidden during the capture
    // and shown again after it.
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.ScreensHideWindows = true; });
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    // The setting hides the active window, so the test has to wait until this one really is
    // active; otherwise there would be nothing to hide.
    QTRY_VERIFY(other.isActiveWindow());
    bool hiddenDuring = false;
    CQiroMainWin::setCaptureRunner([&] {
        hiddenDuring = other.isHidden();
        return shot;
    });
    win.catchScreen(nullptr, &other);
    QVERIFY(hiddenDuring);
    QVERIFY(other.isVisible());
}

// Offscreen (as under Wayland) nothing can be grabbed, and an empty grab
// gives nothing either: a box says so, no editor opens, no window is hidden.
void TestQiroMainWin::captureOnDesktopWithoutGrab_data() {
    QTest::addColumn<bool>("emptySource");
    QTest::newRow("desktop without grabbing") << false;
    QTest::newRow("empty grab") << true;
}

void TestQiroMainWin::captureOnDesktopWithoutGrab() {
    QFETCH(bool, emptySource);
    if (emptySource) {
        // Replaces the grab of the screen itself, one level below the capture runner. No runner is
        // installed in this test, so the window's own capture path is the one that runs.
        setScreenSource([] { return QPixmap(); });
    }
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.ScreensHideWindows = true; });
    CQiroMainWin win;
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    win.catchScreen(nullptr, &other);
    // Put back before the first check, because a failing check leaves the function and the empty
    // source would stay for the tests that follow.
    setScreenSource({});
    QCOMPARE(m_fixture.boxes.size(), 1);
    QCOMPARE(m_fixture.boxes[0].title, QString("提示"));
    QCOMPARE(m_fixture.boxes[0].text, QString("当前桌面不允许截图!"));
    QVERIFY(!m_fixture.boxes[0].showCancel);
    QVERIFY(m_fixture.boxes[0].showOk);
    // The busy flag must be down again after a refusal, or later captures would be ignored as if
    // one were still running.
    QVERIFY(!win.property("catchingWin").toBool());
    QVERIFY(other.isVisible());
    QVERIFY(!QFile::exists(win.lastCaptureFile()));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QVERIFY(!w->inherits("CGrabForm"));
    }
}

// An empty second column means that the address is refused. Otherwise it is the exact encoded
// form: a space becomes %20 and a quotation mark %22, while separators such as # ? & and = keep
// their meaning.
void TestQiroMainWin::webPageAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("ticket in query") << "http://127.0.0.1:9/circle/#auth?ticket=ab cd&mac=1"
                                     << "http://127.0.0.1:9/circle/#auth?ticket=ab%20cd&mac=1";
    QTest::newRow("ticket in path")
        << "https://h.example/ticket-signin.html#/update-password.html/t\"<k>/m"
        << "https://h.example/ticket-signin.html#/update-password.html/t%22%3Ck%3E/m";
    QTest::newRow("non-ASCII") << "http://h/a?n=张"
                               << "http://h/a?n=%E5%BC%A0";
    // Escapes already present are left as they are. Encoding them again would turn %20 into %2520
    // and change the address.
    QTest::newRow("escapes kept") << "http://h/a%20b?x=%2B"
                                  << "http://h/a%20b?x=%2B";
    QTest::newRow("empty") << ""
                           << "";
    // Addresses with schemes other than those of web pages yield an empty URL, so a script or a
    // local file is not handed to the desktop.
    QTest::newRow("not a web page") << "javascript:alert(1)"
                                    << "";
    QTest::newRow("file") << "file:///etc/passwd"
                          << "";
}

void TestQiroMainWin::webPageAddresses() {
    QFETCH(QString, address);
    QFETCH(QString, encoded);
    const QUrl url = webPageUrl(toUnicode(address));
    QCOMPARE(QString::fromLatin1(url.toEncoded()), encoded);
    // The return value tells whether the address was passed on. It has to agree with the recorded
    // openings: one for an accepted address and none for a refused one.
    QCOMPARE(openWebPage(toUnicode(address)), !encoded.isEmpty());
    QCOMPARE(m_fixture.urls.opened.size(), encoded.isEmpty() ? 0 : 1);
    if (!encoded.isEmpty()) {
        QCOMPARE(QString::fromLatin1(m_fixture.urls.opened[0].toEncoded()), encoded);
    }
}

void TestQiroMainWin::instanceClearedOnDestruction() {
    {
        CQiroMainWin win;
        QCOMPARE(CQiroMainWin::instance(), &win);
        QCOMPARE(CBaseQiroMainWin::instance(), &win);
        // Opens windows of different kinds, so that the end of the block shows all of them going
        // together with the main window, including those that find-or-create would otherwise
        // return to the next user.
        win.show();
        win.showGroupSettings("g1");
        win.onAboutTrayMenuClicked();
        win.showPersonalSettings();
    }
    // No window of this login stays for the next user.
    for (const char* name : {"g1", "CBaseAboutWin", "CPersonalSettingsWin", "CNewMsgPreviewWin"}) {
        QVERIFY2(!findWidgetByAccessibleName(name), name);
    }
    // All three global ways to the window must be cleared, because code elsewhere tests them for
    // null and would otherwise follow a pointer to a destroyed object.
    QVERIFY(!CQiroMainWin::instance());
    QVERIFY(!windowHub());
    QVERIFY(!CBaseQiroMainWin::instance());
    // Callers without a main window do nothing.
    openSessionByBelong("u1", QStringLiteral("user"));
    CSession session;
    // The call above found no window hub, so it returned without creating an entry for u1 in the
    // kernel.
    QVERIFY(!orvel()->getSession(L"u1", session));
}

QTEST_MAIN(TestQiroMainWin)
#include "tst_qiromainwin.moc"

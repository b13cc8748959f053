// Every window that becomes visible from start-up through the login against
// the test server and the opening of each page and panel of the main window
// is one of the real windows. A row, card or panel shown before it had its
// parent would show up here as a window of its own, for as long as it took
// to give it one.
#include <QTimer>
#include <QTest>

#include <QAbstractButton>
#include <QPointer>

#include "MainTestSupport.h"
#include "PeerMessages.h"
#include "PeerServer.h"
#include "Orvel/Orvel.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Startup.h"
#include "UI/Core/BaseContentBox.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/MessageBox.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionWin.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/PushButton.h"
#include "UI/contacts/AddressBox.h"
#include "UI/contacts/AddressTreeShowBox.h"
#include "UI/login/LoginWnd.h"
#include "UI/history/HistoryView.h"
#include "UI/history/MsgHistoryShowBox.h"
#include "UI/history/MsgHistoryWin.h"
#include "UI/main/QiroMainWin.h"
#include "fixtures/UrlRecorder.h"
#include "ui/WindowTestDoubles.h"

namespace {

const QString kDemoId = QStringLiteral("u1001");
const QString kPeerId = QStringLiteral("u1002");
const QString kGroupId = QStringLiteral("g-desktop");

// Records each widget that is shown while it is a window of its own.
class ShownWindows : public QObject {
public:
    struct Shown {
        QString className;
        QString text;
    };

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) {
                const QRect g = widget->geometry();
                shown.append({QString::fromLatin1(widget->metaObject()->className()),
                              QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
                                  .arg(QString::fromLatin1(widget->metaObject()->className()),
                                       widget->objectName())
                                  .arg(g.x())
                                  .arg(g.y())
                                  .arg(g.width())
                                  .arg(g.height())});
            }
        }
        return false;
    }

    QList<Shown> shown;
};

// Clicks a row of a list or tree where the user would.
void clickRow(QAbstractItemView* view, QListWidgetItem* item) {
    auto* list = static_cast<QListWidget*>(view);
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

}  // namespace

class TestTopLevelWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        const QByteArray testRoot = qgetenv("QIRO_TEST_ROOT");
        QDir().mkpath(QString::fromLocal8Bit(testRoot + "/tmp"));
        qputenv("TMPDIR", testRoot + "/tmp");
        // From the very start: the singletons and the login window too.
        qApp->installEventFilter(&m_windows);
        initApplication(*qApp);
        CMessageBox::setAnswerer(
            [](const QString&, const QString&, QWidget*, bool, bool) { return true; });
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
        CBaseQiroMainWin::setTrayAvailability([] { return true; });
        // The update box is a real window, but not one this test waits for.
        CQiroMainWin::setNewVersionDelay(3600 * 1000);
    }

    void cleanupTestCase() {
        qApp->removeEventFilter(&m_windows);
        closeAllWindows();
        orvel()->logout();
        resetWindowTestDoubles();
        deleteWindowSingletons();
    }

    void onlyTheRealWindowsAreShown() {
        QPointer<CQiroMainWin> mainWin;
        bool visited = false;
        // A step: the login, the main window's making, a part of the visit, the end.
        UiLoopGuard guard(120000);

        UiLoopWindows windows;
        windows.newLoginWindow = [&]() -> CBaseLoginWnd* {
            auto* login = new CLoginWnd;
            fillDemoLogin(login, m_peer.httpPort());
            QTimer::singleShot(0, login, [login] { login->clickLogin(); });
            return login;
        };
        windows.newMainWindow = [&]() -> CBaseQiroMainWin* {
            // What arrives while the main window is being made: each kind
            // of row the conversation and the history show.
            pushMessages();
            mainWin = new CQiroMainWin;
            QTimer::singleShot(0, mainWin, [&] {
                visitEveryPanel(mainWin, guard);
                guard.nextStep();
                visited = true;
                mainWin->quitApplication();
            });
            return mainWin;
        };
        QVERIFY2(guard.run(windows), "the cycle did not end by itself");
        QVERIFY(visited);
        // The main window takes the windows of its login with it.
        QTRY_VERIFY_WITH_TIMEOUT(mainWin.isNull(), 30000);

        // The windows the user opened.
        const QStringList realWindows = {
            "CLoginWnd",         "CQiroMainWin",         "CMsgHistoryWin",     "CSessionWin",
            "CGroupSettingsBox", "CPersonalSettingsWin", "CSystemSettingsWin", "CPersonalDataWinEx",
            "CCreateGroupBox",   "CNewMsgPreviewWin",    "CGroupShareWin"};
        QStringList unexpected;
        QSet<QString> real;
        for (const ShownWindows::Shown& shown : m_windows.shown) {
            if (realWindows.contains(shown.className)) {
                real << shown.className;
            } else {
                unexpected << shown.text;
            }
        }
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QStringLiteral("; "))));
        // Each of them was opened.
        for (const QString& name : realWindows) {
            QVERIFY2(real.contains(name), qPrintable(name));
        }
    }

private:
    void pushMessages() {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QList<QPair<int, QJsonObject>> contents = {
            {MsgTypeText, QJsonObject{{"txt", "你好"}}},
            {MsgTypeShake, QJsonObject()},
            {MsgTypeFile, QJsonObject{{"attachId", "f-missing"},
                                      {"attachExt", "pdf"},
                                      {"title", "报告.pdf"},
                                      {"length", 2048}}},
            {MsgTypeImage,
             QJsonObject{{"attachId", "p-missing"}, {"attachExt", "png"}, {"length", 100}}}};
        int n = 0;
        for (const auto& content : contents) {
            ++n;
            m_peer.pushTo(kDemoId, QStringLiteral("message"),
                          CPeerMessages::messageObject(
                              QStringLiteral("start-%1-%2").arg(now).arg(n), now + n, kPeerId,
                              QStringLiteral("李娜"), QStringLiteral("user"), kDemoId,
                              QStringLiteral("张伟"), content.first, content.second));
        }
    }

    // Each conversation of the list opened in the pane, each page of the
    // main window, each panel of the address book with a card in it, the
    // message manager's tabs, a group chat split off with its windows, the
    // hub's cards and settings, the unread box, the search and the picker.
    void visitEveryPanel(CQiroMainWin* win, UiLoopGuard& guard) {
        QTRY_VERIFY_WITH_TIMEOUT(win->isVisible(), 30000);
        auto* conversations = qobject_cast<CBaseContentBox*>(win->contentBoxById(0));
        QVERIFY(conversations);
        CBaseListWidget* list = conversations->listWidget();
        QTRY_VERIFY_WITH_TIMEOUT(list->count() >= 2, 30000);
        for (CBaseListItemEx* row : list->rows()) {
            clickRow(list, row->listItem());
            QTRY_VERIFY_WITH_TIMEOUT(CMsgShowWinManager::instance()->findWin(row->id()), 30000);
        }

        guard.nextStep();
        for (const char* page : {"AddressBook", "WorkAssistant", "AppCenter", "Recent"}) {
            QAbstractButton* button = win->leftMenuButtonByName(QLatin1String(page));
            QVERIFY2(button, page);
            button->click();
            QCoreApplication::processEvents();
        }

        guard.nextStep();
        auto* book = qobject_cast<CAddressBox*>(win->contentBoxById(1));
        QVERIFY(book);
        win->leftMenuButtonByName(QStringLiteral("AddressBook"))->click();
        for (const char* category : {"NewFriend", "GroupList", "FriendCorp", "CorpAddBook"}) {
            CBaseListItemEx* row = book->categoryItem(QLatin1String(category));
            QVERIFY2(row, category);
            clickRow(book->listWidget(), row->listItem());
            QTRY_VERIFY_WITH_TIMEOUT(book->currentPanel() && book->currentPanel()->isVisible(),
                                     30000);
            // A person or group of the panel, in its card.
            auto* view =
                qobject_cast<QListWidget*>(book->currentPanel()->findChild<QAbstractItemView*>());
            QVERIFY2(view, category);
            // The new friends may have none to show.
            if (QTest::qWaitFor([view] { return view->count() > 0; }, 5000)) {
                clickRow(view, view->item(view->count() - 1));
            }
            QCoreApplication::processEvents();
        }
        // A friend of the list, in the book's own card.
        if (CBaseListItemEx* last =
                book->listWidget()->rows().value(book->listWidget()->count() - 1)) {
            clickRow(book->listWidget(), last->listItem());
        }
        // The organisation opened a level down, and a person's card.
        auto* tree = qobject_cast<CAddressTreeShowBox*>(book->currentPanel());
        if (tree) {
            CBaseListTree* view = tree->listTree();
            clickRow(view, view->item(0));
            QTRY_VERIFY_WITH_TIMEOUT(view->count() > 1, 30000);
            clickRow(view, view->item(view->count() - 1));
        }
        QCoreApplication::processEvents();

        guard.nextStep();
        // The message manager with the history of the colleague who wrote.
        win->showMessageManager();
        auto* manager = qobject_cast<CMsgHistoryWin*>(findWidgetByAccessibleName("CMsgHistoryWin"));
        QVERIFY(manager);
        QVERIFY(QTest::qWaitForWindowExposed(manager));
        manager->historyShowBox()->setSession(kPeerId, 0);
        CMsgHistoryShowBox* box = manager->historyShowBox();
        QTRY_VERIFY_WITH_TIMEOUT(box->messageView()->rows().size() >= 3, 30000);
        // Its files (the pushed one is not on disk) and its pictures.
        box->selectTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(!box->fileView()->rows().isEmpty(), 30000);
        box->selectTab(2);
        QCoreApplication::processEvents();
        manager->close();

        guard.nextStep();
        // A group conversation with its members, split off into its own
        // window, and its files and settings.
        win->leftMenuButtonByName(QStringLiteral("Recent"))->click();
        win->openSession(kGroupId, 1, false);
        QTRY_VERIFY_WITH_TIMEOUT(CMsgShowWinManager::instance()->findWin(kGroupId), 30000);
        QCoreApplication::processEvents();
        win->openSession(kGroupId, 1, true);
        auto* chat = qobject_cast<CSessionWin*>(CMsgShowWinManager::instance()->findWin(kGroupId));
        QVERIFY(chat);
        QTRY_VERIFY(chat->isWindow() && chat->isVisible());
        chat->groupShareButton()->click();
        chat->openGroupSettings(true);
        QCoreApplication::processEvents();

        guard.nextStep();
        // The cards and settings windows of the hub, and the unread box.
        win->showUserData(kPeerId, nullptr);
        win->showPersonalSettings();
        win->showSystemSettings();
        // Unread from someone no window shows: the unread box lists it.
        m_peer.pushTo(kDemoId, QStringLiteral("message"),
                      CPeerMessages::messageObject(
                          QStringLiteral("unread-%1").arg(QDateTime::currentMSecsSinceEpoch()),
                          QDateTime::currentMSecsSinceEpoch(), QStringLiteral("u1008"),
                          QStringLiteral("某人"), QStringLiteral("user"), kDemoId,
                          QStringLiteral("张伟"), MsgTypeText, QJsonObject{{"txt", "在吗"}}));
        QTRY_VERIFY_WITH_TIMEOUT(orvel()->getTotalUnread() > 0, 30000);
        win->showNewMsgPreview();
        QCoreApplication::processEvents();

        guard.nextStep();
        // The contact search of the conversation page.
        conversations->searchBar()->setText(QStringLiteral("李"));
        QTRY_VERIFY_WITH_TIMEOUT(conversations->searchListWidget()->count() > 0, 30000);
        conversations->clearSearchKey();

        guard.nextStep();
        // The contact picker, modal: looked at while it runs, then closed.
        QTimer::singleShot(0, [] {
            QWidget* picker = nullptr;
            (void)QTest::qWaitFor(
                [&picker] {
                    for (QWidget* w : QApplication::topLevelWidgets()) {
                        if (w->inherits("CCreateGroupBox") && w->isVisible()) {
                            picker = w;
                        }
                    }
                    return picker != nullptr;
                },
                5000);
            if (picker) {
                picker->close();
            }
        });
        win->startCreateGroup();
        QCoreApplication::processEvents();
    }

    CPeerServer m_peer;
    ShownWindows m_windows;
    UrlRecorder m_urls;
};

QTEST_MAIN(TestTopLevelWindows)
#include "tst_toplevelwindows.moc"

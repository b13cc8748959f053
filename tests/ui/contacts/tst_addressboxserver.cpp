// The address-book box, the profile card and the add-friend dialog against
// the test server, logged in as "demo" (u1001): the first load asks for the
// friends and lists them by initial; deleting "test" (u1002) reaches the
// server and is pushed to test's own connection; the dialog's request
// reaches test as a friend request; pinning sends "setUser"; the server's
// client configuration orders the category rows and the card's rows; and an
// empty friend list asks again only as long as the list's hash is new.
#include <QTest>

#include <QPushButton>
#include <QTextEdit>

#include <memory>

#include "ContactsTestSupport.h"
#include "Orvel/business/BusServerConfig.h"
#include "Orvel/core/ClientConfig.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/Session.h"
#include "PeerLineClient.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/contacts/AddNewFriendWin.h"
#include "UI/contacts/AddressBox.h"
#include "UI/contacts/PersonalDataWinEx.h"
#include "business/SocialTestSupport.h"

namespace {
const QString kTest = QStringLiteral("u1002");

// Counts the lines of this type from index `from` on. Callers pass a receivedCount() taken
// earlier, so traffic of tests that ran before stays out: with from = 5 and 8 lines received,
// indices 5, 6 and 7 are looked at.
int requestsOf(const CPeerServer& peer, const QString& type, int from) {
    int count = 0;
    const QList<CPeerLine> lines = peer.receivedLines();
    for (int i = from; i < lines.size(); ++i) {
        // The comparison adds 0 or 1. A line with the action "response" may carry the same type,
        // so it is left out and only requests count.
        count += lines[i].type.compare(type, Qt::CaseInsensitive) == 0 &&
                 lines[i].action != QLatin1String("response");
    }
    return count;
}

QJsonObject textEntry(const QString& key, const QString& value) {
    return QJsonObject{{"type", "text"}, {"key", key}, {"value", value}};
}
}  // namespace

class TestAddressBoxServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs the slots in the order declared here, and they share one server and one store.
    // This one waits for the row that deleteReachesTheOtherAccount takes away, so it has to stay
    // ahead of it.
    void firstLoadListsFriends();
    void deleteReachesTheOtherAccount();
    void dialogSendsTheRequest();
    void pinSendsSetUser();
    void serverClientConfiguration();
    void emptyListStaysBounded();

private:
    bool loginTest(CPeerLineClient& test);

    // Members are destroyed in reverse order, so the hub, the heads and the skin go while the
    // fixture object still exists.
    SocialFixture m_fx;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<RecordingHub> m_hub;
};

// A failed check here returns at once and Qt Test then skips the test slots, so none of them meets
// a missing skin, head manager or hub.
void TestAddressBoxServer::initTestCase() {
    QVERIFY(m_fx.start());
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    // A source that fills in nothing: the photo stays as it was handed over, and no head depends
    // on a picture from the server.
    m_heads->setHeadSource([](const QString&, int, CPhoto*) {});
    m_hub = std::make_unique<RecordingHub>();
}

void TestAddressBoxServer::cleanupTestCase() {
    // The answerer is static state. The one installed by the delete test captures a local by
    // reference, so none may be left behind.
    CMessageBox::setAnswerer(nullptr);
    m_fx.stop();
}

// Stops at the first step that fails, since each needs the one before it: connect, handshake,
// login, and then the code "0000" in the answer. The client belongs to the caller, who must keep
// it alive for as long as it is to read pushes.
bool TestAddressBoxServer::loginTest(CPeerLineClient& test) {
    return test.connectTo(m_fx.peer.linkPort()) && test.handshake() &&
           test.login(QStringLiteral("test"), QStringLiteral("test123"))
                   .value(QStringLiteral("code"))
                   .toString() == QStringLiteral("0000");
}

void TestAddressBoxServer::firstLoadListsFriends() {
    // Taken before the box exists, so a request sent as early as its constructor is still found.
    const int from = m_fx.peer.receivedCount();
    CAddressBox box;
    box.resize(800, 560);
    box.show();
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("listFriend"), 10000, nullptr, from));
    // The request having reached the server does not mean its answer has been handled, so the row
    // is polled for.
    QTRY_VERIFY_WITH_TIMEOUT(box.listWidget()->findRow(kTest), 30000);
    // Every friend row stands under the caption of its initial.
    CBaseListWidget* list = box.listWidget();
    // Stays empty until the first caption row, so a friend listed ahead of any caption is compared
    // with an empty string.
    QString caption;
    for (int i = list->topCount(); i < list->count(); ++i) {
        CBaseListItemEx* row = list->rowAt(i);
        // Type 2 is a caption row. Its name is the initial expected of the rows after it, up to
        // the next caption.
        if (row->itemType() == 2) {
            caption = row->name();
        } else {
            QCOMPARE(friendInitial(row->name()), caption);
        }
    }
}

void TestAddressBoxServer::deleteReachesTheOtherAccount() {
    CPeerLineClient test(10000);
    // Logged in before anything is deleted, so that the connection is there when the server pushes
    // the removal.
    QVERIFY(loginTest(test));
    CAddressBox box;
    box.resize(800, 560);
    box.show();
    QTRY_VERIFY_WITH_TIMEOUT(box.listWidget()->findRow(kTest), 30000);
    QStringList asked;
    // Must be in place before the menu entry is chosen. It notes each question as "title|text" and
    // answers yes, so no real box waits for a click.
    CMessageBox::setAnswerer(
        [&asked](const QString& title, const QString& text, QWidget*, bool, bool) {
            asked << title + '|' + text;
            return true;
        });
    CBaseListWidget* list = box.listWidget();
    CBaseListItemEx* row = list->findRow(kTest);
    // Copied now, because the row itself may be gone once the deletion has gone through.
    const QString name = row->name();
    // The click position comes from the row's rectangle in the viewport, so the row has to be
    // scrolled into view first or the click could land outside the list.
    list->scrollToItem(row->listItem());
    MenuProbe probe;
    const int from = m_fx.peer.receivedCount();
    probe.rightClickAt(list, list->visualItemRect(row->listItem()).center(),
                       QStringLiteral("删除"));
    CMessageBox::setAnswerer(nullptr);
    // Comparing the whole list also proves that the question was asked exactly once.
    QCOMPARE(asked, QStringList{"删除好友|是否删除好友" + name + "?"});
    CPeerLine removal;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("removeFriend"), 10000, &removal, from));
    QJsonObject push;
    QVERIFY(test.readPush(QStringLiteral("removeFriend"), &push));
    // The push names the friend who deleted, demo, and not the account it is sent to.
    QCOMPARE(push.value("data").toObject().value("userId").toString(),
             QString(SocialFixture::kDemoUser));
    // The answer (event 28) rebuilds the list without test.
    QTRY_VERIFY_WITH_TIMEOUT(!box.listWidget()->findRow(kTest), 30000);
}

void TestAddressBoxServer::dialogSendsTheRequest() {
    CPeerLineClient test(10000);
    QVERIFY(loginTest(test));
    // The dialog is given only an id, so the person is put into the store before setUser.
    CUser person;
    person.id = toUnicode(kTest);
    person.name = L"李娜";
    QVERIFY(m_fx.data->saveUser(person));
    CAddNewFriendWin dialog;
    dialog.setUser(kTest);
    dialog.show();
    dialog.verifyEdit()->setPlainText(QStringLiteral("我是张伟,加个好友"));
    const int from = m_fx.peer.receivedCount();
    QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
    CPeerLine sent;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("addFriend"), 10000, &sent, from));
    QJsonObject push;
    QVERIFY(test.readPush(QStringLiteral("addFriend"), &push));
    const QJsonObject data = push.value("data").toObject();
    QCOMPARE(data.value("userId").toString(), QString(SocialFixture::kDemoUser));
    QCOMPARE(data.value("message").toString(), QStringLiteral("我是张伟,加个好友"));
}

void TestAddressBoxServer::pinSendsSetUser() {
    CSession entry;
    entry.id = toUnicode(kTest);
    entry.name = L"李娜";
    entry.belong = 0;
    m_fx.data->sessions.addToTop(entry);
    // Made with new because the card deletes itself after the pin. The QPointer turns null at that
    // moment, which the last check waits for; a card on the stack would be destroyed twice.
    QPointer<CPersonalDataWinEx> card = new CPersonalDataWinEx;
    card->setUser(kTest);
    card->show();
    QCOMPARE(card->topButton()->text(), QStringLiteral("聊天置顶"));
    const int from = m_fx.peer.receivedCount();
    QTest::mouseClick(card->topButton(), Qt::LeftButton);
    CPeerLine pin;
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("setUser"), 10000, &pin, from));
    // Going through QVariant accepts true, 1 or "1" for the flag; QJsonValue::toBool() would read
    // the last two as false.
    QVERIFY(pin.message.value("data").toObject().value("top").toVariant().toBool());
    QTRY_VERIFY(!card);
}

void TestAddressBoxServer::serverClientConfiguration() {
    // The first entry fixes which category rows show and in what order, the second renames the
    // group row only, and "card" names the rows to hide. So the other two categories below keep
    // their own titles, "qq" is hidden and "Email" stays.
    const QJsonArray list{textEntry("AddBook_UpMenu", "GroupList,NewFriend,CorpAddBook"),
                          textEntry("AddBook_UpMenu_GroupList_Title", "我的群"),
                          textEntry("card", "Mobile,QQ")};
    m_fx.script(QStringLiteral("clientConfig"), QStringLiteral("0000"),
                QJsonObject{{"md5", "cfg-1"}, {"list", list}});
    CBusinessManager::instance()->busServerConfig()->requestClientConfig();
    // The macro evaluates its expression anew at each poll, so the lambda copies the current
    // configuration every time until the scripted hash shows up in it.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            CClientConfigData now;
            orvel()->config()->clientConfig.copyTo(now);
            return now.md5 == L"cfg-1";
        }(),
        30000);
    m_fx.peer.clearScript();

    CAddressBox box;
    QStringList shown;
    for (int i = 0; i < box.listWidget()->topCount(); ++i) {
        // The box is never shown here; an item's hidden flag can be read all the same.
        if (!box.listWidget()->item(i)->isHidden()) {
            shown << box.listWidget()->rowAt(i)->name();
        }
    }
    QCOMPARE(shown, (QStringList{"我的群", "新的好友", "通讯录"}));
    CPersonalDataWinEx card;
    QCOMPARE(card.size(), QSize(230, 470));
    card.show();
    QVERIFY(!card.rows().value("qq").row->isVisibleTo(&card));
    QVERIFY(card.rows().value("Email").row->isVisibleTo(&card));
}

void TestAddressBoxServer::emptyListStaysBounded() {
    // An empty list under a fixed hash: one rebuild asks again, the answer
    // with the same hash posts nothing, and the asking stops.
    m_fx.script(QStringLiteral("listFriend"), QStringLiteral("0000"),
                QJsonObject{{"md5", "empty-1"}, {"list", QJsonArray()}});
    const int from = m_fx.peer.receivedCount();
    CAddressBox box;
    box.resize(800, 560);
    box.show();
    QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("listFriend"), 10000, nullptr, from));
    QTRY_COMPARE_WITH_TIMEOUT(box.listWidget()->count(), box.listWidget()->topCount(), 30000);
    // The first load counts one and the rebuild's question two. A third is tolerated, but more
    // would mean that each answer sets off another request.
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(m_fx.peer, QStringLiteral("listFriend"), from) >= 2, 30000);
    QVERIFY(requestsOf(m_fx.peer, QStringLiteral("listFriend"), from) <= 3);
    // Counted from this moment, so it passes only if no further request comes within 1.5 seconds.
    QVERIFY(!m_fx.peer.waitForRequest(QStringLiteral("listFriend"), 1500, nullptr,
                                      m_fx.peer.receivedCount()));
    m_fx.peer.clearScript();
}

QTEST_MAIN(TestAddressBoxServer)
#include "tst_addressboxserver.moc"

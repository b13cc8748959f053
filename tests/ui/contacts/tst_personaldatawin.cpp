// The profile card and the add-friend dialog on a store filled through the
// data layer, with the commands they send recorded: the card's size under
// each "card" configuration, its buttons for oneself, a friend and a person
// one may not talk to, the pin text and command, refreshes from events 2 and
// 37, placement at the cursor on a given screen and the auto-close; the
// dialog's prefilled text and selection, and a request sent only after
// "发送验证".
#include <QPointer>
#include <QTextEdit>
#include <QToolButton>

#include "ContactsTestSupport.h"
#include "Orvel/core/ClientConfig.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/Session.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/Label.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/TabItem.h"
#include "UI/Core/TabWidget.h"
#include "UI/Core/Widget.h"
#include "UI/contacts/AddNewFriendWin.h"
#include "UI/contacts/PersonalDataWinEx.h"

namespace {

// Builds the person used wherever company tabs matter: two companies but three positions, one in
// c1 and two in c2. With two positions in one company a test can see how the card joins several
// departments and posts on a single tab.
CUser worker(const QString& id, const QString& name) {
    CUser user = makePerson(id, name);
    user.signature = L"签名";
    user.mobile = L"13800000000";
    user.email = L"a@b.c";
    CEntrance one;
    one.id = L"c1";
    one.name = L"甲公司";
    CEntrance two;
    two.id = L"c2";
    two.name = L"乙公司";
    user.entrances = {one, two};
    CPosition p1;
    p1.corpId = L"c1";
    p1.departmentName = L"研发部";
    p1.name = L"工程师";
    CPosition p2;
    p2.corpId = L"c2";
    p2.departmentName = L"市场部";
    p2.name = L"顾问";
    // The copy keeps p2's company c2, so just the department and post are replaced. Changing p2's
    // company would move this position along with it.
    CPosition p3 = p2;
    p3.departmentName = L"销售部";
    p3.name = L"经理";
    user.positions = {p1, p2, p3};
    return user;
}

// Reads a row's text through the card's own row table. The key has to be one the card defines,
// such as "Mobile" or "Position", because the label pointer is used without a check.
QString rowValue(CPersonalDataWin& card, const QString& key) {
    return card.rows().value(key).value->text();
}

// Takes the head picture from the texture of the palette's window brush, not from a screen grab,
// so the result doesn't depend on painting or on what covers the window. It works as long as the
// card sets the head as a textured background and the image is larger than 5 pixels each way.
QColor headPixel(CPersonalDataWin& card) {
    return card.headArea()->palette().brush(QPalette::Window).textureImage().pixelColor(5, 5);
}

}  // namespace

// The offline core, the store and the recorders are set up once and shared by all the tests here.
// A test that alters the store, the conversations or the current user therefore has to put them
// back itself; init() and cleanup() reset just the recordings and the client configuration.
class TestPersonalDataWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cardSizeFromConfiguration_data();
    void cardSizeFromConfiguration();
    void cardShowsThePerson();
    void buttonsForWhom_data();
    void buttonsForWhom();
    void pinTextAndCommand();
    void longSignatureStaysBesideButtons_data();
    void longSignatureStaysBesideButtons();
    void buttonsCloseFirst();
    void refreshFromEvents();
    void placement_data();
    void placement();
    void autoClose();

    void dialogPrefilled();
    void dialogWithoutOwnName();
    void dialogSendsOnlyAfterTheButton();
    void dialogForUnknownPerson();

private:
    // Members are destroyed in reverse order, so the hub and the head manager go before the skin
    // manager.
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<RecordingHub> m_hub;
    // Borrowed from CDataManager::instance(); the test doesn't delete it.
    CDataManager* m_data = nullptr;
    // Filled by the command seam set in initTestCase() and emptied by init(), so a test sees just
    // what was sent since its own start.
    QList<QJsonObject> m_commands;
};

// The core is opened first because the data manager and the command seam are taken from it. A
// failed QVERIFY here makes Qt Test skip the test functions, so none of them runs on a half-filled
// store.
void TestPersonalDataWin::initTestCase() {
    QVERIFY(openOfflineCore(QStringLiteral("me"), QStringLiteral("我")));
    m_data = CDataManager::instance();
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource(solidHeadSource());
    m_hub = std::make_unique<RecordingHub>();
    // Commands land in m_commands instead of going to a server. The lambda holds this, and the
    // recording is done by the time a simulated click returns, which is why the tests compare
    // right after it.
    orvel()->setCommandSeam([this](const QJsonObject& command) { m_commands << command; });
    // u2 is saved but not made a friend, which gives the stranger case; u3 becomes a friend below,
    // and u4 has talking switched off.
    QVERIFY(m_data->saveUser(worker("u2", "李娜")));
    QVERIFY(m_data->saveUser(makePerson("me", "我")));
    QVERIFY(m_data->saveUser(makePerson("u3", "王芳")));
    CUser muted = makePerson("u4", "陈静");
    muted.talk = false;
    QVERIFY(m_data->saveUser(muted));
    QVERIFY(m_data->addFriend(L"u3"));
}

// Qt Test calls this before each test function and again before each data row, so a row starts
// with empty recordings.
void TestPersonalDataWin::init() {
    m_commands.clear();
    m_hub->calls.clear();
}

// Writes a freshly built configuration's values over the shared one. Qt Test runs this after a
// failed test too, so hidden rows from cardSizeFromConfiguration() can't shrink the cards of later
// tests.
void TestPersonalDataWin::cleanup() {
    CClientConfig builtIn;
    CClientConfigData data;
    builtIn.copyTo(data);
    orvel()->config()->clientConfig.set(data);
}

void TestPersonalDataWin::cardSizeFromConfiguration_data() {
    // Items "id:name:enabled".
    QTest::addColumn<QStringList>("items");
    // Starting from 500, each hidden line takes off 15: two lines give 500 - 2 * 15 = 470, one
    // gives 485.
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("hiddenKeys");
    QTest::newRow("none") << QStringList{} << 500 << QStringList{};
    // The configuration id and the row key can differ: the item "QQ" hides the row kept under
    // "qq".
    QTest::newRow("Mobile and QQ off")
        << QStringList{"Mobile::0", "QQ::0"} << 470 << QStringList{"Mobile", "qq"};
    QTest::newRow("department off")
        << QStringList{"DepartmentName::0"} << 485 << QStringList{"DepartmentName"};
    // The tab line is 30 px high, the card still shrinks by 15.
    QTest::newRow("companies off")
        << QStringList{"Entrances::0"} << 485 << QStringList{"Entrances"};
    // An id that matches no row must change neither the height nor the visible rows.
    QTest::newRow("no such row") << QStringList{"Nickname::0"} << 500 << QStringList{};
    // An enabled item with a name replaces the caption, while one with an empty name, here "room",
    // leaves the built-in caption standing.
    QTest::newRow("retitled") << QStringList{"Email:电子信箱:1", "room::1"} << 500 << QStringList{};
}

void TestPersonalDataWin::cardSizeFromConfiguration() {
    QFETCH(QStringList, items);
    QFETCH(int, height);
    QFETCH(QStringList, hiddenKeys);
    CClientConfigData config;
    for (const QString& text : items) {
        // An empty middle part is kept by split(), so "Mobile::0" gives "Mobile", "" and "0", and
        // parts[2] exists for each item in the table.
        const QStringList parts = text.split(':');
        CClientConfigItem item;
        item.id = toUnicode(parts[0]);
        item.name = toUnicode(parts[1]);
        item.enabled = parts[2] == "1";
        config.card.set(item);
    }
    // The configuration has to be in place before the card is built: the size is compared straight
    // after construction, with no person set and nothing shown yet.
    orvel()->config()->clientConfig.set(config);
    CPersonalDataWinEx card;
    QCOMPARE(card.size(), QSize(230, height));
    card.show();
    for (auto it = card.rows().cbegin(); it != card.rows().cend(); ++it) {
        // A row with a container widget is judged by that container; one without it is judged by
        // its value widget. isVisibleTo() asks about visibility relative to the card, so it tells
        // a hidden row from one that is merely inside a window not on screen.
        QWidget* shown = it.value().row ? it.value().row : it.value().value;
        QCOMPARE(shown->isVisibleTo(&card), !hiddenKeys.contains(it.key()));
    }
    // The post and telephone stay when the department goes.
    QVERIFY(card.rows().value("Position").caption->isVisibleTo(&card));
    const QString email = card.rows().value("Email").caption->text();
    QCOMPARE(email, items.contains("Email:电子信箱:1") ? QStringLiteral("电子信箱")
                                                       : QStringLiteral("邮   箱"));
    QCOMPARE(card.rows().value("room").caption->text(), QStringLiteral("房间号"));
    QCOMPARE(card.rows().value("qq").caption->text(), QStringLiteral("Q    Q"));
}

// Fills the card with u2 from the store and checks texts, fixed sizes and the company tabs. The
// tab slot is called directly with a company id, so the department and post rows are tested
// without depending on where a tab is drawn.
void TestPersonalDataWin::cardShowsThePerson() {
    CPersonalDataWinEx card;
    card.setUser("u2");
    card.show();
    QCOMPARE(card.nameLabel()->text(), QStringLiteral("李娜"));
    QCOMPARE(card.signatureLabel()->text(), QStringLiteral("签名"));
    QCOMPARE(rowValue(card, "Mobile"), QStringLiteral("13800000000"));
    QCOMPARE(card.rows().value("Mobile").value->toolTip(), QStringLiteral("13800000000"));
    QCOMPARE(card.headArea()->size(), QSize(228, 210));
    QCOMPARE(card.sendButton()->text(), QStringLiteral("发消息"));
    QCOMPARE(card.sendButton()->size(), QSize(150, 35));
    QCOMPARE(card.addButton()->size(), QSize(55, 20));
    // Two tabs in list order, the first current with its department and post.
    const QList<CTabItem*> tabs = card.corpTabs()->tabs();
    // u2 has three positions but two companies, and tabs follow the companies.
    QCOMPARE(tabs.size(), 2);
    QCOMPARE(tabs[0]->id(), QStringLiteral("c1"));
    QCOMPARE(rowValue(card, "DepartmentName"), QStringLiteral("研发部"));
    QCOMPARE(rowValue(card, "Position"), QStringLiteral("工程师"));
    // Both positions in c2 match, so their departments and posts are joined with a comma in the
    // order worker() lists them: p2, then p3.
    card.onCorpTabClicked("c2");
    QCOMPARE(rowValue(card, "DepartmentName"), QStringLiteral("市场部,销售部"));
    QCOMPARE(rowValue(card, "Position"), QStringLiteral("顾问,经理"));
    // A company without a position for this person empties the row; the text of the tab before
    // must not stay.
    card.onCorpTabClicked("c9");
    QCOMPARE(rowValue(card, "DepartmentName"), QString());
    // The head held now fills the head area (the offline core has none).
    QVERIFY(card.headArea()->autoFillBackground());
    // A double click neither maximizes nor moves anything.
    QTest::mouseDClick(&card, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QVERIFY(!card.isMaximized());
}

void TestPersonalDataWin::buttonsForWhom_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("add");
    QTest::addColumn<bool>("top");
    QTest::addColumn<bool>("send");
    // The add button is for strangers: it is absent for oneself, for a friend and for a person
    // with talk off. Pin and send disappear just for oneself.
    QTest::newRow("self") << "me" << false << false << false;
    QTest::newRow("friend") << "u3" << false << true << true;
    QTest::newRow("talk off") << "u4" << false << true << true;
    QTest::newRow("stranger") << "u2" << true << true << true;
    // Not in the store: the card keeps its empty start, all three buttons.
    QTest::newRow("unknown") << "nobody" << true << true << true;
}

void TestPersonalDataWin::buttonsForWhom() {
    QFETCH(QString, user);
    QFETCH(bool, add);
    QFETCH(bool, top);
    QFETCH(bool, send);
    CPersonalDataWinEx card;
    card.setUser(user);
    card.show();
    QCOMPARE(card.addButton()->isVisibleTo(&card), add);
    QCOMPARE(card.topButton()->isVisibleTo(&card), top);
    QCOMPARE(card.sendButton()->isVisibleTo(&card), send);
    // Nobody is pinned during this test, so the caption is the one that offers pinning. It is
    // compared for hidden buttons as well.
    QCOMPARE(card.topButton()->text(), QStringLiteral("聊天置顶"));
    // The card keeps the id it was given even when the store has no such person; the dialog
    // differs, as dialogForUnknownPerson() shows.
    QCOMPARE(card.userId(), user);
}

void TestPersonalDataWin::longSignatureStaysBesideButtons_data() {
    QTest::addColumn<bool>("addHidden");
    QTest::addColumn<bool>("topHidden");
    QTest::newRow("both buttons") << false << false;
    QTest::newRow("pin only") << true << false;
    QTest::newRow("no buttons") << true << true;
}

// Uses the base card and its setters directly, so the signature and the hidden buttons can be
// combined without a stored person for each case. Hiding a button gives the label more room, which
// is why the limits are read from the live geometry and not written as numbers.
void TestPersonalDataWin::longSignatureStaysBesideButtons() {
    QFETCH(bool, addHidden);
    QFETCH(bool, topHidden);
    const QString sign = QStringLiteral("今天也要努力工作，有事请打电话或者直接来研发中心三楼找我，谢谢大家");
    CPersonalDataWin card;
    card.setSignature(sign);
    card.setAddFriendHidden(addHidden);
    card.setTopHidden(topHidden);
    card.show();
    // Geometry is read after the window is exposed, when the layout has given the label and
    // buttons their places.
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    CLabelEx* label = card.signatureLabel();
    QWidget* strip = label->parentWidget();
    const QRect shown = label->geometry();
    // Inside the strip, left of every button still shown.
    QVERIFY2(shown.right() < strip->width(), qPrintable(QString::number(shown.right())));
    for (QWidget* button : {static_cast<QWidget*>(card.addButton()),
                            static_cast<QWidget*>(card.topButton())}) {
        // Hidden buttons are left out, since the label may take over their space. The comparison
        // below holds while label and buttons share one parent, because geometry() is relative to
        // it.
        if (button->isVisibleTo(&card)) {
            QVERIFY2(shown.right() < button->geometry().left(),
                     qPrintable(QStringLiteral("%1 %2").arg(shown.right()).arg(
                         button->geometry().left())));
        }
    }
    // Shortened with an ellipsis to the width it has; the whole text in the tip.
    const QString text = label->text();
    QVERIFY(text.endsWith(QChar(0x2026)));
    // Measured with the label's own font, so the check follows the skin's font and size.
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(text) <= shown.width());
    QVERIFY(label->toolTip().contains(sign));
    // A short one is shown whole.
    card.setSignature(QStringLiteral("签名"));
    // Set while the card is on screen: the new text must replace the shortened one, with no
    // ellipsis left over.
    QCOMPARE(label->text(), QStringLiteral("签名"));
}

// Covers both sides of the pin button: with a conversation it sends the opposite of the present
// state, without one it sends nothing. In both cases the card closes and deletes itself.
void TestPersonalDataWin::pinTextAndCommand() {
    CSession entry;
    entry.id = L"u3";
    entry.name = L"王芳";
    entry.top = true;
    // The conversation is put among the pinned ones before setUser(), because the caption is
    // expected to be right as soon as the card is shown.
    m_data->sessions.addToTop(entry);
    // The card is created on the heap and watched by a QPointer, since it deletes itself after
    // closing; on the stack it would be destroyed twice.
    QPointer<CPersonalDataWinEx> card = new CPersonalDataWinEx;
    card->setUser("u3");
    card->show();
    QCOMPARE(card->topButton()->text(), QStringLiteral("取消置顶"));
    QTest::mouseClick(card->topButton(), Qt::LeftButton);
    QCOMPARE(m_commands.size(), 1);
    QCOMPARE(m_commands[0].value("type").toString(), QStringLiteral("setUser"));
    QCOMPARE(m_commands[0].value("id").toString(), QStringLiteral("u3"));
    // The conversation was pinned, so the click asks for top = false.
    QCOMPARE(m_commands[0].value("top").toBool(), false);
    // The deletion may wait for the event loop, so the pointer is polled until it turns null.
    QTRY_VERIFY(!card);
    // The conversation list is shared, so u3 is taken out again; otherwise later cards for u3
    // would start as pinned.
    m_data->sessions.remove(L"u3");

    // No conversation: the click only closes the card.
    m_commands.clear();
    card = new CPersonalDataWinEx;
    card->setUser("u2");
    card->show();
    QTest::mouseClick(card->topButton(), Qt::LeftButton);
    QVERIFY(m_commands.isEmpty());
    QTRY_VERIFY(!card);
}

// For send and add, the window call must be recorded and the card already gone from view when the
// click returns. The deletion itself may follow later.
void TestPersonalDataWin::buttonsCloseFirst() {
    const struct {
        const char* button;
        QString call;
    } cases[] = {{"send", "openSession u2 0 0"}, {"add", "showAddFriend u2"}};
    for (const auto& c : cases) {
        m_hub->calls.clear();
        QPointer<CPersonalDataWinEx> card = new CPersonalDataWinEx;
        card->setUser("u2");
        card->show();
        QPushButton* button =
            QByteArray(c.button) == "send" ? card->sendButton() : card->addButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_hub->calls, QStringList{c.call});
        // Accepts a card that is already deleted as well as one that is merely hidden; the null
        // check has to come first.
        QVERIFY(!card || !card->isVisible());
        QTRY_VERIFY(!card);
    }
}

// Sends update() the events a card must ignore, then the one it must take, for the person's data
// and for the head picture. The ignored ones carry data that would show if it were used, so an
// unchanged card proves the filter on id and status.
void TestPersonalDataWin::refreshFromEvents() {
    CPersonalDataWinEx card;
    card.setUser("u2");
    card.show();
    CUser fresh = worker("u2", "李娜娜");
    fresh.mobile = L"139";
    CUser other = makePerson("u3", "别人");
    card.update(NT_USER_CHANGED, NS_SUCCESS, L"u3", L"", &other);
    card.update(NT_USER_CHANGED, NS_FAILURE, L"u2", L"", &fresh);
    card.update(NT_USER_CHANGED, NS_STARTED, L"u2", L"", &fresh);
    // A success without a record is allowed and must leave the card as it is, so the data pointer
    // has to be checked before use.
    card.update(NT_USER_CHANGED, NS_SUCCESS, L"u2", L"", nullptr);
    QCOMPARE(card.nameLabel()->text(), QStringLiteral("李娜"));
    // The name comes from the record passed with the event: "李娜娜" isn't saved to the store in this
    // test, where u2 is still "李娜".
    card.update(NT_USER_CHANGED, NS_SUCCESS, L"u2", L"", &fresh);
    QCOMPARE(card.nameLabel()->text(), QStringLiteral("李娜娜"));
    QCOMPARE(rowValue(card, "Mobile"), QStringLiteral("139"));
    QCOMPARE(card.userId(), QStringLiteral("u2"));

    CPhoto photo;
    photo.id = L"u2";
    photo.image = QImage(20, 20, QImage::Format_ARGB32);
    photo.image.fill(Qt::red);
    // The colour before the event is the reference for the two ignored events, and it must not be
    // red already or the last check would prove nothing.
    const QColor before = headPixel(card);
    QVERIFY(before != QColor(Qt::red));
    // The event's id is u3 although the photo itself says u2. The card has to go by the event's id
    // and keep its picture.
    card.update(NT_HEAD_IMAGE_READY, NS_SUCCESS, L"u3", L"", &photo);
    card.update(NT_HEAD_IMAGE_READY, NS_FAILURE, L"u2", L"", &photo);
    QCOMPARE(headPixel(card), before);
    card.update(NT_HEAD_IMAGE_READY, NS_SUCCESS, L"u2", L"", &photo);
    QCOMPARE(headPixel(card), QColor(Qt::red));
}

void TestPersonalDataWin::placement_data() {
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QPoint>("corner");
    const QRect screen(0, 0, 1000, 800);
    Q_UNUSED(screen);
    // At (100, 100) a card of 230 x 500 ends before 1000 and 800, so its corner is the cursor
    // itself.
    QTest::newRow("room everywhere") << QPoint(100, 100) << QPoint(100, 100);
    // Left of the cursor, then 5 px toward it.
    QTest::newRow("right edge") << QPoint(900, 100) << QPoint(675, 100);
    // Each axis is decided alone. Here 700 + 500 passes the bottom at 800, so y becomes 700 - 500
    // + 5 = 205, while x stays 100. In the corner case both flip: 990 - 230 + 5 = 765 and 790 -
    // 500 + 5 = 295.
    QTest::newRow("bottom edge") << QPoint(100, 700) << QPoint(100, 205);
    QTest::newRow("corner") << QPoint(990, 790) << QPoint(765, 295);
}

void TestPersonalDataWin::placement() {
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, corner);
    const QSize size(230, 500);
    const QPoint placed = CPersonalDataWinEx::placeAtCursor(cursor, size, QRect(0, 0, 1000, 800));
    QCOMPARE(placed, corner);
    // The 5 px are what keep the cursor inside a flipped card: from x = 675 it covers 675 to 904
    // and so includes 900, whereas from 670 it would end at 899. The auto-close depends on this,
    // as a card placed beside the cursor would close at once.
    QVERIFY(QRect(placed, size).contains(cursor));
}

void TestPersonalDataWin::autoClose() {
    QPointer<CPersonalDataWinEx> card = new CPersonalDataWinEx;
    card->setUser("u2");
    // The cursor is moved before showWindow(), which places the card by it.
    QCursor::setPos(200, 200);
    card->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(card));
    QVERIFY(card->frameGeometry().contains(QCursor::pos()));
    card->startAutoCloseTimer(50);
    QVERIFY(card->autoCloseTimerId() != 0);
    // Over the card it stays, several ticks long.
    QTest::qWait(200);
    QVERIFY(card);
    // 40 px beyond the bottom right corner is clearly outside the frame, so a following tick
    // closes and deletes the card.
    QCursor::setPos(card->frameGeometry().bottomRight() + QPoint(40, 40));
    QTRY_VERIFY_WITH_TIMEOUT(!card, 30000);
}

void TestPersonalDataWin::dialogPrefilled() {
    CAddNewFriendWin dialog;
    dialog.setUser("u2");
    dialog.show();
    QCOMPARE(dialog.size(), QSize(395, 205));
    QCOMPARE(dialog.userId(), QStringLiteral("u2"));
    QCOMPARE(dialog.userName(), QStringLiteral("李娜"));
    QCOMPARE(dialog.nameLabel()->width(), 80);
    QCOMPARE(dialog.headWidget()->size(), QSize(80, 80));
    QCOMPARE(dialog.sendButton()->text(), QStringLiteral("发送验证"));
    QTextEdit* edit = dialog.verifyEdit();
    // The text is the prefix "我是" plus one's own name, which here is "我". The selection starts at
    // 2, after the prefix, so typing replaces the name and keeps the prefix.
    QCOMPARE(edit->toPlainText(), QStringLiteral("我是我"));
    QCOMPARE(edit->textCursor().selectedText(), QStringLiteral("我"));
    QCOMPARE(edit->textCursor().selectionStart(), 2);
    // focusWidget() names the child that has or would get the focus, so the check doesn't need the
    // window to be active.
    QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(edit));
    QVERIFY(!dialog.isAccepted());
    // Fixed: no maximizing, also not by a double click on its title area.
    QTest::mouseDClick(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
    QVERIFY(!dialog.isMaximized());
    QCOMPARE(dialog.size(), QSize(395, 205));
}

// With an empty own name just the prefix remains: nothing is selected and the cursor waits at
// position 2, behind it.
void TestPersonalDataWin::dialogWithoutOwnName() {
    CUser nameless = makePerson("me", "");
    QVERIFY(m_data->setCurrentUser(nameless));
    CAddNewFriendWin dialog;
    dialog.setUser("u2");
    QCOMPARE(dialog.verifyEdit()->toPlainText(), QStringLiteral("我是"));
    QVERIFY(!dialog.verifyEdit()->textCursor().hasSelection());
    QCOMPARE(dialog.verifyEdit()->textCursor().position(), 2);
    // The current user belongs to the shared core, so the name is restored for the tests that
    // follow.
    QVERIFY(m_data->setCurrentUser(makePerson("me", "我")));
}

void TestPersonalDataWin::dialogSendsOnlyAfterTheButton() {
    {
        CAddNewFriendWin dialog;
        dialog.setUser("u2");
        dialog.show();
        // The text is edited first, so that closing by the title bar is tested with a changed
        // message at hand.
        dialog.verifyEdit()->setPlainText("改过的");
        // The title bar's close button sends nothing.
        auto* bar = dialog.findChild<CCustomTitleBar*>();
        QVERIFY(bar && bar->closeButton()->isVisibleTo(&dialog));
        QVERIFY(!bar->maxButton()->isVisibleTo(&dialog));
        QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QVERIFY(m_commands.isEmpty());
    }
    // An empty message is still sent, a line break must survive, and text that looks like markup
    // must arrive as typed.
    const QStringList texts{"", "第一行\n第二行", "<b>不是格式</b>"};
    for (const QString& text : texts) {
        // init() runs once for the whole function, so each round clears the commands itself to
        // keep the count at one.
        m_commands.clear();
        CAddNewFriendWin dialog;
        dialog.setUser("u2");
        dialog.show();
        dialog.verifyEdit()->setPlainText(text);
        QVERIFY(m_commands.isEmpty());
        QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
        QVERIFY(dialog.isAccepted());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(m_commands.size(), 1);
        QCOMPARE(m_commands[0].value("type").toString(), QStringLiteral("addFriend"));
        QCOMPARE(m_commands[0].value("userId").toString(), QStringLiteral("u2"));
        QCOMPARE(m_commands[0].value("userName").toString(), QStringLiteral("李娜"));
        QCOMPARE(m_commands[0].value("msg").toString(), text);
    }
}

// Unlike the card, the dialog doesn't keep an id the store doesn't know: id, name and text all
// stay empty.
void TestPersonalDataWin::dialogForUnknownPerson() {
    CAddNewFriendWin dialog;
    dialog.setUser("nobody");
    dialog.show();
    QVERIFY(dialog.userId().isEmpty());
    QVERIFY(dialog.userName().isEmpty());
    QVERIFY(dialog.verifyEdit()->toPlainText().isEmpty());
    // Nobody to ask: the send only closes.
    QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QVERIFY(m_commands.isEmpty());
}

// Supplies main() with an application object and runs the test slots in the order they are
// declared. The moc file is included below because the Q_OBJECT class is defined in this source
// file, not in a header.
QTEST_MAIN(TestPersonalDataWin)
#include "tst_personaldatawin.moc"

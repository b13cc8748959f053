// The address book's panel frame, its four base panels and the user card,
// offscreen: the list area before and after a list is installed, the title,
// the logo in the content pane, the skin colours, no menu on a panel without
// one; the card's rows under the server's card list, company tabs with their
// departments and posts, clearing for a person the store lacks, event 2 and
// the "发消息" button.
#include <QTest>

#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>

#include <memory>

#include "ContactsTestSupport.h"
#include "Orvel/core/ClientConfig.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/Photo.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/TabItem.h"
#include "UI/Core/TabWidget.h"
#include "UI/contacts/BaseAddressTreeShowBox.h"
#include "UI/contacts/BaseFriendCorpShowBox.h"
#include "UI/contacts/BaseGroupShowBox.h"
#include "UI/contacts/BaseNewFriendShowBox.h"
#include "UI/contacts/UserPreViewWinEx.h"

namespace {

CEntrance company(const QString& id, const QString& name) {
    CEntrance entrance;
    entrance.id = toUnicode(id);
    entrance.name = toUnicode(name);
    return entrance;
}

// The department comes before the title, the reverse of what the field name "name" may suggest.
// Either may be empty, which companyTexts relies on.
CPosition post(const QString& corpId, const QString& department, const QString& title) {
    CPosition position;
    position.corpId = toUnicode(corpId);
    position.departmentName = toUnicode(department);
    position.name = toUnicode(title);
    return position;
}

// 王五 works for two companies: two posts in A, one in B.
CUser twoCompanies() {
    // The post in B stands between the two in A on purpose: the texts for A must skip it and still
    // keep the order of the other two. The markup in the qq value is there to show that it is
    // displayed literally.
    CUser user = makePerson("w5", "王五");
    user.mobile = L"13800000005";
    user.email = L"w5@example.invalid";
    user.qq = L"<b>5</b>";
    user.entrances = {company("A", "甲公司"), company("B", "乙公司")};
    user.positions = {post("A", "研发部", "工程师"), post("B", "销售部", "顾问"),
                      post("A", "测试部", "组长")};
    return user;
}

// The key must be spelt as the card spells it, "qq" but "Mobile": for an unknown one value()
// returns a default entry with no label behind it. The result is the text as displayed, so a long
// one may be elided; fullText() has the whole.
QString valueOf(CUserPreViewWin& card, const QString& key) {
    return card.rows().value(key).value->text();
}

// Reads the row's own hidden state, so the answer does not depend on whether the card's window is
// on screen.
bool rowHidden(CUserPreViewWin& card, const QString& key) {
    return card.rows().value(key).row->isHidden();
}

// Returns the tabs' ids and not their captions, so the company 甲公司 appears as "A".
QStringList tabTexts(CUserPreViewWin& card) {
    QStringList texts;
    for (CTabItem* tab : card.corpTabs()->tabs()) {
        texts << tab->id();
    }
    return texts;
}

}  // namespace

class TestAddressPanels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void frameListArea();
    void basePanels_data();
    void basePanels();
    void noMenuWithoutOverride();
    void cardRowsFollowConfig_data();
    void cardRowsFollowConfig();
    void companyTexts_data();
    void companyTexts();
    void cardShowsPerson();
    void cardClearsAndRefreshes();
    void sendButton();

private:
    std::unique_ptr<CUserPreViewWinEx> makeCard();

    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<RecordingHub> m_hub;
    // Borrowed from CDataManager::instance() and never deleted here.
    CDataManager* m_data = nullptr;
};

void TestAddressPanels::initTestCase() {
    // Comes first, since the data manager used below must have an open store to save the two
    // people in. They are saved once for the whole run, so a test must not change them in the
    // store.
    QVERIFY(openOfflineCore(QStringLiteral("me"), QStringLiteral("我")));
    m_data = CDataManager::instance();
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource([](const QString&, int, CPhoto*) {});
    m_hub = std::make_unique<RecordingHub>();
    QVERIFY(m_data->saveUser(twoCompanies()));
    // Has a telephone number but no company and no mobile number, so switching to this person from
    // 王五 shows whether earlier values and rows are cleared.
    CUser alone = makePerson("solo", "孤");
    alone.telephone = L"021-1";
    QVERIFY(m_data->saveUser(alone));
}

// Qt Test calls this after every slot and after every data row. Without it the card settings of
// one row in cardRowsFollowConfig would still apply to the next, and sendButton would find calls
// recorded earlier.
void TestAddressPanels::cleanup() {
    m_hub->calls.clear();
    orvel()->config()->clientConfig.set(CClientConfigData());
}

void TestAddressPanels::frameListArea() {
    CBaseAddressShowBox frame;
    QVERIFY(!frame.listView());
    // The QPointers in this test turn null when the frame deletes the widget, which a plain
    // pointer could not show.
    QPointer<QLabel> placeholder = frame.listArea()->findChild<QLabel*>();
    QVERIFY(placeholder);
    QCOMPARE(placeholder->text(), QStringLiteral("here add a addressTress"));
    QCOMPARE(frame.title(), QStringLiteral("show list titile"));
    QCOMPARE(frame.findChild<QWidget*>("topLayout")->height(), 46);

    // A widget added after the view stands below it; a second view replaces
    // everything, the earlier view and the added widget too.
    QPointer<QListWidget> first = new QListWidget;
    frame.setListView(first);
    // Polled, because the deletion may happen only once the event loop runs.
    QTRY_VERIFY(placeholder.isNull());
    QPointer<QLabel> extra = new QLabel(QStringLiteral("extra"));
    frame.addListWidget(extra);
    QBoxLayout* area = frame.listArea()->boxLayout();
    QCOMPARE(area->indexOf(first), 0);
    QCOMPARE(area->indexOf(extra), 1);
    // A plain pointer is enough: this view stays in the frame until the end and is deleted with
    // it.
    auto* second = new QListWidget;
    frame.setListView(second);
    QTRY_VERIFY(first.isNull() && extra.isNull());
    QCOMPARE(frame.listView(), second);
    // Only the new view is left, so the added label has gone from the layout as well as from
    // memory.
    QCOMPARE(area->count(), 1);

    // Until a panel puts a card there, the content pane shows the logo.
    frame.resize(600, 400);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QWidget* logo = frame.findChild<QWidget*>("logoWin");
    QVERIFY(logo && logo->isVisible());
    QCOMPARE(frame.contentPane()->boxLayout()->indexOf(logo), 0);
    // The separators between the list and the pane, and under the title.
    const QString listBox = frame.findChild<QWidget*>("listBox")->styleSheet();
    // The sheet may be written with or without a blank after the colon, so both spellings pass; on
    // failure the whole sheet is printed.
    QVERIFY2(
        listBox.contains("border-right-width:1px") || listBox.contains("border-right-width: 1px"),
        qPrintable(listBox));
}

void TestAddressPanels::basePanels_data() {
    // Picks the panel class in the switch of basePanels; 3 is handled by its default branch.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    // Appended directly to "selected{background:" and searched for as plain text, so it has to be
    // spelt exactly as in the sheet, without blanks after the commas.
    QTest::addColumn<QString>("selected");  // the selected row's colour in the sheet
    QTest::newRow("organisation") << 0 << "通讯录"
                                  << "rgb(255,241,189)";
    QTest::newRow("friend requests") << 1 << "新的好友"
                                     << "rgb(255,241,189)";
    QTest::newRow("groups") << 2 << "群组"
                            << "rgb(255,241,189)";
    QTest::newRow("partners") << 3 << "友好企业"
                              << "rgb(255,241,189)";
}

void TestAddressPanels::basePanels() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, selected);
    std::unique_ptr<CBaseAddressShowBox> panel;
    switch (kind) {
        case 0:
            panel = std::make_unique<CBaseAddressTreeShowBox>();
            break;
        case 1:
            panel = std::make_unique<CBaseNewFriendShowBox>();
            break;
        case 2:
            panel = std::make_unique<CBaseGroupShowBox>();
            break;
        default:
            panel = std::make_unique<CBaseFriendCorpShowBox>();
            break;
    }
    QCOMPARE(panel->title(), title);
    QVERIFY(panel->listView());
    // The view must be a direct child of the list area, so a view parked on the panel itself would
    // fail.
    QCOMPARE(panel->listView()->parentWidget(), panel->listArea());
    // The organisation and the partner companies are trees, the other two are flat lists; the
    // check fails in either direction, for a tree where a list belongs too.
    QCOMPARE(kind == 0 || kind == 3, qobject_cast<CBaseListTree*>(panel->listView()) != nullptr);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    const QString sheet = panel->listView()->styleSheet();
    QVERIFY2(sheet.contains("selected{background:" + selected), qPrintable(sheet));
}

void TestAddressPanels::noMenuWithoutOverride() {
    CBaseNewFriendShowBox panel;
    auto* list = static_cast<CBaseListWidget*>(panel.listView());
    // The base panel starts without rows, so one is added to have something to click on.
    auto* row = new CBaseListItemEx(8);
    row->setId(QStringLiteral("m1"));
    row->setName(QStringLiteral("请求"));
    list->addRow(row);
    QSignalSpy accepted(list, SIGNAL(AccpetClicked(QString)));
    panel.resize(600, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QPoint at = list->visualItemRect(row->listItem()).center();
    // A menu opened with exec() would run its own event loop, and sendEvent below would not
    // return. The timer also fires inside that loop, notes the popup and closes it, so a menu
    // makes the test fail instead of hang.
    QTimer poll;
    bool menuSeen = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuSeen = true;
            popup->close();
        }
    });
    poll.start(10);
    // visualItemRect works in viewport coordinates, so the event goes to the viewport and not to
    // the list, with the same point mapped to the screen as its global position.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    // Gives a menu that was opened without blocking, or queued for later, the chance to appear
    // before the checks.
    QCoreApplication::processEvents();
    QVERIFY(!menuSeen);
    QVERIFY(!QApplication::activePopupWidget());
}

// The card is shown straight away, with a fixed size so that eliding does not depend on a default
// width. A configuration meant for it has to be set before this call.
std::unique_ptr<CUserPreViewWinEx> TestAddressPanels::makeCard() {
    auto card = std::make_unique<CUserPreViewWinEx>();
    card->resize(600, 700);
    card->show();
    return card;
}

void TestAddressPanels::cardRowsFollowConfig_data() {
    QTest::addColumn<QString>("cardKeys");    // the server's "card" text: hidden rows
    QTest::addColumn<QString>("titledKey");   // an enabled entry with a name, or empty
    // Compared with the card's keys case and all, so these are spelt as in the card ("qq"), unlike
    // the server's text in the first column.
    QTest::addColumn<QStringList>("hidden");  // rows hidden after showing 王五
    QTest::addColumn<QString>("mobileCaption");
    QTest::newRow("nothing configured") << ""
                                        << "" << QStringList{} << "手机号码";
    QTest::newRow("QQ off, any case") << "QQ"
                                      << "" << QStringList{"qq"} << "手机号码";
    // Both rows are hidden on the new card. 王五's first company then brings "Position" back, so
    // only "room" is still expected to be hidden.
    QTest::newRow("post off, shown again by a company") << "Position,room"
                                                        << "" << QStringList{"room"} << "手机号码";
    QTest::newRow("mobile retitled") << ""
                                     << "Mobile" << QStringList{} << "工作手机";
    // The entry carries the name 工作手机 as well, but for the "Name" row, so the mobile caption must
    // keep its default.
    QTest::newRow("name has no caption") << ""
                                         << "Name" << QStringList{} << "手机号码";
}

void TestAddressPanels::cardRowsFollowConfig() {
    QFETCH(QString, cardKeys);
    QFETCH(QString, titledKey);
    QFETCH(QStringList, hidden);
    QFETCH(QString, mobileCaption);
    CClientConfigData config;
    if (!cardKeys.isEmpty()) {
        // The flag false switches off every key in the comma-separated text at once; keys that are
        // not named keep their rows.
        config.card.setItemsFlag(toUnicode(cardKeys), false);
    }
    if (!titledKey.isEmpty()) {
        CClientConfigItem item;
        item.id = toUnicode(titledKey);
        item.name = L"工作手机";
        config.card.set(item);
    }
    // Set before the card is made, since the first loop expects a card without a person to have
    // the rows hidden already.
    orvel()->config()->clientConfig.set(config);
    auto card = makeCard();
    const QStringList keys = {"Mobile", "Email",          "qq",       "weiXin",   "idNumber",
                              "room",   "DepartmentName", "Position", "Telephone"};
    // Before a person: what the configuration hid.
    for (const QString& key : keys) {
        // Whole entries are compared without regard to case: "Position,room" becomes two keys, and
        // "QQ" matches the card's "qq".
        const bool configured =
            cardKeys.split(',').contains(key, Qt::CaseInsensitive) && !cardKeys.isEmpty();
        QCOMPARE(rowHidden(*card, key), configured);
    }
    card->setUser(QStringLiteral("w5"));
    for (const QString& key : keys) {
        // Compared with the table and not with the configuration, because showing a person may
        // bring a configured row back.
        QVERIFY2(rowHidden(*card, key) == hidden.contains(key), qPrintable(key));
    }
    QCOMPARE(card->rows().value("Mobile").caption->text(), mobileCaption);
    // Holds in every data row: neither hiding the row nor renaming another one touches this
    // caption.
    QCOMPARE(card->rows().value("qq").caption->text(), QStringLiteral("QQ"));
}

void TestAddressPanels::companyTexts_data() {
    QTest::addColumn<QStringList>("posts");  // "corp|department|title"
    QTest::addColumn<QString>("corp");
    QTest::addColumn<QString>("departments");
    QTest::addColumn<QString>("titles");
    QTest::newRow("two posts") << QStringList{"A|研发部|工程师", "A|测试部|组长"} << "A"
                               << "研发部,测试部"
                               << "工程师,组长";
    QTest::newRow("other company's post left out")
        << QStringList{"A|研发部|工程师", "B|销售部|顾问"} << "B"
        << "销售部"
        << "顾问";
    // A comma goes in whenever the text so far is not empty, even if the next name is: 研发部
    // followed by an empty department gives "研发部," with the comma at the end.
    QTest::newRow("empty name after a name") << QStringList{"A|研发部|工程师", "A||组长"} << "A"
                                             << "研发部,"
                                             << "工程师,组长";
    // The reverse case: an empty first department leaves the text empty, so 测试部 follows without a
    // leading comma. The titles come in the other order and end as "工程师,".
    QTest::newRow("empty first name") << QStringList{"A||工程师", "A|测试部|"} << "A"
                                      << "测试部"
                                      << "工程师,";
    // No post belongs to C, so both texts are empty.
    QTest::newRow("company not the person's") << QStringList{"A|研发部|工程师"} << "C"
                                              << ""
                                              << "";
}

void TestAddressPanels::companyTexts() {
    QFETCH(QStringList, posts);
    QFETCH(QString, corp);
    QFETCH(QString, departments);
    QFETCH(QString, titles);
    CUser user = makePerson("p", "某");
    user.entrances = {company("A", "甲"), company("B", "乙")};
    for (const QString& text : posts) {
        // split() keeps empty parts by default, so "A||组长" still yields three fields with an empty
        // department; dropping them would leave f[2] out of range.
        const QStringList f = text.split('|');
        user.positions.push_back(post(f[0], f[1], f[2]));
    }
    // Works on the record alone, so neither a card nor the store is needed here.
    const CompanyPostTexts texts = companyPostTexts(user, corp);
    QCOMPARE(texts.departments, departments);
    QCOMPARE(texts.positions, titles);
}

void TestAddressPanels::cardShowsPerson() {
    auto card = makeCard();
    // Before anyone: captions, no values, no tabs.
    QCOMPARE(valueOf(*card, "Name"), QString());
    QVERIFY(card->corpTabs()->tabs().isEmpty());
    QCOMPARE(card->sendButton()->text(), QStringLiteral("发消息"));
    QCOMPARE(card->sendButton()->size(), QSize(220, 35));

    card->setUser(QStringLiteral("w5"));
    QCOMPARE(valueOf(*card, "Name"), QStringLiteral("王五"));
    QCOMPARE(valueOf(*card, "Mobile"), QStringLiteral("13800000005"));
    // Outside text stays text, in the label and in its tool tip.
    QCOMPARE(valueOf(*card, "qq"), QStringLiteral("<b>5</b>"));
    QCOMPARE(card->rows().value("qq").value->textFormat(), Qt::PlainText);
    // Qt shows a tool tip as rich text when it looks like markup, and the label's plain text
    // format has no effect there. The angle brackets must therefore arrive as entities.
    QVERIFY(card->rows().value("qq").value->toolTip().contains("&lt;b&gt;"));
    // Two tabs in company order, the first chosen with its two posts.
    QCOMPARE(tabTexts(*card), (QStringList{"A", "B"}));
    QVERIFY(card->corpTabs()->tabs().first()->isChecked());
    // The whole text is compared, since the label may show two departments elided.
    QCOMPARE(card->rows().value("DepartmentName").value->fullText(),
             QStringLiteral("研发部,测试部"));
    QCOMPARE(valueOf(*card, "Position"), QStringLiteral("工程师,组长"));
    QVERIFY(!rowHidden(*card, "Entrances"));
    // Choosing the second tab must replace the texts of A, not add to them: 王五 has a single post
    // in B.
    card->corpTabs()->setCurrentTab(card->corpTabs()->tabs().at(1));
    QCOMPARE(valueOf(*card, "DepartmentName"), QStringLiteral("销售部"));
    QCOMPARE(valueOf(*card, "Position"), QStringLiteral("顾问"));

    // A long department text is elided at the right; its tool tip is whole.
    const QString longName = QString(40, QChar(0x90E8));
    // Set directly, past any person. Forty wide characters do not fit the label, so it ends in the
    // ellipsis U+2026, while the tool tip equals the input because there is nothing in it to
    // escape.
    card->setDepartment(longName);
    CLabelEx* department = card->rows().value("DepartmentName").value;
    QVERIFY(department->text() != longName);
    QVERIFY(department->text().endsWith(QChar(0x2026)));
    QCOMPARE(department->toolTip(), longName);

    // Nobody's companies: no tabs, and the company rows go.
    card->setUser(QStringLiteral("solo"));
    QVERIFY(card->corpTabs()->tabs().isEmpty());
    // With no company there is nothing to choose, so the company row is hidden together with the
    // two rows that depend on it.
    for (const char* key : {"Entrances", "DepartmentName", "Position"}) {
        QVERIFY2(rowHidden(*card, key), key);
    }
    QVERIFY(!rowHidden(*card, "Telephone"));
    QCOMPARE(valueOf(*card, "Telephone"), QStringLiteral("021-1"));
    // 王五's number was here before; an empty value shows that fields the new person lacks are
    // cleared and not skipped.
    QCOMPARE(valueOf(*card, "Mobile"), QString());
}

void TestAddressPanels::cardClearsAndRefreshes() {
    auto card = makeCard();
    card->setUser(QStringLiteral("w5"));
    // A person the store lacks: no earlier person stays on the card.
    card->setUser(QStringLiteral("nobody"));
    // The id is kept although no record was found. It is what lets the later event for "nobody"
    // match this card.
    QCOMPARE(card->userId(), QStringLiteral("nobody"));
    QCOMPARE(valueOf(*card, "Name"), QString());
    QCOMPARE(valueOf(*card, "Mobile"), QString());
    QVERIFY(card->corpTabs()->tabs().isEmpty());
    QVERIFY(card->headWidget()->headId().isEmpty());

    // Event 2: for someone else, or failed, changes nothing; for the person
    // shown it fills the card from the event's record.
    CUser answer = makePerson("nobody", "新来的");
    answer.mobile = L"139";
    CUser other = makePerson("w5", "王五");
    // Each of these two calls breaks one condition only: the first succeeded but names another
    // person, the second names the right one but failed. If either were let through, the name
    // checked next would be 王五 or 新来的 instead of empty.
    card->update(NT_USER_CHANGED, NS_SUCCESS, L"w5", UnicodeString(), &other);
    card->update(NT_USER_CHANGED, NS_FAILURE, L"nobody", UnicodeString(), &answer);
    QCOMPARE(valueOf(*card, "Name"), QString());
    // Nothing was saved to the store for this person, so the name and number can only come from
    // the record passed along.
    card->update(NT_USER_CHANGED, NS_SUCCESS, L"nobody", UnicodeString(), &answer);
    QCOMPARE(valueOf(*card, "Name"), QStringLiteral("新来的"));
    QCOMPARE(valueOf(*card, "Mobile"), QStringLiteral("139"));
    // The head is bound only now that a record is known; after setUser alone its id was empty.
    QCOMPARE(card->headWidget()->headId(), QStringLiteral("nobody"));
}

void TestAddressPanels::sendButton() {
    auto card = makeCard();
    QSignalSpy sent(card.get(), SIGNAL(SendClicked()));
    // Before any person: the signal, but no chat to open.
    QTest::mouseClick(card->sendButton(), Qt::LeftButton);
    QCOMPARE(sent.count(), 1);
    // The signal goes out with or without a person, but the hub is asked to open a chat only when
    // there is an id to open it for.
    QCOMPARE(m_hub->calls, QStringList{});
    card->setUser(QStringLiteral("w5"));
    QTest::mouseClick(card->sendButton(), Qt::LeftButton);
    QCOMPARE(sent.count(), 2);
    // The whole list is compared, so the two clicks together led to exactly one call, for the
    // person shown.
    QCOMPARE(m_hub->calls, QStringList{"openSession w5 0 0"});
}

QTEST_MAIN(TestAddressPanels)
#include "tst_addresspanels.moc"

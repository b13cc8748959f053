// The profile rows (kinds, heights, read-only fields) and the personal
// settings window offscreen: filled from seeded users (no company, two posts
// in one company and another company's post), tab switching, refills that
// keep one tab per company and what the user is typing, edit mode, the card
// list with the window sizes, allowEditData, the bus events for the own id
// and others, and the one avatar dialog.
#include <QTest>

#include <QRadioButton>
#include <QTemporaryDir>

#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/ClientConfig.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/User.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/LineEditEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/RadioLabel.h"
#include "UI/Core/TabItem.h"
#include "UI/Core/TabWidget.h"
#include "UI/Core/Widget.h"
#include "UI/capture/SetAvatarEx.h"
#include "UI/settings/PersonalSetItem.h"
#include "UI/settings/PersonalSettingsWin.h"
#include "SettingsTestSupport.h"

namespace {
// The id is what ties a company to its posts: the window lists a post under the tab whose id
// equals the post's corpId.
CEntrance company(const char* id, const QString& name) {
    CEntrance c;
    c.id = toUnicode(QString::fromLatin1(id));
    c.name = toUnicode(name);
    return c;
}

// corpId must match the id given to company(), otherwise the post appears under no tab.
CPosition post(const char* corpId, const QString& department, const QString& title) {
    CPosition p;
    p.corpId = toUnicode(QString::fromLatin1(corpId));
    p.departmentName = toUnicode(department);
    p.name = toUnicode(title);
    return p;
}

// The values are chosen for the checks: the signature contains markup that must stay plain text,
// and sex 2 is the female button. The posts of c1 stand on both sides of the one of c2, so picking
// them by company has to skip the middle one. Each call returns a fresh user that a test can
// change freely.
CUser seededUser() {
    CUser u;
    u.id = L"u1";
    u.name = L"张三";
    u.signature = L"<b>不是粗体</b>";
    u.telephone = L"010-12345678";
    u.mobile = L"13800000000";
    u.email = L"zhang@example.com";
    u.sex = 2;
    u.qq = L"10001";
    u.weiXin = L"zhangsan";
    u.idNumber = L"110101199001011234";
    u.room = L"A-301";
    u.entrances = {company("c1", QStringLiteral("甲公司")),
                   company("c2", QStringLiteral("乙公司"))};
    u.positions = {post("c1", QStringLiteral("研发部"), QStringLiteral("工程师")),
                   post("c2", QStringLiteral("销售部"), QStringLiteral("经理")),
                   post("c1", QStringLiteral("质量部"), QStringLiteral("组长"))};
    return u;
}

void setCurrent(const CUser& user) {
    CDataManager::instance()->setCurrentUser(user);
}

// Starts from a copy of the present configuration and replaces only the card list and
// allowEditData, so the other settings stay as they are. A null string means no card list at all:
// the list is cleared and nothing is put in.
void setCard(const QString& ids, bool allowEditData) {
    CClientConfigData data;
    orvel()->config()->clientConfig.copyTo(data);
    data.card.clear();
    if (!ids.isNull()) {
        data.card.setItemsFlag(toUnicode(ids), false);
    }
    data.allowEditData = allowEditData;
    orvel()->config()->clientConfig.set(data);
}

// Gives the company ids in strip order, not the names shown on the tabs, so the rows can compare
// with "c1" and "c2".
QStringList tabTexts(CTabWidget* tabs) {
    QStringList texts;
    for (CTabItem* tab : tabs->tabs()) {
        texts << tab->id();
    }
    return texts;
}

// Gives the id of the first checked tab, or an empty string when none is checked.
QString checkedTab(CTabWidget* tabs) {
    for (CTabItem* tab : tabs->tabs()) {
        if (tab->isChecked()) {
            return tab->id();
        }
    }
    return QString();
}

// Asks whether the widget would be seen if its window were, so a hidden parent in between counts
// as hidden while the state of the window itself does not.
bool isShown(QWidget* w) {
    return w->isVisibleTo(w->window());
}

// (160, 160) is the middle of the 320 x 320 head area and lies above the name band, which starts
// at y = 270, so the pixel belongs to the picture.
QColor headCentre(CPersonalSettingsWin& win) {
    const QImage image = win.headArea()->grab().toImage();
    return image.pixelColor(160, 160);
}
}  // namespace

// The window takes its data from two shared places, the current user and the client configuration,
// so both are set before it is created. Bus events are played by calling update() directly with a
// record, without posting them, so the result is there on return; only pictures load later and
// need waitForPictureLoads().
class TestPersonalSettingsWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void profileRows_data();
    void profileRows();

    void viewState();
    void fillsFromUser();
    void companies_data();
    void companies();
    void refillKeepsOneTabPerCompany();
    void editMode();
    void refillWhileEditing();
    void busEvents_data();
    void busEvents();
    void cardList_data();
    void cardList();
    void allowEditData_data();
    void allowEditData();
    void oneAvatarDialog();

private:
    SettingsFixture m_fixture;
    QTemporaryDir m_dir;
};

void TestPersonalSettingsWin::initTestCase() {
    m_fixture.setUpWithUser();
    QVERIFY(m_dir.isValid());
}

void TestPersonalSettingsWin::cleanupTestCase() {
    m_fixture.tearDownWithUser();
}

void TestPersonalSettingsWin::init() {
    m_fixture.clearRecords();
    // Both are put back before each test because tests replace them: the seeded user, no card
    // list, and editing allowed.
    setCurrent(seededUser());
    setCard(QString(), true);
}

void TestPersonalSettingsWin::cleanup() {
    SettingsFixture::closeAllWindows();
}

// ---- Profile rows ----

void TestPersonalSettingsWin::profileRows_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("field");
    QTest::addColumn<bool>("line");
    QTest::newRow("field row") << 1 << 26 << true << false;
    QTest::newRow("separator row") << 2 << 1 << false << true;
    // A kind that is neither 1 nor 2 gives an empty row; -1 tells the test to expect no child
    // widgets and to skip the height checks.
    QTest::newRow("other kind") << 7 << -1 << false << false;
}

void TestPersonalSettingsWin::profileRows() {
    QFETCH(int, kind);
    QFETCH(int, height);
    QFETCH(bool, field);
    QFETCH(bool, line);
    CWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    auto* row = new PersonalSetItem(kind);
    // The row gets its parent when it is added to the layout of the holder, which then deletes it.
    layout->addWidget(row);
    holder.show();
    QCOMPARE(bool(row->field()), field);
    QCOMPARE(bool(row->caption()), field);
    QCOMPARE(bool(row->line()), line);
    if (height > 0) {
        // Height, minimum and maximum are all equal: the row is fixed, so a layout cannot stretch
        // or squeeze it.
        QCOMPARE(row->height(), height);
        QCOMPARE(row->minimumHeight(), height);
        QCOMPARE(row->maximumHeight(), height);
    } else {
        QVERIFY(row->findChildren<QWidget*>().isEmpty());
    }
    // The setters are called on each kind. Rows without a caption or field must ignore them, and
    // text() then gives an empty string.
    row->setTitle(QStringLiteral("姓名 :"));
    row->setText(QStringLiteral("张三"));
    QCOMPARE(row->text(), field ? QStringLiteral("张三") : QString());
    // A field row ignores the line; a separator row keeps its height either way.
    row->setLineHidden(false);
    if (line) {
        QVERIFY(row->line()->isVisible());
        QCOMPARE(row->line()->size(), QSize(220, 1));
        QCOMPARE(row->height(), 1);
        row->setLineHidden(true);
        QVERIFY(!row->line()->isVisible());
        // The row keeps its one pixel with the line hidden, so showing the lines in edit mode does
        // not move the rows below.
        QCOMPARE(row->height(), 1);
    }
    if (field) {
        QCOMPARE(row->caption()->text(), QString("姓名 :"));
        // Read-only until made editable: typing changes nothing.
        QVERIFY(row->field()->isReadOnly());
        QTest::keyClicks(row->field(), QStringLiteral("x"));
        QCOMPARE(row->text(), QString("张三"));
        row->setEditable(true);
        // Moves the cursor to the end without selecting, so that the "x" is appended and gives
        // "张三x".
        row->field()->end(false);
        QTest::keyClicks(row->field(), QStringLiteral("x"));
        QCOMPARE(row->text(), QString("张三x"));
        row->setEditable(false);
        QVERIFY(row->field()->isReadOnly());
    }
    // Called for rows without a field too, where both calls must simply do nothing.
    row->setEditable(true);
    row->setEditFocus();
}

// ---- Personal settings window ----

void TestPersonalSettingsWin::viewState() {
    CPersonalSettingsWin win;
    win.show();
    QCOMPARE(win.size(), QSize(322, 720));
    QVERIFY(win.isFixed());
    QCOMPARE(win.windowTitle(), QString("个人设置"));
    QVERIFY(win.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(win.headArea()->size(), QSize(320, 320));
    QCOMPARE(win.nameBandPanel()->size(), QSize(320, 50));
    // The band of 50 lies over the bottom edge of the head area: 320 - 50 = 270.
    QCOMPARE(win.nameBandPanel()->mapTo(win.headArea(), QPoint(0, 0)), QPoint(0, 270));
    QCOMPARE(win.penBtn()->size(), QSize(16, 16));
    QCOMPARE(win.editHeadBtn()->size(), QSize(65, 22));
    QCOMPARE(win.editHeadBtn()->text(), QString("编辑头像"));
    // Before editing, the pen and the head button show while save and close are hidden; editMode()
    // checks how the pen changes this.
    QVERIFY(isShown(win.penBtn()));
    QVERIFY(isShown(win.editHeadBtn()));
    QCOMPARE(win.saveBtn()->text(), QString("保存"));
    QCOMPARE(win.closeBtn()->text(), QString("关闭"));
    QVERIFY(!isShown(win.saveBtn()));
    QVERIFY(!isShown(win.closeBtn()));
    QCOMPARE(win.maleButton()->text(), QString(" 男"));
    QCOMPARE(win.femaleButton()->text(), QString(" 女"));
    QVERIFY(!win.maleButton()->isEnabled());
    QVERIFY(!win.femaleButton()->isEnabled());
    QCOMPARE(win.sexCaption()->text(), QString("性别 :"));
    QCOMPARE(win.corpTabWidget()->height(), 30);
    // In the order of fieldRows(). The sex row and the company tabs are not field rows, so eleven
    // captions stand against the thirteen row keys checked below.
    const QStringList captions{
        "姓名 :",     "签名 :", "部门 :", "职位 :",   "固定电话 :", "手机号码 :",
        "电子邮箱 :", "QQ :",   "微信 :", "身份证 :", "房间号 :"};
    QStringList shown;
    for (PersonalSetItem* row : win.fieldRows()) {
        shown << row->caption()->text();
        QVERIFY(row->field()->isReadOnly());
    }
    QCOMPARE(shown, captions);
    for (PersonalSetItem* line : win.separatorRows()) {
        QVERIFY(!line->line()->isVisible());
    }
    QCOMPARE(win.rowKeys().size(), 13);
    // The default head until the user's own picture is known.
    QVERIFY(win.headArea()->autoFillBackground());
}

void TestPersonalSettingsWin::fillsFromUser() {
    CPersonalSettingsWin win;
    win.show();
    QCOMPARE(win.nameText()->text(), QString("张三"));
    QCOMPARE(win.name(), QString("张三"));
    // Outside text is plain: no markup is interpreted.
    QCOMPARE(win.signature(), QString("<b>不是粗体</b>"));
    QCOMPARE(win.telephone(), QString("010-12345678"));
    QCOMPARE(win.mobile(), QString("13800000000"));
    QCOMPARE(win.email(), QString("zhang@example.com"));
    QCOMPARE(win.qq(), QString("10001"));
    QCOMPARE(win.weiXin(), QString("zhangsan"));
    QCOMPARE(win.idNumberItem()->text(), QString("110101199001011234"));
    QCOMPARE(win.roomItem()->text(), QString("A-301"));
    QCOMPARE(win.sex(), 2);
    QVERIFY(win.femaleButton()->isChecked());
    QVERIFY(!win.maleButton()->isChecked());
    // Filling the window also asks for the head picture of the user; the fixture records such a
    // request as id and number.
    QVERIFY(m_fixture.askedHeads.contains(QStringLiteral("u1/0")));
    // Only 1 and 2 select a button. Any other value, here 7, reads back as 0 and must also clear
    // the female button that was checked before.
    win.setSex(7);
    QCOMPARE(win.sex(), 0);
    QVERIFY(!win.femaleButton()->isChecked() && !win.maleButton()->isChecked());
    win.setSex(1);
    QCOMPARE(win.sex(), 1);
}

void TestPersonalSettingsWin::companies_data() {
    QTest::addColumn<bool>("withCompanies");
    QTest::addColumn<QString>("click");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("position");
    // The posts stay in the user while the companies are removed, so the empty texts show that
    // posts are not listed without a company tab.
    QTest::newRow("no company") << false << QString() << QStringList() << QString() << QString();
    // The posts of one company are joined with a comma in their stored order: "研发部" and "质量部" from
    // c1, without "销售部" from c2.
    QTest::newRow("first company: two posts, the other company's left out")
        << true << QString() << QStringList{"c1", "c2"} << QString("研发部,质量部")
        << QString("工程师,组长");
    QTest::newRow("second tab") << true << QString("c2") << QStringList{"c1", "c2"}
                                << QString("销售部") << QString("经理");
    QTest::newRow("back to the first") << true << QString("c1") << QStringList{"c1", "c2"}
                                       << QString("研发部,质量部") << QString("工程师,组长");
}

void TestPersonalSettingsWin::companies() {
    QFETCH(bool, withCompanies);
    QFETCH(QString, click);
    QFETCH(QStringList, tabs);
    QFETCH(QString, department);
    QFETCH(QString, position);
    CUser user = seededUser();
    if (!withCompanies) {
        user.entrances.clear();
    }
    // Must come before the window is created, as the window fills itself from the current user.
    setCurrent(user);
    CPersonalSettingsWin win;
    win.show();
    CTabWidget* strip = win.corpTabWidget();
    QCOMPARE(tabTexts(strip), tabs);
    if (!click.isEmpty()) {
        for (CTabItem* tab : strip->tabs()) {
            // Goes to c2 first in both clicking rows. Since c1 is checked on opening, selecting it
            // directly would be no change and would not test the refill of the posts.
            if (tab->id() == QLatin1String("c2")) {
                strip->setCurrentTab(tab);
            }
        }
        for (CTabItem* tab : strip->tabs()) {
            if (tab->id() == click) {
                strip->setCurrentTab(tab);
            }
        }
    }
    QCOMPARE(win.departmentItem()->text(), department);
    QCOMPARE(win.positionItem()->text(), position);
    if (withCompanies) {
        QCOMPARE(checkedTab(strip), click.isEmpty() ? QString("c1") : click);
        // The tab shows the company's name, while its id is what the posts are matched by.
        QCOMPARE(strip->tabs().first()->label()->text(), QString("甲公司"));
    }
}

void TestPersonalSettingsWin::refillKeepsOneTabPerCompany() {
    CPersonalSettingsWin win;
    win.show();
    CUser changed = seededUser();
    changed.name = L"张三丰";
    changed.entrances.push_back(company("c3", QStringLiteral("丙公司")));
    setCurrent(changed);
    // The same record is applied twice, as a second refill is where tabs would pile up. The
    // deferred deletes run after each round, so tabs already given up are gone before the count.
    for (int i = 0; i < 2; ++i) {
        win.update(NT_USER_CHANGED, NS_SUCCESS, L"u1", L"", &changed);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCOMPARE(tabTexts(win.corpTabWidget()), (QStringList{"c1", "c2", "c3"}));
    // The tab that was checked before the refill is still checked, and the posts below still
    // belong to it.
    QCOMPARE(checkedTab(win.corpTabWidget()), QString("c1"));
    QCOMPARE(win.nameText()->text(), QString("张三丰"));
    QCOMPARE(win.departmentItem()->text(), QString("研发部,质量部"));
    // Without a record the current user is taken.
    CUser current = seededUser();
    current.name = L"李四";
    setCurrent(current);
    win.update(NT_USER_CHANGED, NS_SUCCESS, L"u1", L"", nullptr);
    QCOMPARE(win.name(), QString("李四"));
    // The replacement has only c1 and c2, so the tab of c3 has to go: a refill removes companies
    // as well as adding them.
    QCOMPARE(win.corpTabWidget()->tabs().size(), 2);
}

void TestPersonalSettingsWin::editMode() {
    CPersonalSettingsWin win;
    win.show();
    QVERIFY(!win.isEditing());
    win.penBtn()->click();
    QVERIFY(win.isEditing());
    // Six of the eleven field rows. Name, department, position, identity number and room stay
    // read-only in edit mode.
    const QList<PersonalSetItem*> editable{win.signatureItem(), win.telephoneItem(),
                                           win.mobileItem(),    win.emailItem(),
                                           win.qqItem(),        win.weiXinItem()};
    for (PersonalSetItem* row : win.fieldRows()) {
        // Compares both ways: a row in the list must be editable and a row outside it must not be.
        QCOMPARE(!row->field()->isReadOnly(), editable.contains(row));
    }
    // Exactly the seven lines under signature, sex, telephone, mobile,
    // e-mail, QQ and WeChat.
    int lines = 0;
    for (PersonalSetItem* line : win.separatorRows()) {
        lines += line->line()->isVisible() ? 1 : 0;
    }
    QCOMPARE(lines, 7);
    for (const char* key : {"Id", "idNumber", "room"}) {
        // rowOf() gives the row and its separator as plain widgets; the cast gets at the line
        // inside the separator.
        auto* line = static_cast<PersonalSetItem*>(win.rowOf(key).second);
        QVERIFY2(!line->line()->isVisible(), key);
    }
    QVERIFY(win.maleButton()->isEnabled() && win.femaleButton()->isEnabled());
    QVERIFY(isShown(win.saveBtn()) && isShown(win.closeBtn()));
    // The height does not change with the lines.
    QCOMPARE(win.size(), QSize(322, 720));
    // The pen again changes nothing.
    win.penBtn()->click();
    QVERIFY(win.isEditing());
    QVERIFY(win.nameItem()->field()->isReadOnly());
}

void TestPersonalSettingsWin::refillWhileEditing() {
    const QString red = m_dir.filePath(QStringLiteral("red.png"));
    {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(red));
    }
    CPersonalSettingsWin win;
    win.show();
    win.penBtn()->click();
    win.mobileItem()->field()->setText(QStringLiteral("13900000000"));
    CUser changed = seededUser();
    // The record differs in two visible ways, the mobile number and the missing companies, so a
    // refill during editing would show in the field or in the tabs.
    changed.mobile = L"0";
    changed.entrances.clear();
    win.update(NT_USER_CHANGED, NS_SUCCESS, L"u1", L"", &changed);
    QCOMPARE(win.mobile(), QString("13900000000"));
    QCOMPARE(win.corpTabWidget()->tabs().size(), 2);
    // The new record is kept although the fields do not show it: shownUser() already has "0" while
    // the field still holds what was typed.
    QCOMPARE(toQString(win.shownUser().mobile), QString("0"));
    // The head picture still changes.
    CPhoto photo;
    photo.id = L"u1";
    photo.path = toUnicode(red);
    win.update(NT_HEAD_IMAGE_READY, NS_SUCCESS, L"u1", L"", &photo);
    QVERIFY(waitForPictureLoads(10000));
    // An exact comparison is possible because PNG is lossless and the picture has a single colour,
    // which scaling does not change.
    QCOMPARE(headCentre(win), QColor(Qt::red));
}

void TestPersonalSettingsWin::busEvents_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("applied");
    QTest::newRow("profile, own id") << int(NT_USER_CHANGED) << int(NS_SUCCESS) << "u1" << true;
    QTest::newRow("profile, other id") << int(NT_USER_CHANGED) << int(NS_SUCCESS) << "u2" << false;
    // Status 0 and 1 are both ignored even for the own id: only NS_SUCCESS applies a record.
    QTest::newRow("profile, failed") << int(NT_USER_CHANGED) << 0 << "u1" << false;
    QTest::newRow("profile, running") << int(NT_USER_CHANGED) << 1 << "u1" << false;
    QTest::newRow("head, own id") << int(NT_HEAD_IMAGE_READY) << int(NS_SUCCESS) << "u1" << true;
    QTest::newRow("head, other id") << int(NT_HEAD_IMAGE_READY) << int(NS_SUCCESS) << "u2" << false;
    QTest::newRow("head, failed") << int(NT_HEAD_IMAGE_READY) << 0 << "u1" << false;
}

void TestPersonalSettingsWin::busEvents() {
    QFETCH(int, type);
    QFETCH(int, status);
    QFETCH(QString, id);
    QFETCH(bool, applied);
    const QString blue = m_dir.filePath(QStringLiteral("blue.png"));
    {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(blue));
    }
    CPersonalSettingsWin win;
    win.show();
    // Kept for the rows where nothing may change, which compare the head with itself and not with
    // a fixed colour.
    const QColor before = headCentre(win);
    CUser changed = seededUser();
    changed.id = toUnicode(id);
    changed.name = L"新名字";
    CPhoto photo;
    photo.id = toUnicode(id);
    photo.path = toUnicode(blue);
    // One branch is cast to the common base because the two sides of ?: need a common type; the
    // photo pointer then converts by itself.
    CDataBase* record = type == NT_USER_CHANGED ? static_cast<CDataBase*>(&changed) : &photo;
    win.update(NOTIFY_TYPE(type), NOTIFY_STATUS(status), toUnicode(id), L"", record);
    // Waited for in the ignored cases too, so that a picture wrongly being loaded would have
    // arrived before the comparison.
    QVERIFY(waitForPictureLoads(10000));
    if (type == NT_USER_CHANGED) {
        QCOMPARE(win.name(), applied ? QString("新名字") : QString("张三"));
    } else {
        QCOMPARE(headCentre(win), applied ? QColor(Qt::blue) : before);
    }
}

void TestPersonalSettingsWin::cardList_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("hidden");
    QTest::newRow("no card") << QString() << QSize(322, 720) << QStringList();
    // The height drops by 26 for each hidden row: 720 - 2 * 26 = 668.
    QTest::newRow("Sex and room") << QString("Sex,room") << QSize(322, 668)
                                  << QStringList{"Sex", "room"};
    // The tab strip is 30 high, yet hiding it takes off 26 like any other row: 720 - 26 = 694.
    QTest::newRow("Entrances: 26 off, not 30")
        << QString("Entrances") << QSize(322, 694) << QStringList{"Entrances"};
    // Ids match without regard to case: "MOBILE" hides the row whose key is "Mobile".
    QTest::newRow("other case") << QString("MOBILE") << QSize(322, 694) << QStringList{"Mobile"};
    // Unknown ids and the empty pieces between commas hide nothing and take nothing off the
    // height.
    QTest::newRow("unknown and empty ids")
        << QString("nothing,,") << QSize(322, 720) << QStringList();
    QTest::newRow("three rows") << QString("Id,DepartmentName,weixin") << QSize(322, 642)
                                << QStringList{"Id", "DepartmentName", "weiXin"};
}

void TestPersonalSettingsWin::cardList() {
    QFETCH(QString, card);
    QFETCH(QSize, size);
    QFETCH(QStringList, hidden);
    setCard(card.isEmpty() ? QString() : card, true);
    CPersonalSettingsWin win;
    win.show();
    QCOMPARE(win.size(), size);
    for (const QString& key : win.rowKeys()) {
        const QPair<QWidget*, QWidget*> row = win.rowOf(key);
        // Compared for each key, so a row hidden by mistake fails just as one that was left
        // showing.
        QCOMPARE(isShown(row.first), !hidden.contains(key));
        // Not each row has a separator, so the second widget may be null. Where there is one it
        // must hide with its row, or a stray line would remain.
        if (row.second) {
            QCOMPARE(isShown(row.second), !hidden.contains(key));
        }
    }
    // Whatever is hidden, the rows below move up: the last row stays inside.
    const QRect room(win.roomItem()->mapTo(&win, QPoint(0, 0)), win.roomItem()->size());
    // A hidden room row is left out, because the layout no longer places it and its position says
    // nothing.
    QVERIFY(win.rect().contains(room) || hidden.contains("room"));
}

void TestPersonalSettingsWin::allowEditData_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("allow");
    QTest::addColumn<bool>("buttons");
    QTest::newRow("card, not allowed") << QString("room") << false << false;
    QTest::newRow("card, allowed") << QString("room") << true << true;
    // allowEditData counts only together with a card list: without one the buttons stay, even when
    // it is false.
    QTest::newRow("no card, not allowed") << QString() << false << true;
}

void TestPersonalSettingsWin::allowEditData() {
    QFETCH(QString, card);
    QFETCH(bool, allow);
    QFETCH(bool, buttons);
    setCard(card, allow);
    CPersonalSettingsWin win;
    win.show();
    QCOMPARE(isShown(win.penBtn()), buttons);
    QCOMPARE(isShown(win.editHeadBtn()), buttons);
}

void TestPersonalSettingsWin::oneAvatarDialog() {
    // On the heap, because the window has WA_DeleteOnClose and is really closed in this test.
    auto* win = new CPersonalSettingsWin;
    win->show();
    win->editHeadBtn()->click();
    auto* dialog =
        qobject_cast<CSetAvatarEx*>(findWidgetByAccessibleName(QStringLiteral("CSetAvatarEx")));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    win->editHeadBtn()->click();
    int dialogs = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Hidden dialogs are counted as well, so the second click must reuse the open dialog and
        // not replace or cover it.
        dialogs += qobject_cast<CSetAvatarEx*>(w) ? 1 : 0;
    }
    QCOMPARE(dialogs, 1);
    // Closing the settings window leaves the dialog open.
    QPointer<CPersonalSettingsWin> alive(win);
    win->closeBtn()->click();
    QTRY_VERIFY(!alive);
    // The settings window is destroyed by now, so the dialog cannot be its child: Qt would have
    // deleted it along with its parent.
    QVERIFY(dialog->isVisible());
}

QTEST_MAIN(TestPersonalSettingsWin)
#include "tst_personalsettingswin.moc"

// Demos of the address book proper: the page with its category rows (新的好友
// with the red dot of an unread request) and the friends under their
// initials with one friend's card; the profile card of a colleague in two
// companies; and the add-friend dialog prefilled with "我是张伟".
#include <QCursor>
#include <QLinearGradient>
#include <QPainter>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/User.h"
#include "Screenshots.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/contacts/AddNewFriendWin.h"
#include "UI/contacts/AddressBox.h"
#include "UI/contacts/PersonalDataWinEx.h"
#include "fixtures/OfflineCore.h"

namespace {

// Builds a complete record from an id and a name. The last four characters of the id finish the
// phone number, so "u1002" gives 13800001002; a shorter id would give a shorter number.
CUser friendRecord(const char* id, const char* name) {
    CUser user;
    user.id = toUnicode(QString::fromUtf8(id));
    user.name = toUnicode(QString::fromUtf8(name));
    user.mobile = L"1380000" + toUnicode(QString::fromUtf8(id).right(4));
    user.email = user.id + L"@qiming.example";
    user.signature = L"今天也要加油";
    CEntrance company;
    company.id = L"qm";
    company.name = L"启明星科技";
    user.entrances = {company};
    CPosition post;
    // Has to equal the id of one of the user's entrances, as that is what ties the position to a
    // company.
    post.corpId = L"qm";
    post.departmentName = L"客户端部";
    post.name = L"工程师";
    user.positions = {post};
    return user;
}

// Each demo's builder calls this before creating its window. The friend list is emptied first, so
// repeated calls in one process start from the same list.
void friendsInStore() {
    openOfflineCore(QStringLiteral("u1001"), QStringLiteral("张伟"), true);
    CDataManager* data = CDataManager::instance();
    data->clearFriends();
    const char* const people[][2] = {{"u1002", "李娜"}, {"u1003", "张薇"},  {"u1008", "李楠"},
                                     {"u1016", "黄磊"}, {"u1017", "Alex"},  {"u1028", "林峰"},
                                     {"u1037", "白云"}, {"u1040", "周国华"}};
    for (const auto& person : people) {
        data->saveUser(friendRecord(person[0], person[1]));
        data->addFriend(toUnicode(QString::fromUtf8(person[0])));
    }
    // Saved below but never passed to addFriend(), so this user is known to the store without
    // being added as a friend. The profile card and the add-friend dialog both use this record.
    CUser twoCompanies = friendRecord("u1025", "郭靖");
    CEntrance cloud;
    cloud.id = L"qmc";
    cloud.name = L"启明星云服务";
    // Appends to the company that friendRecord() set, whereas the positions are replaced as a
    // whole further down.
    twoCompanies.entrances.push_back(cloud);
    CPosition lead;
    lead.corpId = L"qm";
    lead.departmentName = L"研发中心";
    lead.name = L"技术总监";
    CPosition architect;
    architect.corpId = L"qmc";
    architect.departmentName = L"架构组";
    architect.name = L"顾问";
    twoCompanies.positions = {lead, architect};
    twoCompanies.telephone = L"021-60001025";
    twoCompanies.room = L"808室";
    twoCompanies.signature = L"把复杂的事情做简单";
    data->saveUser(twoCompanies);
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.existNewFriend = true; });
}

// A portrait-like picture for the card's large head background.
QImage portrait() {
    QImage image(228, 210, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 210);
    sky.setColorAt(0, QColor(0x5b, 0x9b, 0xd5));
    sky.setColorAt(1, QColor(0x2e, 0x5c, 0x8a));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf2, 0xd4, 0xb6));
    painter.drawEllipse(QPoint(114, 80), 38, 44);
    painter.setBrush(QColor(0x33, 0x3d, 0x4a));
    // The centre lies below the picture's bottom edge at 210, so only the top of the ellipse, from
    // y = 140 down, shows as shoulders under the head.
    painter.drawEllipse(QPoint(114, 230), 80, 90);
    return image;
}

QWidget* addressBook() {
    friendsInStore();
    auto* box = new CAddressBox;
    box->resize(900, 620);
    box->move(40, 40);
    return box;
}

// The cast holds only because this step is registered together with addressBook().
QWidget* addressBookWithCard(QWidget* shown) {
    auto* box = static_cast<CAddressBox*>(shown);
    // If the row is not found, no card is opened and the page is pictured as it stands.
    if (CBaseListItemEx* row = box->listWidget()->findRow(QStringLiteral("u1037"))) {
        box->listWidget()->setCurrentRow(row);
        // Calls the click handler directly, since making a row current in code sends no mouse
        // click.
        box->onItemClicked(row);
    }
    return nullptr;
}

QWidget* profileCard() {
    friendsInStore();
    auto* card = new CPersonalDataWinEx;
    // The screenshot program deletes the widget itself, so the card must not also delete itself
    // when closed.
    card->setAttribute(Qt::WA_DeleteOnClose, false);
    card->setUser(QStringLiteral("u1025"));
    QCursor::setPos(300, 120);
    return card;
}

QWidget* profileCardWithHead(QWidget* shown) {
    auto* card = static_cast<CPersonalDataWinEx*>(shown);
    CPhoto head;
    head.id = L"u1025";
    head.image = portrait();
    // Delivers the picture as a head-image notification for the same id that profileCard() set.
    // head is a local, so its address is good only during this call.
    card->update(NT_HEAD_IMAGE_READY, NS_SUCCESS, L"u1025", L"", &head);
    return nullptr;
}

QWidget* addFriendDialog() {
    friendsInStore();
    auto* dialog = new CAddNewFriendWin;
    dialog->setUser(QStringLiteral("u1025"));
    dialog->move(200, 200);
    return dialog;
}

}  // namespace

// Each line defines a static whose initializer registers the demo before main() runs. Only the
// functions are stored, so no widget is created at that point. The variable's name comes from the
// line number, so two registrations cannot share a line.
QIRO_SCREENSHOT(QStringLiteral("contacts_addressbook"), addressBook, addressBookWithCard);
QIRO_SCREENSHOT(QStringLiteral("contacts_profilecard"), profileCard, profileCardWithHead);
// The null leaves the prepare function empty: this dialog needs no step after it is shown.
QIRO_SCREENSHOT(QStringLiteral("contacts_addfriend"), addFriendDialog, nullptr);

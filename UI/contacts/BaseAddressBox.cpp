/*
 * Ties four category rows to four panels through one number, 0 to 3, used as map key, row id and
 * panel id. The constructor makes the rows, and initUI makes the panels and shows the one that
 * matches the row selected at the start. After that a click passes the row's id to the right-hand
 * layout, which shows the panel with that id. The rows can share the list with others, so ids are
 * checked against the category map before anything is switched.
 */
#include "BaseAddressBox.h"

#include "BaseAddressTreeShowBox.h"
#include "BaseFriendCorpShowBox.h"
#include "BaseGroupShowBox.h"
#include "BaseNewFriendShowBox.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/SkinManager.h"

namespace {
const int kCategoryCount = 4;
// Lies outside 0 to 3, so looking it up in the map gives null, and categoryItem returns null for
// an unknown name.
const int kNoCategory = 6;
// The position in this table is the category number. The icons, the titles in the constructor and
// the cases of createAddressPanel follow the same order, so a change to one needs the same change
// in the others.
const char* const kCategoryNames[kCategoryCount] = {"NewFriend", "CorpAddBook", "GroupList",
                                                    "FriendCorp"};
const char* const kCategoryIcons[kCategoryCount] = {
    "/AddressBox/newFirend.png", "/AddressBox/addressTree.png", "/AddressBox/groups.png",
    "/AddressBox/friendCorps.png"};

// The bare panel of category number 0 to 3 (the address book proper,
// CAddressBox, makes the working ones).
QWidget* createAddressPanel(int number) {
    switch (number) {
        case 0:
            return new CBaseNewFriendShowBox;
        case 1:
            return new CBaseAddressTreeShowBox;
        case 2:
            return new CBaseGroupShowBox;
        default:
            return new CBaseFriendCorpShowBox;
    }
}
}  // namespace

CBaseAddressBox::CBaseAddressBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseContentBox(parent, flags) {
    listWidget()->setHeadSize(30, 30);
    // One translated string holds all four titles, so a translation has to keep the order and the
    // plain commas. If it yields fewer parts, value() gives the remaining rows an empty name
    // instead of reading past the end.
    const QStringList titles = tr("新的好友,通讯录,群组,友好企业").split(',');
    const QString head =
        CSkinManager::instance() ? CSkinManager::instance()->defaultUserHead() : QString();
    for (int number = 0; number < kCategoryCount; ++number) {
        auto* row = new CBaseListItemEx(1);
        // The map keeps a plain pointer to a row that the list owns, so a category row must not be
        // removed from the list while the box is in use.
        m_categories.insert(number, row);
        listWidget()->addRow(row);
        row->setHead(head, true);
        row->setName(titles.value(number));
        row->setId(QString::number(number));
    }
    // Row 1 is also the panel that initUI leaves visible; the two have to agree, or the selection
    // and the right pane differ until the first click.
    listWidget()->setCurrentRow(m_categories.value(1));
    listWidget()->setTopCount(kCategoryCount);
}

// The rows belong to the list.
CBaseAddressBox::~CBaseAddressBox() = default;

int CBaseAddressBox::categoryId(const QString& name) {
    for (int number = 0; number < kCategoryCount; ++number) {
        if (name == QLatin1String(kCategoryNames[number])) {
            return number;
        }
    }
    return kNoCategory;
}

CBaseListItemEx* CBaseAddressBox::categoryItem(const QString& name) const {
    // From the category rows themselves: a friend may carry the same id.
    return m_categories.value(categoryId(name));
}

bool CBaseAddressBox::isCategoryId(const QString& id) const {
    bool number = false;
    const int value = id.toInt(&number);
    // The flag is needed because toInt() returns 0 for text such as "abc", and 0 is a real
    // category. "2" passes, while "7" is a number but has no row and fails.
    return number && m_categories.value(value) != nullptr;
}

QWidget* CBaseAddressBox::currentPanel() const {
    CBaseListItemEx* row = listWidget()->currentRowItem();
    return row ? rightLayout()->childById(row->id()) : nullptr;
}

// Call once: each call adds another four panels with the same ids.
void CBaseAddressBox::initUI() {
    for (int number = 0; number < kCategoryCount; ++number) {
        QWidget* panel = createAddressPanel(number);
        panel->setProperty("id", QString::number(number));
        rightLayout()->addWidget(panel);
        // Done after the panel is in the layout, since showing a widget that has no parent would
        // open it as a window of its own.
        panel->setVisible(number == 1);
    }
    createItemMenu();
}

void CBaseAddressBox::updateSkin() {
    CBaseContentBox::updateSkin();
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    const QString folder = skin->skinPath();
    for (int number = 0; number < kCategoryCount; ++number) {
        if (CBaseListItemEx* row = m_categories.value(number)) {
            // Replaces the default user head that the constructor gave the row, which remains when
            // there is no skin manager.
            row->setHead(folder + QLatin1String(kCategoryIcons[number]), true);
        }
    }
    skin->beginGroup(QStringLiteral("CBaseAddressBox"));
    CBaseListWidget* list = listWidget();
    list->setBkColor(QColor(skin->stringValue(QStringLiteral("AddressListBkColor"))));
    list->setRowBkColor(QColor(skin->stringValue(QStringLiteral("AddressListItemNorBkColor"))));
    list->setItemHoverColor(QColor(skin->stringValue(QStringLiteral("AddressListItemHotBkColor"))));
    list->setItemSelectedColor(
        QColor(skin->stringValue(QStringLiteral("AddressListItemSelectBkColor"))));
    list->setCaptionRowBkColor(
        QColor(skin->stringValue(QStringLiteral("AddressListLabelItemBkColor"))));
}

void CBaseAddressBox::onItemClicked(CBaseListItemEx* row) {
    // A null row or a row that is not a category leaves the current panel as it is.
    if (row && isCategoryId(row->id())) {
        rightLayout()->showOnlyById(row->id());
    }
}

/*
 * Shows partner companies as top rows of a tree and their people as child rows. initUI asks for
 * the companies and a click on a company row asks for its people; both answers come back through
 * update, which hands them to addPartnerRows. Rows are found by id and added only when missing, so
 * repeated answers do not double them. Person rows lead on to the user card, a chat or a friend
 * request.
 */
#include "FriendCorpShowBox.h"


#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/User.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/WindowHub.h"
#include "UserPreViewWinEx.h"

namespace {
// The row types given to new rows; the click and menu handlers read them back with itemType to
// tell companies from people.
constexpr int kCompanyRow = 6;
constexpr int kPersonRow = 7;
}  // namespace

CFriendCorpShowBox::CFriendCorpShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseFriendCorpShowBox(parent, flags), CUIObservable(true) {}

CFriendCorpShowBox::~CFriendCorpShowBox() = default;

void CFriendCorpShowBox::addPartnerRows(CDataList* list) {
    if (!list) {
        return;
    }
    CBaseListTree* tree = listTree();
    for (CDataBase* element : list->elements) {
        if (auto* company = dynamic_cast<CEntrance*>(element)) {
            const QString id = toQString(company->id);
            // A company already listed keeps its row, its name and the people below it.
            if (!tree->findRow(id)) {
                auto* row = new CBaseListItemEx(kCompanyRow);
                row->setName(toQString(company->name));
                row->setId(id);
                tree->insertRow(row, nullptr);
            }
            continue;
        }
        auto* person = dynamic_cast<CUser*>(element);
        if (!person) {
            continue;
        }
        const QString userId = toQString(person->id);
        // With entrances A, B and C, of which B and C have rows, the person goes under B and the
        // loop ends. Elements are handled in list order, so a company's row must exist before its
        // people are reached; a person without any listed company gets no row.
        for (const CEntrance& entrance : person->entrances) {
            CBaseListItemEx* companyRow = tree->findRow(toQString(entrance.id));
            if (!companyRow) {
                continue;
            }
            // The search covers the whole tree, so someone already placed under another company is
            // neither moved nor added again.
            if (!tree->findRow(userId)) {
                auto* row = new CBaseListItemEx(kPersonRow);
                row->setName(toQString(person->name));
                row->setId(userId);
                tree->insertRow(row, companyRow);
                if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
                    heads->setUserHead(row->headWidget(), person);
                }
            }
            break;
        }
    }
}

void CFriendCorpShowBox::initUI() {
    CBaseFriendCorpShowBox::initUI();
    orvel()->getPartners();
    m_card = new CUserPreViewWinEx;
    m_card->hide();
    contentPane()->addWidget(m_card);
}

void CFriendCorpShowBox::onItemClicked(CBaseListItemEx* row) {
    if (!row) {
        return;
    }
    // A company click only requests data; the content pane keeps what it shows.
    if (row->itemType() == kCompanyRow) {
        orvel()->getPartnerUsers(toUnicode(row->id()));
        return;
    }
    // The card is created in initUI, so it is null before that.
    if (m_card) {
        contentPane()->showOnly(m_card);
        m_card->setUser(row->id());
    }
}

void CFriendCorpShowBox::onItemDoubleClicked(CBaseListItemEx* row) {
    IWindowHub* hub = windowHub();
    if (row && row->itemType() == kPersonRow && hub) {
        hub->openSession(row->id(), 0, false);
    }
}

void CFriendCorpShowBox::showListMenu() {
    // Friend requests go to people: a company row offers nothing.
    CBaseListItemEx* row = listTree()->contextMenuRow();
    if (!row || row->itemType() != kPersonRow) {
        return;
    }
    runAddFriendMenu(row->id(), SLOT(onAddFriend()));
}

void CFriendCorpShowBox::onAddFriend() {
    addFriendFromMenu(listTree());
}

void CFriendCorpShowBox::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString,
                                UnicodeString, CDataBase* data) {
    // A successful answer whose data is not a list becomes null in the cast, which addPartnerRows
    // ignores.
    if (status == NS_SUCCESS && (type == NT_PARTNER_COMPANIES || type == NT_PARTNER_USERS)) {
        addPartnerRows(dynamic_cast<CDataList*>(data));
    }
}

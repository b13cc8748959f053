/*
 * Runs the picker window, with the pinned categories and the search list on one side and the tree
 * panel on the other, and keeps the tick boxes on both sides in step. A click in the main or
 * search list goes to ItemClickedSel, which updates the panel and then the rows here; a click
 * inside the panel comes back through ItemClickedDel, which updates only the rows here. The
 * panel's chosen list is the one record of who is selected, so the queries read it instead of the
 * tick boxes. OK and Cancel close the window and leave the outcome in m_accepted.
 */
#include "BaseCreateGroupBox.h"

#include <QDebug>

#include "BaseCreateGroupTreeShowBox.h"
#include "PickerSkin.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/LineEdit.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {
const int kCategoryCount = 2;
// Indexed by category, in the same order as the titles in the constructor and the panel's page
// numbers.
const char* const kCategoryIcons[kCategoryCount] = {"addressTree.png", "friendCorps.png"};
}  // namespace

CBaseCreateGroupBox::CBaseCreateGroupBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseContentBox(parent, flags) {
    // Created without a parent; initUI places it in the right-hand layout. It has to exist before
    // the category loop below, which already sets its page.
    m_treeShowBox = new CBaseCreateGroupTreeShowBox;
    m_mainList = listWidget();
    m_searchList = searchListWidget();
    // Found by object name, so the string must match that name letter for letter. findChild
    // returns null when nothing matches, hence the test before each use.
    m_addGroupButton = findChild<QWidget*>(QStringLiteral("m_addGrupBtn"));
    // A picker inside the picker makes no sense, skin or not.
    if (m_addGroupButton) {
        m_addGroupButton->hide();
    }
    m_mainList->setHeadSize(30, 30);

    const QString head =
        CSkinManager::instance() ? CSkinManager::instance()->defaultUserHead() : QString();
    // One translated string carries both titles, so a translation must keep the plain comma and
    // the order. With only one part, value(1) gives an empty name instead of failing.
    const QStringList titles = tr("通讯录,友好企业").split(QLatin1Char(','));
    for (int index = 0; index < kCategoryCount; ++index) {
        auto* row = new CBaseListItemEx(1);
        m_categories.insert(index, row);
        m_mainList->addRow(row);
        row->setHead(head, true);
        row->setName(titles.value(index));
        // The id is the category index as text, "0" or "1", and onItemClicked compares with
        // exactly these strings.
        row->setId(QString::number(index));
        if (index == 0) {
            m_mainList->setCurrentRow(row);
            m_treeShowBox->setPage(0);
        }
    }
    // Has to equal the number of category rows added above, since these are the ones that stay
    // pinned on top.
    m_mainList->setTopCount(kCategoryCount);

    connect(m_mainList, SIGNAL(ItemClicked(QString, bool)), this,
            SLOT(ItemClickedSel(QString, bool)));
    connect(m_searchList, SIGNAL(ItemClicked(QString, bool)), this,
            SLOT(ItemClickedSel(QString, bool)));
    // The panel updates its own trees and chosen list, so its report goes to ItemClickedDel, not
    // to ItemClickedSel, which would call back into the panel.
    connect(m_treeShowBox, SIGNAL(ItemAddClicked(QString, bool)), this,
            SLOT(ItemClickedDel(QString, bool)));
    connect(m_treeShowBox, SIGNAL(btnOKClick()), this, SLOT(OKClick()));
    connect(m_treeShowBox, SIGNAL(btnCancelClick()), this, SLOT(CancelClick()));
    connect(m_treeShowBox, SIGNAL(sigBooksTreeGroup(CBaseListItemEx*)), this,
            SLOT(onBooksTreeGroupClick(CBaseListItemEx*)));
    connect(m_treeShowBox, SIGNAL(sigGroupTreeGroup(CBaseListItemEx*)), this,
            SLOT(onGroupTreeGroupClick(CBaseListItemEx*)));
    connect(m_treeShowBox, SIGNAL(sigAddItem(CBaseListItemEx*)), this,
            SLOT(onCreateResultsItem(CBaseListItemEx*)));
    connect(m_treeShowBox, SIGNAL(sigDelItem(CBaseListItemEx*)), this,
            SLOT(onDelResultsItem(CBaseListItemEx*)));

    setFixedSize(800, 500);
}

CBaseCreateGroupBox::~CBaseCreateGroupBox() {
    // Until the first show the panel has no parent to delete it.
    if (!m_treeShowBox->parent()) {
        delete m_treeShowBox;
    }
}

CBaseListItemEx* CBaseCreateGroupBox::categoryRow(const QString& itemId) const {
    if (itemId == QLatin1String("CorpAddBook")) {
        return m_categories.value(0);
    }
    if (itemId == QLatin1String("FriendCorp")) {
        return m_categories.value(1);
    }
    return nullptr;
}

bool CBaseCreateGroupBox::isSelected(const QString& id) const {
    return m_treeShowBox->hasResult(id);
}

// An id can have several rows, in one list or in both, so each match is visited. Rows already in
// the wanted state are left alone.
void CBaseCreateGroupBox::setRowsChecked(const QString& id, bool ticked) {
    for (CBaseListWidget* list : {m_mainList, m_searchList}) {
        for (CBaseListItemEx* row : list->rowsById(id)) {
            if (row->isChecked() != ticked) {
                row->setChecked(ticked);
            }
        }
    }
}

CBaseListTree* CBaseCreateGroupBox::booksTree() const {
    return m_treeShowBox->booksTree();
}

CBaseListTree* CBaseCreateGroupBox::partnerTree() const {
    return m_treeShowBox->partnerTree();
}

QList<CBaseListItemEx*> CBaseCreateGroupBox::selectedItems() const {
    return m_treeShowBox->selectedRows();
}

// Rows without an id are left out, so the result can be shorter than selectedItems.
std::vector<UnicodeString> CBaseCreateGroupBox::selectedIds() const {
    std::vector<UnicodeString> ids;
    for (CBaseListItemEx* row : m_treeShowBox->selectedRows()) {
        if (!row->id().isEmpty()) {
            ids.push_back(toUnicode(row->id()));
        }
    }
    return ids;
}

// ItemClickedSel makes sure the chosen row exists, and a new row carries its id as its name until
// it is renamed here. Choosing an id that is already chosen adds no second row but can still
// change the name.
void CBaseCreateGroupBox::choose(const QString& id, const QString& name) {
    ItemClickedSel(id, true);
    CBaseListItemEx* row = m_treeShowBox->resultList()->findRow(id);
    if (row && !name.isEmpty()) {
        row->setName(name);
    }
}

void CBaseCreateGroupBox::initUI() {
    // The content box's own logo page is not wanted here.
    if (CVBoxLayout* right = rightLayout()) {
        // Adding the panel here gives it a parent, which from then on deletes it in place of the
        // destructor.
        right->addWidget(m_treeShowBox);
        right->showOnly(m_treeShowBox);
        right->setMargin(0);
    }
}

// The page is switched before the hook runs, so an override finds its tree already showing. Other
// ids, such as those of people in the list, change no page.
void CBaseCreateGroupBox::onItemClicked(CBaseListItemEx* row) {
    if (!row) {
        return;
    }
    if (row->id() == QLatin1String("0")) {
        m_treeShowBox->setPage(0);
        onCorpAddBookSelected();
    } else if (row->id() == QLatin1String("1")) {
        m_treeShowBox->setPage(1);
        onFriendCorpSelected();
    }
}

void CBaseCreateGroupBox::onCorpAddBookSelected() {}

void CBaseCreateGroupBox::onFriendCorpSelected() {}

// The panel goes first because it holds the selection; the rows in the two lists then follow it,
// including the one that was clicked.
void CBaseCreateGroupBox::ItemClickedSel(QString id, bool ticked) {
    m_treeShowBox->setSelected(id, ticked);
    setRowsChecked(id, ticked);
}

void CBaseCreateGroupBox::ItemClickedDel(QString id, bool ticked) {
    setRowsChecked(id, ticked);
}

// The flag is set after close() returns, so code that runs during the close still sees the earlier
// value.
void CBaseCreateGroupBox::OKClick() {
    close();
    m_accepted = true;
}

void CBaseCreateGroupBox::CancelClick() {
    close();
    m_accepted = false;
}

void CBaseCreateGroupBox::onBooksTreeGroupClick(CBaseListItemEx* row) {
    emit sigBooksTreeGroupClick(row);
}

void CBaseCreateGroupBox::onGroupTreeGroupClick(CBaseListItemEx* row) {
    emit sigGroupTreeGroupClick(row);
}

// Hook for subclasses. The new row already stands in the chosen list with its id, and its name is
// still that id, so this is the place to give it a proper name.
void CBaseCreateGroupBox::onCreateResultsItem(CBaseListItemEx*) {}

// Hook for subclasses, called just before the row is taken out of the chosen list; the pointer
// should not be kept beyond the call.
void CBaseCreateGroupBox::onDelResultsItem(CBaseListItemEx*) {}

void CBaseCreateGroupBox::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    const QString folder = skin->skinPath();
    // The colours are used by position below: left[0] belongs to the first name and left[4] to the
    // fifth. A name inserted in the middle would shift those after it.
    const QList<QColor> left =
        readSkinColours(QStringLiteral("CBaseCreateGroupBox"),
                        {"LeftListBkColor", "LeftListItemNorBkColor", "LeftListItemHotBkColor",
                         "LeftListItemSelectBkColor", "LeftListLabelItemBkColor"});
    const QColor border =
        readSkinColours(QStringLiteral("public"), {"SubWindowBorderColor"}).value(0);
    const QList<QColor> chat = readSkinColours(
        QStringLiteral("CBaseQiroMainWin"),
        {"ChatListItemNorBkColor", "ChatListItemHotBkColor", "ChatListItemSelectBkColor",
         "ChatListBkColor", "SearchAreaBkColor", "SearchAreaTextColor"});

    for (int index = 0; index < kCategoryCount; ++index) {
        if (CBaseListItemEx* row = m_categories.value(index)) {
            row->setHead(
                folder + QStringLiteral("/AddressBox/") + QLatin1String(kCategoryIcons[index]),
                true);
        }
    }
    // The chat colours set further down replace most of these. What remains from here is the
    // caption row colour on both lists and left[0] as the background of the search list.
    for (CBaseListWidget* list : {m_mainList, m_searchList}) {
        list->setBkColor(left[0]);
        list->setRowBkColor(left[1]);
        list->setItemHoverColor(left[2]);
        list->setItemSelectedColor(left[3]);
        list->setCaptionRowBkColor(left[4]);
    }

    setBorderWidth(1);
    setBorderColor(border);
    setRadius(2);

    // One style object serves several widgets in turn, so each setWidget must come before the
    // setters meant for that widget.
    CStyleManager style;
    if (auto* leftColumn = findChild<CBoxLayout*>(QStringLiteral("m_leftVLayout"))) {
        style.setWidget(leftColumn);
        const QMargins kept = leftColumn->boxLayout()->contentsMargins();
        // Only the left margin changes: margins of 0, 5, 0, 5 would become 1, 5, 0, 5.
        leftColumn->boxLayout()->setContentsMargins(1, kept.top(), kept.right(), kept.bottom());
    }
    if (auto* listArea = findChild<CBoxLayout*>(QStringLiteral("m_mainListWg"))) {
        listArea->boxLayout()->setContentsMargins(0, 0, 0, 0);
    }
    // The lists take their colours through their own setters: a style
    // object bound to them would rename them away from their own sheets.
    m_mainList->setRowBkColor(chat[0]);
    m_mainList->setItemHoverColor(chat[1]);
    m_mainList->setItemSelectedColor(chat[2]);
    m_mainList->setBkColor(chat[3]);
    m_searchList->setRowBkColor(chat[0]);
    m_searchList->setItemHoverColor(chat[1]);
    m_searchList->setItemSelectedColor(chat[2]);
    if (auto* top = findChild<QWidget*>(QStringLiteral("m_lefTopLy"))) {
        style.setWidget(top);
        style.setBackgroundColor(chat[3]);
    }
    if (CSearchBar* bar = searchBar()) {
        style.setWidget(bar);
        style.setBackgroundColor(chat[4]);
        style.setWidget(bar->lineEdit());
        style.setFontColor(chat[5]);
        bar->setIcon(folder + QStringLiteral("/public/search.png"));
    }
    if (m_addGroupButton) {
        // "发起群聊" is not offered inside the picker.
        m_addGroupButton->hide();
    }
}

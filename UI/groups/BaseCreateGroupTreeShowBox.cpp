/*
 * Shows one of two contact trees beside the list of chosen people, with OK and Cancel beneath that
 * list. A click in a tree or in the chosen list reaches ItemClickedSel, which first tells the
 * window through ItemAddClicked and then calls setSelected. That method ticks the tree rows, adds
 * or removes the chosen row and switches the OK button; the window calls it directly for clicks in
 * its own lists. Clicks on group rows are also passed on through signals of their own.
 */
#include "BaseCreateGroupTreeShowBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "PickerSkin.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {
const int kChosenRow = 5;
const char kYaHei[] = "Microsoft YaHei";
}  // namespace

CBaseCreateGroupTreeShowBox::CBaseCreateGroupTreeShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseAddressShowBox(parent, flags) {
    m_okButton = new CPushButton;
    m_okButton->setFixedSize(70, 25);
    m_okButton->setText(tr("确定"));
    m_cancelButton = new CPushButton;
    m_cancelButton->setFixedSize(70, 25);
    m_cancelButton->setText(tr("取消"));

    m_partnerTree = new CBaseListTree;
    m_booksTree = new CBaseListTree;
    // Hidden until setPage decides which of the two trees is visible.
    m_booksTree->hide();
    setListView(m_booksTree);
    addListWidget(m_partnerTree);

    // Empties the pane the base class provides, so that the title bar, the chosen list and the
    // buttons can take its place.
    contentPane()->clear();
    m_resultList = new CBaseListWidget;

    // This call also creates m_hintLabel, which updateSkin styles without a test.
    m_titleBar = createTitleBar();
    m_titleBar->setMaxVisible(false);
    m_titleBar->setMinVisible(false);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_titleBar);
    column->setSpacing(0);
    column->addWidget(m_resultList);

    m_bottomPanel = new CVBoxLayout;
    m_bottomPanel->addSpacing(30);
    auto* buttons = new QHBoxLayout;
    buttons->setMargin(0);
    buttons->setSpacing(0);
    buttons->addStretch();
    // Nothing is chosen at the start; setSelected enables the button when the first row arrives.
    m_okButton->setEnabled(false);
    buttons->addWidget(m_okButton);
    buttons->addSpacing(15);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();
    m_bottomPanel->addLayout(buttons);
    m_bottomPanel->addSpacing(10);
    column->addWidget(m_bottomPanel);
    contentPane()->addLayout(column);

    connect(m_booksTree, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
            SLOT(ItemClickedSel(CBaseListItemEx*)));
    connect(m_partnerTree, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
            SLOT(ItemClickedSel(CBaseListItemEx*)));
    connect(m_resultList, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
            SLOT(ItemClickedSel(CBaseListItemEx*)));
    // The signal's bool is dropped, which Qt allows for a slot with fewer arguments. The id-based
    // overload then looks the row up.
    connect(m_resultList, SIGNAL(sigItemDelClicked(QString, bool)), this,
            SLOT(ItemClickedSel(QString)));
    connect(m_okButton, SIGNAL(clicked()), this, SLOT(OKClick()));
    connect(m_cancelButton, SIGNAL(clicked()), this, SLOT(CancelClick()));
    // A second connection on the same signal. Qt calls slots in the order they were connected, so
    // the selection is handled before the group row is passed on.
    connect(m_booksTree, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
            SLOT(BooksTreeGroup(CBaseListItemEx*)));
    connect(m_partnerTree, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
            SLOT(GroupTreeGroup(CBaseListItemEx*)));
}

CBaseCreateGroupTreeShowBox::~CBaseCreateGroupTreeShowBox() = default;

// The bar is 46 pixels high and its strip of hint and buttons 33, which leaves 13 below for the
// stretch to fill.
CCustomTitleBar* CBaseCreateGroupTreeShowBox::createTitleBar() {
    auto* bar = new CCustomTitleBar(this);
    auto* layout = new QVBoxLayout(bar);
    layout->setMargin(0);
    layout->setSpacing(0);
    bar->setFixedHeight(46);

    m_hintLabel = new QLabel;
    m_hintLabel->setText(tr("勾选需要添加的联系人"));
    m_hintLabel->setAlignment(Qt::AlignJustify);

    auto* strip = new QWidget;
    strip->setFixedHeight(33);
    // With tracking on, the strip gets mouse moves even while no button is pressed.
    strip->setMouseTracking(true);
    layout->addWidget(strip);
    layout->addStretch();

    auto* row = new QHBoxLayout(strip);
    row->setMargin(0);
    row->setSpacing(0);
    // Equal stretches centre the hint in the space beside the buttons, and the extra 10 pixels
    // shift it by 5: a 100 pixel label in 300 pixels starts at 105, not 100.
    row->addStretch();
    row->addSpacing(10);
    row->addWidget(m_hintLabel, 0, Qt::AlignBottom);
    row->addStretch();
    row->addWidget(bar->createMinButton());
    row->addWidget(bar->createMaxButton());
    row->addWidget(bar->createRestoreButton());
    bar->restoreButton()->hide();
    row->addWidget(bar->createCloseButton());
    // Keeps the close button clear of the window's right border.
    row->addSpacing(CStyleManager::borderSize().right());
    return bar;
}

// The old tree is hidden before the new one is shown, so the two do not share the space for a
// moment. Any page other than 0 or 1 returns early and leaves trees, title and m_page unchanged.
void CBaseCreateGroupTreeShowBox::setPage(int page) {
    if (page == 0) {
        m_partnerTree->hide();
        m_booksTree->show();
        setTitle(tr("通讯录"));
    } else if (page == 1) {
        m_booksTree->hide();
        m_partnerTree->show();
        setTitle(tr("友好企业"));
    } else {
        return;
    }
    m_page = page;
}

// Repeating a call is harmless. For an id not yet chosen, the first call with true adds a row and,
// at a count of 1, enables OK; a second finds the row and adds nothing. A call with false removes
// it and, at a count of 0, disables OK again.
void CBaseCreateGroupTreeShowBox::setSelected(const QString& id, bool ticked) {
    for (CBaseListTree* tree : {m_booksTree, m_partnerTree}) {
        // The same person can stand under several groups, so each row with the id is brought into
        // line.
        for (CBaseListItemEx* row : tree->rowsById(id)) {
            if (row->isChecked() != ticked) {
                row->setChecked(ticked);
            }
        }
    }
    CBaseListItemEx* chosen = m_resultList->findRow(id);
    if (ticked && !chosen) {
        auto* row = new CBaseListItemEx(kChosenRow);
        m_resultList->addRow(row);
        // The id has to be set before sigAddItem goes out, because listeners and later findRow
        // calls identify the row by it.
        row->setId(id);
        // The picker names the row once it knows the person.
        row->setName(id);
        row->setDelButtonVisible(true);
        emit sigAddItem(row);
        // Restyling the button on every pick would cost more than the pick:
        // only the first chosen row changes its state.
        if (m_resultList->count() == 1) {
            setOKEnabled(true);
        }
    } else if (!ticked && chosen) {
        // Sent before the removal, so that listeners still receive a row that is in the list.
        emit sigDelItem(chosen);
        m_resultList->removeRow(chosen);
        if (m_resultList->count() == 0) {
            setOKEnabled(false);
        }
    }
}

bool CBaseCreateGroupTreeShowBox::hasResult(const QString& id) const {
    return m_resultList->findRow(id) != nullptr;
}

// Uses the shared picker helper because the button's look changes along with its enabled state.
void CBaseCreateGroupTreeShowBox::setOKEnabled(bool enabled) {
    setConfirmButtonEnabled(m_okButton, enabled);
}

// Collects the rows in list order. The pointers still belong to the chosen list, so a later change
// of selection can make them stale.
QList<CBaseListItemEx*> CBaseCreateGroupTreeShowBox::selectedRows() const {
    QList<CBaseListItemEx*> rows;
    for (int i = 0; i < m_resultList->count(); ++i) {
        if (CBaseListItemEx* row = m_resultList->rowAt(i)) {
            rows << row;
        }
    }
    return rows;
}

QAbstractItemView* CBaseCreateGroupTreeShowBox::listView() const {
    return CBaseAddressShowBox::listView();
}

// The constructor has already built everything.
void CBaseCreateGroupTreeShowBox::initUI() {}

void CBaseCreateGroupTreeShowBox::ItemClickedSel(CBaseListItemEx* row) {
    if (!row) {
        return;
    }
    // Id and tick are copied before anything is emitted: when the click came from the chosen list,
    // setSelected may remove this very row.
    const QString id = row->id();
    const bool ticked = row->isChecked();
    emit ItemAddClicked(id, ticked);
    setSelected(id, ticked);
}

// Used by the delete button, which reports only an id. The row's own tick state then decides what
// happens, and an id that is no longer listed is ignored.
void CBaseCreateGroupTreeShowBox::ItemClickedSel(QString id) {
    CBaseListItemEx* row = m_resultList->findRow(id);
    if (row) {
        ItemClickedSel(row);
    }
}

void CBaseCreateGroupTreeShowBox::OKClick() {
    emit btnOKClick();
}

void CBaseCreateGroupTreeShowBox::CancelClick() {
    emit btnCancelClick();
}

// The tree sends one signal for people and groups alike; only group rows go on from here.
void CBaseCreateGroupTreeShowBox::BooksTreeGroup(CBaseListItemEx* row) {
    if (row && row->isGroupRow()) {
        emit sigBooksTreeGroup(row);
    }
}

void CBaseCreateGroupTreeShowBox::GroupTreeGroup(CBaseListItemEx* row) {
    if (row && row->isGroupRow()) {
        emit sigGroupTreeGroup(row);
    }
}

void CBaseCreateGroupTreeShowBox::updateSkin() {
    // The base class styles first, so that the colours set below replace its own.
    CBaseAddressShowBox::updateSkin();
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    // Read by position below: own[0] to own[2] go to the books tree, own[3] to own[5] to the
    // partner tree and own[6] to own[9] to the chosen list, so the order of names must stay.
    const QList<QColor> own = readSkinColours(
        QStringLiteral("CBaseCreateGroupBox"),
        {"AddressTreeItemNorBkColor", "AddressTreeItemHotBkColor", "AddressTreeItemSelectBkColor",
         "PartnerTreeBkColor", "PartnerTreeItemHotBkColor", "PartnerTreeItemSelectBkColor",
         "SelectTreeBkColor", "SelectTreeItemNorBkColor", "SelectTreeItemHotBkColor",
         "SelectTreeItemSelectBkColor"});
    const QList<QColor> shared = readSkinColours(
        QStringLiteral("public"), {"SubWindowBorderColor", "BorderColorBetweenControl"});
    const QList<QColor> buttons = readSkinColours(
        QStringLiteral("ButtonCommonAttribute"),
        {"NorTextColor_Confirm", "Disiblebkcolor_Confirm", "HotBkcolor_Confirm",
         "NorTextColor_Cancel", "NorBkcolor_Cancel", "HotBkcolor_Cancel", "BorderColor_Cancel"});

    m_booksTree->setBkColor(own[0]);
    m_booksTree->setItemHoverColor(own[1]);
    m_booksTree->setItemSelectedColor(own[2]);
    m_partnerTree->setBkColor(own[3]);
    m_partnerTree->setItemHoverColor(own[4]);
    m_partnerTree->setItemSelectedColor(own[5]);
    m_resultList->setBkColor(own[6]);
    m_resultList->setRowBkColor(own[7]);
    m_resultList->setItemHoverColor(own[8]);
    m_resultList->setItemSelectedColor(own[9]);
    setBackgroundColor(own[3]);

    CStyleManager style;
    // The strip under the chosen list and the title bar above it share the list's background, so
    // the column looks like one surface.
    style.setWidget(m_bottomPanel);
    style.setBackgroundColor(own[6]);
    m_titleBar->setBackgroundColor(own[6]);
    setBorderColor(shared[0]);

    style.setWidget(m_okButton);
    style.setFontFamily(QLatin1String(kYaHei));
    style.setFontSize(14);
    style.setFontColor(buttons[0]);
    style.setBackgroundColor(buttons[1]);
    style.setHoverBackgroundColor(buttons[2]);
    style.setRadius(2);
    style.setBorderWidth(0);

    style.setWidget(m_cancelButton);
    style.setFontFamily(QLatin1String(kYaHei));
    style.setFontSize(14);
    style.setFontColor(buttons[3]);
    style.setBackgroundColor(buttons[4]);
    style.setHoverBackgroundColor(buttons[5]);
    style.setRadius(2);
    style.setBorderWidth(1);
    style.setBorderColor(buttons[6]);

    style.setWidget(m_hintLabel);
    style.setFontFamily(QLatin1String(kYaHei));
    style.setFontSize(12);
    style.setFontColor(QColor(Qt::gray));

    // Looked up by object name; when no such child exists, the side borders are simply left out.
    if (auto* listBox = findChild<QWidget*>(QStringLiteral("listBox"))) {
        style.setWidget(listBox);
        CBorderColor sides;
        sides.setColor(shared[1]);
        style.setBorderColor(sides);
        style.setBorderSize(CBorderSize(1, 0, 1, 0));
        // The 1 pixel margins left and right match the side borders, so the content does not cover
        // them.
        if (auto* box = dynamic_cast<CBoxLayout*>(listBox)) {
            box->boxLayout()->setContentsMargins(1, 0, 1, 0);
        }
    }
}

/*
 * Keeps a list of candidates and a list of chosen people matched by user id. Ticking or unticking
 * a candidate goes through onSelItemClicked, which adds or removes the chosen row; clicking a
 * chosen row goes through onCancelItem, which also clears the candidate's tick. Both then refresh
 * the confirm button from the length of the chosen list. The two buttons record the answer in
 * m_accepted and close the window, leaving the lists in place for the caller to read.
 */
#include "BaseSelGroupAdminsWin.h"

#include <QHBoxLayout>
#include <QLabel>

#include "PickerSkin.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {
const int kChosenRow = 5;
const char kYaHei[] = "Microsoft YaHei";
// QColor reads eight hex digits as alpha, red, green, blue, so this is fully opaque white.
const char kWhite[] = "#ffffffff";
}  // namespace

CBaseSelGroupAdminsWin::CBaseSelGroupAdminsWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    resize(488, 488);
    setFixed(true);
    setRadius(2);

    auto* main = new QHBoxLayout(this);
    main->setSpacing(0);
    main->setMargin(0);
    m_leftColumn = new CVBoxLayout;
    m_rightColumn = new CVBoxLayout;
    main->addWidget(m_leftColumn);
    main->addWidget(m_rightColumn);

    // Room for the column's 1 px right border.
    m_leftColumn->boxLayout()->setContentsMargins(0, 0, 1, 0);
    m_searchRow = new CHBoxLayout;
    m_searchRow->setFixedHeight(47);
    m_searchField = new CSearchBar;
    m_searchField->setFixedSize(230, 35);
    m_searchRow->addStretch();
    m_searchRow->addWidget(m_searchField);
    m_searchRow->addStretch();
    connect(m_searchField, SIGNAL(textChanged(QString)), this, SLOT(onSearchKeyChanged(QString)));
    m_leftColumn->addWidget(m_searchRow);
    m_memberList = new CBaseListWidget;
    connect(m_memberList, SIGNAL(ItemClicked(QString, bool)), this,
            SLOT(onSelItemClicked(QString, bool)));
    m_leftColumn->addWidget(m_memberList);

    auto* header = new CHBoxLayout;
    header->setObjectName(QStringLiteral("headerRow"));
    header->setFixedHeight(47);
    CStyleManager(header).setBackgroundColor(QColor(QLatin1String(kWhite)));
    header->addStretch();
    auto* hint = new QLabel(tr("请勾选需要添加的管理员"));
    hint->setObjectName(QStringLiteral("hintLabel"));
    CStyleManager hintStyle(hint);
    hintStyle.setFontFamily(QLatin1String(kYaHei));
    hintStyle.setFontColor(QColor(QStringLiteral("#ff747474")));
    header->addWidget(hint);
    CCustomTitleBar* bar = createTitleBar();
    bar->setMaxVisible(false);
    bar->setMinVisible(false);
    setTitleBar(bar);
    header->addWidget(bar);
    m_rightColumn->addWidget(header);

    m_chosenList = new CBaseListWidget;
    // A click anywhere on a chosen row removes it, just as its delete button does. The delete
    // signal carries an extra bool, which Qt drops because the slot takes fewer arguments.
    connect(m_chosenList, SIGNAL(ItemClicked(QString)), this, SLOT(onCancelItem(QString)));
    connect(m_chosenList, SIGNAL(sigItemDelClicked(QString, bool)), this,
            SLOT(onCancelItem(QString)));
    m_rightColumn->addWidget(m_chosenList);

    auto* buttons = new CHBoxLayout;
    buttons->setObjectName(QStringLiteral("buttonRow"));
    buttons->setFixedHeight(47);
    CStyleManager(buttons).setBackgroundColor(QColor(QLatin1String(kWhite)));
    m_okButton = new CPushButton(tr("确定"), nullptr);
    m_okButton->setFixedSize(70, 25);
    CStyleManager(m_okButton).setRadius(2);
    m_cancelButton = new CPushButton(tr("取消"), nullptr);
    m_cancelButton->setFixedSize(70, 25);
    CStyleManager(m_cancelButton).setRadius(2);
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addSpacing(15);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();
    connect(m_okButton, SIGNAL(clicked(bool)), this, SLOT(onOkBtnClicked()));
    connect(m_cancelButton, SIGNAL(clicked(bool)), this, SLOT(onCancelBtnClicked()));
    m_rightColumn->addWidget(buttons);
}

CBaseSelGroupAdminsWin::~CBaseSelGroupAdminsWin() = default;

void CBaseSelGroupAdminsWin::loadItemHead(CBaseListItemEx*) {}

// Repeated signals are harmless: ticking somebody already chosen adds no second row, and unticking
// somebody not chosen does nothing. Ticking A, B and then A again leaves A, B in that order. An id
// without a candidate row is ignored, since the name is taken from there.
void CBaseSelGroupAdminsWin::onSelItemClicked(QString id, bool checked) {
    CBaseListItemEx* member = m_memberList->findRow(id);
    if (!member) {
        return;
    }
    CBaseListItemEx* chosen = m_chosenList->findRow(id);
    if (checked) {
        if (chosen) {
            return;
        }
        auto* row = new CBaseListItemEx(kChosenRow);
        row->setId(id);
        row->setName(member->name());
        row->setDelButtonVisible(true);
        m_chosenList->addRow(row);
        // Called once the row has its id and name and is in the list, so an override can look the
        // picture up by id.
        loadItemHead(row);
        updateOkButton();
    } else if (chosen) {
        m_chosenList->removeRow(chosen);
        updateOkButton();
    }
}

// The id arrives by value, so it stays valid after the row that sent it is removed. The chosen row
// is removed even when no candidate row has that id. It is removed directly, without counting on
// setChecked to signal back to onSelItemClicked.
void CBaseSelGroupAdminsWin::onCancelItem(QString id) {
    if (CBaseListItemEx* member = m_memberList->findRow(id)) {
        member->setChecked(false);
    }
    m_chosenList->removeRowById(id);
    updateOkButton();
}

void CBaseSelGroupAdminsWin::onSearchKeyChanged(QString key) {
    // Hidden rows count too: a filtered-out row keeps its tick and chosen row.
    for (CBaseListItemEx* row : m_memberList->rows()) {
        // The match is a case-sensitive substring: "li" keeps "Alice" and hides "Wang", while "LI"
        // hides both. An empty key shows every row again.
        m_memberList->setRowHidden(row, !key.isEmpty() && !row->name().contains(key));
    }
}

void CBaseSelGroupAdminsWin::updateOkButton() {
    setConfirmButtonEnabled(m_okButton, m_chosenList->count() > 0);
}

// The flag is set before close, so it is ready when the caller goes on. It starts as false, so a
// window closed without either button counts as not accepted.
void CBaseSelGroupAdminsWin::onOkBtnClicked() {
    m_accepted = true;
    close();
}

void CBaseSelGroupAdminsWin::onCancelBtnClicked() {
    m_accepted = false;
    close();
}

void CBaseSelGroupAdminsWin::updateSkin() {
    // The base class goes first, so the border and colours set below are the ones that remain.
    CFrame::updateSkin();
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    // The colours are used by position, in the order of the keys: shared[0] is
    // "SubWindowBorderColor" and buttons[4] is "NorTextColor_Confirm". A key inserted in the
    // middle shifts the indexes after it, so add new ones at the end.
    const QList<QColor> shared = readSkinColours(
        QStringLiteral("public"), {"SubWindowBorderColor", "BorderColorBetweenControl"});
    const QList<QColor> list =
        readSkinColours(QStringLiteral("CBaseSelGroupAdminsWin"),
                        {"ListBkColor", "ListItemHotBkColor", "ListItemSelectBkColor"});
    const QList<QColor> buttons =
        readSkinColours(QStringLiteral("ButtonCommonAttribute"),
                        {"NorTextColor_Cancel", "NorBkcolor_Cancel", "HotBkcolor_Cancel",
                         "BorderColor_Cancel", "NorTextColor_Confirm", "HotBkcolor_Confirm"});

    setBorderWidth(1);
    setBorderColor(shared[0]);
    {
        CBorderColor side;
        side.setColor(shared[1]);
        CStyleManager left(m_leftColumn);
        left.setBorderColor(side);
        // This 1 px right edge fills the 1 px margin the constructor leaves in the column's
        // layout; change the two together.
        left.setBorderSize(CBorderSize(0, 0, 1, 0));
        CStyleManager search(m_searchRow);
        search.setBorderColor(side);
        search.setBorderSize(CBorderSize(0, 0, 0, 1));
    }

    m_memberList->setBkColor(list[0]);
    m_memberList->setRowBkColor(list[0]);
    m_memberList->setItemHoverColor(list[1]);
    m_memberList->setItemSelectedColor(list[2]);
    // Chosen rows show no hover or selection colour.
    const QColor white{QLatin1String(kWhite)};
    m_chosenList->setBkColor(white);
    m_chosenList->setRowBkColor(white);
    m_chosenList->setItemHoverColor(white);
    m_chosenList->setItemSelectedColor(white);

    for (CPushButton* button : {m_okButton, m_cancelButton}) {
        // Clicking either button leaves the keyboard focus where it was, for example in the search
        // field.
        button->setFocusPolicy(Qt::NoFocus);
    }
    CStyleManager cancel(m_cancelButton);
    cancel.setFontFamily(QLatin1String(kYaHei));
    cancel.setFontSize(12);
    cancel.setRadius(2);
    cancel.setFontColor(buttons[0]);
    cancel.setBackgroundColor(buttons[1]);
    cancel.setHoverBackgroundColor(buttons[2]);
    cancel.setBorderWidth(1);
    cancel.setBorderColor(buttons[3]);
    CStyleManager ok(m_okButton);
    ok.setFontFamily(QLatin1String(kYaHei));
    ok.setFontSize(12);
    ok.setRadius(2);
    ok.setFontColor(buttons[4]);
    ok.setHoverBackgroundColor(buttons[5]);
    ok.setBorderWidth(0);
    // Comes last so that what setConfirmButtonEnabled does to the button is not overwritten by the
    // styling above, and so that the button matches the current chosen list after a skin change.
    updateOkButton();
}

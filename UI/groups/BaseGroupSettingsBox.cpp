/*
 * Builds the group settings window in code and runs its page switching, role modes, delete mode,
 * name search and skin colours. The constructor creates both pages once, hides the list page and
 * connects the clicks to slots; afterwards pages are only shown or hidden. m_pageMode tells
 * whether the one shared m_memberList stands for members or administrators, and m_deleteMode
 * whether a click on a row asks to delete it. User actions leave as signals, adding and deleting
 * by way of the virtual request methods, and the only change made here to the list's contents is
 * taking a deleted row off it. updateSkin is not part of construction and can be run again
 * whenever the skin changes.
 */
#include "BaseGroupSettingsBox.h"

#include <QCheckBox>
#include <QToolButton>
#include <QDebug>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "GroupMemberFilter.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/GroupSetItem.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/LineEditEx.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {

// Shared by styleButton and the two line edits in updateSkin, so buttons and edits change font
// together.
const QString kFont = QStringLiteral("Microsoft YaHei");
// Key of the skin group that holds this window's own colours; updateSkin finds them only while
// this text matches the skin data.
const QString kGroup = QStringLiteral("CBaseGroupSettingsBox");
// As wide as the 420 px frame, since horizontal scrolling is off; setRoleMode reuses it when it
// changes the content's height.
const int kContentWidth = 420;

// Rows hidden by the member and system modes; mode 0 shows them all again.
const int kRoleRows[] = {3, 4, 5, 6, 10, 11, 13, 14, 15, 16, 17};

// Both sides are fixed, so a layout cannot stretch the button; the stretches around it take the
// spare room instead.
CPushButton* fixedButton(const QString& text, int width, int height) {
    auto* button = new CPushButton(text, nullptr);
    button->setFixedSize(width, height);
    return button;
}

// Carries no text of its own: the row's caption names the switch, and updateSkin supplies the two
// indicator images.
QCheckBox* switchBox() {
    auto* box = new QCheckBox;
    box->setFixedSize(21, 21);
    return box;
}

// A button of the window in "Microsoft YaHei": radius 2, no focus; a size of
// 0 and invalid colours leave those values alone.
void styleButton(CPushButton* button, int fontSize, const QColor& text, const QColor& back,
                 const QColor& hot, int border, const QColor& borderColor = QColor()) {
    CStyleManager style(button);
    style.setFontFamily(kFont);
    // The OK button passes 0 here and so keeps the font size it already has, while the others pass
    // 12 or 14.
    if (fontSize > 0) {
        style.setFontSize(fontSize);
    }
    style.setFontColor(text);
    // A default QColor() is invalid, which is how the quit, dismiss and back buttons ask for no
    // background and no hover colour. The text colour above has no such check and is set as it
    // comes.
    if (back.isValid()) {
        style.setBackgroundColor(back);
    }
    if (hot.isValid()) {
        style.setHoverBackgroundColor(hot);
    }
    style.setRadius(2);
    style.setBorderWidth(border);
    // Buttons drawn with border width 0 leave the colour argument out, so nothing is set for them
    // here.
    if (borderColor.isValid()) {
        style.setBorderColor(borderColor);
    }
    button->setFocusPolicy(Qt::NoFocus);
}

CLabelEx* caption(const QString& text) {
    auto* label = new CLabelEx(0);
    label->setText(text);
    return label;
}

}  // namespace

// Heights add up to 37 for the title bar, 387 for a page's content and 50 for its button bar, 474
// of the fixed 480. The build methods must run before the layout and connectAll use the widgets
// they create. Colours are not set here; that takes a call to updateSkin.
CBaseGroupSettingsBox::CBaseGroupSettingsBox(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    setFixed(true);
    setFixedSize(420, 480);
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setMargin(0);
    m_mainLayout->setSpacing(0);
    buildTitleBar();
    buildSettingsPage();
    buildListPage();
    m_mainLayout->addWidget(m_titleBar);
    m_mainLayout->addWidget(m_settingsPage);
    m_mainLayout->addWidget(m_listPage);
    // Both pages sit in the same column, so one has to be hidden for the other to fit; the window
    // opens on the settings page, matching m_pageMode 0.
    m_listPage->hide();
    connectAll();
}

// Nothing to release by hand: the pages became children of the window when m_mainLayout took them,
// and Qt deletes children with their parent.
CBaseGroupSettingsBox::~CBaseGroupSettingsBox() = default;

void CBaseGroupSettingsBox::buildTitleBar() {
    m_titleBar = new CCustomTitleBar(this);
    m_titleBar->setFixedHeight(37);
    auto* column = new QVBoxLayout(m_titleBar);
    column->setMargin(0);
    column->setSpacing(0);
    auto* strip = new QWidget;
    strip->setFixedHeight(37);
    strip->setMouseTracking(true);
    auto* row = new QHBoxLayout(strip);
    row->setMargin(0);
    row->setSpacing(0);
    row->addSpacing(10);
    m_backArrowButton = new CPushButton(nullptr);
    m_backArrowButton->setObjectName(QStringLiteral("backArrowButton"));
    m_backArrowButton->setFixedWidth(6);
    row->addWidget(m_backArrowButton);
    m_backTextButton = new CPushButton(tr("返回"), nullptr);
    m_backTextButton->setObjectName(QStringLiteral("backTextButton"));
    row->addWidget(m_backTextButton);
    // This stretch gives up room when the back buttons appear, so the title, held by the fixed
    // spacing on its right, is not pushed along by them.
    row->addStretch();
    row->addSpacing(10);
    m_titleLabel = new CLabelEx(0);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setAlignment(Qt::AlignJustify);
    m_titleLabel->setText(tr("群组设置"));
    row->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    row->addSpacing(150);
    row->addWidget(m_titleBar->createCloseButton(nullptr));
    row->addSpacing(borderSize().right());
    column->addWidget(strip);
    column->addStretch();
    // The window starts on the settings page, from which there is nowhere to go back to;
    // showPage(false) brings both buttons out.
    m_backArrowButton->hide();
    m_backTextButton->hide();
}

// Adds the row to m_rows and to the content layout in one step, which keeps the index in m_rows
// equal to the position on screen. Needs m_settingsContent with its layout already in place.
GroupSetItem* CBaseGroupSettingsBox::addSettingsRow(int type) {
    auto* row = new GroupSetItem(type);
    m_rows.append(row);
    // The cast holds because buildSettingsPage installs a QVBoxLayout on the content before it
    // adds the first row.
    static_cast<QVBoxLayout*>(m_settingsContent->layout())->addWidget(row);
    return row;
}

// The order of the addSettingsRow calls fixes the row numbers that kRoleRows and setRoleMode use:
// 1 name, 3 introduction, 5, 7 and 9 the switches, 11 members, 13 administrators, 15 quit, 17
// dismiss, with the even rows between them. A row inserted in the middle shifts the later numbers,
// so those users must be changed with it.
void CBaseGroupSettingsBox::buildSettingsPage() {
    m_settingsPage = new CVBoxLayout;
    m_settingsPage->setObjectName(QStringLiteral("settingsPage"));
    m_settingsContent = new QWidget;
    m_settingsContent->setObjectName(QStringLiteral("settingsContent"));
    m_settingsContent->setFixedSize(kContentWidth, 434);
    auto* content = new QVBoxLayout(m_settingsContent);
    content->setMargin(0);
    content->setSpacing(0);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;

    GroupSetItem* row = addSettingsRow(1);
    m_nameCaption = caption(tr("群组名称:"));
    m_nameCaption->setFixedWidth(70);
    row->addWidget(m_nameCaption, 0, left);
    m_nameEdit = new CLineEditEx;
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_nameEdit->setFixedWidth(300);
    row->addWidget(m_nameEdit, 0, left);
    row->addStretch();
    addSettingsRow(3);

    row = addSettingsRow(1);
    m_introCaption = caption(tr("群组介绍:"));
    m_introCaption->setFixedWidth(70);
    row->addWidget(m_introCaption, 0, left);
    m_introEdit = new CLineEditEx;
    m_introEdit->setObjectName(QStringLiteral("introEdit"));
    m_introEdit->setFixedWidth(300);
    row->addWidget(m_introEdit, 0, left);
    row->addStretch();
    addSettingsRow(2);

    // Label and box come in as references to pointers, so the lambda fills the member fields
    // themselves. The stretch pushes the box to the right, 20 px short of the row's end.
    const auto switchRow = [this, left](const QString& text, CLabelEx*& label, QCheckBox*& box) {
        GroupSetItem* r = addSettingsRow(1);
        label = caption(text);
        r->addWidget(label, 0, left);
        r->addStretch();
        box = switchBox();
        r->addWidget(box);
        r->addSpacing(20);
    };
    switchRow(tr("设为固定群组"), m_fixedCaption, m_fixedBox);
    addSettingsRow(3);
    switchRow(tr("设置置顶"), m_topCaption, m_topBox);
    addSettingsRow(3);
    switchRow(tr("消息免打扰"), m_noDisturbCaption, m_noDisturbBox);
    addSettingsRow(2);

    const auto listRow = [this, left](const QString& text, CLabelEx*& label, CPushButton*& arrow) {
        GroupSetItem* r = addSettingsRow(1);
        // The caption's 400 px do not fit beside the arrow in the 420 px
        // content: it gets the room left and elides what would not fit.
        label = new CLabelEx(0);
        label->setAutoWidth(false);
        label->setElideMode(Qt::ElideRight);
        // Works out as min(400, 420 - 20 - 6 - 20) = 374. The 6 is the arrow's width and one 20
        // the spacing after it; the 400 would only count with a content wider than 446.
        label->setFixedSize(qMin(400, kContentWidth - 20 - 6 - 20), 40);
        label->setText(text);
        r->addWidget(label, 0, left);
        arrow = fixedButton(QString(), 6, 13);
        r->addWidget(arrow);
        r->addSpacing(20);
    };
    listRow(tr("群组成员"), m_membersCaption, m_membersArrow);
    addSettingsRow(3);
    listRow(tr("管理员"), m_adminsCaption, m_adminsArrow);
    addSettingsRow(2);

    row = addSettingsRow(1);
    m_quitButton = new CPushButton(tr("退出群组"), nullptr);
    m_quitButton->setObjectName(QStringLiteral("quitButton"));
    row->addWidget(m_quitButton);
    row->addStretch();
    addSettingsRow(3);
    row = addSettingsRow(1);
    m_dismissButton = new CPushButton(tr("解散群组"), nullptr);
    m_dismissButton->setObjectName(QStringLiteral("dismissButton"));
    row->addWidget(m_dismissButton);
    row->addStretch();
    // Takes up the height left under the last row, so the rows stay packed at the top.
    content->addStretch();

    m_scrollArea = new QScrollArea;
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setFixedHeight(387);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->verticalScrollBar()->setStyleSheet(CSkinManager::vScrollBarStyle());
    // The scroll area takes ownership of the content. With 434 px of content in a 387 px area
    // there are 47 px to scroll; setRoleMode changes that by resizing the content.
    m_scrollArea->setWidget(m_settingsContent);
    m_settingsPage->addWidget(m_scrollArea);
    m_settingsPage->addStretch();

    m_settingsButtonBar = new CHBoxLayout;
    m_settingsButtonBar->setObjectName(QStringLiteral("settingsButtonBar"));
    m_settingsButtonBar->setFixedHeight(50);
    m_settingsButtonBar->addStretch();
    m_okButton = fixedButton(tr("确定"), 70, 25);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_settingsButtonBar->addWidget(m_okButton);
    m_settingsButtonBar->addSpacing(15);
    m_cancelButton = fixedButton(tr("取消"), 70, 25);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_settingsButtonBar->addWidget(m_cancelButton);
    m_settingsButtonBar->addStretch();
    m_settingsPage->addWidget(m_settingsButtonBar);
}

// The search row's 32 px and the list's 355 px make 387, the height of the settings page's scroll
// area, so the button bars of both pages sit at the same height.
void CBaseGroupSettingsBox::buildListPage() {
    m_listPage = new CVBoxLayout;
    m_listPage->setObjectName(QStringLiteral("listPage"));
    m_listContent = new CVBoxLayout;
    m_listContent->setObjectName(QStringLiteral("listContent"));
    m_listContent->setFixedHeight(387);
    m_searchRow = new GroupSetItem(4);
    m_searchRow->setFixedHeight(32);
    m_searchBar = new CSearchBar;
    m_searchBar->setObjectName(QStringLiteral("searchBar"));
    m_searchBar->setFixedSize(410, 28);
    m_searchRow->addWidget(m_searchBar);
    m_listContent->addWidget(m_searchRow);
    m_memberList = new CBaseListWidget;
    m_memberList->setObjectName(QStringLiteral("memberList"));
    m_memberList->setFixedHeight(355);
    m_listContent->addWidget(m_memberList);
    m_listPage->addWidget(m_listContent);
    m_listPage->addStretch();

    m_listButtonBar = new CHBoxLayout;
    m_listButtonBar->setObjectName(QStringLiteral("listButtonBar"));
    m_listButtonBar->setFixedHeight(50);
    m_listButtonBar->addStretch();
    m_addButton = fixedButton(tr("添加"), 70, 25);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_listButtonBar->addWidget(m_addButton);
    m_listButtonBar->addSpacing(15);
    m_delButton = fixedButton(tr("删除"), 70, 25);
    m_delButton->setObjectName(QStringLiteral("delButton"));
    m_listButtonBar->addWidget(m_delButton);
    m_listButtonBar->addStretch();
    m_listPage->addWidget(m_listButtonBar);
}

// These connections are matched by text at run time: renaming a slot without changing its string
// here still compiles, but the click then does nothing beyond a Qt warning. Virtual slots still
// reach the override of a derived class, though the connection is made in this constructor.
void CBaseGroupSettingsBox::connectAll() {
    connect(m_backArrowButton, SIGNAL(clicked()), this, SLOT(onBackClick()));
    connect(m_backTextButton, SIGNAL(clicked()), this, SLOT(onBackClick()));
    // Caption and arrow lead to the same slot, so either part of the row opens the list.
    connect(m_membersCaption, SIGNAL(clicked()), this, SLOT(onShowMembers()));
    connect(m_membersArrow, SIGNAL(clicked()), this, SLOT(onShowMembers()));
    connect(m_adminsCaption, SIGNAL(clicked()), this, SLOT(onShowAdmins()));
    connect(m_adminsArrow, SIGNAL(clicked()), this, SLOT(onShowAdmins()));
    connect(m_quitButton, SIGNAL(clicked()), this, SLOT(onQuitGroup()));
    connect(m_dismissButton, SIGNAL(clicked()), this, SLOT(onDismissGroup()));
    // The two list signals meet in onItemChick: this one brings the row itself, the next one only
    // an id, which onItemDelClicked first turns into a row.
    connect(m_memberList, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
            SLOT(onItemChick(CBaseListItemEx*)));
    connect(m_memberList, SIGNAL(sigItemDelClicked(QString, bool)), this,
            SLOT(onItemDelClicked(QString, bool)));
    connect(m_addButton, SIGNAL(clicked()), this, SLOT(onAddbtn()));
    connect(m_delButton, SIGNAL(clicked()), this, SLOT(onDelBtn()));
    connect(m_okButton, SIGNAL(clicked()), this, SLOT(onOK()));
    connect(m_cancelButton, SIGNAL(clicked()), this, SLOT(onCancel()));
    connect(m_searchBar, SIGNAL(textChanged(QString)), this, SLOT(onSearInputChanged(QString)));
}

GroupSetItem* CBaseGroupSettingsBox::settingsRow(int n) const {
    // Rows count from 1 while the list counts from 0: n = 1 gives m_rows.at(0), n = 17 the dismiss
    // row, and 0 or 18 give null.
    return n >= 1 && n <= m_rows.size() ? m_rows.at(n - 1) : nullptr;
}

// Empty because the constructor has already built the widgets.
void CBaseGroupSettingsBox::initUI() {}

// ---- Getters and setters ----

void CBaseGroupSettingsBox::setGroupName(const QString& text) {
    m_nameEdit->setText(text);
}

void CBaseGroupSettingsBox::setGroupIntro(const QString& text) {
    m_introEdit->setText(text);
}

QString CBaseGroupSettingsBox::groupName() const {
    // Returns the field as it stands, including typing that has not been confirmed with OK.
    return m_nameEdit ? m_nameEdit->text() : QString();
}

QString CBaseGroupSettingsBox::groupIntro() const {
    return m_introEdit ? m_introEdit->text() : QString();
}

void CBaseGroupSettingsBox::setFixedChecked(bool on) {
    // connectAll attaches no slot to the three boxes; their state is simply read back through the
    // matching getters.
    m_fixedBox->setChecked(on);
}

void CBaseGroupSettingsBox::setTopChecked(bool on) {
    m_topBox->setChecked(on);
}

void CBaseGroupSettingsBox::setNoDisturbChecked(bool on) {
    m_noDisturbBox->setChecked(on);
}

bool CBaseGroupSettingsBox::isFixedChecked() const {
    return m_fixedBox && m_fixedBox->isChecked();
}

bool CBaseGroupSettingsBox::isTopChecked() const {
    return m_topBox && m_topBox->isChecked();
}

bool CBaseGroupSettingsBox::isNoDisturbChecked() const {
    return m_noDisturbBox && m_noDisturbBox->isChecked();
}

void CBaseGroupSettingsBox::setRoleMode(int mode) {
    // These two values are applied after the switch, so the cases only choose them; an unknown
    // mode returns before anything is touched.
    int height = 0;
    bool edits = false;
    switch (mode) {
        case 0:
            for (int n : kRoleRows) {
                // The result is used without a null check, so the numbers in kRoleRows must stay
                // within the 17 rows that buildSettingsPage adds.
                settingsRow(n)->show();
            }
            m_addButton->show();
            m_delButton->show();
            edits = true;
            height = 434;
            break;
        case 1:
            // An ordinary member loses the dismiss row and the add and delete buttons but can
            // still open both lists.
            settingsRow(17)->hide();
            m_addButton->hide();
            m_delButton->hide();
            height = 393;
            break;
        case 2:
            // Of the captioned rows, 1 (name), 7 (pin to top) and 9 (do not disturb) stay. The
            // rows that open the lists go too, so the list page can't be reached by a click.
            for (int n : kRoleRows) {
                settingsRow(n)->hide();
            }
            height = 385;
            break;
        default:
            return;
    }
    m_nameEdit->setEnabled(edits);
    m_introEdit->setEnabled(edits);
    // Against the 387 px scroll area, 434 leaves 47 px to scroll, 393 leaves 6, and 385 fits
    // without scrolling.
    m_settingsContent->setFixedSize(kContentWidth, height);
}

// ---- Pages ----

void CBaseGroupSettingsBox::showSettingsPage() {
    // Switches visibility only. Title, page mode, delete mode and the list's height are put back
    // by onBackClick, not here.
    m_listPage->hide();
    m_settingsPage->show();
    m_backArrowButton->hide();
    m_backTextButton->hide();
}

void CBaseGroupSettingsBox::showPage(bool settingsPage) {
    if (settingsPage) {
        showSettingsPage();
        return;
    }
    // Picks the list page but not which list: the caller sets the title and m_pageMode, as
    // onShowMembers and onShowAdmins do.
    m_settingsPage->hide();
    m_listPage->show();
    m_backArrowButton->show();
    m_backTextButton->show();
}

void CBaseGroupSettingsBox::onShowMembers() {
    showPage(false);
    m_titleLabel->setText(tr("群组成员"));
    // Set before the signal, so that a slot filling the list already reads 1 from pageMode().
    m_pageMode = 1;
    emit showMembers();
}

void CBaseGroupSettingsBox::onShowAdmins() {
    showPage(false);
    m_titleLabel->setText(tr("管理员"));
    // Administrators get no search row. Of the 32 px it frees the list takes 27, growing from 355
    // to 382; onBackClick must undo both, because onShowMembers relies on finding them restored.
    m_searchRow->hide();
    m_memberList->setFixedHeight(382);
    m_pageMode = 2;
    emit showAdmins();
}

void CBaseGroupSettingsBox::onBackClick() {
    // Undoes what either list page changed, then emits goBack last, so its slots see the settings
    // page, mode 0 and delete mode off.
    showSettingsPage();
    m_titleLabel->setText(tr("群组设置"));
    m_pageMode = 0;
    setDeleteMode(false);
    m_searchRow->show();
    m_memberList->setFixedHeight(355);
    emit goBack();
}

// ---- Delete mode and the list's requests ----

void CBaseGroupSettingsBox::setDeleteMode(bool on) {
    // Reaches the rows present at this moment only. After filling the list while delete mode is
    // on, call this again to give the new rows their delete buttons.
    for (CBaseListItemEx* row : m_memberList->rows()) {
        row->setDelButtonVisible(on);
    }
    m_deleteMode = on;
}

void CBaseGroupSettingsBox::onDelBtn() {
    // The same button starts and ends delete mode, which is also how the user gets past the
    // warning in warnWhileDeleting.
    setDeleteMode(!m_deleteMode);
}

void CBaseGroupSettingsBox::onItemChick(CBaseListItemEx* row) {
    // Outside delete mode a click on a row has no effect here. In delete mode a click anywhere
    // that the list reports as ItemClicked counts, not just one on the delete button.
    if (!row || !m_deleteMode || (m_pageMode != 1 && m_pageMode != 2)) {
        return;
    }
    // The request may run a modal box during which the list is rebuilt: the
    // row is found again by its id afterwards.
    const QString id = row->id();
    // Fixed before the request, because m_pageMode could change while a modal box runs; request
    // and signal then speak of the same list.
    const bool members = m_pageMode == 1;
    // A false result means the deletion was refused: the row stays and the signal below is not
    // sent.
    if (!(members ? requestDelMember(id) : requestDelAdmin(id))) {
        return;
    }
    if (members) {
        emit delMember(id);
    } else {
        emit delAdmin(id);
    }
    // Looked up after the signal as well, since a slot may already have removed the row or rebuilt
    // the list; a null result leaves nothing to do.
    if (CBaseListItemEx* still = m_memberList->findRow(id)) {
        m_memberList->removeRow(still);
    }
}

void CBaseGroupSettingsBox::onItemDelClicked(QString id, bool) {
    // The flag that comes with the signal is ignored. An id no longer in the list is dropped, and
    // a found row passes the same checks as a direct click.
    if (CBaseListItemEx* row = m_memberList->findRow(id)) {
        onItemChick(row);
    }
}

void CBaseGroupSettingsBox::onAddbtn() {
    // The button is on the list page, where the mode is 1 for members and 2 for administrators, so
    // the else branch serves the administrators.
    if (m_pageMode == 1) {
        requestAddMembers();
    } else {
        requestAddAdmins();
    }
}

bool CBaseGroupSettingsBox::requestDelMember(const QString& id) {
    emit delMember(id);
    // True tells onItemChick to go ahead and take the row off the list.
    return true;
}

bool CBaseGroupSettingsBox::requestDelAdmin(const QString& id) {
    emit delAdmin(id);
    return true;
}

bool CBaseGroupSettingsBox::warnWhileDeleting() {
    // Adding is refused while the rows show their delete buttons. The warning does not end delete
    // mode; the user has to press the delete button again.
    if (!m_deleteMode) {
        return false;
    }
    CMessageBox::showMessage(QStringLiteral("警告:"), QStringLiteral("请先取消删除操作!"), nullptr,
                             true, false, true);
    return true;
}

void CBaseGroupSettingsBox::requestAddMembers() {
    // The check sits inside this method, so an override that does not call it has to call
    // warnWhileDeleting itself.
    if (!warnWhileDeleting()) {
        emit addMembers();
    }
}

void CBaseGroupSettingsBox::requestAddAdmins() {
    if (!warnWhileDeleting()) {
        emit addAdmins();
    }
}

// ---- Other slots ----

void CBaseGroupSettingsBox::onQuitGroup() {
    qDebug() << "onQuitGroup()";
    // Only announces the wish: the window stays open, and no question is asked here.
    emit quitGroup();
}

void CBaseGroupSettingsBox::onDismissGroup() {
    qDebug() << "onDismissGroup()";
    emit dismissGroup();
}

void CBaseGroupSettingsBox::onOK() {
    // Set before close(), so that code reacting to the closing already reads true from
    // isAccepted().
    m_accepted = true;
    close();
}

void CBaseGroupSettingsBox::onCancel() {
    qDebug() << "onCancel()";
    // Leaves m_accepted alone; that flag is what tells a cancelled window from a confirmed one.
    close();
}

void CBaseGroupSettingsBox::onSearInputChanged(QString text) {
    // Lowered once before the loop instead of for each row; the row's name is handed to the filter
    // unchanged.
    const QString key = text.toLower();
    for (CBaseListItemEx* row : m_memberList->rows()) {
        // Rows are hidden, not removed, so each new text is tested against the full list and a
        // shorter one can bring rows back.
        m_memberList->setRowHidden(row, !m_searchKeys.matches(row->name(), key));
    }
}

// ---- Skin ----

void CBaseGroupSettingsBox::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    // Without a skin manager the window keeps the look it has.
    if (!skin) {
        return;
    }
    const QString folder = skin->skinPath();
    // The reads that follow depend on the group opened just before them, so a stringValue call
    // must not be moved past the next beginGroup. All colours are fetched first and applied
    // afterwards.
    skin->beginGroup(QStringLiteral("public"));
    setBorderWidth(1);
    setBorderColor(QColor(skin->stringValue(QStringLiteral("SubWindowBorderColor"))));

    skin->beginGroup(QStringLiteral("ButtonCommonAttribute"));
    const QColor confirmText(skin->stringValue(QStringLiteral("NorTextColor_Confirm")));
    const QColor confirmBack(skin->stringValue(QStringLiteral("NorBkcolor_Confirm")));
    const QColor confirmHot(skin->stringValue(QStringLiteral("HotBkcolor_Confirm")));
    const QColor cancelText(skin->stringValue(QStringLiteral("NorTextColor_Cancel")));
    const QColor cancelBack(skin->stringValue(QStringLiteral("NorBkcolor_Cancel")));
    const QColor cancelHot(skin->stringValue(QStringLiteral("HotBkcolor_Cancel")));
    const QColor cancelBorder(skin->stringValue(QStringLiteral("BorderColor_Cancel")));

    skin->beginGroup(kGroup);
    const QColor bar(skin->stringValue(QStringLiteral("barColor")));
    const QColor text(skin->stringValue(QStringLiteral("TextColor")));
    const QColor listBack(skin->stringValue(QStringLiteral("ListBkColor")));
    const QColor delNormal(skin->stringValue(QStringLiteral("DelBtnNorBkColor")));
    const QColor delHot(skin->stringValue(QStringLiteral("DelBtnHotBkColor")));
    const QColor delPressed(skin->stringValue(QStringLiteral("DelBtnPressBkColor")));
    const QColor itemHot(skin->stringValue(QStringLiteral("SearchListItemHotBkColor")));
    const QColor itemSelected(skin->stringValue(QStringLiteral("SearchListItemSelectBkColor")));

    {
        CStyleManager style(m_titleLabel);
        style.setFontSize(14);
    }
    {
        CStyleManager style(m_titleBar);
        style.setBackgroundColor(bar);
    }
    // The casts are needed because a braced list must have one element type and these fields point
    // to different widget classes.
    for (QWidget* w :
         {static_cast<QWidget*>(m_settingsContent), static_cast<QWidget*>(m_settingsButtonBar),
          static_cast<QWidget*>(m_listContent), static_cast<QWidget*>(m_listButtonBar)}) {
        CStyleManager style(w);
        style.setBackgroundColor(listBack);
    }
    styleButton(m_okButton, 0, confirmText, confirmBack, confirmHot, 0);
    {
        CStyleManager style(m_okButton);
        style.setFontWeight(25);
    }
    styleButton(m_cancelButton, 12, cancelText, cancelBack, cancelHot, 1, cancelBorder);
    styleButton(m_addButton, 12, confirmText, confirmBack, confirmHot, 0);
    styleButton(m_delButton, 12, confirmText, delNormal, delHot, 0);
    {
        // The pressed colour is set apart because styleButton has no parameter for it.
        CStyleManager style(m_delButton);
        style.setPressedBackgroundColor(delPressed);
    }
    {
        // Without border and frame the viewport gets the full 387 px that the content heights in
        // setRoleMode are measured against.
        CStyleManager style(m_scrollArea);
        style.setBorderWidth(0);
        style.setBackgroundColor(listBack);
        m_scrollArea->setFrameShape(QFrame::NoFrame);
    }
    for (QCheckBox* box : {m_fixedBox, m_topBox, m_noDisturbBox}) {
        CStyleManager style(box);
        style.setCheckedIndicator(CIndicator::withImage(
            folder + QStringLiteral("/public/itemSelBtn_p.png"), CIndicator::Checked));
        style.setUncheckedIndicator(CIndicator::withImage(
            folder + QStringLiteral("/public/itemSelBtn_n.png"), CIndicator::Unchecked));
        box->setCursor(Qt::PointingHandCursor);
        box->setFocusPolicy(Qt::NoFocus);
    }
    {
        CStyleManager style(m_backArrowButton);
        style.setBackgroundImage(folder + QStringLiteral("/public/ReturnBack.png"));
        m_backArrowButton->setCursor(Qt::PointingHandCursor);
        m_backArrowButton->setFocusPolicy(Qt::NoFocus);
    }
    for (CPushButton* arrow : {m_membersArrow, m_adminsArrow}) {
        CStyleManager style(arrow);
        style.setBackgroundImage(folder + QStringLiteral("/public/GotoForward.png"));
        arrow->setCursor(Qt::PointingHandCursor);
        arrow->setFocusPolicy(Qt::NoFocus);
    }
    // The captions open the lists just as the arrows do, so they show the same hand cursor.
    m_membersCaption->setCursor(Qt::PointingHandCursor);
    m_adminsCaption->setCursor(Qt::PointingHandCursor);
    for (CPushButton* button : {m_quitButton, m_dismissButton}) {
        // A 1 px border in the colour of the page behind it does not show, so these buttons look
        // like plain text; the back button below does the same with the title bar's colour.
        styleButton(button, 12, text, QColor(), QColor(), 1, listBack);
    }
    styleButton(m_backTextButton, 14, text, QColor(), QColor(), 1, bar);
    m_memberList->setRowBkColor(listBack);
    m_memberList->setItemHoverColor(itemHot);
    m_memberList->setItemSelectedColor(itemSelected);
    for (CLineEditEx* edit : {m_nameEdit, m_introEdit}) {
        CStyleManager style(edit);
        style.setBorderWidth(1);
        // Border and background both take the page colour, so the fields blend into their rows,
        // whether they are enabled or not.
        style.setBorderColor(listBack);
        style.setFontFamily(kFont);
        style.setFontSize(12);
        style.setFontColor(text);
        style.setBackgroundColor(listBack);
    }
}

/*
 * Builds the message history frame and switches between its pages: a top bar with three tabs and a
 * search box, a stack of four pages, and a bottom bar with a date and paging buttons. A tab click
 * reaches onTabSelected, which shows the page whose "id" property equals the tab's id; showState
 * can cover it with the status page or swap the message list for the search results. The current
 * state lives in a dynamic property that currentView and initUI read. The paging, search and item
 * click slots here only write a debug line.
 */
#include "BaseMsgHistoryShowBox.h"

#include <QCursor>
#include <QDebug>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "CalendarWidget.h"
#include "HistoryFileItem.h"
#include "HistoryView.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/ButtonGroup.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/LineEdit.h"
#include "UI/Core/LogoWin.h"
#include "UI/Core/Menu.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/RadioLabel.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHelpers.h"

namespace {

const QString kFont = QStringLiteral("Microsoft YaHei");
// Name of the dynamic property holding the state. It stays invalid until showState first runs,
// which is how initUI tells a fresh box from one already in use.
const char kShowState[] = "showstate";

QString skinFolder() {
    CSkinManager* skin = CSkinManager::instance();
    // Without a skin manager the pictures come from the Qt resources.
    return skin ? skin->skinPath() : QStringLiteral("://Image");
}

QColor publicBorderColour() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return QColor();
    }
    // This switches the manager to group "public", so code reading from another group has to
    // select that group again afterwards.
    skin->beginGroup(QStringLiteral("public"));
    return QColor(skin->stringValue(QStringLiteral("BorderColorBetweenControl")));
}

CWidget* separator() {
    auto* line = new CWidget;
    line->setFixedSize(1, 14);
    CStyleManager(line).setBackgroundColor(QColor(QStringLiteral("#ff676767")));
    return line;
}

CPushButton* pagingButton(const QString& tip, const char* name) {
    auto* button = new CPushButton;
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The stem names three pictures: "btnPre" gives btnPre_Normal.png, btnPre_Hover.png and
// btnPre_Disabled.png in the skin's MsgHistoryWin folder. A new paging button needs all three.
void pagingLook(CPushButton* button, const QString& stem) {
    const QString base = skinFolder() + QStringLiteral("/MsgHistoryWin/") + stem;
    CStyleManager style(button);
    style.setBackgroundImage(base + QStringLiteral("_Normal.png"), true, true);
    style.setHoverBackgroundImage(base + QStringLiteral("_Hover.png"));
    style.setDisabledBackgroundImage(base + QStringLiteral("_Disabled.png"));
}

CHistoryView* historyView(const char* name) {
    auto* view = new CHistoryView;
    view->setObjectName(QLatin1String(name));
    // Scrolling by item would jump a whole row at a time, which is coarse for tall messages and
    // pictures; here the smallest step is one pixel.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->verticalScrollBar()->setSingleStep(1);
    return view;
}

}  // namespace

CBaseMsgHistoryShowBox::CBaseMsgHistoryShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    setBackgroundColor(QColor(QStringLiteral("#fff9f9f9")));
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 15, 0, 0);
    main->setSpacing(0);

    // The group must exist before buildTopBar, which registers the tabs with it.
    m_tabGroup = new CButtonGroup(this);
    // The page of the clicked tab is shown before the group reports the
    // change, so a tab that loads (and may end on the no-result page) is not
    // switched back to its list afterwards.
    disconnect(m_tabGroup, SIGNAL(buttonClicked(int)), m_tabGroup, SLOT(onButtonClicked(int)));
    // Slots of one signal run in the order they were connected. Removing the group's own slot and
    // connecting it again after this one puts it last, so these two connects must keep their
    // order.
    connect(m_tabGroup, SIGNAL(buttonClicked(int)), this, SLOT(onTabSelected(int)));
    connect(m_tabGroup, SIGNAL(buttonClicked(int)), m_tabGroup, SLOT(onButtonClicked(int)));
    connect(m_tabGroup, SIGNAL(selectChanged(int, int)), this, SLOT(onTabSelChanged(int, int)));

    buildTopBar(main);
    buildPages(main);
    buildBottomBar(main);
}

CBaseMsgHistoryShowBox::~CBaseMsgHistoryShowBox() = default;

void CBaseMsgHistoryShowBox::buildTopBar(QLayout* main) {
    auto* top = new CHBoxLayout;
    top->setObjectName(QStringLiteral("topBar"));
    top->setFixedHeight(30);

    auto* tabs = new CHBoxLayout;
    tabs->setObjectName(QStringLiteral("tabStrip"));
    tabs->setSpacing(15);
    tabs->boxLayout()->setContentsMargins(15, 0, 0, 0);
    // Each entry holds the address of a member pointer, so the loop both creates the tab and
    // stores it in its field. QT_TR_NOOP only marks the text for translation; tr() in the loop
    // looks it up. The ids must match the "id" properties given to the pages in buildPages.
    const struct {
        CRadioLabel** tab;
        const char* text;
        const char* name;
        int id;
    } captions[] = {{&m_messageTab, QT_TR_NOOP("消息"), "messageTab", 0},
                    {&m_fileTab, QT_TR_NOOP("文件"), "fileTab", 1},
                    {&m_pictureTab, QT_TR_NOOP("图片"), "pictureTab", 2}};
    for (const auto& caption : captions) {
        // A separator goes before each tab except the first, so three tabs get two lines.
        if (caption.id > 0) {
            tabs->addWidget(separator(), 0, Qt::AlignVCenter);
        }
        auto* tab = new CRadioLabel;
        tab->setObjectName(QLatin1String(caption.name));
        tab->setText(tr(caption.text));
        tab->setButtonGroup(m_tabGroup, caption.id);
        tabs->addWidget(tab, 0, Qt::AlignVCenter);
        *caption.tab = tab;
    }
    top->addWidget(tabs);
    top->addStretch();

    // Read once, as the search box and its button share the border colour.
    const QColor border = publicBorderColour();
    m_searchBar = new CSearchBar;
    m_searchBar->setObjectName(QStringLiteral("searchBar"));
    m_searchBar->setToolTip(tr("请输入搜索关键字"));
    m_searchBar->setFixedSize(131, 20);
    m_searchBar->setPlaceholderText(QString());
    m_searchBar->setContentsMargins(5, 0, 3, 0);
    {
        CStyleManager style(m_searchBar);
        style.setRadius(0);
        style.setBackgroundColor(QColor(QStringLiteral("#ffffffff")));
        style.setBorderWidth(1);
        style.setBorderColor(border);
    }
    QFont editFont = m_searchBar->lineEdit()->font();
    editFont.setPixelSize(12);
    m_searchBar->lineEdit()->setFont(editFont);
    connect(m_searchBar, SIGNAL(textChanged(QString)), this, SLOT(onSearchKeyChanged(QString)));
    // Return in the box and a click on the button end in the same slot, so both start a search the
    // same way.
    connect(m_searchBar, SIGNAL(returnPressed()), this, SLOT(onSearchBtnClicked()));
    top->addWidget(m_searchBar, 0, Qt::AlignVCenter);

    m_searchButton = new CPushButton(tr("搜索"), nullptr);
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    m_searchButton->setToolTip(tr("点击搜索"));
    m_searchButton->setFixedSize(37, 20);
    m_searchButton->setCursor(Qt::PointingHandCursor);
    {
        CStyleManager style(m_searchButton);
        style.setFontSize(12);
        style.setFontFamily(kFont);
        style.setFontColor(QColor(QStringLiteral("#ff676767")));
        style.setBorderSize(CBorderSize(0, 1, 1, 1));
        style.setBorderColor(border);
    }
    connect(m_searchButton, SIGNAL(clicked(bool)), this, SLOT(onSearchBtnClicked()));
    top->addWidget(m_searchButton, 0, Qt::AlignVCenter);
    top->addSpacing(15);
    main->addWidget(top);
}

// Creates the four pages of the stack, found later by their "id" property as a string: "0" to "2"
// belong to the tabs with those ids, and "3" is the status page, which has no tab. The pages other
// than the first are hidden at once, so just one is visible before the first showState.
void CBaseMsgHistoryShowBox::buildPages(QLayout* main) {
    m_pageStack = new CHBoxLayout;
    m_pageStack->setObjectName(QStringLiteral("pageStack"));

    auto* messages = new CHBoxLayout;
    messages->setProperty("id", QStringLiteral("0"));
    messages->boxLayout()->setContentsMargins(0, 0, 0, 0);
    m_messageView = historyView("messageView");
    // The messages and the search results share page "0". One of the two is shown at a time, and
    // showState does the swapping.
    m_searchView = historyView("searchView");
    m_searchView->hide();
    messages->addWidget(m_messageView);
    messages->addWidget(m_searchView);
    m_pageStack->addWidget(messages);

    auto* files = new CVBoxLayout;
    files->setProperty("id", QStringLiteral("1"));
    // The column titles are a file item too, with its list mode switched off and titles in place
    // of a file's name, sender, time and size.
    auto* header = new CHistoryFileItem;
    header->setObjectName(QStringLiteral("fileHeader"));
    header->setListItemMode(false);
    header->setFileName(tr("标题"));
    header->setSender(tr("发布人"));
    header->setTime(tr("发布时间"));
    header->setSize(tr("文件大小"));
    header->setFixedHeight(30);
    CStyleManager(header).setBackgroundColor(QColor(QStringLiteral("#fff3f7ff")));
    // Called after the mode, texts and height have been set.
    header->ensureBuilt();
    files->addWidget(header);
    // Made directly and not through historyView, so the per-pixel scrolling set there does not
    // apply to the file list.
    m_fileView = new CHistoryView;
    m_fileView->setObjectName(QStringLiteral("fileView"));
    files->addWidget(m_fileView);
    files->hide();
    m_pageStack->addWidget(files);

    auto* pictures = new CHBoxLayout;
    pictures->setProperty("id", QStringLiteral("2"));
    m_pictureView = historyView("pictureView");
    // Adjust lays the pictures out again when the view is resized, and Static keeps the user from
    // dragging them about, which icon mode would otherwise allow.
    m_pictureView->setResizeMode(QListView::Adjust);
    m_pictureView->setViewMode(QListView::IconMode);
    m_pictureView->setMovement(QListView::Static);
    m_pictureView->setSpacing(35);
    {
        CStyleManager style(m_pictureView);
        // The style is fetched, changed in one field and set back, so the other item settings keep
        // their values.
        CItemStyle items = style.itemStyle();
        items.selectedBackground.setColor(QColor(QStringLiteral("#ff0dc6ff")));
        style.setItemStyle(items);
    }
    pictures->addWidget(m_pictureView);
    pictures->hide();
    m_pageStack->addWidget(pictures);

    // The status page holds the loading animation, a text and the logo together; showState decides
    // which of them are visible.
    auto* states = new CVBoxLayout;
    states->setProperty("id", QStringLiteral("3"));
    states->addStretch();
    m_loadingGif = new CGifControl;
    m_loadingGif->setObjectName(QStringLiteral("loadingGif"));
    m_loadingGif->setFileName(skinFolder() + QStringLiteral("/public/gif/loading.gif"));
    states->addWidget(m_loadingGif, 0, Qt::AlignCenter);
    m_stateLabel = new QLabel;
    m_stateLabel->setObjectName(QStringLiteral("stateLabel"));
    m_stateLabel->setAlignment(Qt::AlignCenter);
    {
        CStyleManager style(m_stateLabel);
        style.setFontSize(14);
        style.setFontFamily(kFont);
    }
    states->addWidget(m_stateLabel, 0, Qt::AlignCenter);
    m_logoPanel = new CLogoWin(nullptr, false);
    m_logoPanel->setObjectName(QStringLiteral("logoPanel"));
    m_logoPanel->setBackgroundColor(QColor(QStringLiteral("#00000000")));
    states->addWidget(m_logoPanel, 1);
    states->addStretch();
    states->hide();
    m_pageStack->addWidget(states);

    // The four views report clicks and context menus to the same slots, so a handler that needs to
    // know the source has to ask currentView().
    for (CHistoryView* view : {m_messageView, m_searchView, m_fileView, m_pictureView}) {
        connectView(view);
    }
    // Double clicks are connected for the search results alone.
    connect(m_searchView, SIGNAL(itemDoubleClicked(QString)), this,
            SLOT(onItemDoubleClicked(QString)));
    main->addWidget(m_pageStack);
}

void CBaseMsgHistoryShowBox::connectView(CHistoryView* view) {
    connect(view, SIGNAL(itemContextMenu()), this, SLOT(onItemContextMenu()));
    connect(view, SIGNAL(itemClicked(QString)), this, SLOT(onItemClicked(QString)));
}

void CBaseMsgHistoryShowBox::buildBottomBar(QLayout* main) {
    auto* bottom = new CHBoxLayout;
    bottom->setObjectName(QStringLiteral("bottomBar"));
    bottom->setFixedHeight(36);
    bottom->boxLayout()->setContentsMargins(15, 0, 15, 0);
    CStyleManager(bottom).setBackgroundColor(QColor(QStringLiteral("#ffffffff")));

    m_calendarButton = pagingButton(tr("按消息查看消息记录"), "calendarButton");
    connect(m_calendarButton, SIGNAL(clicked(bool)), this, SLOT(showCalendar()));
    bottom->addWidget(m_calendarButton, 0, Qt::AlignVCenter);
    bottom->addSpacing(3);
    // Starts with today; onClickedDate writes the same yyyy-MM-dd form, while setDateText takes
    // any text as it is.
    m_dateLabel = new QLabel(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    m_dateLabel->setObjectName(QStringLiteral("dateLabel"));
    {
        CStyleManager style(m_dateLabel);
        style.setFontSize(12);
        style.setFontFamily(kFont);
    }
    bottom->addWidget(m_dateLabel, 0, Qt::AlignVCenter);
    bottom->addStretch();

    m_firstButton = pagingButton(tr("第一页"), "firstButton");
    m_prevButton = pagingButton(tr("上一页"), "prevButton");
    m_nextButton = pagingButton(tr("下一页"), "nextButton");
    m_lastButton = pagingButton(tr("最后页"), "lastButton");
    connect(m_firstButton, SIGNAL(clicked(bool)), this, SLOT(goFirstPage()));
    connect(m_prevButton, SIGNAL(clicked(bool)), this, SLOT(goPrePage()));
    connect(m_nextButton, SIGNAL(clicked(bool)), this, SLOT(goNextPage()));
    connect(m_lastButton, SIGNAL(clicked(bool)), this, SLOT(goLastPage()));
    bottom->addWidget(m_firstButton, 0, Qt::AlignVCenter);
    bottom->addSpacing(10);
    bottom->addWidget(m_prevButton, 0, Qt::AlignVCenter);
    bottom->addSpacing(20);
    bottom->addWidget(m_nextButton, 0, Qt::AlignVCenter);
    bottom->addSpacing(10);
    bottom->addWidget(m_lastButton, 0, Qt::AlignVCenter);
    main->addWidget(bottom);
}

// Sets the pictures that depend on the skin folder. The widgets exist from the constructor on and
// only their images change, so it can run again when the folder is a different one.
void CBaseMsgHistoryShowBox::updateSkin() {
    const QString folder = skinFolder() + QStringLiteral("/MsgHistoryWin/");
    m_searchBar->setIcon(folder + QStringLiteral("search.png"));
    CStyleManager(m_calendarButton)
        .setBackgroundImage(folder + QStringLiteral("btnCalendar.png"), true, true);
    pagingLook(m_firstButton, QStringLiteral("btnFirst"));
    pagingLook(m_prevButton, QStringLiteral("btnPre"));
    pagingLook(m_nextButton, QStringLiteral("btnNext"));
    pagingLook(m_lastButton, QStringLiteral("btnLast"));
}

void CBaseMsgHistoryShowBox::initUI() {
    // A conversation set before the box was first shown keeps its page.
    if (!property(kShowState).isValid()) {
        showState(StateEmpty);
    }
}

// Switches the box between its states. The list state shows the page of the checked tab, three
// states share the status page, and the search state forces the message tab and swaps its view. A
// value outside these cases changes no page but is still stored at the end.
void CBaseMsgHistoryShowBox::showState(int state) {
    switch (state) {
        case StateList: {
            // The status page does not touch the checked tab, so after loading the list state
            // returns to the tab the user was on.
            const int tab = currentTab();
            m_pageStack->showOnlyById(QString::number(tab));
            // An earlier search may have left the result view showing in place of the messages, so
            // the pair is put back.
            if (tab == 0) {
                m_searchView->hide();
                m_messageView->show();
            }
            break;
        }
        case StateLoading:
        case StateNoResult:
        case StateEmpty:
            m_pageStack->showOnlyById(QStringLiteral("3"));
            // Loading shows the animation and its text, no result shows the text alone, and empty
            // shows only the logo. The animation is also stopped when it is hidden, so it does not
            // go on running unseen.
            m_loadingGif->setVisible(state == StateLoading);
            if (state == StateLoading) {
                m_loadingGif->start();
            } else {
                m_loadingGif->stop(true);
            }
            m_stateLabel->setVisible(state != StateEmpty);
            m_stateLabel->setText(state == StateLoading ? tr("正在加载,请稍候...")
                                                        : tr("无法找到匹配的结果"));
            m_logoPanel->setVisible(state == StateEmpty);
            break;
        case StateSearch:
            // The state is read by currentView while the tab's click runs.
            setProperty(kShowState, state);
            // The click runs onTabSelected, which brings page "0" forward even when the status
            // page was covering it. The two views are swapped only afterwards, so a slot that
            // changed them during the click does not have the last word.
            selectTab(0);
            m_messageView->hide();
            m_searchView->show();
            break;
        default:
            break;
    }
    // Stored after the switch, so in the states other than search state() still gives the former
    // value while the pages change. For a search this second write also makes the state stand if a
    // slot run by the tab's click called showState itself.
    setProperty(kShowState, state);
}

int CBaseMsgHistoryShowBox::state() const {
    // Gives 0 while no state has been set, so use the property's validity, not this value, to tell
    // whether one was.
    return property(kShowState).toInt();
}

int CBaseMsgHistoryShowBox::currentTab() const {
    return m_tabGroup->checkedId();
}

// The view the user is working with, by tab and state. It is null when no tab is checked, so
// callers must test it. The answer goes by the checked tab even while the status page covers that
// tab's list.
CHistoryView* CBaseMsgHistoryShowBox::currentView() const {
    switch (currentTab()) {
        case 0:
            return state() == StateSearch ? m_searchView : m_messageView;
        case 1:
            return m_fileView;
        case 2:
            return m_pictureView;
        default:
            return nullptr;
    }
}

void CBaseMsgHistoryShowBox::selectTab(int id) {
    if (QAbstractButton* button = m_tabGroup->button(id)) {
        // A real click is used because setting the checked state alone would not send
        // buttonClicked, and the page would not follow. An id without a button is ignored.
        button->click();
    }
}

void CBaseMsgHistoryShowBox::setDateText(const QString& text) {
    m_dateLabel->setText(text);
}

QString CBaseMsgHistoryShowBox::dateText() const {
    return m_dateLabel->text();
}

QString CBaseMsgHistoryShowBox::searchText() const {
    return m_searchBar->text();
}

void CBaseMsgHistoryShowBox::clearSearchText() {
    m_searchBar->clearText();
}

void CBaseMsgHistoryShowBox::setFirstEnabled(bool enabled) {
    m_firstButton->setEnabled(enabled);
}

void CBaseMsgHistoryShowBox::setPrevEnabled(bool enabled) {
    m_prevButton->setEnabled(enabled);
}

void CBaseMsgHistoryShowBox::setNextEnabled(bool enabled) {
    m_nextButton->setEnabled(enabled);
}

void CBaseMsgHistoryShowBox::setLastEnabled(bool enabled) {
    m_lastButton->setEnabled(enabled);
}

CCalendarWidget* CBaseMsgHistoryShowBox::calendar() const {
    // The empty name matches any object name. showCalendar makes the calendar a direct child that
    // is deleted on closing, so this gives null when none is open; don't keep the pointer.
    return findChild<CCalendarWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

// Runs before the group's own slot, as arranged in the constructor. Searching belongs to the
// message tab, so the box and its button are hidden on the other two.
void CBaseMsgHistoryShowBox::onTabSelected(int id) {
    m_pageStack->showOnlyById(QString::number(id));
    m_searchBar->setVisible(id == 0);
    m_searchButton->setVisible(id == 0);
}

void CBaseMsgHistoryShowBox::onTabSelChanged(int oldId, int newId) {
    qDebug() << "onTabSelChanged::"
             << " oldId:" << oldId << " newId" << newId;
}

// This slot and the three after it change neither the page nor the buttons; which buttons can be
// clicked is set from outside through setFirstEnabled and its siblings.
void CBaseMsgHistoryShowBox::goLastPage() {
    qDebug() << "goLastPage";
}

void CBaseMsgHistoryShowBox::goNextPage() {
    qDebug() << "goNextPage";
}

void CBaseMsgHistoryShowBox::goPrePage() {
    qDebug() << "goPrePage";
}

void CBaseMsgHistoryShowBox::goFirstPage() {
    qDebug() << "goFirstPage";
}

void CBaseMsgHistoryShowBox::showCalendar() {
    auto* calendar = new CCalendarWidget(this);
    // The popup flag turns the child into a window of its own that closes on a click outside it,
    // and closing then deletes it. The box stays its parent, which calendar() relies on. Changing
    // the flags hides a widget, so show() has to come later.
    calendar->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    connect(calendar, SIGNAL(clicked(QDate)), this, SLOT(onClickedDate(QDate)));
    // Shown before it is placed, because the position uses the height, which is settled once the
    // window has been laid out.
    calendar->show();
    const QPoint at = m_calendarButton->mapToGlobal(QPoint(0, 0));
    // The calendar goes above the button with a gap of 2 px: for a button at (200, 700) and a
    // height of 180 the wanted corner is (199, 518).
    moveOnScreen(calendar, QPoint(at.x() - 1, at.y() - calendar->height() - 2), at);
}

void CBaseMsgHistoryShowBox::onClickedDate(QDate date) {
    // Only the label changes here; no messages are loaded and the calendar is not closed.
    m_dateLabel->setText(date.toString(QStringLiteral("yyyy-MM-dd")));
}

void CBaseMsgHistoryShowBox::onItemContextMenu() {
    CMenu menu(this);
    menu.addAction(tr("菜单"));
    // exec returns when the menu has closed, so the menu can live on the stack. Other events are
    // handled meanwhile.
    menu.exec(QCursor::pos());
}

void CBaseMsgHistoryShowBox::onItemClicked(QString id) {
    qDebug() << "onItemClicked::" << id;
}

void CBaseMsgHistoryShowBox::onItemDoubleClicked(QString id) {
    qDebug() << "onItemDoubleClicked::" << id;
}

void CBaseMsgHistoryShowBox::onSearchKeyChanged(QString text) {
    qDebug() << "onSearchKeyChanged::" << text;
}

void CBaseMsgHistoryShowBox::onSearchBtnClicked() {
    qDebug() << "onSearchBtnClicked";
}

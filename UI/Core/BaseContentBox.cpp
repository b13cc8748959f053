/*
 * Lays out a main window page and switches its left column between the normal list, the search
 * results and a state message. The constructor creates the fixed widgets through buildUI();
 * initUI() comes later and adds the logo page and the row menu. Typing in the search bar resets
 * the search view and emits searchKeyChanged, which a listener can answer by calling
 * showSearchResults(). Both lists and the state panel share one column, and setSearchState()
 * decides which of them is visible. Keys from the search field and right clicks from the main list
 * arrive through eventFilter().
 */
#include "BaseContentBox.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManager.h"
#include "UI/Core/LineEdit.h"
#include "UI/Core/LogoWin.h"
#include "UI/Core/Menu.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHub.h"

CBaseContentBox::CBaseContentBox(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    // Corners and border follow the main window's right side.
    IWindowHub* hub = windowHub();
    // A dynamic_cast of null gives null, so a missing hub, a missing window and a window of
    // another type all end in the fallback of radius 3 and border 1.
    auto* mainWin = hub ? dynamic_cast<CStyleManager*>(hub->hubWindow()) : nullptr;
    if (mainWin) {
        // Only the top right radius is read, and it serves both right corners: a window with 8
        // there gives this page 8 at the top right and at the bottom right.
        const int radius = mainWin->CStyleManager::radius().topRight();
        CRadius corners;
        corners.setTopRight(radius);
        corners.setBottomRight(radius);
        setRadius(corners);
        setBorderWidth(mainWin->CStyleManager::borderWidth());
    } else {
        setRadius(3);
        setBorderWidth(1);
    }
    buildUI();
}

CBaseContentBox::~CBaseContentBox() = default;

void CBaseContentBox::buildUI() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 1);
    outer->setSpacing(0);

    auto* left = new CVBoxLayout;
    // updateSkin() finds this column, the top bar and the add button with findChild() by object
    // name, not through members. The names must stay spelled the same in both places, or the
    // widget silently misses its colours.
    left->setObjectName(QStringLiteral("m_leftVLayout"));
    left->setFixedWidth(220);

    auto* top = new CHBoxLayout;
    top->setObjectName(QStringLiteral("m_lefTopLy"));
    top->setFixedHeight(47);
    top->setSpacing(0);
    // The bar fits the 220 px column: 10 margin + 180 search bar + 3 gap + 16 button + 5 margin =
    // 214.
    top->boxLayout()->setContentsMargins(10, 0, 5, 0);
    m_searchBar = new CSearchBar;
    m_searchBar->setObjectName(QStringLiteral("searchBar"));
    m_searchBar->setFixedSize(180, 28);
    m_searchBar->lineEdit()->installEventFilter(this);
    // SIGNAL and SLOT are matched as text at run time, so a renamed or retyped slot still compiles
    // and only fails to connect. The slots are virtual, so a subclass override is what gets
    // called.
    connect(m_searchBar, SIGNAL(textChanged(QString)), this, SLOT(onSearKeyChanged(QString)));
    top->addWidget(m_searchBar);
    top->addSpacing(3);
    auto* addGroup = new CPushButton;
    addGroup->setObjectName(QStringLiteral("m_addGrupBtn"));
    addGroup->setToolTip(tr("发起群聊"));
    addGroup->setFixedSize(16, 16);
    addGroup->setCursor(Qt::PointingHandCursor);
    connect(addGroup, SIGNAL(clicked(bool)), this, SLOT(onAddGroupBtnClicked(bool)));
    top->addWidget(addGroup);
    left->addWidget(top);

    m_listArea = new CVBoxLayout;
    m_listArea->setObjectName(QStringLiteral("m_mainListWg"));
    m_listArea->boxLayout()->setContentsMargins(0, 0, 1, 0);
    m_listWidget = new CBaseListWidget;
    m_listWidget->installEventFilter(this);
    // A right click over the rows arrives at the viewport, not the list.
    m_listWidget->viewport()->installEventFilter(this);
    // ItemClicked is overloaded; the argument list in the text picks the overload, and each one
    // leads to the onItemClicked() with the same argument.
    connect(m_listWidget, SIGNAL(ItemClicked(QString)), this, SLOT(onItemClicked(QString)));
    connect(m_listWidget, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
            SLOT(onItemClicked(CBaseListItemEx*)));
    connect(m_listWidget, SIGNAL(ItemDoubleClicked(CBaseListItemEx*)), this,
            SLOT(onItemDoubleClicked(CBaseListItemEx*)));
    m_listArea->addWidget(m_listWidget);

    m_searchListWidget = new CBaseListWidget;
    m_searchListWidget->hide();
    m_searchListWidget->setDoubleClickEnabled(true);
    // Single and double clicks share one slot, which gets the id and params as values and so does
    // not depend on the row staying alive.
    connect(m_searchListWidget, SIGNAL(ItemClicked(QString, QVariant)), this,
            SLOT(onSearchItemClicked(QString, QVariant)));
    connect(m_searchListWidget, SIGNAL(ItemDoubleClicked(QString, QVariant)), this,
            SLOT(onSearchItemClicked(QString, QVariant)));
    connect(m_searchListWidget, SIGNAL(ItemContextMenu()), this, SLOT(onSearchItemContextMenu()));
    m_listArea->addWidget(m_searchListWidget);

    m_statePanel = new CVBoxLayout;
    m_statePanel->hide();
    m_statePanel->addSpacing(50);
    // The fallback when no skin manager exists; the animation path is then
    // "://Image/public/gif/loading.gif".
    QString folder = QStringLiteral("://Image");
    if (CSkinManager* skin = CSkinManager::instance()) {
        folder = skin->skinPath();
    }
    m_loading =
        new CGifControl(folder + QStringLiteral("/public/gif/loading.gif"), QByteArray(), nullptr);
    m_loading->hide();
    m_statePanel->addWidget(m_loading, 0, Qt::AlignHCenter);
    m_statePanel->addSpacing(5);
    m_stateLabel = new QLabel;
    CStyleManager(m_stateLabel).setFontFamily(QStringLiteral("Microsoft YaHei"));
    m_statePanel->addWidget(m_stateLabel, 0, Qt::AlignHCenter);
    m_statePanel->addStretch();
    m_listArea->addWidget(m_statePanel);
    left->addWidget(m_listArea);

    // The left column stays at its fixed 220 px, so extra width goes to the right pane although
    // its stretch is 0.
    outer->addWidget(left, 1);
    m_rightLayout = new CVBoxLayout;
    outer->addWidget(m_rightLayout, 0);
}

// The state is used directly as an index into looks, so the table rows must keep the order of the
// SearchState values.
void CBaseContentBox::setSearchState(int state) {
    // The results are dropped on each call, whatever the state. Rows must therefore be added after
    // the call, not before it.
    m_searchListWidget->clearAll();
    struct Look {
        bool mainList;
        bool searchList;
        bool statePanel;
        const char* text;  // null: unchanged
        bool loading;
    };
    static const Look looks[] = {
        {false, true, false, nullptr, false},
        {false, false, true, QT_TR_NOOP("无搜索结果"), false},
        {false, false, true, QT_TR_NOOP("正在搜索..."), true},
        {true, false, false, nullptr, false},
    };
    // An unknown state leaves the visible widgets as they are, but the search list has already
    // been emptied.
    if (state < ShowResults || state > SearchOff) {
        return;
    }
    const Look& look = looks[state];
    m_listWidget->setVisible(look.mainList);
    m_searchListWidget->setVisible(look.searchList);
    m_statePanel->setVisible(look.statePanel);
    // ShowResults and SearchOff carry no text; the label keeps its old one, unseen because the
    // panel is hidden.
    if (look.text) {
        setStateText(tr(look.text));
    }
    setLoadingVisible(look.loading);
}

void CBaseContentBox::showSearchResults(const QMap<QString, QList<CSearchResultItem>>& results,
                                        const QStringList* titles) {
    // A title that is not in the map yields an empty list below and is skipped like an empty
    // group. A map key that is missing from titles is not shown.
    const QStringList order = titles ? *titles : QStringList(results.keys());
    int total = 0;
    for (const QString& title : order) {
        const QList<CSearchResultItem> items = results.value(title);
        if (items.isEmpty()) {
            continue;
        }
        // total is still 0 only before the first group with items, so the old results are cleared
        // once and groups added later are kept.
        if (total == 0) {
            setSearchState(ShowResults);
        }
        auto* caption = new CBaseListItemEx(2);
        caption->setLabelFont(12, QColor(QStringLiteral("#ff000000")));
        m_searchListWidget->setCaptionRowHeight(25);
        m_searchListWidget->setCaptionRowBkColor(QColor(QStringLiteral("#ffcfd7e2")));
        m_searchListWidget->addRow(caption);
        // The heading carries the group's size: a title "Friends" with 3 items reads "Friends(3)".
        caption->setName(title + "(" + QString::number(items.size()) + ")");
        for (const CSearchResultItem& item : items) {
            auto* row = new CBaseListItemEx(1);
            row->setId(item.id);
            row->setName(item.name);
            // eventFilter() reads this property back under the same name when Enter is pressed.
            row->setProperty("params", item.params);
            CHeadWidget* head = row->headWidget();
            head->setHeadImage(item.headImage, item.headPath);
            m_searchListWidget->addRow(row);
            // A picture that arrives later for the id replaces this one.
            if (CHeadWidgetManager* heads = CHeadWidgetManager::instance()) {
                heads->addHead(head, item.id, item.id);
            }
        }
        total += items.size();
    }
    if (total > 0) {
        // Row 0 is the first group's heading, so row 1 is the first result and Enter in the search
        // field acts on it at once. Groups of 2 and 1 items give headings at rows 0 and 3 and
        // results at rows 1, 2 and 4.
        m_searchListWidget->setCurrentRow(1);
    } else {
        setSearchState(NoResults);
    }
}

void CBaseContentBox::clearSearchKey() {
    m_searchBar->clearText();
}

QString CBaseContentBox::searchKey() const {
    return m_searchBar->text();
}

void CBaseContentBox::setStateText(const QString& text) {
    if (m_stateLabel) {
        m_stateLabel->setText(text);
    }
}

void CBaseContentBox::setLoadingVisible(bool visible) {
    if (visible) {
        m_loading->start();
    } else {
        m_loading->stop(true);
    }
}

// Called from initUI() and not from the constructor, because a virtual call made during
// construction would not reach a subclass override. The action has the page as its parent since
// adding an action to a menu does not hand over ownership.
void CBaseContentBox::createItemMenu() {
    auto* menu = new CMenu(m_listWidget);
    menu->addAction(new QAction(tr("删除"), this));
    m_itemMenu = menu;
}

// Without a menu, before initUI() or after setItemMenu(nullptr), a right click shows nothing.
// popup() returns at once and does not wait for a choice.
void CBaseContentBox::onItemContextMenu() {
    if (m_itemMenu) {
        m_itemMenu->popup(QCursor::pos());
    }
}

void CBaseContentBox::onItemClicked(QString) {}

// Returns to the main list and empties the search list; the typed key stays in the search bar. An
// override that skips this base version has to close the search itself.
void CBaseContentBox::onSearchItemClicked(QString, QVariant) {
    setSearchState(SearchOff);
}

void CBaseContentBox::onItemClicked(CBaseListItemEx*) {}

void CBaseContentBox::onItemDoubleClicked(CBaseListItemEx*) {}

void CBaseContentBox::onAddGroupBtnClicked(bool) {
    if (IWindowHub* hub = windowHub()) {
        hub->runContactPicker();
    }
}

// The state is set before the signal goes out. A listener may call showSearchResults() directly
// from it, and the reverse order would clear those rows again. Until results arrive, a non-empty
// key shows the "no results" text.
void CBaseContentBox::onSearKeyChanged(QString key) {
    setSearchState(key.isEmpty() ? SearchOff : NoResults);
    emit searchKeyChanged(key);
}

void CBaseContentBox::onSearchItemContextMenu() {
    qDebug() << "onSearchItemContextMenu";
}

// QWidget sends show() and hide() through this method, so both are covered. Hiding a parent window
// does not come through here, and the search text then stays.
void CBaseContentBox::setVisible(bool visible) {
    // A hidden page keeps no search open.
    if (!visible && m_searchBar) {
        m_searchBar->clearText();
    }
    CFrame::setVisible(visible);
}

// Meant to run once per page, as each call adds another logo page and creates another menu.
void CBaseContentBox::initUI() {
    addLogoPage();
    createItemMenu();
}

void CBaseContentBox::addLogoPage() {
    if (!m_rightLayout) {
        return;
    }
    QWidget* logo = new CLogoWin(nullptr, true);
    logo->setObjectName(QStringLiteral("logoWin"));
    // Pages of the right pane are told apart by this property.
    logo->setProperty("id", QStringLiteral("logo"));
    m_rightLayout->addWidget(logo);
}

// Watches the search field, the main list and the list's viewport. The focus stays in the field
// while Up, Down and Enter work on the search list.
bool CBaseContentBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_searchBar->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                if (CBaseListItemEx* row = m_searchListWidget->currentRowItem()) {
                    // Emitting the list's own signal takes the same path as a mouse click, so
                    // onSearchItemClicked() and other receivers see no difference.
                    emit m_searchListWidget->ItemClicked(row->id(), row->property("params"));
                }
                // Enter is swallowed even when no row is current, so the line edit does not handle
                // it.
                return true;
            }
            if (key == Qt::Key_Up) {
                m_searchListWidget->selectPrevious();
                return true;
            }
            if (key == Qt::Key_Down) {
                m_searchListWidget->selectNext();
                return true;
            }
        }
    } else if (event->type() == QEvent::ContextMenu) {
        // Only the list and its viewport get this far; a right click in the search field goes on
        // to the base class and keeps its normal menu.
        onItemContextMenu();
        return true;
    }
    return CFrame::eventFilter(watched, event);
}

// Needs an existing skin manager, which updateSkin() checks before calling. It selects the skin
// group itself, so it does not rely on the group the caller had chosen.
void CBaseContentBox::applyListColors(CBaseListWidget* list) {
    CSkinManager* skin = CSkinManager::instance();
    skin->beginGroup(QStringLiteral("CBaseQiroMainWin"));
    list->setRowBkColor(QColor(skin->stringValue(QStringLiteral("ChatListItemNorBkColor"))));
    list->setItemHoverColor(QColor(skin->stringValue(QStringLiteral("ChatListItemHotBkColor"))));
    list->setItemSelectedColor(
        QColor(skin->stringValue(QStringLiteral("ChatListItemSelectBkColor"))));
    list->setBkColor(QColor(skin->stringValue(QStringLiteral("ChatListBkColor"))));
}

void CBaseContentBox::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    // Values are read from the group selected last, so the divider colour has to be read before
    // the next beginGroup().
    skin->beginGroup(QStringLiteral("public"));
    const QColor divider(skin->stringValue(QStringLiteral("BorderColorBetweenControl")));
    skin->beginGroup(QStringLiteral("CBaseQiroMainWin"));
    const QColor listBack(skin->stringValue(QStringLiteral("ChatListBkColor")));
    const QColor searchBack(skin->stringValue(QStringLiteral("SearchAreaBkColor")));
    const QColor searchText(skin->stringValue(QStringLiteral("SearchAreaTextColor")));
    const QString folder = skin->skinPath();

    CStyleManager style;
    if (auto* left = findChild<QWidget*>(QStringLiteral("m_leftVLayout"))) {
        style.setWidget(left);
        style.setBackgroundColor(listBack);
        CBorderColor rightSide;
        rightSide.setRightColor(divider);
        style.setBorderColor(rightSide);
        // The third value belongs to the right side and the fourth to the bottom: the column gets
        // a 1 px line on its right, the top bar further down gets one below it.
        style.setBorderSize(CBorderSize(-1, -1, 1, -1));
    }
    for (CBaseListWidget* list : {m_listWidget, m_searchListWidget}) {
        if (list) {
            applyListColors(list);
        }
    }
    if (auto* top = findChild<QWidget*>(QStringLiteral("m_lefTopLy"))) {
        CStyleManager topStyle(top);
        CBorderColor bottomSide;
        bottomSide.setBottomColor(divider);
        topStyle.setBorderColor(bottomSide);
        topStyle.setBorderSize(CBorderSize(-1, -1, -1, 1));
    }
    if (m_searchBar) {
        CStyleManager(m_searchBar).setBackgroundColor(searchBack);
        CStyleManager(m_searchBar->lineEdit()).setFontColor(searchText);
        m_searchBar->setIcon(folder + QStringLiteral("/public/search.png"));
    }
    if (auto* addGroup = findChild<QWidget*>(QStringLiteral("m_addGrupBtn"))) {
        CStyleManager(addGroup).setBackgroundImage(folder +
                                                   QStringLiteral("/public/addGroupBtn.png"));
    }
}

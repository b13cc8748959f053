/*
 * Lays out a two-column panel and gives derived panels the shared steps for filling it. A derived
 * panel passes its tree or list to installTree or installList, which put it in the list area, make
 * the panel its event filter and connect its signals to the virtual click slots. A context-menu
 * event on the view then reaches the virtual showListMenu. For adding a friend, runAddFriendMenu
 * stores the person's id and addFriendFromMenu uses it up after the choice.
 */
#include "BaseAddressShowBox.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/Menu.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHub.h"
#include "UI/Core/LogoWin.h"

namespace {

// A 1 px line on one side of a widget, in the colour between controls.
void setSeparator(QWidget* widget, const QColor& colour, bool right) {
    // updateSkin passes the result of findChild directly, which is null when no widget has the
    // name.
    if (!widget) {
        return;
    }
    CStyleManager style(widget);
    style.setBorderColor(colour);
    CBorderSize size;
    if (right) {
        size.setRight(1);
    } else {
        size.setBottom(1);
    }
    style.setBorderSize(size);
}

}  // namespace

CBaseAddressShowBox::CBaseAddressShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    auto* outer = new QHBoxLayout(this);
    outer->setSpacing(0);
    outer->setMargin(0);

    auto* left = new CVBoxLayout;
    left->boxLayout()->setContentsMargins(0, 1, 0, 0);
    auto* listBox = new CVBoxLayout;
    // updateSkin finds this box and the title row by their object names, so a renamed one silently
    // loses its separator line.
    listBox->setObjectName(QStringLiteral("listBox"));
    // The 1 px right margin keeps the children off the edge where updateSkin draws the separator.
    listBox->boxLayout()->setContentsMargins(0, 0, 1, 0);
    left->addWidget(listBox);

    auto* top = new CHBoxLayout;
    top->setObjectName(QStringLiteral("topLayout"));
    top->setFixedHeight(46);
    CStyleManager(top).setBackgroundColor(QColor(QStringLiteral("#fff5f5f5")));
    m_title = new QLabel(QStringLiteral("show list titile"));
    CStyleManager(m_title).setFontFamily(QStringLiteral("Microsoft YaHei"));
    top->addStretch();
    top->addWidget(m_title);
    top->addStretch();
    listBox->addWidget(top);

    m_listArea = new CVBoxLayout;
    // The label fills the area until setListView clears it; addListWidget alone would leave it in
    // place above the new widget.
    m_listArea->addWidget(new QLabel(QStringLiteral("here add a addressTress")));
    listBox->addWidget(m_listArea);

    m_contentPane = new CVBoxLayout;
    auto* logo = new CLogoWin(nullptr, true);
    logo->setObjectName(QStringLiteral("logoWin"));
    m_contentPane->addWidget(logo);

    // Equal stretch factors share the width evenly between the columns, as far as their size
    // limits allow.
    outer->addWidget(left, 1);
    outer->addWidget(m_contentPane, 1);
}

CBaseAddressShowBox::~CBaseAddressShowBox() = default;

void CBaseAddressShowBox::setListView(QAbstractItemView* view) {
    m_listView = view;
    // Deletes the previous view, so pointers to it end here, and the view already installed must
    // not be passed in again. With a null view the area stays empty and listView() returns null.
    m_listArea->clear();
    if (!view) {
        return;
    }
    m_listArea->addWidget(view);
    view->installEventFilter(this);
}

void CBaseAddressShowBox::addListWidget(QWidget* widget) {
    m_listArea->addWidget(widget);
}

void CBaseAddressShowBox::setTitle(const QString& text) {
    m_title->setText(text);
}

QString CBaseAddressShowBox::title() const {
    return m_title->text();
}

QAbstractItemView* CBaseAddressShowBox::listView() const {
    return m_listView;
}

void CBaseAddressShowBox::showListMenu() {
    qDebug() << "showListMenu";
}

void CBaseAddressShowBox::initUI() {}

void CBaseAddressShowBox::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    skin->beginGroup(QStringLiteral("public"));
    const QColor colour(skin->stringValue(QStringLiteral("BorderColorBetweenControl")));
    setSeparator(findChild<QWidget*>(QStringLiteral("listBox")), colour, true);
    setSeparator(findChild<QWidget*>(QStringLiteral("topLayout")), colour, false);
}

void CBaseAddressShowBox::installTree(CBaseListTree* tree) {
    setListView(tree);
    // Signal and slot are matched by their text, and the argument type picks the overload: trees
    // report the clicked row, while installList connects ItemClicked(QString) to the overload that
    // takes an id. The slots are virtual, so a derived panel's override is the one that runs.
    connect(tree, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
            SLOT(onItemClicked(CBaseListItemEx*)));
    connect(tree, SIGNAL(ItemDoubleClicked(CBaseListItemEx*)), this,
            SLOT(onItemDoubleClicked(CBaseListItemEx*)));
}

void CBaseAddressShowBox::installList(CBaseListWidget* list, bool withAccept) {
    setListView(list);
    connect(list, SIGNAL(ItemClicked(QString)), this, SLOT(onItemClicked(QString)));
    if (withAccept) {
        connect(list, SIGNAL(AccpetClicked(QString)), this, SLOT(onAccpetClicked(QString)));
    }
    connect(list, SIGNAL(ItemDoubleClicked(CBaseListItemEx*)), this,
            SLOT(onItemDoubleClicked(CBaseListItemEx*)));
}

void CBaseAddressShowBox::applyTreeSkin(CBaseListTree* tree, const QString& group,
                                        const char* const keys[3]) {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin || !tree) {
        return;
    }
    skin->beginGroup(group);
    // The keys are read by position. The 3 in the parameter is not enforced, because an array
    // parameter is only a pointer, so a shorter table would be read past its end.
    tree->setBkColor(QColor(skin->stringValue(QLatin1String(keys[0]))));
    tree->setItemHoverColor(QColor(skin->stringValue(QLatin1String(keys[1]))));
    tree->setItemSelectedColor(QColor(skin->stringValue(QLatin1String(keys[2]))));
}

void CBaseAddressShowBox::applyListSkin(CBaseListWidget* list, const QString& group,
                                        const char* const keys[4]) {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin || !list) {
        return;
    }
    skin->beginGroup(group);
    list->setBkColor(QColor(skin->stringValue(QLatin1String(keys[0]))));
    // The ordinary row's colour takes position 1 and moves hover and selection to 2 and 3, so a
    // three-key tree table cannot be used here.
    list->setRowBkColor(QColor(skin->stringValue(QLatin1String(keys[1]))));
    list->setItemHoverColor(QColor(skin->stringValue(QLatin1String(keys[2]))));
    list->setItemSelectedColor(QColor(skin->stringValue(QLatin1String(keys[3]))));
}

bool CBaseAddressShowBox::eventFilter(QObject* watched, QEvent* event) {
    // The watched object is not checked: anything else that gets this panel as its event filter
    // would open the same menu.
    if (event->type() == QEvent::ContextMenu) {
        showListMenu();
    }
    return CFrame::eventFilter(watched, event);
}

void CBaseAddressShowBox::onItemClicked(QString id) {
    QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("selecte item"));
    box.addButton(id, QMessageBox::AcceptRole);
    box.exec();
}

// Empty so that the connections made by installTree have a slot to call; a panel overrides it to
// react to clicks.
void CBaseAddressShowBox::onItemClicked(CBaseListItemEx*) {}

void CBaseAddressShowBox::onItemDoubleClicked(CBaseListItemEx*) {}

void CBaseAddressShowBox::runAddFriendMenu(const QString& userId, const char* chosenSlot) {
    // Stored before the menu runs, so it is ready when the slot is called. If the menu is
    // dismissed the id stays until the next menu overwrites it, which is harmless because only the
    // chosen slot leads to its use.
    m_menuUserId = userId;
    CMenu menu;
    CMenu::setCopyMenuPadding(&menu);
    // chosenSlot is a SLOT() string naming a slot of this panel, such as SLOT(onAddFriend()). The
    // queued call is posted to the panel, not to the menu, so it still arrives after the local
    // menu has been destroyed.
    connect(menu.addAction(tr("添加好友")), SIGNAL(triggered(bool)), this, chosenSlot,
            Qt::QueuedConnection);
    menu.exec(QCursor::pos());
}

void CBaseAddressShowBox::addFriendFromMenu(CBaseListTree* tree) {
    // Copied and cleared first, so one choice is used once and a menu opened later, even while the
    // dialog is up, can store its own id.
    const QString userId = m_menuUserId;
    m_menuUserId.clear();
    // Rows may be rebuilt between the menu and this call, which is why an id was kept instead of a
    // row pointer and is looked up again here. An empty id means no menu choice is pending.
    if (userId.isEmpty() || !tree || !tree->findRow(userId)) {
        return;
    }
    if (IWindowHub* hub = windowHub()) {
        hub->showAddFriend(userId);
    }
}

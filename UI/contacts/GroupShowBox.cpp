/*
 * Keeps the group list in step with the store and the server. initUI lists the stored groups and
 * creates the card; later answers arrive in update, which adds, renames or removes rows by group
 * id. Both a list and a single record end in addGroupRow, the one place where rows are made.
 * Clicks, double clicks and the menu carry only the group id on to the card or the window hub.
 */
#include "GroupShowBox.h"

#include <QCursor>

#include "GroupPreViewWinEx.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/Group.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/Menu.h"
#include "UI/Core/WindowHub.h"

namespace {
constexpr int kHeadRow = 1;
}

CGroupShowBox::CGroupShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseGroupShowBox(parent, flags), CUIObservable(true) {}

CGroupShowBox::~CGroupShowBox() = default;

void CGroupShowBox::addGroupRow(CGroup* group, CBaseListItemEx* row) {
    // A null group means all groups: each stored one is passed back in as a record, so the
    // recursion goes one level deep. The stored groups show at once, and the server's list follows
    // through update.
    if (!group) {
        std::vector<CGroup> groups;
        orvel()->getGroups(groups, true);
        for (CGroup& stored : groups) {
            addGroupRow(&stored, nullptr);
        }
        return;
    }
    const QString id = toQString(group->id);
    // A row given by the caller is used as it is; otherwise the id decides whether one exists.
    if (!row) {
        row = listWidget()->findRow(id);
    }
    if (!row) {
        row = new CBaseListItemEx(kHeadRow);
        row->setId(id);
        listWidget()->addRow(row);
        // The head is set only when the row is created; later calls for the same group change just
        // the name.
        if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
            heads->setGroupHead(row->headWidget(), group);
        }
    }
    // Runs for new and existing rows alike, which is how a renamed group keeps its place.
    row->setName(toQString(group->name));
}

void CGroupShowBox::addGroupRows(CDataList* groups) {
    if (!groups) {
        return;
    }
    for (CDataBase* element : groups->elements) {
        if (auto* group = dynamic_cast<CGroup*>(element)) {
            addGroupRow(group, nullptr);
        }
    }
}

void CGroupShowBox::initUI() {
    CBaseGroupShowBox::initUI();
    addGroupRow();
    m_card = new CGroupPreViewWinEx;
    m_card->hide();
    contentPane()->addWidget(m_card);
}

void CGroupShowBox::onItemClicked(QString id) {
    // The card is null until initUI has run.
    if (!m_card) {
        return;
    }
    contentPane()->showOnly(m_card);
    m_card->setGroup(id);
}

void CGroupShowBox::onItemDoubleClicked(CBaseListItemEx* row) {
    IWindowHub* hub = windowHub();
    if (row && hub) {
        // A group session is opened with 1 as second argument, where the partner panel passes 0
        // for a person.
        hub->openSession(row->id(), 1, false);
    }
}

void CGroupShowBox::showListMenu() {
    // Kept by id: the list may be rebuilt while the menu is open.
    CBaseListItemEx* row = listWidget()->contextMenuRow();
    // Without a row the id is emptied, so the actions cannot fall back on the group of an earlier
    // menu.
    m_menuGroupId = row ? row->id() : QString();
    CMenu menu;
    CMenu::setCopyMenuPadding(&menu);
    connect(menu.addAction(tr("发送消息")), SIGNAL(triggered(bool)), this, SLOT(onSendMsg()));
    connect(menu.addAction(tr("编辑信息")), SIGNAL(triggered(bool)), this, SLOT(onEditMsg()));
    menu.exec(QCursor::pos());
}

QString CGroupShowBox::menuGroupId() const {
    // Checked when an action fires, not when the menu opens: if update removed the row in the
    // meantime, the result is empty and both menu slots do nothing.
    return !m_menuGroupId.isEmpty() && listWidget()->findRow(m_menuGroupId) ? m_menuGroupId
                                                                             : QString();
}

void CGroupShowBox::onSendMsg() {
    const QString id = menuGroupId();
    IWindowHub* hub = windowHub();
    if (!id.isEmpty() && hub) {
        hub->openSession(id, 1, false);
    }
}

void CGroupShowBox::onEditMsg() {
    const QString id = menuGroupId();
    IWindowHub* hub = windowHub();
    if (!id.isEmpty() && hub) {
        hub->showGroupSettings(id);
    }
}

void CGroupShowBox::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                           UnicodeString, CDataBase* data) {
    if (status != NS_SUCCESS) {
        return;
    }
    switch (type) {
        case NT_GROUP_LIST:
            addGroupRows(dynamic_cast<CDataList*>(data));
            break;
        case NT_GROUP_DETAILS:
            // The null check matters here, because addGroupRow with a null group would reload the
            // whole list.
            if (auto* group = dynamic_cast<CGroup*>(data)) {
                addGroupRow(group, nullptr);
            }
            break;
        case NT_GROUP_REMOVED:
        case NT_GROUP_LEFT:
            // For these two events the group id is taken from the first text, not from the data
            // record.
            listWidget()->removeRowById(toQString(text1));
            break;
        default:
            break;
    }
}

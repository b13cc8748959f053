#include "SelGroupAdminsWin.h"

#include <QBoxLayout>
#include <QPushButton>

#include "Orvel/Orvel.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/StandInWindow.h"

CSelGroupAdminsWin::CSelGroupAdminsWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, parent ? (flags | Qt::Window) : flags) {
    buildStandInWindow(this, QStringLiteral("请勾选需要添加的管理员"), QSize(488, 488));
    auto* lists = new QHBoxLayout;
    m_memberList = new CBaseListWidget(this);
    m_chosenList = new CBaseListWidget(this);
    lists->addWidget(m_memberList);
    lists->addWidget(m_chosenList);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    row->addWidget(ok);
    row->addWidget(cancel);
    auto* layout = static_cast<QBoxLayout*>(this->layout());
    layout->addLayout(lists);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &CSelGroupAdminsWin::onOkBtnClicked);
    connect(cancel, &QPushButton::clicked, this, &CSelGroupAdminsWin::onCancelBtnClicked);
    connect(m_memberList, SIGNAL(ItemClicked(QString, bool)), this,
            SLOT(onSelItemClicked(QString, bool)));
    connect(m_chosenList, SIGNAL(ItemClicked(QString)), this, SLOT(onCancelItem(QString)));
}

CSelGroupAdminsWin::~CSelGroupAdminsWin() = default;

void CSelGroupAdminsWin::loadMembers(QString groupId) {
    CGroup group;
    if (!orvel()->getGroup(group, toUnicode(groupId), true)) {
        return;
    }
    for (const CGroupMember& member : group.members) {
        if (member.role == 1) {
            continue;
        }
        auto* row = new CBaseListItemEx(1);
        row->setId(toQString(member.id));
        row->setCheckBoxVisible(true);
        row->setChecked(false);
        row->setName(toQString(member.name));
        row->setHeadOf(toQString(member.id), 0);
        m_memberList->addRow(row);
    }
}

std::vector<UnicodeString> CSelGroupAdminsWin::selectedIds() const {
    std::vector<UnicodeString> ids;
    for (CBaseListItemEx* row : m_chosenList->rows()) {
        if (!row->id().isEmpty()) {
            ids.push_back(toUnicode(row->id()));
        }
    }
    return ids;
}

void CSelGroupAdminsWin::onOkBtnClicked() {
    m_accepted = true;
    close();
}

void CSelGroupAdminsWin::onCancelBtnClicked() {
    m_accepted = false;
    close();
}

void CSelGroupAdminsWin::onSelItemClicked(QString id, bool checked) {
    CBaseListItemEx* member = m_memberList->findRow(id);
    if (!member) {
        return;
    }
    member->setChecked(checked);
    if (!checked) {
        m_chosenList->removeRowById(id);
    } else if (!m_chosenList->findRow(id)) {
        auto* row = new CBaseListItemEx(5);
        row->setId(id);
        row->setName(member->name());
        row->setDelButtonVisible(true);
        m_chosenList->addRow(row);
    }
}

void CSelGroupAdminsWin::onCancelItem(QString id) {
    onSelItemClicked(id, false);
}

void CSelGroupAdminsWin::onSearchKeyChanged(QString) {}

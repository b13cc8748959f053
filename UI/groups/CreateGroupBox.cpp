#include "CreateGroupBox.h"

#include <QBoxLayout>
#include <QPushButton>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/StandInWindow.h"

CCreateGroupBox::CCreateGroupBox(QWidget* parent, int /*flag*/)
    : CFrame(parent, parent ? Qt::Window : Qt::WindowFlags()) {
    buildStandInWindow(this, QStringLiteral("发起群聊"), QSize(500, 400));
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    row->addWidget(ok);
    row->addWidget(cancel);
    static_cast<QBoxLayout*>(layout())->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &CCreateGroupBox::accept);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

CCreateGroupBox::~CCreateGroupBox() {
    qDeleteAll(m_selected);
}

void CCreateGroupBox::setSelectedItems(const QList<CBaseListItemEx*>& rows) {
    qDeleteAll(m_selected);
    m_selected = rows;
}

void CCreateGroupBox::accept() {
    m_accepted = true;
    close();
}

QStringList CCreateGroupBox::selectedIds() const {
    QStringList ids;
    for (CBaseListItemEx* row : m_selected) {
        ids << row->id();
    }
    return ids;
}

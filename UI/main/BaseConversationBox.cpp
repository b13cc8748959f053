#include "BaseConversationBox.h"

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"

CBaseConversationBox::CBaseConversationBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseContentBox(parent, flags) {
    listWidget()->setRowHeight(60);
    listWidget()->setHeadSize(40, 40);
    connect(listWidget(), SIGNAL(currentItemChanged(QString, QString)), this,
            SLOT(onCurrentItemChanged(QString, QString)));
}

void CBaseConversationBox::onCurrentItemChanged(QString, QString) {}

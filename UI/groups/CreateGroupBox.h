#pragma once
// Temporary stand-in for the contact picker until group management is built.
// It has no list to pick from yet: "确定" accepts with the rows handed to
// setSelectedItems (none when run by a user), "取消" and the title bar reject.
#include <QList>
#include <QStringList>

#include "UI/Core/Frame.h"

class CBaseListItemEx;

class CCreateGroupBox : public CFrame {
    Q_OBJECT
public:
    CCreateGroupBox(QWidget* parent, int flag);
    ~CCreateGroupBox() override;

    bool isAccepted() const { return m_accepted; }
    QList<CBaseListItemEx*> selectedItems() const { return m_selected; }
    // The ids of the chosen rows, in their order.
    QStringList selectedIds() const;

    // Rows with id and name; the box owns them.
    void setSelectedItems(const QList<CBaseListItemEx*>& rows);
    void accept();

private:
    bool m_accepted = false;
    QList<CBaseListItemEx*> m_selected;
};

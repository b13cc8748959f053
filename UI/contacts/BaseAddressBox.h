#pragma once
// The address book's page: four category rows in the list ("新的好友",
// "通讯录", "群组", "友好企业") and their four panels in the right pane,
// switched by a click on a row.
#include <QMap>

#include "UI/Core/BaseContentBox.h"

class CBaseAddressBox : public CBaseContentBox {
    Q_OBJECT
public:
    explicit CBaseAddressBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseAddressBox() override;

    // "NewFriend" 0, "CorpAddBook" 1, "GroupList" 2, "FriendCorp" 3; any
    // other name 6, which no row carries.
    static int categoryId(const QString& name);
    CBaseListItemEx* categoryItem(const QString& name) const;
    // Whether id is the decimal number of a category row.
    bool isCategoryId(const QString& id) const;
    // The panel of the current row; null without one.
    QWidget* currentPanel() const;

    void initUI() override;
    void updateSkin() override;

public slots:
    void onItemClicked(CBaseListItemEx* row) override;

private:
    QMap<int, CBaseListItemEx*> m_categories;
};

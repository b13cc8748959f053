#pragma once
// The saved-account popup under the login window's user-name box: one row per
// saved account (head, name, delete button). It only reports which row was
// picked ("selId") or deleted ("delId"); the login window fills and reads it.
#include <vector>

#include "UI/Core/Frame.h"

class CBaseListItemEx;
class CBaseListWidget;
class CSavedAccount;

class CUserNameSelWin : public CFrame {
    Q_OBJECT
public:
    explicit CUserNameSelWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    CBaseListWidget* listWidget() const { return m_list; }
    // One row per account, in list order, with its delete button and the
    // head of its uid; the row keeps the account's name. Returns the sum of
    // the row heights.
    int addAccounts(const std::vector<CSavedAccount>& accounts);
    // The popup's height for rows of that total height: at most 158, and 50
    // when there is no row.
    static int popupHeight(int rowsHeight);
    // The row with that id, or null.
    CBaseListItemEx* row(const QString& id) const;

    QString selectedId() const;
    QString deletedId() const;

public slots:
    void onItemSel(QString id);
    void onItemDel(QString id);

private:
    CBaseListWidget* m_list = nullptr;
};

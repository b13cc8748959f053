#pragma once
// The saved-account popup under the login window's user-name box: one row per
// saved account (head, name, delete button). It only reports which row was
// picked ("selId") or deleted ("delId"); the login window fills and reads it.
#include "UI/Core/Frame.h"
#include "UI/Core/Widget.h"

#include <vector>

class CHeadWidget;
class CSavedAccount;
class CLabel;
class CListWidget;
class CPushButton;
class QListWidgetItem;

// One saved account in the popup. The account's name is kept with the row, so
// the caller never has to cut it out of the id.
class CSavedAccountRow : public CWidget {
    Q_OBJECT
public:
    explicit CSavedAccountRow(QWidget* parent = nullptr);

    void setName(const QString& name);
    QString name() const { return m_name; }
    void setId(const QString& id) { m_id = id; }
    QString id() const { return m_id; }
    void setDelButtonVisible(bool visible);
    CHeadWidget* headWidget() const { return m_head; }
    CPushButton* delButton() const { return m_delete; }

signals:
    void delClicked(const QString& id);

private:
    QString m_name;
    QString m_id;
    CHeadWidget* m_head = nullptr;
    CLabel* m_nameLabel = nullptr;
    CPushButton* m_delete = nullptr;
};

class CUserNameSelWin : public CFrame {
    Q_OBJECT
public:
    explicit CUserNameSelWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    CListWidget* listWidget() const { return m_list; }
    // Appends a row at the end of the list; returns the row's height.
    int addRow(CSavedAccountRow* row);
    // One row per account, in list order, with its delete button and the
    // head of its uid; returns the sum of the row heights.
    int addAccounts(const std::vector<CSavedAccount>& accounts);
    // The popup's height for rows of that total height: at most 158, and 50
    // when there is no row.
    static int popupHeight(int rowsHeight);
    // The row with that id, or null.
    CSavedAccountRow* row(const QString& id) const;
    QList<CSavedAccountRow*> rows() const;

    QString selectedId() const;
    QString deletedId() const;

public slots:
    void onItemSel(QString id);
    void onItemDel(QString id);

private:
    void onItemClicked(QListWidgetItem* item);

    CListWidget* m_list = nullptr;
};

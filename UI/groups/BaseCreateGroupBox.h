#pragma once
// The contact picker's window: a content box whose list starts with the
// pinned category rows "通讯录" and "友好企业" (the concrete picker adds the
// friends below them), a search list, and in the right pane the tree panel
// with the chosen contacts. A person is chosen exactly when the chosen list
// holds a row of their id; every row of that id in the trees, the main list
// and the search list then shows a ticked box. Run modally with exec; the
// caller reads isAccepted and the chosen rows or ids afterwards.
#include <QList>
#include <QMap>

#include <vector>

#include "Orvel/core/UnicodeString.h"
#include "UI/Core/BaseContentBox.h"

class CBaseCreateGroupTreeShowBox;
class CBaseListTree;

class CBaseCreateGroupBox : public CBaseContentBox {
    Q_OBJECT
public:
    explicit CBaseCreateGroupBox(QWidget* parent = nullptr,
                                 Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseCreateGroupBox() override;

    // "CorpAddBook" the "通讯录" row, "FriendCorp" the "友好企业" row; null
    // for any other id.
    CBaseListItemEx* categoryRow(const QString& itemId) const;
    bool isSelected(const QString& id) const;
    // Ticks or unticks every row of the id in the main list and the search list.
    void setRowsChecked(const QString& id, bool ticked);

    CBaseListTree* booksTree() const;
    CBaseListTree* partnerTree() const;
    CBaseCreateGroupTreeShowBox* treeShowBox() const { return m_treeShowBox; }
    CBaseListWidget* mainList() const { return m_mainList; }
    CBaseListWidget* searchList() const { return m_searchList; }

    bool isAccepted() const { return m_accepted; }
    // The chosen rows (id and name) in display order; the picker owns them.
    QList<CBaseListItemEx*> selectedItems() const;
    // The chosen user ids in display order.
    std::vector<UnicodeString> selectedIds() const;

    // Chooses a person as a click on one of their rows does and, when name
    // is given, names the chosen row. For tests that answer a running picker.
    void choose(const QString& id, const QString& name = QString());

    void initUI() override;
    void updateSkin() override;

    virtual void onCorpAddBookSelected();
    virtual void onFriendCorpSelected();

signals:
    void sigBooksTreeGroupClick(CBaseListItemEx* row);
    void sigGroupTreeGroupClick(CBaseListItemEx* row);

public slots:
    void onItemClicked(CBaseListItemEx* row) override;
    virtual void ItemClickedSel(QString id, bool ticked);
    virtual void ItemClickedDel(QString id, bool ticked);
    virtual void OKClick();
    virtual void CancelClick();
    virtual void onBooksTreeGroupClick(CBaseListItemEx* row);
    virtual void onGroupTreeGroupClick(CBaseListItemEx* row);
    virtual void onCreateResultsItem(CBaseListItemEx* row);
    virtual void onDelResultsItem(CBaseListItemEx* row);

private:
    CBaseListWidget* m_mainList = nullptr;
    CBaseListWidget* m_searchList = nullptr;
    QWidget* m_addGroupButton = nullptr;
    CBaseCreateGroupTreeShowBox* m_treeShowBox = nullptr;
    // 0 "通讯录", 1 "友好企业"; the rows belong to the main list.
    QMap<int, CBaseListItemEx*> m_categories;
    bool m_accepted = false;
};

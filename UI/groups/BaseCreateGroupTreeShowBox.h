#pragma once
// The right-hand panel of the contact picker: the organisation tree or the
// partner-company tree on the left (one shown at a time), and beside it a
// title strip with the hint and a close button, the chosen contacts (one row
// per user id, each with a delete button) and "确定" / "取消". Every row of an
// id in the two trees follows whether the id is chosen.
#include <QList>

#include "UI/contacts/BaseAddressShowBox.h"

class QLabel;
class CBaseListItemEx;
class CBaseListTree;
class CBaseListWidget;
class CCustomTitleBar;
class CPushButton;
class CVBoxLayout;

class CBaseCreateGroupTreeShowBox : public CBaseAddressShowBox {
    Q_OBJECT
public:
    explicit CBaseCreateGroupTreeShowBox(QWidget* parent = nullptr,
                                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseCreateGroupTreeShowBox() override;

    // 0 the books tree under "通讯录", 1 the partner tree under "友好企业";
    // any other value changes nothing.
    void setPage(int page);
    int page() const { return m_page; }
    // Ticks or unticks every tree row of the id and adds or drops its chosen
    // row; a contact is never listed twice.
    void setSelected(const QString& id, bool ticked);
    bool hasResult(const QString& id) const;
    void setOKEnabled(bool enabled);
    // The chosen rows in display order; the result list owns them.
    QList<CBaseListItemEx*> selectedRows() const;

    CBaseListTree* booksTree() const { return m_booksTree; }
    CBaseListTree* partnerTree() const { return m_partnerTree; }
    CBaseListWidget* resultList() const { return m_resultList; }
    CPushButton* okButton() const { return m_okButton; }
    CPushButton* cancelButton() const { return m_cancelButton; }
    QLabel* hintLabel() const { return m_hintLabel; }
    CCustomTitleBar* pickerTitleBar() const { return m_titleBar; }

    QAbstractItemView* listView() const override;
    void updateSkin() override;
    void initUI() override;

signals:
    void ItemAddClicked(QString id, bool ticked);
    void btnOKClick();
    void btnCancelClick();
    void sigBooksTreeGroup(CBaseListItemEx* row);
    void sigGroupTreeGroup(CBaseListItemEx* row);
    void sigAddItem(CBaseListItemEx* row);
    void sigDelItem(CBaseListItemEx* row);

public slots:
    void ItemClickedSel(CBaseListItemEx* row);
    void ItemClickedSel(QString id);
    void OKClick();
    void CancelClick();
    void BooksTreeGroup(CBaseListItemEx* row);
    void GroupTreeGroup(CBaseListItemEx* row);

protected:
    CCustomTitleBar* createTitleBar();

private:
    CBaseListWidget* m_resultList = nullptr;
    CBaseListTree* m_booksTree = nullptr;
    CBaseListTree* m_partnerTree = nullptr;
    CPushButton* m_okButton = nullptr;
    CPushButton* m_cancelButton = nullptr;
    QLabel* m_hintLabel = nullptr;
    CVBoxLayout* m_bottomPanel = nullptr;
    int m_page = 0;
    CCustomTitleBar* m_titleBar = nullptr;
};

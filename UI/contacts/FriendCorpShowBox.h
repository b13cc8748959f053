#pragma once
// The address book's partner-companies panel ("友好企业"): the partner
// companies (asked once, on the first show) and, below each, its people
// (asked on every click on the company). A person of several listed
// companies stands once, under the first of them in the person's own order.
#include "BaseFriendCorpShowBox.h"
#include "Orvel/core/UIObservable.h"

class CDataList;
class CUserPreViewWinEx;

class CFriendCorpShowBox : public CBaseFriendCorpShowBox, public CUIObservable {
    Q_OBJECT
public:
    explicit CFriendCorpShowBox(QWidget* parent = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());
    ~CFriendCorpShowBox() override;

    void addPartnerRows(CDataList* list);
    CUserPreViewWinEx* userCard() const { return m_card; }

    void initUI() override;
    void showListMenu() override;
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void onItemClicked(CBaseListItemEx* row) override;
    void onItemDoubleClicked(CBaseListItemEx* row) override;
    void onAddFriend();

private:
    CUserPreViewWinEx* m_card = nullptr;
};

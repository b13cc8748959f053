#pragma once
// The frame of the forward dialog: a search bar and a close button on top of
// the list of conversations to forward to; a second list for search results
// is built but kept hidden.
#include "UI/Core/Frame.h"

class CBaseListItemEx;
class CBaseListWidget;
class CHBoxLayout;
class CPushButton;
class CSearchBar;

class CBaseRelayWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseRelayWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    CBaseListWidget* targetList() const { return m_targetList; }
    CBaseListWidget* searchList() const { return m_searchList; }
    CSearchBar* searchBar() const { return m_searchBar; }
    CPushButton* closeButton() const { return m_closeButton; }
    QString searchKey() const;
    void showSearchList(bool on);

    void updateSkin() override;

public slots:
    virtual void onBtnClose();
    virtual void onSearchKeyChanged(QString text);
    virtual void onClickItem(QString text);
    virtual void onClickItem(CBaseListItemEx* row);

private:
    CHBoxLayout* m_topBar = nullptr;
    CSearchBar* m_searchBar = nullptr;
    CPushButton* m_closeButton = nullptr;
    CBaseListWidget* m_targetList = nullptr;
    CBaseListWidget* m_searchList = nullptr;
};

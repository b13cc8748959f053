#pragma once
// The administrator picker's window: the group's candidates with check boxes
// under a search field on the left, the members chosen so far (in the order
// they were ticked, each with a delete button) above "确定" and "取消" on the
// right. The two lists stay in step by user id. Run modally with exec; the
// caller reads isAccepted and the chosen ids afterwards.
#include "UI/Core/Frame.h"

class CBaseListItemEx;
class CBaseListWidget;
class CHBoxLayout;
class CPushButton;
class CSearchBar;
class CVBoxLayout;

class CBaseSelGroupAdminsWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseSelGroupAdminsWin(QWidget* parent = nullptr,
                                    Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseSelGroupAdminsWin() override;

    bool isAccepted() const { return m_accepted; }
    CBaseListWidget* memberList() const { return m_memberList; }
    CBaseListWidget* chosenList() const { return m_chosenList; }
    CSearchBar* searchField() const { return m_searchField; }
    CPushButton* okButton() const { return m_okButton; }
    CPushButton* cancelButton() const { return m_cancelButton; }

    // Sets the head image of a new chosen row; nothing here.
    virtual void loadItemHead(CBaseListItemEx* row);
    // "确定" is enabled exactly while somebody is chosen.
    void updateOkButton();

    void updateSkin() override;

public slots:
    virtual void onOkBtnClicked();
    virtual void onCancelBtnClicked();
    void onSelItemClicked(QString id, bool checked);
    void onCancelItem(QString id);
    void onSearchKeyChanged(QString key);

private:
    CBaseListWidget* m_memberList = nullptr;
    CBaseListWidget* m_chosenList = nullptr;
    CSearchBar* m_searchField = nullptr;
    CPushButton* m_okButton = nullptr;
    CPushButton* m_cancelButton = nullptr;
    CVBoxLayout* m_leftColumn = nullptr;
    CVBoxLayout* m_rightColumn = nullptr;
    CHBoxLayout* m_searchRow = nullptr;
    bool m_accepted = false;
};

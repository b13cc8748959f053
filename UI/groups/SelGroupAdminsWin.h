#pragma once
// TEMPORARY stand-in for the administrator picker, with only the public
// calls the group settings window and its tests use; the real picker
// replaces this file. loadMembers lists the group's members who are not
// administrators; checking a row (onSelItemClicked) puts it on the chosen
// list, "确定" (onOkBtnClicked) accepts and closes.
#include <vector>

#include "Orvel/core/UnicodeString.h"
#include "UI/Core/Frame.h"

class CBaseListWidget;

class CSelGroupAdminsWin : public CFrame {
    Q_OBJECT
public:
    CSelGroupAdminsWin(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CSelGroupAdminsWin() override;

    void loadMembers(QString groupId);
    bool isAccepted() const { return m_accepted; }
    std::vector<UnicodeString> selectedIds() const;
    CBaseListWidget* memberList() const { return m_memberList; }
    CBaseListWidget* chosenList() const { return m_chosenList; }

public slots:
    void onOkBtnClicked();
    void onCancelBtnClicked();
    void onSelItemClicked(QString id, bool checked);
    void onCancelItem(QString id);
    void onSearchKeyChanged(QString key);

private:
    CBaseListWidget* m_memberList = nullptr;
    CBaseListWidget* m_chosenList = nullptr;
    bool m_accepted = false;
};

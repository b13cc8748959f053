#pragma once
// The administrator picker of a group: its members who are not
// administrators yet, loaded once from the store; it changes nothing on the
// server itself (the group settings send the chosen ids).
#include <vector>

#include "BaseSelGroupAdminsWin.h"
#include "Orvel/core/UnicodeString.h"

class CSelGroupAdminsWin : public CBaseSelGroupAdminsWin {
    Q_OBJECT
public:
    explicit CSelGroupAdminsWin(QWidget* parent = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());
    ~CSelGroupAdminsWin() override;

    // Appends the group's members other than administrators.
    void loadMembers(QString groupId);
    // The chosen ids in display order.
    std::vector<UnicodeString> selectedIds() const;

    void loadItemHead(CBaseListItemEx* row) override;
};

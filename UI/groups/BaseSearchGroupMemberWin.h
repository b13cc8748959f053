#pragma once
// The @-member popup's frame: a borderless tool window holding one list of
// members (40 px rows with 30 x 30 heads), coloured like the unread-message
// popup. CSearchGroupMemberWin adds the searching and the choosing.
#include <QColor>

#include "UI/Core/Frame.h"

class CBaseListItemEx;
class CBaseListWidget;

class CBaseSearchGroupMemberWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseSearchGroupMemberWin(QWidget* parent = nullptr,
                                       Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseSearchGroupMemberWin() override;

    CBaseListWidget* memberList() const { return m_memberList; }

    void updateSkin() override;

public slots:
    virtual void onClickItem(CBaseListItemEx* row);
    virtual void onClickItem(QString id);

private:
    CBaseListWidget* m_memberList = nullptr;
    // The current row is marked on its item: the rows' own background would
    // hide the list's selection colour.
    QColor m_rowColor{0xf5, 0xf5, 0xf5};
    QColor m_currentColor{0xe2, 0xe2, 0xe2};
};

#pragma once
// The message manager's frame: the title row with its icon, "消息管理器" and
// the standard title bar, the contact tree in a 180 px left column and the
// show box in the right column. The base alone shows an empty tree beside
// a plain show box; CMsgHistoryWin fills both.
#include "UI/Core/Frame.h"

class CBaseListItemEx;
class CBaseListTree;
class CBaseMsgHistoryShowBox;
class CHBoxLayout;
class CVBoxLayout;
class CWidget;

class CBaseMsgHistoryWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseMsgHistoryWin(QWidget* parent = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseMsgHistoryWin() override;

    // A null box is ignored.
    void setShowBox(CBaseMsgHistoryShowBox* box);
    CBaseMsgHistoryShowBox* showBox() const { return m_showBox; }
    CBaseListTree* tree() const { return m_contactTree; }
    CWidget* titleIcon() const { return m_titleIcon; }
    CHBoxLayout* titleRow() const { return m_titleRow; }
    CVBoxLayout* leftColumn() const { return m_leftColumn; }
    CVBoxLayout* rightColumn() const { return m_rightColumn; }

    void updateSkin() override;
    void initUI() override;

public slots:
    virtual void onItemClicked(QString id);
    virtual void onItemClicked(CBaseListItemEx* row);

private:
    CWidget* m_titleIcon = nullptr;
    CHBoxLayout* m_titleRow = nullptr;
    CBaseListTree* m_contactTree = nullptr;
    CVBoxLayout* m_leftColumn = nullptr;
    CVBoxLayout* m_rightColumn = nullptr;
    CBaseMsgHistoryShowBox* m_showBox = nullptr;
};

#pragma once
// The unread-message box: the count title "新消息（n）", one 60 px row per
// conversation with unread messages and the "忽略全部" button. The slots are
// placeholders the new-message popup fills in.
#include "UI/Core/Frame.h"

class CBaseListItemEx;
class CBaseListWidget;
class CHBoxLayout;
class CLabelEx;
class CPushButton;

class CBaseMessageBoxWin : public CFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 230;
    static constexpr int kRowHeight = 60;
    // Title row, button row and the two 1 px margins.
    static constexpr int kChromeHeight = 72;

    explicit CBaseMessageBoxWin(QWidget* parent = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());

    void setCount(int n);
    CBaseListWidget* listWidget() const { return m_list; }
    CLabelEx* titleLabel() const { return m_title; }
    CPushButton* ignoreButton() const { return m_ignore; }

    void updateSkin() override;

public slots:
    virtual void onItemCount(int n);
    virtual void onClickItem(CBaseListItemEx* row);
    virtual void onClickItem(QString id);
    virtual void onBtnIgnore();

private:
    CHBoxLayout* m_titleRow = nullptr;
    CLabelEx* m_title = nullptr;
    CBaseListWidget* m_list = nullptr;
    CHBoxLayout* m_buttonRow = nullptr;
    CPushButton* m_ignore = nullptr;
};

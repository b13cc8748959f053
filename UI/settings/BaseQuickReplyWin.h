#pragma once
// The frame of the quick-reply popup: a list of phrases (one caption row
// each) above the button "快捷回复设置". The window is at least 22 px wider
// than its widest caption, never narrower than before, and shows up to ten
// rows before the list scrolls.
#include <QStringList>

#include "UI/Core/Frame.h"

class CBaseListWidget;
class CPushButton;
class QVBoxLayout;

class CBaseQuickReplyWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseQuickReplyWin(QWidget* parent = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());

    void insertItem(int index, const QString& text);
    void addItem(const QString& text);
    void addItems(const QStringList& texts);
    // The phrases of the rows, in list order.
    QStringList items();
    CBaseListWidget* listWidget() const { return m_list; }
    CPushButton* setButton() const { return m_setButton; }

    void updateSize(int captionWidth);
    void updateSkin() override;

    // Empties the list. It has the style manager's signature, so the frame's
    // own manager reaches the list too (the manager resets its values with
    // its own clear).
    void clear() override;

public slots:
    virtual void onBtnSetQuick();
    virtual void onClickItem(QString text);

private:
    CBaseListWidget* m_list = nullptr;
    CPushButton* m_setButton = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QStringList m_itemTexts;
    int m_width = 100;
};

#pragma once
// The app centre's page: a 47 px header (corporation selector, the title
// "应用中心" and the window buttons), a divider and the apps as large icons.
#include "UI/Core/Frame.h"

class QComboBox;
class QLabel;
class CBaseListWidget;
class CHBoxLayout;

class CBaseApplicationWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseApplicationWin(QWidget* parent = nullptr,
                                 Qt::WindowFlags flags = Qt::WindowFlags());

    CBaseListWidget* appListWidget() const { return m_appList; }
    QComboBox* corpComboBox() const { return m_corpCombo; }
    QLabel* titleLabel() const { return m_title; }
    // Shows or hides ">>" and the selector; the title keeps its place.
    void setCorpRowVisible(bool visible);

    void updateSkin() override;

public slots:
    virtual void onCurrentTextChanged(QString text);

private:
    CBaseListWidget* m_appList = nullptr;
    QComboBox* m_corpCombo = nullptr;
    CHBoxLayout* m_corpRow = nullptr;
    QLabel* m_title = nullptr;
};

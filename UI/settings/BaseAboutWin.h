#pragma once
// The about box: the product's logo, its name with the client's version, the
// copyright line and the company. Its texts are given by the opener; the
// close button of its title bar is its only control.
#include "UI/Core/Frame.h"

class CCustomTitleBar;
class CLabelEx;
class CWidget;

class CBaseAboutWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseAboutWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    CCustomTitleBar* buildTitleBar();
    // The title label and the window title.
    void setTitle(const QString& text);
    void setLogo(const QString& path);
    void setNameText(const QString& text);
    void setCompanyText(const QString& text);
    void setCopyrightText(const QString& text);

    CLabelEx* titleLabel() const { return m_titleLabel; }
    CWidget* logoWidget() const { return m_logoWidget; }
    CLabelEx* nameLabel() const { return m_nameLabel; }
    CLabelEx* companyLabel() const { return m_companyLabel; }
    CLabelEx* copyrightLabel() const { return m_copyrightLabel; }

    void updateSkin() override;

private:
    CCustomTitleBar* m_titleBar = nullptr;
    CLabelEx* m_titleLabel = nullptr;
    CWidget* m_logoWidget = nullptr;
    CLabelEx* m_nameLabel = nullptr;
    CLabelEx* m_companyLabel = nullptr;
    CLabelEx* m_copyrightLabel = nullptr;
};

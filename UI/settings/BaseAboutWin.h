#pragma once
// Temporary stand-in for the about box until the settings windows are built:
// its four text lines, without the logo and skin.
#include "UI/Core/Frame.h"

class QLabel;

class CBaseAboutWin : public CFrame {
    Q_OBJECT
public:
    CBaseAboutWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setTitle(const QString& text);
    void setName(const QString& text);
    void setCompany(const QString& text);
    void setCopyright(const QString& text);
    QString text() const;

private:
    QLabel* m_lines = nullptr;
    QString m_name, m_company, m_copyright;
};

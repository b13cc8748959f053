#include "BaseAboutWin.h"

#include <QLabel>

#include "UI/Core/StandInWindow.h"

CBaseAboutWin::CBaseAboutWin(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    m_lines = buildStandInWindow(this, QStringLiteral("关于"), QSize(360, 260));
}

void CBaseAboutWin::setTitle(const QString& text) {
    setWindowTitle(text);
}

void CBaseAboutWin::setName(const QString& text) {
    m_name = text;
    m_lines->setText(this->text());
}

void CBaseAboutWin::setCompany(const QString& text) {
    m_company = text;
    m_lines->setText(this->text());
}

void CBaseAboutWin::setCopyright(const QString& text) {
    m_copyright = text;
    m_lines->setText(this->text());
}

QString CBaseAboutWin::text() const {
    return QStringList{m_name, m_company, m_copyright}.join('\n');
}

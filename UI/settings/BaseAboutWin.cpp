/*
 * Builds the fixed-size about box and fills it in from outside. The constructor creates the
 * widgets and stacks them in one column. The setters then replace the texts and the logo at any
 * later time, and updateSkin reads the colours from the shared skin manager. Fonts and colours are
 * set only in updateSkin, so the box is unstyled until that has run.
 */
#include "BaseAboutWin.h"

#include <QVBoxLayout>

#include "SettingsStyles.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/Widget.h"

CBaseAboutWin::CBaseAboutWin(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    setFixedSize(330, 443);
    setFixed(true);
    // A drag anywhere in the upper part moves the box.
    setTitleRect(0, 0, 329, 329);

    m_logoWidget = new CWidget;
    m_logoWidget->setObjectName(QStringLiteral("logoWidget"));
    m_logoWidget->setFixedSize(90, 90);
    m_nameLabel = new CLabelEx(0);
    m_nameLabel->setFixedHeight(20);
    m_companyLabel = new CLabelEx(0);
    m_copyrightLabel = new CLabelEx(0);
    m_titleBar = buildTitleBar();

    // The fixed gaps, the logo and the name take 60 + 90 + 67 + 20 + 91 = 328 of the 443 pixels.
    // The closing stretch absorbs what the title bar and the two bottom lines leave over.
    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar, 0);
    layout->addSpacing(60);
    layout->addWidget(m_logoWidget, 0, Qt::AlignHCenter);
    layout->addSpacing(67);
    layout->addWidget(m_nameLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(91);
    layout->addWidget(m_copyrightLabel, 0, Qt::AlignHCenter);
    layout->addWidget(m_companyLabel, 0, Qt::AlignHCenter);
    layout->addStretch();
}

// Also sets m_titleLabel, which setTitle and updateSkin use. The window title stays unset here and
// follows only with setTitle.
CCustomTitleBar* CBaseAboutWin::buildTitleBar() {
    m_titleLabel = new CLabelEx(0);
    m_titleLabel->setText(tr("关于"));
    return buildTextTitleBar(this, m_titleLabel, 40);
}

void CBaseAboutWin::setTitle(const QString& text) {
    if (m_titleLabel) {
        m_titleLabel->setText(text);
        setWindowTitle(text);
    }
}

void CBaseAboutWin::setLogo(const QString& path) {
    setLogoImage(m_logoWidget, path);
}

void CBaseAboutWin::setNameText(const QString& text) {
    if (m_nameLabel) {
        m_nameLabel->setText(text);
    }
}

void CBaseAboutWin::setCompanyText(const QString& text) {
    if (m_companyLabel) {
        m_companyLabel->setText(text);
    }
}

void CBaseAboutWin::setCopyrightText(const QString& text) {
    if (m_copyrightLabel) {
        m_copyrightLabel->setText(text);
    }
}

void CBaseAboutWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    applySubWindowBorder(this, skin);
    // The group must be chosen before the reads below, because stringValue is given bare key
    // names.
    skin->beginGroup(QStringLiteral("CBaseAboutWin"));
    setBackgroundColor(QColor(skin->stringValue(QStringLiteral("NorBkcolor"))));
    styleSettingsText(m_titleLabel, 12, QColor(skin->stringValue(QStringLiteral("FontColor"))));
    styleSettingsText(m_nameLabel, 18, QColor(skin->stringValue(QStringLiteral("NameFontColor"))));
    const QColor title(skin->stringValue(QStringLiteral("TitleFontColor")));
    styleSettingsText(m_companyLabel, 12, title);
    styleSettingsText(m_copyrightLabel, 12, title);
}

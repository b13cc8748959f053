/*
 * Lays out an optional title bar above a fixed-size logo button centred between stretches;
 * updateSkin later gives that button its picture.
 */
#include "LogoWin.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

CLogoWin::CLogoWin(QWidget* parent, bool withTitleBar) : CFrame(parent) {
    setBackgroundColor(QColor(QStringLiteral("#fff5f5f5")));
    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    if (withTitleBar) {
        CCustomTitleBar* bar = createTitleBar();
        setTitleBar(bar);
        layout->addWidget(bar);
    }
    layout->addStretch();
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* logo = new QPushButton(this);
    logo->setObjectName(QStringLiteral("logoWidget"));
    logo->setFixedSize(100, 100);
    logo->setFocusPolicy(Qt::NoFocus);
    row->addWidget(logo);
    row->addStretch();
    layout->addLayout(row);
    // Fixed space below the logo lifts it by half that amount: in a 547 pixel high area each
    // stretch gets 200, so the logo spans 200 to 300 and its centre is at 250, not 273.
    layout->addSpacing(47);
    layout->addStretch();
}

void CLogoWin::updateSkin() {
    // Found by the object name set in the constructor; the two must match.
    auto* logo = findChild<QPushButton*>(QStringLiteral("logoWidget"));
    CSkinManager* skin = CSkinManager::instance();
    if (!logo || !skin) {
        return;
    }
    CStyleManager style(logo);
    style.setBackgroundImage(skin->skinPath() + QStringLiteral("/public/StartLogo.png"));
}

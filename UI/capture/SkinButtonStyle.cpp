/*
 * Copies skin values and fixed measures into the style of a button or window. The prefix form
 * builds five key names and hands them to the key form. Button colours come from whichever group
 * the caller has selected, so beginGroup must come first.
 */
#include "SkinButtonStyle.h"

#include <QColor>

#include "UI/Core/Frame.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

void styleSkinButton(QWidget* button, CSkinManager* skin, const SkinButtonKeys& keys,
                     int fontSize) {
    if (!button || !skin) {
        return;
    }
    CStyleManager style(button);
    // An empty key is skipped instead of storing an invalid colour, so the style keeps what it had
    // for that part.
    auto set = [&](const QString& key, void (CStyleManager::*setter)(const QColor&)) {
        if (!key.isEmpty()) {
            (style.*setter)(QColor(skin->stringValue(key)));
        }
    };
    set(keys.background, &CStyleManager::setBackgroundColor);
    set(keys.hoverBackground, &CStyleManager::setHoverBackgroundColor);
    set(keys.text, &CStyleManager::setFontColor);
    set(keys.hoverText, &CStyleManager::setHoverFontColor);
    set(keys.border, &CStyleManager::setBorderColor);
    style.setRadius(2);
    style.setBorderWidth(1);
    style.setFontSize(fontSize);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
}

void styleSkinButton(QWidget* button, CSkinManager* skin, const QString& prefix, int fontSize) {
    styleSkinButton(
        button, skin,
        SkinButtonKeys{prefix + QStringLiteral("_NorColor"), prefix + QStringLiteral("_HotColor"),
                       prefix + QStringLiteral("_TextColor"),
                       prefix + QStringLiteral("_HotTextColor"),
                       prefix + QStringLiteral("_BorderColor")},
        fontSize);
}

// Unlike the button functions this one does not test for null: both pointers are used at once.
void applyCaptureWindowBorder(CFrame* window, CSkinManager* skin) {
    skin->beginGroup(QStringLiteral("public"));
    window->setBorderWidth(1);
    window->setBorderColor(QColor(skin->stringValue(QStringLiteral("SubWindowBorderColor"))));
    window->setRadius(2);
}

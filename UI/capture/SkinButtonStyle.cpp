#include "SkinButtonStyle.h"

#include <QColor>

#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

void styleSkinButton(QWidget* button, CSkinManager* skin, const QString& prefix, int fontSize) {
    if (!button || !skin) {
        return;
    }
    auto colour = [&](const char* key) {
        return QColor(skin->stringValue(prefix + QLatin1String(key)));
    };
    CStyleManager style(button);
    style.setBackgroundColor(colour("_NorColor"));
    style.setHoverBackgroundColor(colour("_HotColor"));
    style.setFontColor(colour("_TextColor"));
    style.setHoverFontColor(colour("_HotTextColor"));
    style.setBorderColor(colour("_BorderColor"));
    style.setRadius(2);
    style.setBorderWidth(1);
    style.setFontSize(fontSize);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
}

/*
 * Writes family, pixel size and colour through CStyleManager; an invalid colour, the default, sets
 * none.
 */
#include "SessionFonts.h"

#include "UI/Core/StyleManager.h"

void setYaHeiFont(QWidget* widget, int pixels, const QColor& colour) {
    CStyleManager style(widget);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    style.setFontSize(pixels);
    if (colour.isValid()) {
        style.setFontColor(colour);
    }
}

#include "SettingsStyles.h"

#include "UI/Core/StyleManager.h"

namespace {
CIndicator indicatorImage(const QString& path, int kind) {
    CCheckStyle look;
    look.setImage(path);
    CIndicator indicator(kind);
    indicator.setNormal(look);
    return indicator;
}
}  // namespace

void setSkinCheckIndicators(CStyleManager& style, const QString& skinFolder) {
    style.setCheckedIndicator(indicatorImage(
        skinFolder + QStringLiteral("/public/checkbox_selected.png"), CIndicator::Checked));
    style.setUncheckedIndicator(indicatorImage(
        skinFolder + QStringLiteral("/public/checkbox_normal.png"), CIndicator::Unchecked));
}

void styleSettingsText(QWidget* widget, int pixelSize, const QColor& colour) {
    CStyleManager style(widget);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    style.setFontSize(pixelSize);
    style.setFontColor(colour);
}

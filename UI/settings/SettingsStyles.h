#pragma once
// Skin pieces the settings windows share.
#include <QString>

class CStyleManager;

// The check boxes' ticked and unticked pictures of the skin folder.
void setSkinCheckIndicators(CStyleManager& style, const QString& skinFolder);
class QColor;
class QWidget;

// A text in "Microsoft YaHei" of that pixel size and colour.
void styleSettingsText(QWidget* widget, int pixelSize, const QColor& colour);

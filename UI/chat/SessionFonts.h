#pragma once
// The message view's texts are all "Microsoft YaHei" at a pixel size, most
// with a colour of their own.
#include <QColor>

class QWidget;

// Adds the family, the size and (when valid) the colour to the widget's style.
void setYaHeiFont(QWidget* widget, int pixels, const QColor& colour = QColor());

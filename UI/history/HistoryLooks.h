#pragma once
// What the history rows share: their fonts and colours, and the measuring of
// a row's parts without building it. The measuring uses probes styled exactly
// as the rows' own children, so a row has the same height whether or not its
// widgets exist.
#include <QColor>
#include <QSize>
#include <QString>

#include <functional>

#include "UI/Core/StyleManager.h"

class QWidget;
class CHistoryTextEdit;

// Sets the widget's style values through its style manager and writes its
// sheet once, after the last value (each setter alone would write it again).
void styleOnce(QWidget* widget, const std::function<void(CStyleManager&)>& set);
// "Microsoft YaHei" at pixels in the colour (red, green and blue only), set
// through the widget's style manager in one go.
void setHistoryFont(QWidget* widget, int pixels, const QColor& colour = QColor());
// The text view of a text row: no scroll bars, wrapping at words or anywhere,
// 12 px #282828 on a transparent background, no padding, no border.
void styleHistoryText(CHistoryTextEdit* view);

// The height of a 12 px row label (name, time) showing the text.
int historyLabelHeight(const QString& text);
// The height of the text view's document for the HTML at the text width.
int historyTextHeight(const QString& html, int textWidth);

// The size a picture file is shown at in a message row: its header's size
// fitted into 256 x 128, or the placeholder picture's size when the file is
// missing or does not decode.
// placeholder tells which of the two it is.
QSize historyPictureSize(const QString& path, bool* placeholder = nullptr);
// The same for a picture whose size a walk of it has found already (empty:
// missing or not a picture).
QSize historyPictureSizeOf(const QSize& walked, bool* placeholder = nullptr);
// The placeholder shown for a picture that cannot be read.
QString historyPicturePlaceholder();

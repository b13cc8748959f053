#pragma once
// Pieces the settings windows share: skin parts and the small title bar of
// the boxes.
#include <QString>

class CCustomTitleBar;
class CFrame;
class CLabelEx;
class CSkinManager;
class CStyleManager;
class QColor;
class QWidget;

// The check boxes' ticked and unticked pictures of the skin folder.
void setSkinCheckIndicators(CStyleManager& style, const QString& skinFolder);

// A text in "Microsoft YaHei" of that pixel size and colour.
void styleSettingsText(QWidget* widget, int pixelSize, const QColor& colour);

// The border of a secondary window: width 1 in "SubWindowBorderColor" of the
// skin group "public", corner radius 2.
void applySubWindowBorder(CFrame* window, CSkinManager* skin);

// A title bar of barHeight for window: a 37 px row with 20 px blank, the
// title label, a stretch and the close button, then the window's right border.
// Without a title label the row holds only the stretch and the close button.
CCustomTitleBar* buildTextTitleBar(CFrame* window, CLabelEx* titleLabel, int barHeight);

// The picture of the file (decoded by content) scaled to the widget's size,
// ignoring its ratio, as the widget's filled window brush. A program picture
// (":/…") is set at once (false when it cannot be read); any other file is
// decoded by the picture loader and set when it arrives, the widget left as
// it was when it cannot be shown.
bool setPictureBackground(QWidget* widget, const QString& path);

// The picture as the widget's style background, without fixed size.
void setLogoImage(QWidget* logo, const QString& path);

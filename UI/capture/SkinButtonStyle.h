#pragma once
// Skin pieces of the camera window and the avatar dialog: the framed buttons,
// whose colours come from the current skin group, and the secondary-window
// border.
#include <QString>

class CFrame;
class CSkinManager;
class QWidget;

// The keys of a framed button's colours in the current skin group; an empty
// key leaves that colour unset.
struct SkinButtonKeys {
    QString background;
    QString hoverBackground;
    QString text;
    QString hoverText;
    QString border;
};

// Radius 2, border 1, "Microsoft YaHei" at the pixel size, and the colours of
// the keys.
void styleSkinButton(QWidget* button, CSkinManager* skin, const SkinButtonKeys& keys, int fontSize);
// The five keys under one prefix: "SaveBtn" reads "SaveBtn_NorColor",
// "SaveBtn_HotColor", "SaveBtn_TextColor", "SaveBtn_HotTextColor" and
// "SaveBtn_BorderColor".
void styleSkinButton(QWidget* button, CSkinManager* skin, const QString& prefix, int fontSize);

// Border width 1 in "SubWindowBorderColor" of the group "public", radius 2;
// the skin is left in that group.
void applyCaptureWindowBorder(CFrame* window, CSkinManager* skin);

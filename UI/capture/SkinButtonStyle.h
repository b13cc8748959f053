#pragma once
// The framed buttons of the camera window and the avatar dialog: five colours
// read from the current skin group under one prefix ("SaveBtn" reads
// "SaveBtn_NorColor", "SaveBtn_HotColor", "SaveBtn_TextColor",
// "SaveBtn_HotTextColor" and "SaveBtn_BorderColor"), radius 2, border 1 and
// "Microsoft YaHei" at the pixel size.
#include <QString>

class CSkinManager;
class QWidget;

void styleSkinButton(QWidget* button, CSkinManager* skin, const QString& prefix, int fontSize);

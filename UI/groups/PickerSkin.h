#pragma once
// What the two pickers' skin steps share: colours read from one skin group
// before any is applied, and the look of an enabled or disabled "确定".
#include <QColor>
#include <QList>

#include <initializer_list>

class QString;
class QWidget;

// The colours of the keys in the group, in order (invalid without a skin).
// Read them all before applying any: applying may build list rows, whose
// own skin step switches the manager's group.
QList<QColor> readSkinColours(const QString& group, std::initializer_list<const char*> keys);

// Enables or disables the button, its background "NorBkcolor_Confirm" or
// "Disiblebkcolor_Confirm" of group "ButtonCommonAttribute" when a skin exists.
void setConfirmButtonEnabled(QWidget* button, bool enabled);

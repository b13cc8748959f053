/*
 * Reads colours from one group of the current skin and uses two of them for a confirm button's
 * background. The skin manager's selected group is shared state that readSkinColours changes and
 * does not put back.
 */
#include "PickerSkin.h"

#include <QString>
#include <QWidget>

#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

QList<QColor> readSkinColours(const QString& group, std::initializer_list<const char*> keys) {
    QList<QColor> colours;
    CSkinManager* skin = CSkinManager::instance();
    if (skin) {
        skin->beginGroup(group);
    }
    for (const char* key : keys) {
        // One entry is added per key even without a skin, so callers may index the list by key
        // position.
        colours << (skin ? QColor(skin->stringValue(QLatin1String(key))) : QColor());
    }
    return colours;
}

void setConfirmButtonEnabled(QWidget* button, bool enabled) {
    if (!button) {
        return;
    }
    const QList<QColor> colours = readSkinColours(QStringLiteral("ButtonCommonAttribute"),
                                                  {"NorBkcolor_Confirm", "Disiblebkcolor_Confirm"});
    if (CSkinManager::instance()) {
        CStyleManager style;
        style.setWidget(button);
        style.setBackgroundColor(enabled ? colours[0] : colours[1]);
    }
    // Without a skin the button still follows the choice, or nobody could
    // ever confirm one.
    button->setEnabled(enabled);
}

/*
 * Asks the manager on each call, so paths built after a skin change use the new folder.
 */
#include "SkinFolder.h"

#include "SkinManager.h"

QString uiSkinFolder() {
    CSkinManager* skin = CSkinManager::instance();
    return skin ? skin->skinPath() : QStringLiteral("://Image");
}

#include "SkinFolder.h"

#include "SkinManager.h"

QString uiSkinFolder() {
    const CSkinManager* skin = CSkinManager::instance();
    const QString folder = skin ? skin->skinFolder() : QString();
    return folder.isEmpty() ? QStringLiteral("://Image") : folder;
}

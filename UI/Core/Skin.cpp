#include "Skin.h"

#include "SkinManager.h"

CSkin::CSkin() {
    if (CSkinManager* manager = CSkinManager::instance()) {
        manager->addSkin(this);
    }
}

// A copy is a subscriber of its own.
CSkin::CSkin(const CSkin&) : CSkin() {}

CSkin::~CSkin() {
    if (CSkinManager* manager = CSkinManager::instance()) {
        manager->removeSkin(this);
    }
}

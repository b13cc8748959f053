#include "UserMenu.h"

namespace {
CUserMenuOwner* g_userMenuOwner = nullptr;
}

CUserMenu::CUserMenu(QWidget* parent) : QMenu(parent) {}

CUserMenu::~CUserMenu() = default;

CUserMenuOwner::CUserMenuOwner() : m_menu(new CUserMenu(nullptr)) {
    g_userMenuOwner = this;
}

CUserMenuOwner::~CUserMenuOwner() {
    if (m_menu) {
        m_menu->deleteLater();
    }
    if (g_userMenuOwner == this) {
        g_userMenuOwner = nullptr;
    }
}

CUserMenuOwner* CUserMenuOwner::instance() {
    return g_userMenuOwner;
}

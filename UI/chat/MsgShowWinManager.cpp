#include "MsgShowWinManager.h"

namespace {
CMsgShowWinManager* g_msgShowWinManager = nullptr;
}

CMsgShowWinManager::CMsgShowWinManager() : QObject(nullptr) {
    g_msgShowWinManager = this;
}

CMsgShowWinManager::~CMsgShowWinManager() {
    if (g_msgShowWinManager == this) {
        g_msgShowWinManager = nullptr;
    }
}

CMsgShowWinManager* CMsgShowWinManager::instance() {
    return g_msgShowWinManager;
}

#include "MsgShowWinManager.h"

#include "MsgShowWin.h"
#include "UI/Core/BoxLayout.h"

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

void CMsgShowWinManager::setSessionContainer(CVBoxLayout* container) {
    m_sessionContainer = container;
}

void CMsgShowWinManager::setAssistantContainer(CVBoxLayout* container) {
    m_assistantContainer = container;
}

void CMsgShowWinManager::showWin(const QString&, int, bool) {}

CMsgShowWin* CMsgShowWinManager::findWin(const QString&) const {
    return nullptr;
}

void CMsgShowWinManager::hideWin(const QString&) {}

bool CMsgShowWinManager::isSplit(const QString&) const {
    return false;
}

CMsgShowWin* CMsgShowWinManager::focusedWin() const {
    return nullptr;
}

void CMsgShowWinManager::relayoutAll() {}

void CMsgShowWinManager::clear() {}

QList<CMsgShowWin*> CMsgShowWinManager::windows() const {
    return {};
}

void CMsgShowWinManager::setWinFactory(WinFactory factory) {
    m_factory = std::move(factory);
}

void CMsgShowWinManager::onSessionWinClose(const QString&) {}

void CMsgShowWinManager::setSplit(CMsgShowWin*, bool) {}

CSessionWin* CMsgShowWinManager::createSessionWin(const QString&, bool) {
    return nullptr;
}

CWorkAssistantWin* CMsgShowWinManager::createAssistantWin(const QString&) {
    return nullptr;
}

CMsgShowWin* CMsgShowWinManager::makeWin(const QString&, int, bool) {
    return nullptr;
}

CMsgShowWin* CMsgShowWinManager::createChatWin(const QString&, bool) {
    return nullptr;
}

CMsgShowWin* CMsgShowWinManager::createAssistant(const QString&) {
    return nullptr;
}

void CMsgShowWinManager::placeAtPointer(CMsgShowWin*) {}

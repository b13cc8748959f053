#include "FaceManager.h"

namespace {
CFaceManager* g_faceManager = nullptr;
}

CFaceManager::CFaceManager() {
    g_faceManager = this;
}

CFaceManager::~CFaceManager() {
    if (g_faceManager == this) {
        g_faceManager = nullptr;
    }
}

CFaceManager* CFaceManager::instance() {
    return g_faceManager;
}

/*
 * Holds one hub pointer, without owning it, for the whole program to share.
 */
#include "WindowHub.h"

namespace {
IWindowHub* g_hub = nullptr;
}

IWindowHub* windowHub() {
    return g_hub;
}

void setWindowHub(IWindowHub* hub) {
    g_hub = hub;
}

void clearWindowHub(IWindowHub* hub) {
    if (g_hub == hub) {
        g_hub = nullptr;
    }
}

#include "HeadWidgetManagerEx.h"

namespace {
CHeadWidgetManagerEx* g_headWidgetManager = nullptr;
}

CHeadWidgetManagerEx::CHeadWidgetManagerEx() {
    g_headWidgetManager = this;
}

CHeadWidgetManagerEx::~CHeadWidgetManagerEx() {
    if (g_headWidgetManager == this) {
        g_headWidgetManager = nullptr;
    }
}

CHeadWidgetManagerEx* CHeadWidgetManagerEx::instance() {
    return g_headWidgetManager;
}

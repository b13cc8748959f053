#include "HeadWidgetManagerEx.h"

namespace {
CHeadWidgetManagerEx* g_headWidgetManager = nullptr;
}

CHeadWidgetManagerEx::CHeadWidgetManagerEx() : CUIObservable(true) {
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

void CHeadWidgetManagerEx::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                                  UnicodeString text2, CDataBase* data) {
    (void)type;
    (void)status;
    (void)text1;
    (void)text2;
    (void)data;
}

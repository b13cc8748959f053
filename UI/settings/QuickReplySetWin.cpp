#include "QuickReplySetWin.h"

CQuickReplySetWin::CQuickReplySetWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    resize(420, 360);
}

int CQuickReplySetWin::exec() {
    return 0;
}

#include "QuickReplyWin.h"

CQuickReplyWin::CQuickReplyWin(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    resize(240, 260);
}

int CQuickReplyWin::exec() {
    // No phrases yet: nothing chosen, without a modal loop.
    m_wantsSettings = false;
    m_chosenText.clear();
    return 0;
}

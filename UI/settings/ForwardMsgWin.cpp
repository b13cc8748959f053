#include "ForwardMsgWin.h"

CForwardMsgWin::CForwardMsgWin(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    resize(560, 480);
}

CSession CForwardMsgWin::targetSession() const {
    CSession copy;
    copy.copyFrom(m_target);
    return copy;
}

int CForwardMsgWin::exec() {
    // Nothing to choose from yet: not accepted, without a modal loop.
    m_accepted = false;
    return 0;
}

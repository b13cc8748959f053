#include "MsgHistoryWin.h"

#include "UI/Core/StandInWindow.h"

CMsgHistoryWin::CMsgHistoryWin(QWidget* parent, int /*flag*/) : CFrame(parent) {
    buildStandInWindow(this, QStringLiteral("消息管理器"), QSize(700, 520));
}

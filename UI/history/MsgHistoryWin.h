#pragma once
// Temporary stand-in for the message manager until message history is built.
#include "UI/Core/Frame.h"

class CMsgHistoryWin : public CFrame {
    Q_OBJECT
public:
    CMsgHistoryWin(QWidget* parent, int flag);
};

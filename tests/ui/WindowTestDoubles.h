#pragma once
// The one place that puts every window seam a test may fill with a double
// back to what the client uses: message boxes, the chat window's file
// dialogs, the conversation services, the sound output, the tray's
// availability, the taskbar alert, the web-page handlers and the head
// source. Fixtures call it when they end, so no double outlives its test.
#include <QDesktopServices>
#include <QString>

#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/WindowAlert.h"
#include "UI/Core/SessionWinDialogs.h"
#include "UI/main/BaseQiroMainWin.h"
#include "UI/main/ConversationServices.h"
#include "UI/main/SoundPlayer.h"

inline void resetWindowTestDoubles() {
    CMessageBox::setAnswerer({});
    SessionWinDialogs::setSaveAnswer({});
    SessionWinDialogs::setOpenAnswer({});
    setConversationServices(nullptr);
    setSoundChannelFactory({});
    CBaseQiroMainWin::setTrayAvailability(nullptr);
    setWindowAlert(nullptr);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        heads->setHeadSource({});
    }
}

#pragma once
// A client logged in to the test server as "demo" (the business tests'
// message client) with what start-up makes for the windows: the skin, the
// face table, the head registry and the conversation-window registry. The
// window tests against the server share it; stop() also puts every test
// double back (WindowTestDoubles.h).
#include <memory>

#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "business/MessageTestSupport.h"
#include "ui/WindowTestDoubles.h"

struct LoggedInWindows : MessageTestClient {
    bool start() {
        skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
        faces = std::make_unique<CFaceManager>();
        if (!MessageTestClient::start()) {
            return false;
        }
        // The head registry registers on the UI bus, which the login made.
        heads = std::make_unique<CHeadWidgetManagerEx>();
        registry = std::make_unique<CMsgShowWinManager>();
        return true;
    }
    void stop() {
        resetWindowTestDoubles();
        registry.reset();
        heads.reset();
        MessageTestClient::stop();
    }

    std::unique_ptr<CSkinManager> skin;
    std::unique_ptr<CFaceManager> faces;
    std::unique_ptr<CHeadWidgetManagerEx> heads;
    std::unique_ptr<CMsgShowWinManager> registry;
};

#pragma once
// What the settings window tests share: the login-window fixture with a
// user's folders (so config.txt is written), the chat-window registry and a
// tray the main window may hide to; and closing every window a test left.
#include <QApplication>
#include <QJsonDocument>

#include "UI/chat/MsgShowWinManager.h"
#include "UI/main/QiroMainWin.h"
#include "ui/LoginWndFixture.h"

class SettingsFixture : public LoginWndFixture {
public:
    void setUpWithUser() {
        setUp();
        QVERIFY(orvel()->config()->switchUser(L"u1"));
        new CMsgShowWinManager;
        CBaseQiroMainWin::setTrayAvailability([] { return true; });
    }

    void tearDownWithUser() {
        CBaseQiroMainWin::setTrayAvailability(nullptr);
        delete CMsgShowWinManager::instance();
        tearDown();
    }

    static void closeAllWindows() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            w->deleteLater();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The user's settings file as it is on disk.
    static QJsonObject userFile() {
        QFile file(toQString(orvel()->config()->userConfig.filePath()));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }
};

/*
 * Takes the window hub's place while it lives and keeps what tests check: hot key registrations,
 * version checks and the number of logouts. A hot key request is logged first and then answered by
 * the replaceable function. The remaining requests do nothing, apart from hubWindow(), which hands
 * back the widget a test has set.
 */
#pragma once
// A window hub that records what windows ask of it; the two hot key
// registrations answer through a function the test sets, and hubWindow is
// the window a test gives.
#include <functional>

#include "UI/Core/HotKeyText.h"
#include "UI/Core/WindowHub.h"

class FakeWindowHub : public IWindowHub {
public:
    FakeWindowHub() { setWindowHub(this); }
    ~FakeWindowHub() override { clearWindowHub(this); }

    // Both hot keys share one list, so their relative order can be checked; screenShot tells them
    // apart.
    struct Registration {
        bool screenShot;
        int key;
        int modifiers;
    };
    QList<Registration> registrations;
    int logouts = 0;
    QList<QPair<int, bool>> versionChecks;
    // Default: refused without modifiers, as the client's own rule.
    std::function<QString(int, int)> answer = [](int key, int modifiers) {
        return modifiers == 0 ? QStringLiteral("热键%1注册失败!").arg(hotKeyText(key, modifiers))
                              : QString();
    };

    void openSession(const QString&, int, bool) override {}
    void showConversation(const CSession&, bool) override {}
    void hideSessionWindow(const QString&) override {}
    void showUserData(const QString&, QWidget*) override {}
    QWidget* showGroupSettings(const QString&) override { return nullptr; }
    void showPhotoBrowser(CMessage*) override {}
    void showAddFriend(const QString&) override {}
    void createGroup(std::vector<UnicodeString>, UnicodeString) override {}
    void startCreateGroup() override {}
    void runContactPicker() override {}
    void showPersonalSettings() override {}
    void showSystemSettings() override {}
    void showMessageManager() override {}
    void checkNewVersion(int delayMs, bool userAsked) override {
        // Only noted: the delay isn't waited for and no check runs.
        versionChecks.append(qMakePair(delayMs, userAsked));
    }
    QString registerCatchScreenHotKey(int key, int modifiers) override {
        // Logged before the answer, so refused attempts appear in the list too.
        registrations.append({true, key, modifiers});
        return answer(key, modifiers);
    }
    QString registerShowMainWinHotKey(int key, int modifiers) override {
        registrations.append({false, key, modifiers});
        return answer(key, modifiers);
    }
    void catchScreen(QWidget*, QWidget*) override {}
    void closeMainWindow() override {}
    void quitApplication() override {}
    void logout() override { ++logouts; }
    void setMenuRedDot(int, bool) override {}
    QWidget* hubWindow() override { return window; }

    // Not owned: the test keeps the widget alive while the hub may return it.
    QWidget* window = nullptr;
};

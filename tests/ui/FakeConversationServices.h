/*
 * Stands in for the services behind the conversation windows, so a test decides what they see and
 * can check what they asked for. A test builds the start-up objects, installs the fake by
 * constructing it, and fills its public fields. Questions from the windows are answered from those
 * fields, while their commands are added to one shared text log in the order they arrive. Removing
 * a conversation or setting its unread count also changes the list in memory, so later questions
 * see the result.
 */
#pragma once
// Answers the conversation windows' questions without a login: a conversation
// list held in memory, the hub's and the registry's operations recorded as
// text ("openSession u1 0 split"), menus recorded instead of run. Installed
// while it lives.
#include <QAction>
#include <QMap>
#include <QMenu>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/Session.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/main/ConversationServices.h"

#include <memory>

// What the windows find at start-up without a core: the UI bus, the skin, the
// head registry (heads from source, none by default) and the face table.
struct WindowTestCore {
    // An empty source is replaced by a function that leaves the photo untouched, so the registry
    // is handed a callable either way.
    explicit WindowTestCore(CHeadWidgetManagerEx::HeadSource source = {})
        : bus(std::make_unique<CUIObserverManager>()),
          skin(std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"))),
          heads(std::make_unique<CHeadWidgetManagerEx>()),
          faces(std::make_unique<CFaceManager>()) {
        heads->setHeadSource(source ? source : [](const QString&, int, CPhoto*) {});
    }
    // Declaration order is construction order: the bus comes first because the head registry
    // registers on it, and it is destroyed last for the same reason.
    std::unique_ptr<CUIObserverManager> bus;
    std::unique_ptr<CSkinManager> skin;
    std::unique_ptr<CHeadWidgetManagerEx> heads;
    std::unique_ptr<CFaceManager> faces;
};

// A work-assistant notice (a rich-link card) from "a1"; status 4 shows the
// "new" mark.
inline CMessage* makeNotice(const QString& id, const QString& title, const QString& desc,
                            qint64 time, int status = MessageUnopened) {
    // Nothing here frees the message: the caller receives a bare pointer and must pass it on or
    // delete it.
    auto* message = new CMessage;
    message->id = toUnicode(id);
    message->sourceId = L"a1";
    message->targetId = L"u1001";
    message->des = true;
    message->belong = ConversationAppRemind;
    message->time = time;
    message->status = status;
    auto* card = new CMsgRichTextLink;
    CRichLinkItem item;
    item.title = toUnicode(title);
    item.desc = toUnicode(desc);
    // The id ends the link, so a test can tell from an opened page which notice it came from.
    item.url = toUnicode("https://apps.example.invalid/notice/" + id);
    card->items.push_back(item);
    message->attach = card;
    return message;
}

// The shown name is derived from the id ("u1" becomes "u1名"), so the two can't be confused in a
// check. With disturb left at true the entry counts towards totalUnread().
inline CSession makeSession(const QString& id, int belong, int unread, bool disturb = true,
                            bool top = false, const QString& desc = QString(), qint64 time = 0) {
    CSession s;
    s.id = toUnicode(id);
    s.name = toUnicode(id + QStringLiteral("名"));
    s.belong = belong;
    s.unread = unread;
    s.disturb = disturb;
    s.top = top;
    s.desc = toUnicode(desc);
    s.time = time;
    return s;
}

class FakeConversationServices : public IConversationServices {
public:
    FakeConversationServices() { setConversationServices(this); }
    // A newer fake installed meanwhile stays installed.
    ~FakeConversationServices() override {
        // With fakes A and then B installed, destroying A leaves B in place. Destroying B leaves
        // none: A doesn't come back.
        if (conversationServices() == this) {
            setConversationServices(nullptr);
        }
    }

    // The conversation list, newest first.
    std::vector<CSession> list;
    // Commands are logged even when they fail or name an unknown conversation. Plain questions
    // such as isFriend() leave no entry.
    QStringList calls;
    // How often the windows asked for the total unread count.
    int totalUnreadCalls = 0;
    QSet<QString> friends;
    // Lists the exceptions: talking is allowed by default, whereas nobody is a friend until added
    // to friends.
    QSet<QString> talkRefused;
    QMap<QString, QString> drafts;
    QMap<QString, QWidget*> windows;
    QSet<QString> splitIds;
    bool split = false;
    // The result setMessageStatus() reports. Set it to false to play a failed store; the call is
    // logged either way.
    bool statusStored = true;
    bool cursorOnTray = false;
    QRect trayRect;
    QWidget* mainWin = nullptr;
    QString userName = QStringLiteral("演示用户");
    bool autoLogin = false;
    // Texts of the last menu run; the action with triggerText fires.
    QStringList menuTexts;
    QString triggerText;
    CVBoxLayout* pane = nullptr;
    // Runs when a conversation is shown (a window may appear then).
    std::function<void(const QString&)> onShowConversation;

    // Appends at the end, so add the newest conversation first to keep the list's order.
    void add(const CSession& s) { list.push_back(s); }
    // The pointer leads into the vector itself. Adding, removing or reordering entries can leave
    // it dangling or on another conversation, so don't keep it across such a change.
    CSession* find(const QString& id) {
        for (CSession& s : list) {
            if (toQString(s.id) == id) {
                return &s;
            }
        }
        return nullptr;
    }
    // Moves an entry to the head of the list, as a new message does.
    void toFront(const QString& id) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const CSession& s) { return toQString(s.id) == id; });
        if (it != list.end()) {
            // Only the entries up to the found one shift: a, b, c with c moved gives c, a, b. The
            // others keep their relative order.
            std::rotate(list.begin(), it, it + 1);
        }
    }

    // Appends to out without clearing it, so the caller passes an empty vector to get just this
    // list.
    void sessions(std::vector<CSession>& out) override {
        for (const CSession& s : list) {
            out.emplace_back();
            out.back().copyFrom(s);
        }
    }
    // For an unknown id, out stays as it was.
    bool session(const QString& id, CSession& out) override {
        if (CSession* s = find(id)) {
            out.copyFrom(*s);
            return true;
        }
        return false;
    }
    int totalUnread() override {
        ++totalUnreadCalls;
        int n = 0;
        for (const CSession& s : list) {
            // Entries with disturb false add nothing: 3 unread with it true and 5 with it false
            // give 3.
            n += s.disturb ? s.unread : 0;
        }
        return n;
    }
    void removeSession(const QString& id) override {
        calls << "removeSession " + id;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const CSession& s) { return toQString(s.id) == id; }),
                   list.end());
    }
    // An unknown id returns false and posts nothing. Otherwise the count is stored before the
    // post, so a listener that asks back reads the new value. The post carries a pointer to the
    // list's own entry, not to a copy.
    bool setSessionUnread(const QString& id, int count) override {
        calls << QString("setSessionUnread %1 %2").arg(id).arg(count);
        CSession* s = find(id);
        if (!s) {
            return false;
        }
        s->unread = count;
        if (CUIObserverManager* bus = CUIObserverManager::instance()) {
            bus->post(NT_SESSION_UPDATED, NS_SUCCESS, s->id, UnicodeString(), s);
        }
        return true;
    }
    bool isFriend(const QString& userId) override { return friends.contains(userId); }
    bool isTalkAllowed(const QString& userId) override { return !talkRefused.contains(userId); }
    void loadEarlierMessages(const QString& id, const QString& messageId, int type) override {
        // The brackets keep an empty message id visible in the log, as in "loadEarlierMessages u1
        // [] 0".
        calls << QString("loadEarlierMessages %1 [%2] %3").arg(id, messageId).arg(type);
    }
    bool setMessageStatus(const QString& id, const QString& messageId, int status) override {
        calls << QString("setMessageStatus %1 %2 %3").arg(id, messageId).arg(status);
        return statusStored;
    }
    QString currentUserName() override { return userName; }
    bool currentAccountAutoLogin() override { return autoLogin; }
    bool splitScreen() override { return split; }

    void openSession(const QString& id, int type, bool splitOn) override {
        calls << QString("openSession %1 %2 %3")
                     .arg(id)
                     .arg(type)
                     .arg(splitOn ? "split" : "embedded");
    }
    void openSessionByBelong(const QString& id, const QString& belong) override {
        calls << QString("openSessionByBelong %1 %2").arg(id, belong);
    }
    void showConversation(CSession& conversation, bool splitOn) override {
        calls << QString("showConversation %1 %2")
                     .arg(toQString(conversation.id), splitOn ? "split" : "embedded");
        // Runs after the call is logged. The callback can put a widget into windows, and findWin()
        // returns it from then on.
        if (onShowConversation) {
            onShowConversation(toQString(conversation.id));
        }
    }
    void showUserData(const QString& id) override { calls << "showUserData " + id; }
    void showAddFriend(const QString& id) override { calls << "showAddFriend " + id; }
    void showGroupSettings(const QString& id) override { calls << "showGroupSettings " + id; }
    void startCreateGroup() override { calls << "startCreateGroup"; }
    void showAndActiveMainWin() override { calls << "showAndActiveMainWin"; }
    QWidget* mainWindow() override { return mainWin; }
    bool isCursorOnTrayIcon() override { return cursorOnTray; }
    QRect trayIconRect() override { return trayRect; }
    void showUserMenu(const QString& id) override { calls << "showUserMenu " + id; }
    // Collects the menu's own entries without showing it; submenus aren't searched. The match is
    // triggered after the loop, so its handler may change the menu without disturbing the
    // iteration. If two entries share the text, the later one fires. A disabled action doesn't
    // fire, as in Qt itself.
    void execMenu(QMenu* menu, const QPoint&) override {
        menuTexts.clear();
        QAction* fire = nullptr;
        for (QAction* action : menu->actions()) {
            menuTexts << action->text();
            if (action->text() == triggerText) {
                fire = action;
            }
        }
        if (fire) {
            fire->trigger();
        }
    }

    // Null for an id without an entry, which tells the caller that no window exists.
    QWidget* findWin(const QString& id) override { return windows.value(id); }
    QString draftText(const QString& id) override { return drafts.value(id); }
    // Set per conversation and independent of split, which answers splitScreen(); a test that
    // needs both sets both.
    bool isSplit(const QString& id) override { return splitIds.contains(id); }
    void hideWin(const QString& id) override { calls << "hideWin " + id; }
    void setConversationPane(CVBoxLayout* layout) override { pane = layout; }
};

#pragma once
// What the address-book tests share: a hub that records what windows ask of
// it, the core set up without a server for a user whose store the tests fill
// through the data layer, clicks and right clicks on tree rows the way a user
// makes them, and a probe that reads (and answers) the context menu a click
// opens.
#include <QTest>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QTimer>

#include <vector>

#include "Orvel/Orvel.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/State.h"
#include "Orvel/data/User.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/WindowHub.h"
#include "fixtures/OfflineCore.h"

// A head source giving every id the same small coloured picture, so head
// widgets keep their size (an empty picture would shrink them).
inline CHeadWidgetManagerEx::HeadSource solidHeadSource() {
    return [](const QString& id, int, CPhoto* photo) {
        photo->id = toUnicode(id);
        photo->image = QImage(12, 12, QImage::Format_ARGB32);
        photo->image.fill(Qt::darkCyan);
    };
}

// Records every call as a line of text ("openSession u1 0 0").
class RecordingHub : public IWindowHub {
public:
    RecordingHub() { setWindowHub(this); }
    ~RecordingHub() override { clearWindowHub(this); }

    void openSession(const QString& id, int type, bool split) override {
        calls << QStringLiteral("openSession %1 %2 %3").arg(id).arg(type).arg(int(split));
    }
    void showConversation(const CSession&, bool) override { calls << "showConversation"; }
    void hideSessionWindow(const QString& id) override { calls << "hideSessionWindow " + id; }
    void showUserData(const QString& id, QWidget*) override { calls << "showUserData " + id; }
    QWidget* showGroupSettings(const QString& id) override {
        calls << "showGroupSettings " + id;
        return nullptr;
    }
    void showPhotoBrowser(CMessage*) override { calls << "showPhotoBrowser"; }
    void showAddFriend(const QString& id) override { calls << "showAddFriend " + id; }
    void createGroup(std::vector<UnicodeString>, UnicodeString) override { calls << "createGroup"; }
    void startCreateGroup() override { calls << "startCreateGroup"; }
    void runContactPicker() override { calls << "runContactPicker"; }
    void showPersonalSettings() override { calls << "showPersonalSettings"; }
    void showSystemSettings() override { calls << "showSystemSettings"; }
    void showMessageManager() override { calls << "showMessageManager"; }
    void checkNewVersion(int, bool) override { calls << "checkNewVersion"; }
    QString registerCatchScreenHotKey(int, int) override { return QString(); }
    QString registerShowMainWinHotKey(int, int) override { return QString(); }
    void catchScreen(QWidget*, QWidget*) override { calls << "catchScreen"; }
    void closeMainWindow() override { calls << "closeMainWindow"; }
    void quitApplication() override { calls << "quitApplication"; }
    void logout() override { calls << "logout"; }
    void setMenuRedDot(int id, bool visible) override {
        calls << QStringLiteral("setMenuRedDot %1 %2").arg(id).arg(int(visible));
    }
    QWidget* hubWindow() override { return nullptr; }

    QStringList calls;
};

inline CUser makePerson(const QString& id, const QString& name) {
    CUser user;
    user.id = toUnicode(id);
    user.name = toUnicode(name);
    return user;
}

inline CDepartment makeDepartment(const QString& id, const QString& name, const QString& parentId,
                                  int sort, int userCount, bool showOnline = true) {
    CDepartment department;
    department.id = toUnicode(id);
    department.name = toUnicode(name);
    department.parentId = toUnicode(parentId);
    department.sort = sort;
    department.userCount = userCount;
    department.isShowOnlineState = showOnline;
    return department;
}

inline CState makeState(const QString& userId, int status, qint64 time, const QStringList& paths) {
    CState state;
    state.id = toUnicode(userId);
    state.status = status;
    state.time = time;
    for (const QString& path : paths) {
        state.paths.push_back(toUnicode(path));
    }
    return state;
}

// Clicks a row as a user does: the cursor over it (the tree opens the row
// under the cursor), then the click.
inline void clickTreeRow(CBaseListTree* tree, CBaseListItemEx* row, bool twice = false) {
    tree->settle();
    tree->scrollToItem(row->listItem());
    const QPoint at = tree->visualItemRect(row->listItem()).center();
    QCursor::setPos(tree->viewport()->mapToGlobal(at));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    if (twice) {
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
}

// Reads the menu a right click opens and picks an entry (or none).
class MenuProbe : public QObject {
public:
    // Right-clicks the row; returns the texts of the menu that opened (empty
    // when none did). choose: the entry to trigger, empty to close the menu.
    QStringList rightClick(CBaseListTree* tree, CBaseListItemEx* row,
                           const QString& choose = QString()) {
        tree->settle();
        tree->scrollToItem(row->listItem());
        return rightClickAt(tree, tree->visualItemRect(row->listItem()).center(), choose);
    }
    // The same at a point of a list's viewport (a row, or empty space).
    QStringList rightClickAt(QAbstractItemView* view, const QPoint& at,
                             const QString& choose = QString()) {
        QCursor::setPos(view->viewport()->mapToGlobal(at));
        return run(
            [view, at] {
                QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                        view->viewport()->mapToGlobal(at));
                QApplication::sendEvent(view->viewport(), &event);
            },
            choose);
    }
    // Runs open, which pops up a menu and returns once it has closed.
    template <class Open>
    QStringList run(Open open, const QString& choose = QString()) {
        m_choose = choose;
        m_texts.clear();
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this] { look(); });
        poll.start();
        open();
        poll.stop();
        return m_texts;
    }

private:
    void look() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !m_texts.isEmpty()) {
            return;
        }
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            m_texts << action->text();
            if (action->text() == m_choose) {
                chosen = action;
            }
        }
        if (chosen) {
            chosen->trigger();
        }
        menu->close();
    }

    QString m_choose;
    QStringList m_texts;
};

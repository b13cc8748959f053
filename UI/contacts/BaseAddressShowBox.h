#pragma once
// The frame of the address book's right-hand panels and of the contact
// picker's tree panel: a left column with a centred title over a list area
// that holds exactly one list view, and a right-hand content pane into which
// a panel puts its card (the start logo shows there until it does). The four
// base panels derive from it, each with its own list and skin group.
#include <QColor>
#include <QString>

#include "UI/Core/Frame.h"

class QAbstractItemView;
class QLabel;
class CBaseListItemEx;
class CBaseListTree;
class CBaseListWidget;
class CVBoxLayout;

class CBaseAddressShowBox : public CFrame {
    Q_OBJECT
public:
    explicit CBaseAddressShowBox(QWidget* parent = nullptr,
                                 Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseAddressShowBox() override;

    // Empties the list area (deleting what it held) and installs the view,
    // with the panel as the view's event filter.
    void setListView(QAbstractItemView* view);
    // Adds a widget below what the list area holds.
    void addListWidget(QWidget* widget);
    void setTitle(const QString& text);
    QString title() const;
    CVBoxLayout* contentPane() const { return m_contentPane; }
    CVBoxLayout* listArea() const { return m_listArea; }

    virtual QAbstractItemView* listView() const;
    // The list's context menu; this frame has none.
    virtual void showListMenu();

    void updateSkin() override;
    void initUI() override;
    // A context-menu event on the view opens the list's menu first; the
    // event is never consumed, so the view has recorded its row by then.
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    virtual void onItemClicked(QString id);
    virtual void onItemClicked(CBaseListItemEx* row);
    virtual void onItemDoubleClicked(CBaseListItemEx* row);

protected:
    // What the base panels share: their list installed and wired to the
    // panel's slots, and its colours read from the panel's skin group.
    void installTree(CBaseListTree* tree);
    // withAccept: the accept button of friend-request rows too.
    void installList(CBaseListWidget* list, bool withAccept);
    // The "添加好友" menu for a person of the tree: the person is kept by id
    // and handed to addFriendFromMenu after the menu has closed, so the modal
    // dialog never runs inside the menu's loop.
    void runAddFriendMenu(const QString& userId, const char* chosenSlot);
    // The person of the last menu, when the tree still lists them; then the
    // hub's add-friend dialog.
    void addFriendFromMenu(CBaseListTree* tree);
    // keys: background, hovered row, selected row.
    static void applyTreeSkin(CBaseListTree* tree, const QString& group, const char* const keys[3]);
    // keys: background, ordinary row, hovered row, selected row.
    static void applyListSkin(CBaseListWidget* list, const QString& group,
                              const char* const keys[4]);

private:
    QLabel* m_title = nullptr;
    CVBoxLayout* m_listArea = nullptr;
    CVBoxLayout* m_contentPane = nullptr;
    QAbstractItemView* m_listView = nullptr;
    QString m_menuUserId;
};

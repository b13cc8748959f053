#pragma once
// The address book's page: the category rows ordered, titled and hidden as
// the server's client configuration says, the user's friends grouped under
// the pinyin initial of their names, one panel per category and a user card
// for a clicked friend, the red dot of unread friend requests, deleting a
// friend from the list's menu, and the actions of the search results.
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include "BaseAddressBox.h"
#include "UI/Core/BaseListItemEx.h"
#include "Orvel/core/UIObservable.h"

class CClientConfigList;
class CUser;
class CUserPreViewWinEx;

// The caption a name is listed under: the upper-case pinyin initial of its
// first character, or the empty text (which sorts first) for a name starting
// with a Latin letter, a digit or anything else without a syllable.
QString friendInitial(const QString& name);
// Name order inside a caption: UTF-16 code units, a prefix before the
// longer name.
bool friendNameLess(const CUser* a, const CUser* b);

class CAddressBox : public CBaseAddressBox, public CUIObservable {
    Q_OBJECT
public:
    explicit CAddressBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CAddressBox() override;

    // Orders, titles and hides the category rows from the address-book list
    // of the client configuration. Run once, by the constructor.
    void applyClientConfig();
    void applyAddressBookList(const CClientConfigList& list);
    void loadFriends();
    void fillFriends();
    void removeFriendRows();
    void updateNewFriendDot();

    const QMap<QString, QList<CUser*>>& friendsByInitial() const { return m_friendsByInitial; }
    bool friendsLoaded() const { return m_friendsLoaded; }
    CUserPreViewWinEx* userCard() const { return m_userCard; }

    void initUI() override;
    void onItemContextMenu() override;
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void onSearchItemClicked(QString id, QVariant params) override;
    void onItemClicked(CBaseListItemEx* row) override;
    void onItemDoubleClicked(CBaseListItemEx* row) override;
    void onAddGroupBtnClicked(bool checked) override;
    void onSearchItemContextMenu() override;
    void onRemoveFriend(bool checked = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clearFriends();
    // A row of the friend part: below the pinned category block.
    bool isFriendRow(CBaseListItemEx* row) const;
    // The category row of that id, looked up in the pinned block only.
    CBaseListItemEx* categoryRow(const QString& id) const;

    QMap<QString, QList<CUser*>> m_friendsByInitial;
    bool m_friendsLoaded = false;
    CUserPreViewWinEx* m_userCard = nullptr;
    // The row under the last right click; null once a rebuild removed it.
    QPointer<CBaseListItemEx> m_menuRow;
};

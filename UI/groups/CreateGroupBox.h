#pragma once
// The contact picker of group creation and of adding members: the books tree
// loaded level by level from the store as departments open, the friends under
// their initials below the category rows, the partner companies and their
// people fetched on demand, and a server search of people. Which category
// rows show, in which order and under which titles follows the client
// configuration. It marks nobody as chosen beforehand: the caller decides
// what to do with the people picked.
#include <QList>
#include <QMap>
#include <QSet>

#include "BaseCreateGroupBox.h"
#include "Orvel/core/UIObservable.h"

class CDataList;
class CDepartment;
class CUser;

class CCreateGroupBox : public CBaseCreateGroupBox, public CUIObservable {
    Q_OBJECT
public:
    explicit CCreateGroupBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CCreateGroupBox() override;

    void applyCategoryConfig();
    // Null dept: the organisation's root from the store. Adds only the rows
    // that are missing, under every row of the department.
    void loadDepartment(CDepartment* dept, CBaseListItemEx* parentRow);
    void buildFriendGroups();
    void loadFriends();
    void addPartnerRows(CDataList* list);
    void showSearchResults(CDataList* list, QString text);

    // The group of a friend's name: the upper-case pinyin initial of its
    // first character, or "" (sorted first) when it has none.
    static QString friendInitial(const QString& name);
    // The initials in order with the names under each, as the main list
    // shows them.
    const QMap<QString, QList<CUser*>>& friendGroups() const { return m_friendGroups; }

    void initUI() override;
    void onFriendCorpSelected() override;
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void onSearchItemClicked(QString id, QVariant params) override;
    void onSearKeyChanged(QString key) override;
    void onBooksTreeGroupClick(CBaseListItemEx* row) override;
    void onGroupTreeGroupClick(CBaseListItemEx* row) override;
    void onCreateResultsItem(CBaseListItemEx* row) override;
    void onDelResultsItem(CBaseListItemEx* row) override;

private:
    void clearFriendGroups();
    // A person's row with its box shown, ticked when chosen.
    CBaseListItemEx* newPersonRow(const QString& id, const QString& name, bool enabled);
    // A person became known: their search rows follow the "group" permission.
    void applyKnownUser(const CUser& user);

    bool m_listsBuilt = false;
    QMap<QString, QList<CUser*>> m_friendGroups;
    // People of the books tree who may not be put in a group (their rows
    // wait unmade in the tree and get a disabled box when made).
    QSet<QString> m_notGroupable;
};

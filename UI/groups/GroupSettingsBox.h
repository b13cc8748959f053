#pragma once
// The group settings window users see: loads one group into the page, picks
// the role mode, fills the member and administrator lists, saves the
// switches and texts, and turns the page's requests into confirmations and
// facade commands. It follows its group on the UI bus: details and member
// changes refresh the list, a refused member change is shown and undone, a
// dissolved or left group closes the window.
#include <QHash>
#include <QString>
#include <QStringList>

#include "BaseGroupSettingsBox.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/data/Group.h"

class CGroupMember;

class CGroupSettingsBox : public CBaseGroupSettingsBox, public CUIObservable {
    Q_OBJECT
public:
    explicit CGroupSettingsBox(QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());
    ~CGroupSettingsBox() override;

    void setGroup(const QString& groupId);
    void saveSettings();
    // Without a member: the list of the current page anew from the record;
    // with one: that member's row added or renamed.
    void fillMemberList(const CGroupMember* member = nullptr);
    QStringList pickMembers();

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

    // The id the window was opened for (commands and events use it).
    QString groupId() const { return m_groupId; }
    const CGroup& group() const { return m_group; }
    // True once the group was found in the store or came from the server.
    bool isLoaded() const { return m_loaded; }

protected:
    bool requestDelMember(const QString& id) override;
    bool requestDelAdmin(const QString& id) override;
    void requestAddMembers() override;
    void requestAddAdmins() override;

public slots:
    void onShowMembers() override;
    void onShowAdmins() override;
    void onQuitGroup() override;
    void onDismissGroup() override;
    void onOK() override;

private:
    // Name, introduction, switches, title, icon and role mode from the record.
    void applyGroup();
    void setActionsEnabled(bool on);
    // Runs a confirmation or a picker; a close asked meanwhile waits for it.
    template <class Call>
    auto runModal(Call call);
    void closeWhenIdle();
    bool confirm(const QString& title, const QString& text);
    void showRefusal(const QString& text);

    QString m_groupId;
    CGroup m_group;
    bool m_loaded = false;
    // Member and administrator requests sent and not yet answered, by the
    // event their answer brings.
    QHash<int, int> m_pending;
    int m_modalDepth = 0;
    bool m_closeAfterModal = false;
};

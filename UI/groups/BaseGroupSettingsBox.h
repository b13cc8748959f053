/*
 * Declares a settings window that does the page, role and delete-mode handling itself and leaves
 * the group's data to a derived class or to connected slots. Callers load it through the setters,
 * choose a role mode, and read the fields back once isAccepted() is true. The one list widget
 * serves both members and administrators, so its rows have to be replaced when showMembers or
 * showAdmins is emitted. A deletion runs from the list's click through a request method, which may
 * refuse it, to the signal and the removal of the row.
 */
#pragma once
// The group settings window's widgets: a settings page (name, introduction,
// three switches, the rows that open the member and administrator lists,
// quit and dismiss, OK and Cancel) and a list page (search row, member list,
// "添加" and "删除") in one fixed 420 x 480 frame. Page mode 0 is the settings
// page, 1 the member list, 2 the administrator list. The four requests are
// placeholders that only emit signals; CGroupSettingsBox answers them.
#include <QList>
#include <QString>

#include "GroupMemberFilter.h"
#include "UI/Core/Frame.h"

// Forward declarations are enough for classes used here through pointers. Frame.h and
// GroupMemberFilter.h are included in full because one gives the base class and the other the type
// of a member held by value.
class CBaseListItemEx;
class CBaseListWidget;
class CCustomTitleBar;
class CHBoxLayout;
class CLabelEx;
class CLineEditEx;
class CPushButton;
class CSearchBar;
class CVBoxLayout;
class GroupSetItem;
class QCheckBox;
class QScrollArea;
class QVBoxLayout;

// The widgets are created in the constructor and kept for the window's lifetime, so the accessors
// below can be used as soon as it exists. They lend pointers that Qt's parent-child ownership will
// delete; callers must not.
class CBaseGroupSettingsBox : public CFrame {
    Q_OBJECT
public:
    explicit CBaseGroupSettingsBox(QWidget* parent = nullptr,
                                   Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseGroupSettingsBox() override;

    // Fills the edit field only; no signal of this class reports the change.
    void setGroupName(const QString& text);
    void setGroupIntro(const QString& text);
    // The current text of the field, whether or not OK was pressed, so check isAccepted() before
    // storing it.
    QString groupName() const;
    QString groupIntro() const;

    void setFixedChecked(bool on);
    void setTopChecked(bool on);
    void setNoDisturbChecked(bool on);
    bool isFixedChecked() const;
    bool isTopChecked() const;
    bool isNoDisturbChecked() const;

    // 0 administrator, 1 ordinary member, 2 system group; other values change
    // nothing.
    void setRoleMode(int mode);

    // Shared by the member and administrator pages. Changing the page does not fill or clear it;
    // pageMode() tells whose rows belong in it.
    CBaseListWidget* listWidget() const { return m_memberList; }
    int pageMode() const { return m_pageMode; }
    bool isDeleteMode() const { return m_deleteMode; }
    // True once onOK has run; cancelling does not set it.
    bool isAccepted() const { return m_accepted; }
    // Shows or hides the delete button of the rows now in the list and remembers the mode for
    // onItemChick.
    void setDeleteMode(bool on);

    // Changes which page is visible and nothing else; onBackClick is the full return, with title,
    // mode and list height.
    void showSettingsPage();
    void showPage(bool settingsPage);

    void initUI() override;
    // Not called by the constructor, so the colours and images appear only after a call from
    // outside it.
    void updateSkin() override;

    // Widgets the logic and the tests reach.
    CLabelEx* titleLabel() const { return m_titleLabel; }
    CLineEditEx* nameEdit() const { return m_nameEdit; }
    CLineEditEx* introEdit() const { return m_introEdit; }
    QCheckBox* fixedBox() const { return m_fixedBox; }
    QCheckBox* topBox() const { return m_topBox; }
    QCheckBox* noDisturbBox() const { return m_noDisturbBox; }
    CPushButton* okButton() const { return m_okButton; }
    CPushButton* cancelButton() const { return m_cancelButton; }
    CPushButton* quitButton() const { return m_quitButton; }
    CPushButton* dismissButton() const { return m_dismissButton; }
    CPushButton* addButton() const { return m_addButton; }
    CPushButton* delButton() const { return m_delButton; }
    CPushButton* backArrowButton() const { return m_backArrowButton; }
    CPushButton* backTextButton() const { return m_backTextButton; }
    CLabelEx* membersCaption() const { return m_membersCaption; }
    CLabelEx* adminsCaption() const { return m_adminsCaption; }
    CPushButton* membersArrow() const { return m_membersArrow; }
    CPushButton* adminsArrow() const { return m_adminsArrow; }
    CSearchBar* searchBar() const { return m_searchBar; }
    GroupSetItem* searchRow() const { return m_searchRow; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    QWidget* settingsContent() const { return m_settingsContent; }
    CVBoxLayout* settingsPage() const { return m_settingsPage; }
    CVBoxLayout* listPage() const { return m_listPage; }
    // Row n (1 to 17) of the settings content; null outside that range.
    GroupSetItem* settingsRow(int n) const;

protected:
    // Called by onItemChick before the row is removed; return false to keep it. An override may
    // run a modal box or rebuild the list, because the caller goes on with a copy of the id and
    // looks the row up again.
    virtual bool requestDelMember(const QString& id);
    virtual bool requestDelAdmin(const QString& id);
    // Reached from the add button. The base version first checks warnWhileDeleting, so an override
    // that replaces it should keep that check.
    virtual void requestAddMembers();
    virtual void requestAddAdmins();
    // The delete-mode warning; true when it was shown (the add is dropped).
    bool warnWhileDeleting();
    // Gives a derived class write access to the filter that onSearInputChanged asks about each
    // row's name.
    CGroupMemberFilter& memberFilter() { return m_searchKeys; }

signals:
    // Emitted after the page, title and mode have changed, which makes it the moment to fill the
    // list.
    void showMembers();
    void showAdmins();
    void quitGroup();
    void dismissGroup();
    void delMember(QString id);
    void delAdmin(QString id);
    void addMembers();
    void addAdmins();
    // Emitted last in onBackClick, when delete mode is already off and the page mode is 0.
    void goBack();

public slots:
    // The base versions do the page switching and the closing, so an override that still wants
    // that must call them. The connections name these slots as text, and their names have to match
    // it.
    virtual void onBackClick();
    virtual void onShowMembers();
    virtual void onShowAdmins();
    virtual void onQuitGroup();
    virtual void onDismissGroup();
    virtual void onOK();
    virtual void onCancel();
    virtual void onAddbtn();
    virtual void onDelBtn();
    void onItemChick(CBaseListItemEx* row);
    void onSearInputChanged(QString text);
    void onItemDelClicked(QString id, bool b);

private:
    void buildTitleBar();
    void buildSettingsPage();
    void buildListPage();
    // Runs after the three build methods, whose widgets it connects.
    void connectAll();
    GroupSetItem* addSettingsRow(int type);

    CBaseListWidget* m_memberList = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    CLabelEx* m_titleLabel = nullptr;
    CCustomTitleBar* m_titleBar = nullptr;
    CPushButton* m_backArrowButton = nullptr;
    CPushButton* m_backTextButton = nullptr;
    CVBoxLayout* m_settingsPage = nullptr;
    QWidget* m_settingsContent = nullptr;
    CHBoxLayout* m_settingsButtonBar = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    CPushButton* m_okButton = nullptr;
    CPushButton* m_cancelButton = nullptr;
    CLineEditEx* m_nameEdit = nullptr;
    CLabelEx* m_nameCaption = nullptr;
    CLineEditEx* m_introEdit = nullptr;
    CLabelEx* m_introCaption = nullptr;
    CLabelEx* m_fixedCaption = nullptr;
    CLabelEx* m_topCaption = nullptr;
    CLabelEx* m_noDisturbCaption = nullptr;
    QCheckBox* m_fixedBox = nullptr;
    QCheckBox* m_topBox = nullptr;
    QCheckBox* m_noDisturbBox = nullptr;
    CPushButton* m_quitButton = nullptr;
    CPushButton* m_dismissButton = nullptr;
    CLabelEx* m_membersCaption = nullptr;
    CLabelEx* m_adminsCaption = nullptr;
    CPushButton* m_membersArrow = nullptr;
    CPushButton* m_adminsArrow = nullptr;
    CVBoxLayout* m_listPage = nullptr;
    CVBoxLayout* m_listContent = nullptr;
    CHBoxLayout* m_listButtonBar = nullptr;
    CPushButton* m_addButton = nullptr;
    CPushButton* m_delButton = nullptr;
    GroupSetItem* m_searchRow = nullptr;
    CSearchBar* m_searchBar = nullptr;
    // Written by onShowMembers, onShowAdmins and onBackClick; showPage and showSettingsPage leave
    // it as it is.
    int m_pageMode = 0;
    // Changed through setDeleteMode only, which keeps it in step with the delete buttons on the
    // rows.
    bool m_deleteMode = false;
    bool m_accepted = false;
    // Rows in the order they were added, so row n is at index n - 1; the pointers are borrowed
    // from the content widget.
    QList<GroupSetItem*> m_rows;
    CGroupMemberFilter m_searchKeys;
};

/*
 * Keeps a private copy of one group's record, shows it on the settings page and sends the user's
 * changes to the facade. setGroup fills the page from the store, or the first details event does
 * so if the store has no record yet. Later events replace the copy and rebuild the list from it.
 * Requests are counted by the event type that answers them, so a refusal is shown only while this
 * window waits for one. Boxes and pickers run through runModal, because their event loops can
 * deliver an event that closes the window while its functions are still on the stack.
 */
#include "GroupSettingsBox.h"

#include <QCheckBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <vector>

#include "CreateGroupBox.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/DataTypes.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/User.h"
#include "SelGroupAdminsWin.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LineEditEx.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"

namespace {

std::vector<UnicodeString> toIds(const QStringList& ids) {
    std::vector<UnicodeString> out;
    for (const QString& id : ids) {
        out.push_back(toUnicode(id));
    }
    return out;
}

// These are the types counted in m_pending; a failure of another type is ignored by update.
bool isMemberChange(int type) {
    return type == NT_MEMBERS_ADDED || type == NT_MEMBERS_REMOVED || type == NT_ADMINS_ADDED ||
           type == NT_ADMINS_REMOVED;
}

}  // namespace

CGroupSettingsBox::CGroupSettingsBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseGroupSettingsBox(parent, flags), CUIObservable(true) {
    setRadius(3);
    // Nothing can be sent before the group is known.
    setActionsEnabled(false);
}

CGroupSettingsBox::~CGroupSettingsBox() = default;

// The depth is a counter, not a flag, because a refusal box may open from the timer while a picker
// is still running. With both open the depth is 2; when the inner one returns it is 1 and the
// window stays, and only the outer return reaches 0 and closes it.
template <class Call>
auto CGroupSettingsBox::runModal(Call call) {
    ++m_modalDepth;
    auto result = call();
    --m_modalDepth;
    // The group went away meanwhile: the window closes now that nothing of
    // it is on the stack any more (it is deleted from the event loop).
    if (m_modalDepth == 0 && m_closeAfterModal) {
        close();
    }
    return result;
}

void CGroupSettingsBox::closeWhenIdle() {
    // Closing deletes the window; while a box or picker runs from one of its
    // functions that waits until the call has returned.
    if (m_modalDepth > 0) {
        m_closeAfterModal = true;
        return;
    }
    close();
}

bool CGroupSettingsBox::confirm(const QString& title, const QString& text) {
    return runModal([&] { return CMessageBox::showMessage(title, text, this, true, true, true); });
}

void CGroupSettingsBox::setActionsEnabled(bool on) {
    for (CPushButton* button :
         {okButton(), quitButton(), dismissButton(), addButton(), delButton()}) {
        button->setEnabled(on);
    }
}

// ---- Loading ----

void CGroupSettingsBox::setGroup(const QString& groupId) {
    // An empty id keeps the one set earlier, so the same group can be read again.
    if (!groupId.isEmpty()) {
        m_groupId = groupId;
    }
    CGroup stored;
    if (!orvel()->getGroup(stored, toUnicode(m_groupId), true)) {
        // The server's answer (event 6) loads it.
        return;
    }
    m_group.copyFrom(stored);
    applyGroup();
}

void CGroupSettingsBox::applyGroup() {
    m_loaded = true;
    setActionsEnabled(true);
    setGroupName(toQString(m_group.name));
    setGroupIntro(toQString(m_group.intro));
    setFixedChecked(m_group.fixed);
    setTopChecked(m_group.top);
    // The switch is the reverse of the record: disturb 0 ticks it. saveSettings turns it round
    // again, so a ticked switch is sent as false.
    setNoDisturbChecked(m_group.disturb == 0);
    setWindowTitle(toQString(m_group.name));
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        CPhoto photo;
        heads->loadHead(m_groupId, 1, &photo);
        if (!photo.image.isNull()) {
            setWindowIcon(QPixmap::fromImage(photo.image));
        }
    }
    // A system group gets mode 2 whatever the user's role is; the return keeps the role lookup
    // below from replacing it.
    if (m_group.system) {
        setRoleMode(2);
        return;
    }
    CUser self;
    if (orvel()->getCurrentUser(self)) {
        const int role = m_group.memberRole(self.id);
        // Roles and modes are numbered the other way round: role 0 gives mode 1, role 1 gives mode
        // 0. Any other role leaves the mode as it was.
        if (role == 0) {
            setRoleMode(1);
        } else if (role == 1) {
            setRoleMode(0);
        }
    }
}

// ---- Lists ----

void CGroupSettingsBox::fillMemberList(const CGroupMember* member) {
    CBaseListWidget* list = listWidget();
    if (member) {
        const QString id = toQString(member->id);
        const QString name = toQString(member->name);
        // Rows are found by id, so a member who is already listed is renamed in place and not
        // added twice.
        CBaseListItemEx* row = list->findRow(id);
        if (!row) {
            row = new CBaseListItemEx(5);
            row->setId(id);
            // A row added while the page is in delete mode must show its button like the rows
            // before it.
            row->setDelButtonVisible(isDeleteMode());
            list->addRow(row);
        }
        row->setName(name);
        row->setHeadOf(id, 0);
        memberFilter().remember(name);
        return;
    }
    // In mode 0 nothing is filled. The record is still kept up to date by update, so the list is
    // right when a list page opens.
    if (pageMode() == 0) {
        return;
    }
    list->clearAll();
    // Mode 2 lists only members of role 1: with roles 0, 1 and 1 it shows two rows, where the
    // other list shows three.
    const bool adminsOnly = pageMode() == 2;
    for (const CGroupMember& m : m_group.members) {
        if (!adminsOnly || m.role == 1) {
            fillMemberList(&m);
        }
    }
}

void CGroupSettingsBox::onShowMembers() {
    // The fill reads the page mode, so it comes after the base has handled the page change.
    CBaseGroupSettingsBox::onShowMembers();
    fillMemberList();
}

void CGroupSettingsBox::onShowAdmins() {
    CBaseGroupSettingsBox::onShowAdmins();
    fillMemberList();
}

// ---- Saving, quitting, dismissing ----

void CGroupSettingsBox::onOK() {
    // Before loading, the switches and texts do not come from the group, and saving them would
    // overwrite its real settings.
    if (!m_loaded) {
        return;
    }
    CBaseGroupSettingsBox::onOK();
    saveSettings();
}

void CGroupSettingsBox::saveSettings() {
    CUser self;
    orvel()->getCurrentUser(self);
    const UnicodeString id = toUnicode(m_groupId);
    orvel()->setGroup(id, isFixedChecked(), !isNoDisturbChecked(), isTopChecked(), true);
    // The switches are sent for every user, the name and introduction only for a role 1 member of
    // a group that is not a system one.
    if (m_group.memberRole(self.id) == 1 && !m_group.system) {
        orvel()->modifyGroup(id, toUnicode(groupName()), toUnicode(groupIntro()));
    }
}

void CGroupSettingsBox::onQuitGroup() {
    // The order matters: m_closeAfterModal is read after the box has returned, since the group may
    // have gone while it was open. Then no command is sent.
    if (!m_loaded || !confirm(QStringLiteral("退出群组"), QStringLiteral("是否退出群组?")) ||
        m_closeAfterModal) {
        return;
    }
    orvel()->quitGroup(toUnicode(m_groupId));
    closeWhenIdle();
}

void CGroupSettingsBox::onDismissGroup() {
    if (!m_loaded || !confirm(QStringLiteral("解散群组"), QStringLiteral("是否解散群组?")) ||
        m_closeAfterModal) {
        return;
    }
    orvel()->deleteGroup(toUnicode(m_groupId));
    closeWhenIdle();
}

// ---- Members and administrators ----

bool CGroupSettingsBox::requestDelMember(const QString& id) {
    CBaseListItemEx* row = listWidget()->findRow(id);
    if (!row || !m_loaded) {
        return false;
    }
    // The name is copied before the box opens: an event handled meanwhile can rebuild the list and
    // leave the row pointer dangling.
    const QString name = row->name();
    if (!confirm(QStringLiteral("删除成员"), QStringLiteral("是否删除成员%1?").arg(name)) ||
        m_closeAfterModal) {
        return false;
    }
    orvel()->removeGroupMembers(toUnicode(m_groupId), {toUnicode(id)});
    ++m_pending[NT_MEMBERS_REMOVED];
    // True means that the request was sent, not that the server agreed; a refusal comes later
    // through update.
    return true;
}

bool CGroupSettingsBox::requestDelAdmin(const QString& id) {
    // The rows on show are taken as the administrators, so this must be called from their list.
    // With one row left nothing is sent.
    if (listWidget()->rows().size() == 1) {
        runModal([] {
            return CMessageBox::showMessage(QStringLiteral("提示"),
                                            QStringLiteral("不能移除唯一管理员角色"), nullptr, true,
                                            false, true);
        });
        return false;
    }
    CBaseListItemEx* row = listWidget()->findRow(id);
    if (!row || !m_loaded) {
        return false;
    }
    const QString name = row->name();
    if (!confirm(QStringLiteral("移除管理员角色"),
                 QStringLiteral("是否要将%1移出管理员列表?").arg(name)) ||
        m_closeAfterModal) {
        return false;
    }
    orvel()->removeGroupAdmins(toUnicode(m_groupId), {toUnicode(id)});
    ++m_pending[NT_ADMINS_REMOVED];
    return true;
}

QStringList CGroupSettingsBox::pickMembers() {
    // The picker is on the stack and also a child of this window. Deleting the window during exec
    // would destroy it twice, which is why the close waits in runModal.
    CCreateGroupBox picker(this, Qt::WindowFlags());
    runModal([&picker] { return picker.exec(); });
    QStringList ids;
    if (picker.isAccepted()) {
        for (const UnicodeString& id : picker.selectedIds()) {
            ids << toQString(id);
        }
    }
    return ids;
}

void CGroupSettingsBox::requestAddMembers() {
    if (warnWhileDeleting()) {
        return;
    }
    const QStringList ids = pickMembers();
    // The group may have gone while the picker was open, so a choice alone is not enough to send
    // the request.
    if (!ids.isEmpty() && m_loaded && !m_closeAfterModal) {
        orvel()->addGroupMembers(toUnicode(m_groupId), toIds(ids));
        ++m_pending[NT_MEMBERS_ADDED];
    }
}

void CGroupSettingsBox::requestAddAdmins() {
    if (warnWhileDeleting()) {
        return;
    }
    std::vector<UnicodeString> ids;
    {
        // The inner block destroys the picker before the request goes out; the chosen ids are
        // copied out first.
        CSelGroupAdminsWin picker(this, Qt::WindowFlags());
        picker.loadMembers(m_groupId);
        runModal([&picker] { return picker.exec(); });
        if (picker.isAccepted()) {
            ids = picker.selectedIds();
        }
    }
    if (!ids.empty() && m_loaded && !m_closeAfterModal) {
        orvel()->addGroupAdmins(toUnicode(m_groupId), ids);
        ++m_pending[NT_ADMINS_ADDED];
    }
}

// ---- UI events ----

void CGroupSettingsBox::showRefusal(const QString& text) {
    // Shown after the bus has handed out this event, not inside its delivery.
    QPointer<CGroupSettingsBox> self(this);
    QTimer::singleShot(0, this, [self, text] {
        if (self) {
            self->runModal([&] {
                return CMessageBox::showMessage(QStringLiteral("提示"), text, self, true, false,
                                                true);
            });
        }
    });
}

void CGroupSettingsBox::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                               UnicodeString text2, CDataBase* data) {
    if (m_groupId.isEmpty()) {
        return;
    }
    const QString eventGroup = toQString(text1);
    if (status == NS_FAILURE && isMemberChange(type)) {
        // A refusal of this window's request: the list shows the stored group
        // again (a row removed at once comes back) and the server's text.
        if (m_pending.value(type) <= 0 || (!eventGroup.isEmpty() && eventGroup != m_groupId)) {
            return;
        }
        --m_pending[type];
        CGroup stored;
        // If the store no longer has the group, the list is rebuilt from the copy already held.
        if (orvel()->getGroup(stored, toUnicode(m_groupId), false)) {
            m_group.copyFrom(stored);
        }
        fillMemberList();
        showRefusal(toQString(text2));
        return;
    }
    if (status != NS_SUCCESS) {
        return;
    }
    if ((type == NT_GROUP_REMOVED || type == NT_GROUP_LEFT) && eventGroup == m_groupId) {
        closeWhenIdle();
        return;
    }
    if (type != NT_GROUP_DETAILS && !isMemberChange(type)) {
        return;
    }
    if (!data || data->typeCode != DataType::Group) {
        return;
    }
    auto* group = dynamic_cast<CGroup*>(data);
    if (!group || toQString(group->id) != m_groupId) {
        return;
    }
    // The check keeps the count from going below zero when the change was not asked for here.
    if (isMemberChange(type) && m_pending.value(type) > 0) {
        --m_pending[type];
    }
    m_group.copyFrom(*group);
    // Only the first details event fills the whole page. Later ones refresh the record and the
    // list, so texts and switches the user is editing are not overwritten.
    if (!m_loaded && type == NT_GROUP_DETAILS) {
        applyGroup();
    }
    fillMemberList();
}

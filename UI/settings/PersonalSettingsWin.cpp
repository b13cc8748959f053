/*
 * Shows the logged-in user's profile, lets it be edited and sends the changed record off. The
 * member user is the working copy: fillFromUser() replaces it and copies it to the widgets, and
 * onBtnSve() copies the widgets back into it before modifyUser(). The editing flag stands between
 * the two, so that a notification arriving during an edit does not overwrite typed text. Row
 * titles, hidden rows and the edit buttons come from the client configuration, applied once by the
 * constructor.
 */
#include "PersonalSettingsWin.h"

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/Photo.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/TabItem.h"
#include "UI/Core/TabWidget.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/Core/WindowHub.h"
#include "UI/capture/SetAvatarEx.h"

CPersonalSettingsWin::CPersonalSettingsWin(QWidget* parent, Qt::WindowFlags flags)
    : CBasePersonalSettingsWin(parent, flags), CUIObservable(true) {
    fillFromUser(nullptr);
    setWindowTitle(tr("个人设置"));
    // Closing destroys the object, so it has to be created with new, and callers must not keep a
    // plain pointer past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    applyClientConfig();
}

// The record is replaced even during an edit. Fields that cannot be edited here, such as the id
// number, are therefore current when the whole record is saved, while the edited ones are taken
// from the widgets at that point.
void CPersonalSettingsWin::fillFromUser(CUser* record) {
    if (record) {
        user.copyFrom(*record);
    } else {
        CUser current;
        orvel()->getCurrentUser(current);
        user.copyFrom(current);
    }
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        CPhoto photo;
        heads->loadHead(toQString(user.id), 0, &photo);
        setHeadImage(toQString(photo.path));
    }
    // The picture above is already refreshed; returning here protects the text fields and the
    // company tabs from being reset under the user's hands.
    if (editing) {
        return;
    }
    setName(toQString(user.name));
    setSignature(toQString(user.signature));
    setTelephone(toQString(user.telephone));
    setMobile(toQString(user.mobile));
    setEmail(toQString(user.email));
    setSex(user.sex);
    setQQ(toQString(user.qq));
    setWeiXin(toQString(user.weiXin));
    setIdNumber(toQString(user.idNumber));
    setRoom(toQString(user.room));

    CTabWidget* tabs = corpTabWidget();
    // The tabs are rebuilt from nothing, so a refill does not duplicate companies, and the
    // selection returns to the first one.
    tabs->clearTabs();
    bool first = true;
    for (const CEntrance& company : user.entrances) {
        CTabItem* tab = tabs->addTab(toQString(company.name), -1);
        tab->setId(toQString(company.id));
        if (first) {
            first = false;
            tabs->setCurrentTab(tab);
        }
    }
}

QPair<QString, QString> CPersonalSettingsWin::postTexts(const CUser& person,
                                                        const QString& corpId) {
    QString departments;
    QString positions;
    for (const CEntrance& company : person.entrances) {
        if (toQString(company.id) != corpId) {
            continue;
        }
        for (const CPosition& post : person.positions) {
            // Posts are matched to the company by id. With posts Sales/Manager and IT/Advisor in
            // the chosen company and one post elsewhere, the result is "Sales,IT" and
            // "Manager,Advisor". An unknown company gives two empty texts.
            if (post.corpId != company.id) {
                continue;
            }
            if (!departments.isEmpty()) {
                departments += QLatin1Char(',');
            }
            departments += toQString(post.departmentName);
            if (!positions.isEmpty()) {
                positions += QLatin1Char(',');
            }
            positions += toQString(post.name);
        }
    }
    return qMakePair(departments, positions);
}

void CPersonalSettingsWin::onCorpTabClicked(QString corpId) {
    // Reads the current user afresh instead of the working copy, so the tab shows the posts known
    // at the time of the click.
    CUser current;
    orvel()->getCurrentUser(current);
    const QPair<QString, QString> texts = postTexts(current, corpId);
    setDepartment(texts.first);
    setPosition(texts.second);
}

void CPersonalSettingsWin::onBtnPen() {
    CBasePersonalSettingsWin::onBtnPen();
    // Nothing in this class sets the flag back, so it holds until the window is gone.
    editing = true;
}

void CPersonalSettingsWin::onBtnSve() {
    // The close only schedules the deletion: the rest of the slot still runs.
    CBasePersonalSettingsWin::onBtnSve();
    user.name = toUnicode(name());
    user.signature = toUnicode(signature());
    user.sex = sex();
    user.telephone = toUnicode(telephone());
    user.mobile = toUnicode(mobile());
    user.email = toUnicode(email());
    user.qq = toUnicode(qq());
    user.weiXin = toUnicode(weiXin());
    // Sends the complete record, in which the fields not copied above keep their values from the
    // last fill.
    orvel()->modifyUser(user);
}

void CPersonalSettingsWin::onBtnSetHead() {
    auto* dialog =
        qobject_cast<CSetAvatarEx*>(findWidgetByAccessibleName(QStringLiteral("CSetAvatarEx")));
    // The accessible name set below is what the lookup above finds, so both strings must stay
    // equal. An open dialog is only brought forward, and its picture is not loaded again.
    if (!dialog) {
        CPhoto photo;
        orvel()->loadHeadImage(user.id, 0, photo);
        dialog = new CSetAvatarEx(nullptr, Qt::WindowFlags());
        dialog->setAccessibleName(QStringLiteral("CSetAvatarEx"));
        dialog->loadPicture(toQString(photo.path));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        moveToCenter(dialog, this);
        // It outlives this window, but not the login.
        if (IWindowHub* hub = windowHub()) {
            hub->keepUntilLogout(dialog);
        }
    }
    dialog->showAndActive();
}

void CPersonalSettingsWin::applyClientConfig() {
    if (!orvel()->isInitialised()) {
        return;
    }
    CClientConfigData snapshot;
    // Works on a copy, so the loop does not depend on the live configuration staying unchanged.
    orvel()->config()->clientConfig.copyTo(snapshot);
    for (const CClientConfigItem& item : snapshot.card) {
        // A disabled item hides its row and its name is ignored; an enabled item with an empty
        // name leaves the existing title alone.
        if (!item.enabled) {
            setRowHidden(toQString(item.id), true);
        } else if (!item.name.empty()) {
            setRowTitle(toQString(item.id), toQString(item.name));
        }
    }
    // With no card items the edit buttons keep their state, and allowEditData is not consulted.
    if (!snapshot.card.isEmpty()) {
        setEditButtonsVisible(snapshot.allowEditData);
    }
}

void CPersonalSettingsWin::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                                  UnicodeString, CDataBase* data) {
    // The first text is compared with the shown user's id, so news about other people ends here.
    if (status != NS_SUCCESS || text1 != user.id) {
        return;
    }
    if (type == NT_USER_CHANGED) {
        // Data that is not a CUser becomes null, which makes fillFromUser() load the current user
        // instead.
        fillFromUser(dynamic_cast<CUser*>(data));
    } else if (type == NT_HEAD_IMAGE_READY) {
        if (auto* photo = dynamic_cast<CPhoto*>(data)) {
            setHeadImage(toQString(photo->path));
        }
    }
}

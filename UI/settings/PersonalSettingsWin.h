#pragma once
// The personal settings window the client opens from the own head button:
// filled from the logged-in user, refilled by the UI bus (event 2 for the own
// profile, event 37 for a new own head picture), edited after the pen
// button and saved as "modUser"; "编辑头像" opens the one avatar dialog. The
// server's client configuration hides or retitles rows and can take away
// both edit buttons.
#include "BasePersonalSettingsWin.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/data/User.h"

class CPersonalSettingsWin : public CBasePersonalSettingsWin, public CUIObservable {
    Q_OBJECT
public:
    explicit CPersonalSettingsWin(QWidget* parent = nullptr,
                                  Qt::WindowFlags flags = Qt::WindowFlags());

    // A deep copy of record into user (without one: the current user), then
    // shown; while editing only the head picture changes on screen.
    void fillFromUser(CUser* record);
    void applyClientConfig();

    bool isEditing() const { return editing; }
    const CUser& shownUser() const { return user; }

    // The department and position texts of the user's posts in that company,
    // each joined by "," in the order of the posts.
    static QPair<QString, QString> postTexts(const CUser& person, const QString& corpId);

    void onBtnPen() override;
    void onBtnSve() override;
    void onBtnSetHead() override;
    void onCorpTabClicked(QString corpId) override;

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

private:
    CUser user;
    bool editing = false;
};

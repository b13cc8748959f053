/*
 * Fills the card for one person, from a record handed in or from the store by id, and keeps it
 * current. setUser remembers the id and makes a copy of the record, showUser writes that copy into
 * rows, tabs and head, and update feeds a matching change event back into setUser. They share
 * m_userId, which also decides whose posts a company tab shows and whose chat the button opens.
 */
#include "UserPreViewWinEx.h"

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/User.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowHub.h"

CUserPreViewWinEx::CUserPreViewWinEx(QWidget* parent)
    : CUserPreViewWin(parent), CUIObservable(true) {
    applyClientConfig();
}

CUserPreViewWinEx::~CUserPreViewWinEx() = default;

void CUserPreViewWinEx::applyClientConfig() {
    CConfigService* config = orvel()->config();
    if (!config) {
        return;
    }
    CClientConfigData snapshot;
    config->clientConfig.copyTo(snapshot);
    applyCardConfig(rows(), snapshot.card);
}

void CUserPreViewWinEx::setUser(const QString& userId, CUser* user) {
    // An empty id keeps the present person; update relies on this when it passes only the fresh
    // record.
    if (!userId.isEmpty()) {
        m_userId = userId;
    }
    CUser shown;
    if (user) {
        shown.copyFrom(*user);
    } else if (!orvel()->getUser(shown, toUnicode(m_userId), true)) {
        // Showing the previous person under the new id would mislead.
        clearValues();
        clearHead();
        return;
    }
    showUser(shown);
}

void CUserPreViewWinEx::showUser(CUser& user) {
    clearValues();
    setName(toQString(user.name));
    setMobile(toQString(user.mobile));
    setEmail(toQString(user.email));
    setTelephone(toQString(user.telephone));
    setQQ(toQString(user.qq));
    setWeiXin(toQString(user.weiXin));
    setIdNumber(toQString(user.idNumber));
    setRoom(toQString(user.room));
    // The flag is applied both ways: a person without entrances hides the three rows, and the next
    // one with an entrance brings them back.
    const bool hidden = user.entrances.empty();
    for (const char* key : {"Entrances", "Position", "DepartmentName"}) {
        setRowHidden(QLatin1String(key), hidden);
    }
    fillCompanyTabs(corpTabs(), user);
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        heads->setUserHead(headWidget(), &user);
    }
}

void CUserPreViewWinEx::clearHead() {
    CHeadWidget* head = headWidget();
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        heads->removeHead(head);
    }
    head->setHeadId(QString());
    if (CSkinManager* skin = CSkinManager::instance()) {
        QSize size = head->size();
        head->setHeadImage(skin->defaultUserHead(), CHeadWidgetManager::maskPath(), &size);
    }
}

void CUserPreViewWinEx::onCorpTabClicked(QString companyId) {
    showCompanyPosts(rows(), m_userId, companyId);
}

// The base call comes first, so SendClicked goes out even when there is no hub or no id and no
// chat opens.
void CUserPreViewWinEx::Clicked() {
    CUserPreViewWin::Clicked();
    IWindowHub* hub = windowHub();
    if (hub && !m_userId.isEmpty()) {
        hub->openSession(m_userId, 0, false);
    }
}

void CUserPreViewWinEx::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                               UnicodeString, CDataBase* data) {
    if (type != NT_USER_CHANGED || status != NS_SUCCESS) {
        return;
    }
    // The cast gives null for missing data or a record of another type, and the id test drops
    // changes to people other than the one shown.
    auto* user = dynamic_cast<CUser*>(data);
    if (user && toQString(text1) == m_userId) {
        setUser(QString(), user);
    }
}

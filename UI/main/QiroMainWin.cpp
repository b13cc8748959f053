#include "QiroMainWin.h"

#include <QResizeEvent>

#include "UI/Core/GlobalShortcut.h"

namespace {
CQiroMainWin* g_mainWin = nullptr;
CQiroMainWin::CaptureRunner g_captureRunner;
}  // namespace

CQiroMainWin::CQiroMainWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseQiroMainWin(parent, flags) {
    setObjectName(QStringLiteral("CQiroMainWin"));
    g_mainWin = this;
    installEventFilter(this);
}

CQiroMainWin::~CQiroMainWin() {
    if (g_mainWin == this) {
        g_mainWin = nullptr;
    }
}

CQiroMainWin* CQiroMainWin::instance() {
    return g_mainWin;
}

void CQiroMainWin::initUI() {
    CBaseQiroMainWin::initUI();
}

void CQiroMainWin::loadUserState() {}
void CQiroMainWin::applyClientMenuConfig() {}
void CQiroMainWin::openSession(const QString&, int, bool) {}
void CQiroMainWin::openSessionRecord(const CSession&, bool) {}
void CQiroMainWin::showConversation(const CSession& conversation, bool split) {
    openSessionRecord(conversation, split);
}
void CQiroMainWin::hideSessionWindow(const QString&) {}
void CQiroMainWin::showUserData(const QString&, QWidget*) {}
CGroupSettingsBox* CQiroMainWin::showGroupSettings(const QString&) {
    return nullptr;
}
void CQiroMainWin::showPhotoBrowser(CMessage*) {}
void CQiroMainWin::showAddFriend(const QString&) {}
void CQiroMainWin::createGroup(std::vector<UnicodeString>, UnicodeString) {}
void CQiroMainWin::startCreateGroup() {}
void CQiroMainWin::showPersonalSettings() {}
void CQiroMainWin::showSystemSettings() {}
void CQiroMainWin::logout() {}
void CQiroMainWin::update(NOTIFY_TYPE, NOTIFY_STATUS, UnicodeString, UnicodeString, CDataBase*) {}
void CQiroMainWin::checkNewVersion(int, bool) {}
QString CQiroMainWin::openFirstUnread() {
    return QString();
}
void CQiroMainWin::showNewMsgPreview() {}
bool CQiroMainWin::isMouseOverTrayIcon() const {
    return false;
}
bool CQiroMainWin::isCursorOnTrayIcon() const {
    return isMouseOverTrayIcon();
}
QString CQiroMainWin::registerCatchScreenHotKey(int, int) {
    return QString();
}
QString CQiroMainWin::registerShowMainWinHotKey(int, int) {
    return QString();
}
QString CQiroMainWin::registerHotKey(int, int, CGlobalShortcut*) {
    return QString();
}
void CQiroMainWin::catchScreen(CSessionWin*, QWidget*) {}
void CQiroMainWin::setCaptureRunner(CaptureRunner runner) {
    g_captureRunner = std::move(runner);
}
void CQiroMainWin::showSearchResults(CDataList*, const QString&) {}
void CQiroMainWin::onAboutTrayMenuClicked() {}
void CQiroMainWin::onModefyPsdTrayMenuClicked() {}
void CQiroMainWin::onMyHeadBtnClicked(QString) {}
bool CQiroMainWin::onLeftMenuButtonClicked(int id) {
    CBaseQiroMainWin::onLeftMenuButtonClicked(id);
    return true;
}
void CQiroMainWin::onSysConfigBtnClicked(bool) {}
void CQiroMainWin::onTrayIconActive(QSystemTrayIcon::ActivationReason reason) {
    CBaseQiroMainWin::onTrayIconActive(reason);
}
void CQiroMainWin::onMsgManagerBtnClicked() {}
void CQiroMainWin::onCatchScreen() {}
void CQiroMainWin::onSearchKeyChanged(QString) {}
void CQiroMainWin::onMouseInTrayIcon(bool) {}
void CQiroMainWin::onTimerShowNewVersionWin() {}
bool CQiroMainWin::eventFilter(QObject* watched, QEvent* event) {
    return CBaseQiroMainWin::eventFilter(watched, event);
}
void CQiroMainWin::resizeEvent(QResizeEvent* event) {
    CBaseQiroMainWin::resizeEvent(event);
}
void CQiroMainWin::showServerMessage(const QString&, const QString&) {}
void CQiroMainWin::playNewMessageSound(CDataBase*) {}
void CQiroMainWin::onForcedOffline(const QString&, const QString&) {}
CGlobalShortcut* CQiroMainWin::ensureShortcut(CGlobalShortcut*& shortcut, const char*) {
    return shortcut;
}

void openSessionByBelong(const QString&, const QVariant&) {}

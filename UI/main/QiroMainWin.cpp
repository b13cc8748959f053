#include "QiroMainWin.h"

#include <QAbstractButton>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <iterator>

#include "UI/Core/BaseContentBox.h"
#include "ConversationBox.h"
#include "MainPages.h"
#include "MainWinUrl.h"
#include "NewMsgPreviewWin.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/data/records/ConversationType.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/Session.h"
#include "Orvel/data/User.h"
#include "StorageTipBar.h"
#include "SystemTrayIcon.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/capture/PhotoBrowser.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/contacts/AddNewFriendWin.h"
#include "UI/contacts/PersonalDataWinEx.h"
#include "UI/groups/CreateGroupBox.h"
#include "UI/groups/GroupSettingsBox.h"
#include "UI/history/MsgHistoryWin.h"
#include "UI/settings/BaseAboutWin.h"
#include "UI/settings/PersonalSettingsWin.h"
#include "UI/settings/SystemSettingsWin.h"

namespace {
CQiroMainWin* g_mainWin = nullptr;

CMsgShowWinManager* chatWindows() {
    return CMsgShowWinManager::instance();
}

// The pages of the main window, in the order of their ids.
struct PageInfo {
    const char* objectName;
    QWidget* (*create)();
    bool searches;
};
const PageInfo kPages[] = {
    {"conversationBox", createConversationPage, true},
    {"addressBox", createAddressPage, true},
    {"assistantBox", createAssistantPage, true},
    {"appWin", createAppPage, false},
};
}  // namespace

CQiroMainWin::CQiroMainWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseQiroMainWin(parent, flags), CUIObservable(true) {
    setObjectName(QStringLiteral("CQiroMainWin"));
    g_mainWin = this;
    setWindowHub(this);
    // Escape hides the window; activating it ends the taskbar flashing.
    installEventFilter(this);
    applyClientMenuConfig();

    m_storageTip = new CStorageTipBar(this);
    connect(m_storageTip, &CStorageTipBar::closeClicked, this, [this] {
        closeStorageTip(m_storageTipState);
        showStorageTip();
    });
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] {
        m_storageTipState.notices.clear();
        showStorageTip();
    });
    // What happened before this window listened: a failure running since the
    // login, a notice from opening the store.
    const QString failure = CStorageHealth::instance().tip();
    if (!failure.isEmpty()) {
        onLocalStorage(NS_FAILURE, failure);
    }
    onLocalStorage(NS_STARTED, QString());
}

CQiroMainWin::~CQiroMainWin() {
    if (CMsgShowWinManager* chats = chatWindows()) {
        chats->clear();
    }
    // Windows without parent belong to this login all the same: none of them
    // may stay for the next user.
    delete m_preview.data();
    for (const QPointer<QWidget>& window : m_loginWindows) {
        delete window.data();
    }
    if (g_mainWin == this) {
        g_mainWin = nullptr;
    }
    clearWindowHub(this);
}

CQiroMainWin* CQiroMainWin::instance() {
    return g_mainWin;
}

void CQiroMainWin::closeMainWindow() {
    close();
}

void CQiroMainWin::quitApplication() {
    CBaseQiroMainWin::quitApplication();
}

void CQiroMainWin::setMenuRedDot(int id, bool visible) {
    CBaseQiroMainWin::setMenuRedDot(id, visible);
}

QWidget* CQiroMainWin::hubWindow() {
    return this;
}

void CQiroMainWin::keepUntilLogout(QWidget* window) {
    if (window) {
        keepForThisLogin(window);
    }
}

void CQiroMainWin::keepForThisLogin(QWidget* window) {
    m_loginWindows.removeAll(nullptr);
    m_loginWindows.append(window);
}

void CQiroMainWin::applyClientMenuConfig() {
    for (QAbstractButton* button : leftMenuButtons()) {
        button->hide();
    }
    CClientConfigData layout;
    if (orvel()->isInitialised()) {
        orvel()->config()->clientConfig.copyTo(layout);
    } else {
        // Without the core (tools, demos): the built-in layout.
        CClientConfig().copyTo(layout);
    }
    for (int j = 0; j < layout.homeTabs.size(); ++j) {
        const CClientConfigItem& item = layout.homeTabs.at(j);
        QAbstractButton* button = leftMenuButtonByName(toQString(item.id));
        if (!button) {
            continue;
        }
        insertLeftMenuButton(j, button);
        if (!item.name.empty()) {
            button->setToolTip(toQString(item.name));
        }
        button->setVisible(item.enabled);
    }
}

void CQiroMainWin::initUI() {
    CBaseQiroMainWin::initUI();
    for (int id = 0; id < int(std::size(kPages)); ++id) {
        QWidget* page = kPages[id].create();
        page->setObjectName(QString::fromLatin1(kPages[id].objectName));
        page->setProperty("id", QString::number(id));
        contentArea()->addWidget(page);
        page->setVisible(id == 0);
        if (kPages[id].searches) {
            connect(page, SIGNAL(searchKeyChanged(QString)), this,
                    SLOT(onSearchKeyChanged(QString)));
        }
    }

    auto* tray = new CSystemTrayIcon(this);
    tray->refreshFlash();
    setTrayIcon(tray);
    connect(tray, &CSystemTrayIcon::mouseInOrOut, this, &CQiroMainWin::onMouseInTrayIcon,
            Qt::QueuedConnection);

    m_preview = new CNewMsgPreviewWin;
    m_preview->setAccessibleName(QStringLiteral("CNewMsgPreviewWin"));

    loadUserState();
}

void CQiroMainWin::loadUserState() {
    CUser user;
    orvel()->getCurrentUser(user);
    setHeadToolTip(toQString(user.name));
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        heads->setUserHead(headButton(), &user);
    }
    setUnreadCount(orvel()->getTotalUnread());
    if (!orvel()->isInitialised()) {
        return;
    }
    const CUserSettings settings = orvel()->config()->userConfig.values();
    // At start-up a key that cannot be had simply does not work; the settings
    // window shows the failure when the user sets it again.
    registerCatchScreenHotKey(settings.screensHotKey.key, settings.screensHotKey.modifierKey);
    registerShowMainWinHotKey(settings.openMainPanelHotKey.key,
                              settings.openMainPanelHotKey.modifierKey);
    if (settings.existNewFriend) {
        setMenuRedDot(1, true);
    }
}

// ---- Opening conversations ----

void CQiroMainWin::openSession(const QString& id, int conversationType, bool split) {
    if (id.isEmpty()) {
        return;
    }
    CSession entry;
    if (!orvel()->getSession(toUnicode(id), entry)) {
        orvel()->startSession(toUnicode(id), conversationType, &entry);
        if (auto* box = qobject_cast<CConversationBox*>(contentBoxById(0))) {
            box->updateRow(&entry);
        }
    }
    if (entry.id.empty()) {
        // Not started (no core): the conversation is still opened by its id.
        entry.id = toUnicode(id);
        entry.belong = conversationType;
    }
    openSessionRecord(entry, split);
}

void CQiroMainWin::openSessionRecord(const CSession& conversation, bool split) {
    const QString id = toQString(conversation.id);
    if (checkedLeftMenuId() != 0) {
        selectLeftMenu(0);
    }
    if (CMsgShowWinManager* chats = chatWindows()) {
        chats->showWin(id, conversation.belong, split);
    }
    if (auto* page = qobject_cast<CBaseContentBox*>(currentContentBox())) {
        page->listWidget()->setCurrentRowById(id);
        page->clearSearchKey();
    }
    CMsgShowWinManager* chats = chatWindows();
    if (!chats || !chats->isSplit(id)) {
        showAndActive();
    }
}

void CQiroMainWin::showConversation(const CSession& conversation, bool split) {
    openSessionRecord(conversation, split);
}

void CQiroMainWin::hideSessionWindow(const QString& id) {
    if (CMsgShowWinManager* chats = chatWindows()) {
        chats->hideWin(id);
    }
}

void openSessionByBelong(const QString& id, const QVariant& belong) {
    if (CQiroMainWin* hub = CQiroMainWin::instance()) {
        hub->openSession(id, parseConversationType(toUnicode(belong.toString())), false);
    }
}

// ---- Windows found again by accessible name ----

void CQiroMainWin::showUserData(const QString& userId, QWidget* parent) {
    bool made = false;
    CPersonalDataWinEx* card = findOrMake<CPersonalDataWinEx>(
        QStringLiteral("CPersonalDataWinEx") + userId,
        [this, parent] { return new CPersonalDataWinEx(parent ? parent : this); }, &made);
    // An open card stays as it is.
    if (made) {
        card->setUser(userId);
        card->showWindow();
        card->startAutoCloseTimer(300);
    }
}

QWidget* CQiroMainWin::showGroupSettings(const QString& groupId) {
    if (groupId.isEmpty()) {
        return nullptr;
    }
    bool made = false;
    auto* box = findOrMake<CGroupSettingsBox>(
        groupId, [] { return new CGroupSettingsBox(nullptr, Qt::WindowFlags()); }, &made);
    if (made) {
        box->setGroup(groupId);
    }
    box->showWindow();
    box->activateWindow();
    return box;
}

void CQiroMainWin::showPhotoBrowser(CMessage* message) {
    if (!message || !message->attach || message->attach->msgType != MsgTypeImage) {
        return;
    }
    auto* browser = findOrMake<CPhotoBrowser>(QStringLiteral("CPhotoBrowser"), [] {
        return new CPhotoBrowser(nullptr, Qt::WindowFlags());
    });
    browser->showWindow();
    // The picture already shown is not loaded again.
    if (browser->currentMessageId() != message->id) {
        browser->showImageMessage(message);
    }
    browser->activateWindow();
    browser->resizeToDefault();
}

void CQiroMainWin::showPersonalSettings() {
    findOrMake<CPersonalSettingsWin>(QStringLiteral("CPersonalSettingsWin"), [this] {
        auto* win = new CPersonalSettingsWin(nullptr, Qt::WindowFlags());
        moveToCenter(win, this);
        return win;
    })->showAndActive();
}

void CQiroMainWin::onMsgManagerBtnClicked() {
    showMessageManager();
}

void CQiroMainWin::showMessageManager() {
    findOrMake<CMsgHistoryWin>(QStringLiteral("CMsgHistoryWin"), [this] {
        auto* win = new CMsgHistoryWin(nullptr, Qt::WindowFlags());
        moveToCenter(win, this);
        return win;
    })->showAndActive();
}

void CQiroMainWin::showSystemSettings() {
    auto* win = findOrMake<CSystemSettingsWin>(QStringLiteral("SystemSettingsWin"),
                                               [this] { return new CSystemSettingsWin(this); });
    win->showWindow();
    win->activateWindow();
}

void CQiroMainWin::onAboutTrayMenuClicked() {
    auto* about = findOrMake<CBaseAboutWin>(QStringLiteral("CBaseAboutWin"), [this] {
        auto* box = new CBaseAboutWin;
        CSkinManager* skin = CSkinManager::instance();
        const QString project = skin ? skin->projectName() : QString();
        const QString version =
            orvel()->isInitialised() ? toQString(orvel()->config()->deviceInfo.version) : QString();
        box->setTitle(tr("关于") + project);
        box->setNameText(project + version);
        if (skin) {
            box->setLogo(skin->logoIconPath());
            box->setCompanyText(skin->companyName() + tr(" 版权所有"));
            box->setCopyrightText(skin->copyRight());
        }
        moveToCenter(box, this);
        return box;
    });
    about->showWindow();
    about->activateWindow();
}

// ---- Modal dialogs ----

void CQiroMainWin::showAddFriend(const QString& userId) {
    CAddNewFriendWin dialog(this);
    dialog.setUser(userId);
    dialog.exec();
}

void CQiroMainWin::createGroup(std::vector<UnicodeString> ids, UnicodeString names) {
    CCreateGroupBox picker(this);
    picker.exec();
    if (!picker.isAccepted()) {
        return;
    }
    const std::vector<UnicodeString> known = ids;
    for (CBaseListItemEx* row : picker.selectedItems()) {
        const UnicodeString id = toUnicode(row->id());
        // The starting people (the user among them) are in already: picking
        // them again would list them twice.
        if (id.empty() || std::find(known.begin(), known.end(), id) != known.end()) {
            continue;
        }
        ids.push_back(id);
        if (!names.empty()) {
            names += L",";
        }
        names += toUnicode(row->name());
    }
    if (ids.size() == 2) {
        openSession(toQString(ids[1]), ConversationUser, false);
    } else if (ids.size() > 2) {
        orvel()->createGroup(names, ids);
    }
}

void CQiroMainWin::startCreateGroup() {
    CUser user;
    orvel()->getCurrentUser(user);
    createGroup({user.id}, user.name);
}

void CQiroMainWin::runContactPicker() {
    ::runContactPicker();
}

void CQiroMainWin::logout() {
    orvel()->logout();
    closeForRelogin();
}

// ---- Slots of the guide bar and the tray menu ----

void CQiroMainWin::onModefyPsdTrayMenuClicked() {
    openWebPage(orvel()->changePasswordUrl());
}

void CQiroMainWin::onMyHeadBtnClicked(QString) {
    showPersonalSettings();
}

bool CQiroMainWin::onLeftMenuButtonClicked(int id) {
    const bool shown = CBaseQiroMainWin::onLeftMenuButtonClicked(id);
    if (id == 0 && shown) {
        if (auto* page = qobject_cast<CBaseContentBox*>(currentContentBox())) {
            page->listWidget()->scrollToTop();
        }
    } else if (id == 4) {
        openWebPage(orvel()->corpCircleUrl());
    }
    QTimer::singleShot(0, this, [this] { placeStorageTip(); });
    return true;
}

void CQiroMainWin::onSysConfigBtnClicked(bool) {
    showSystemSettings();
}

bool CQiroMainWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::WindowActivate) {
        stopFlash();
    }
    return CBaseQiroMainWin::eventFilter(watched, event);
}

void CQiroMainWin::resizeEvent(QResizeEvent* event) {
    CBaseQiroMainWin::resizeEvent(event);
    if (CMsgShowWinManager* chats = chatWindows()) {
        chats->relayoutAll();
    }
    placeStorageTip();
}

void CQiroMainWin::showEvent(QShowEvent* event) {
    CBaseQiroMainWin::showEvent(event);
    // The pages' columns get their sizes once the layouts have run.
    QTimer::singleShot(0, this, [this] { placeStorageTip(); });
}

// The main window's reactions to the core's notifications, the tray icon and
// the update check.
#include <QTimer>

#include "MainWinRules.h"
#include "NewMsgPreviewWin.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/Session.h"
#include "QiroMainWin.h"
#include "StorageTipBar.h"
#include "SystemTrayIcon.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/NewVersionInfo.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/chat/MsgShowWin.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/settings/NewVersionWin.h"

namespace {
// How long an announced version waits before its box opens.
int g_newVersionDelayMs = 10000;
// How long a notice about the local storage stays on the tip.
int g_storageNoticeMs = 10000;
// The tip's width on a page without a list column.
const int kStorageTipWidth = 219;

CUserSettings userSettings() {
    return orvel()->isInitialised() ? orvel()->config()->userConfig.values() : CUserSettings();
}
}  // namespace

void CQiroMainWin::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                          UnicodeString text2, CDataBase* data) {
    switch (type) {
        case NT_LOGIN:
            // A reconnection starts with "started": the head stays grey until the
            // login succeeds again.
            if (CHeadWidget* head = headButton()) {
                head->setGray(status != NS_SUCCESS);
            }
            break;
        case NT_SESSION_TO_TOP:
        case NT_SESSION_UPDATED:
            if (status == NS_SUCCESS) {
                const int total = orvel()->getTotalUnread();
                setUnreadCount(total);
                CMsgShowWinManager* chats = CMsgShowWinManager::instance();
                const bool split = chats && chats->isSplit(toQString(text1));
                switch (taskbarFlashFor(total, split)) {
                    case TaskbarFlash::Stop:
                        stopFlash();
                        break;
                    case TaskbarFlash::Start:
                        startFlash();
                        break;
                    case TaskbarFlash::Leave:
                        break;
                }
            }
            break;
        case NT_NEW_MESSAGE:
            if (status == NS_SUCCESS) {
                playNewMessageSound(data);
            }
            break;
        case NT_USER_SEARCH:
            if (status == NS_SUCCESS) {
                showSearchResults(dynamic_cast<CDataList*>(data), toQString(text1));
            }
            break;
        case NT_NEW_VERSION:
            if (status == NS_SUCCESS) {
                setSettingsRedDotVisible(true);
                checkNewVersion(g_newVersionDelayMs);
            }
            break;
        case NT_FORCED_OFFLINE:
            onForcedOffline(toQString(text1), toQString(text2));
            break;
        case NT_SHOW_MESSAGE:
            if (!text2.empty()) {
                showServerMessage(toQString(text1), toQString(text2));
            }
            break;
        case NT_LOCAL_STORAGE:
            onLocalStorage(status, toQString(text2));
            break;
        default:
            break;
    }
}

void CQiroMainWin::showServerMessage(const QString& title, const QString& text) {
    // The box shows both as plain text: a server's text never becomes markup.
    CMessageBox::showMessage(title, text, this, true, false, true);
}

void CQiroMainWin::onForcedOffline(const QString& title, const QString& text) {
    // The box below runs a nested loop: a second forced offline arriving
    // meanwhile must not log out and close a second time.
    if (m_forcedOffline) {
        return;
    }
    m_forcedOffline = true;
    if (!text.isEmpty()) {
        showServerMessage(title, text);
    }
    orvel()->logout();
    closeForRelogin();
}

// ---- Local storage tip ----

void CQiroMainWin::onLocalStorage(int status, const QString& text) {
    if (status == NS_STARTED) {
        // Taken so that the next user's window does not tell it again; a
        // notice posted before this window existed comes with them.
        QStringList notices = CStorageHealth::instance().takeNotices();
        if (!text.isEmpty()) {
            notices << text;
        }
        const int before = m_storageTipState.notices.size();
        for (const QString& notice : notices) {
            applyStorageEvent(m_storageTipState, NS_STARTED, notice);
        }
        if (m_storageTipState.notices.size() != before) {
            m_noticeTimer->start(g_storageNoticeMs);
        }
    } else {
        applyStorageEvent(m_storageTipState, status, text);
    }
    showStorageTip();
}

void CQiroMainWin::showStorageTip() {
    m_storageTip->setLines(storageTipLines(m_storageTipState));
    placeStorageTip();
}

void CQiroMainWin::placeStorageTip() {
    if (!m_storageTip || m_storageTip->isHidden()) {
        return;
    }
    // Over the foot of the list column, whose last row it may cover for a
    // while; the conversation's own pane (its editor and send button) stays
    // free.
    QRect area = contentArea()->geometry();
    QWidget* page = currentContentBox();
    QWidget* column = page ? page->findChild<QWidget*>(QStringLiteral("m_leftVLayout")) : nullptr;
    if (column && column->isVisible()) {
        area = QRect(column->mapTo(this, QPoint()), column->size());
        // The column's divider stays in sight.
        area.setWidth(area.width() - 1);
    } else {
        area.setWidth(qMin(area.width(), kStorageTipWidth));
    }
    const int height = m_storageTip->heightFor(area.width());
    m_storageTip->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
    m_storageTip->raise();
}

void CQiroMainWin::setStorageNoticeDuration(int ms) {
    g_storageNoticeMs = ms;
}

void CQiroMainWin::playNewMessageSound(CDataBase* data) {
    auto* message = dynamic_cast<CMessage*>(data);
    if (!message) {
        return;
    }
    CSession entry;
    const bool listed = orvel()->getSession(message->conversationId(), entry);
    const int msgType = message->attach ? message->attach->msgType : 0;
    switch (newMessageSoundFor(listed ? &entry : nullptr, userSettings().soundReminder, msgType)) {
        case NewMessageSound::Message:
            m_soundPlayer.playMessage();
            break;
        case NewMessageSound::Shake:
            m_soundPlayer.playShake();
            break;
        case NewMessageSound::None:
            break;
    }
}

// ---- Update check ----

void CQiroMainWin::checkNewVersion(int delayMs, bool userAsked) {
    UnicodeString version, description, installer;
    const bool newer = newVersionInfo(version, description, installer);
    switch (versionOfferFor(newer, delayMs, userAsked, version, userSettings().IgnoreVersion)) {
        case VersionOffer::None:
            break;
        case VersionOffer::NewestNotice:
            CMessageBox::showMessage(tr("提示:"), tr("当前已是最新版本!"), this, true, false, true);
            break;
        case VersionOffer::DelayedBox: {
            auto* timer = new QTimer;
            connect(timer, &QTimer::timeout, this, &CQiroMainWin::onTimerShowNewVersionWin);
            // A timer outliving this window (a relogin within the delay) goes too.
            connect(this, &QObject::destroyed, timer, &QObject::deleteLater);
            timer->start(delayMs);
            break;
        }
        case VersionOffer::Box: {
            auto* box = findOrMake<CNewVersionWin>(QStringLiteral("CNewVersionWin"),
                                                   [] { return new CNewVersionWin; });
            box->showWindow();
            box->activateWindow();
            break;
        }
    }
}

void CQiroMainWin::setVersionSource(VersionSource source) {
    setNewVersionSource(std::move(source));
}

void CQiroMainWin::setNewVersionDelay(int ms) {
    g_newVersionDelayMs = ms;
}

void CQiroMainWin::onTimerShowNewVersionWin() {
    if (QObject* timer = sender()) {
        // Fires once.
        static_cast<QTimer*>(timer)->stop();
        timer->deleteLater();
    }
    checkNewVersion(0);
}

// ---- Tray ----

QString CQiroMainWin::openFirstUnread() {
    std::vector<CSession> sessions;
    orvel()->getSessions(sessions);
    const int index = firstUnreadIndex(sessions);
    QString id;
    if (index >= 0) {
        const CSession& entry = sessions[size_t(index)];
        id = toQString(entry.id);
        const bool split = userSettings().splitScreen;
        CMsgShowWinManager* chats = CMsgShowWinManager::instance();
        QWidget* win = chats ? chats->findWin(id) : nullptr;
        openSession(id, entry.belong, split);
        if (!win && chats) {
            win = chats->findWin(id);
        }
        if (split && win) {
            moveToCenter(win, nullptr);
        }
    }
    if (m_preview) {
        m_preview->close();
    }
    return id;
}

void CQiroMainWin::onTrayIconActive(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context) {
        return;
    }
    if (openFirstUnread().isEmpty()) {
        CBaseQiroMainWin::onTrayIconActive(reason);
    }
}

void CQiroMainWin::onMouseInTrayIcon(bool inside) {
    if (inside) {
        showNewMsgPreview();
    }
}

void CQiroMainWin::showNewMsgPreview() {
    if (!m_preview) {
        return;
    }
    m_preview->refresh();
    m_preview->activateWindow();
    m_preview->showWindow();
}

bool CQiroMainWin::isMouseOverTrayIcon() const {
    auto* tray = qobject_cast<CSystemTrayIcon*>(trayIcon());
    return tray && tray->isCursorInside();
}

bool CQiroMainWin::isCursorOnTrayIcon() const {
    return isMouseOverTrayIcon();
}

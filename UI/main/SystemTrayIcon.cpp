/*
 * Keeps the tray icon in step with login results and the conversation list. Notifications arrive
 * in update: a login result sets the icon at once, while session changes only mark it for the one
 * re-evaluation in deliveryFinished. refreshFlash first falls back to the steady logo, then starts
 * the timer if a conversation qualifies; each tick runs switchPro, which blinks the head and polls
 * the cursor. Whether the icon flashes is read from the timer itself, so stopping the timer ends
 * both the blinking and the cursor reports.
 */
#include "SystemTrayIcon.h"

#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QTimer>

#include <vector>

#include "ConversationServices.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/Session.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"

namespace {
// Each tick shows one phase, so a full blink takes 1000 ms; the cursor is polled at the same pace.
const int kFlashPeriodMs = 500;
// Half the side of the square taken for the icon where the tray host gives
// no geometry: about one tray slot around the point of the last click.
const int kFallbackHalfSide = 12;

QString skinFolder() {
    CSkinManager* skin = CSkinManager::instance();
    return skin ? skin->skinPath() : QStringLiteral("://Image");
}

QString projectName() {
    CSkinManager* skin = CSkinManager::instance();
    return skin ? skin->projectName() : QString();
}
}  // namespace

CSystemTrayIcon::CSystemTrayIcon(QObject* parent) : QSystemTrayIcon(parent), CUIObservable(true) {
    m_flashTimer = new QTimer(parent ? parent : this);
    m_normalImage.load(skinFolder() + QStringLiteral("/public/logo_desk.ico"));
    m_offlineImage.load(skinFolder() + QStringLiteral("/public/trayicon_offline.ico"));
    showPixmap(&m_normalImage);
    IConversationServices* services = conversationServices();
    setToolTip(toolTipText(services->currentUserName(), services->currentAccountAutoLogin()));
    connect(m_flashTimer, &QTimer::timeout, this, &CSystemTrayIcon::switchPro);
    connect(this, &QSystemTrayIcon::activated, this, &CSystemTrayIcon::rememberActivation);
}

CSystemTrayIcon::~CSystemTrayIcon() {
    m_flashTimer->stop();
    // The timer may belong to the parent, which outlives this icon briefly.
    if (m_flashTimer->parent() != this) {
        delete m_flashTimer;
    }
    showPixmap(&m_normalImage);
}

QString CSystemTrayIcon::toolTipText(const QString& userName, bool autoLogin) {
    const QString yes = tr("是");
    const QString no = tr("否");
    // The two-argument arg fills both places in one pass, so a user name that contains "%2" is not
    // itself filled in.
    return projectName() + tr("\n登录账号：%1\n自动登录：%2").arg(userName, autoLogin ? yes : no);
}

void CSystemTrayIcon::refreshFlash() {
    stopFlash();
    std::vector<CSession> list;
    conversationServices()->sessions(list);
    for (CSession& conversation : list) {
        // The first match in list order wins: with unread counts 0, 3 and 1, and disturb false on
        // the second but true on the third, the third one flashes.
        if (conversation.unread > 0 && conversation.disturb) {
            CPhoto photo;
            if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
                heads->loadHead(toQString(conversation.id), conversation.belong, &photo);
            }
            m_flashId = toQString(conversation.id);
            setFlashImage(QPixmap::fromImage(photo.image));
            m_flashTimer->start(kFlashPeriodMs);
            return;
        }
    }
}

void CSystemTrayIcon::stopFlash() {
    showSteady(false);
}

void CSystemTrayIcon::showOffline() {
    showSteady(true);
}

void CSystemTrayIcon::showSteady(bool offline) {
    m_flashTimer->stop();
    m_flashId.clear();
    m_offline = offline;
    showPixmap(offline ? &m_offlineImage : &m_normalImage);
    // With the cursor still on the icon the flag keeps its value, so a flash that starts again
    // does not report the same stay as a new entry.
    if (!isCursorInside()) {
        m_lastInside = false;
    }
}

bool CSystemTrayIcon::isFlashing() const {
    return m_flashTimer->isActive();
}

QRect CSystemTrayIcon::iconRect() const {
    const QRect rect = geometry();
    if (rect.isValid() && !rect.isEmpty()) {
        return rect;
    }
    if (!m_hasActivation) {
        return QRect();
    }
    // An activation at (100, 50) gives a 24 by 24 square whose corner pixels are (88, 38) and
    // (111, 61).
    return QRect(m_lastActivation - QPoint(kFallbackHalfSide, kFallbackHalfSide),
                 QSize(2 * kFallbackHalfSide, 2 * kFallbackHalfSide));
}

bool CSystemTrayIcon::isCursorInside() const {
    const QRect rect = iconRect();
    return !rect.isEmpty() && rect.contains(QCursor::pos());
}

void CSystemTrayIcon::rememberActivation(QSystemTrayIcon::ActivationReason) {
    // The activated signal carries no position, so the cursor's place at that moment stands in for
    // it.
    m_lastActivation = QCursor::pos();
    m_hasActivation = true;
}

void CSystemTrayIcon::setFlashImage(const QPixmap& image) {
    m_flashImage = image;
}

void CSystemTrayIcon::showPixmap(QPixmap* image) {
    setIcon(image && !image->isNull() ? QIcon(*image) : QIcon());
}

void CSystemTrayIcon::switchPro() {
    // Null makes showPixmap set an empty icon, which is the blank half of the blink.
    showPixmap(m_phase ? nullptr : &m_flashImage);
    m_phase = !m_phase;
    const bool inside = isCursorInside();
    if (inside != m_lastInside) {
        m_lastInside = inside;
        emit mouseInOrOut(inside);
    }
}

void CSystemTrayIcon::DelImg(QPixmap* image) {
    delete image;
}

bool CSystemTrayIcon::event(QEvent* event) {
    return QSystemTrayIcon::event(event);
}

void CSystemTrayIcon::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString, UnicodeString,
                             CDataBase*) {
    switch (type) {
        case NT_LOGIN:
            // Decides the icon by itself, whatever came before it this round.
            m_refreshPending = false;
            // A status other than success shows the offline logo. A refresh still pending from
            // earlier would replace that logo at the round's end, since refreshFlash starts from
            // the normal one.
            if (status == NS_SUCCESS) {
                refreshFlash();
            } else {
                showOffline();
            }
            break;
        case NT_SESSION_TO_TOP:
        case NT_SESSION_UPDATED:
            if (status == NS_SUCCESS) {
                m_refreshPending = true;
            }
            break;
        default:
            break;
    }
}

void CSystemTrayIcon::deliveryFinished() {
    if (m_refreshPending) {
        m_refreshPending = false;
        refreshFlash();
    }
}

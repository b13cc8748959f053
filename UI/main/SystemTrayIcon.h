#pragma once
// The program's icon in the system tray: the normal logo while online and
// nothing is unread, the offline logo while a login or reconnection is
// pending or failed, and the flashing head of the newest conversation with
// unread messages that notifies. While it flashes it reports the cursor
// resting on the icon or leaving it (mouseInOrOut), for the new-message popup.
#include <QPixmap>
#include <QPoint>
#include <QSystemTrayIcon>

#include "Orvel/core/UIObservable.h"

class QTimer;

class CSystemTrayIcon : public QSystemTrayIcon, public CUIObservable {
    Q_OBJECT
public:
    explicit CSystemTrayIcon(QObject* parent = nullptr);
    ~CSystemTrayIcon() override;

    // Re-evaluates the icon from the conversation list.
    void refreshFlash();
    void stopFlash();
    void showOffline();
    // Whether the cursor lies on the icon (see iconRect).
    bool isCursorInside() const;
    // The icon's place on the screen: the tray's geometry; where a tray host
    // reports none (no XEmbed host, a StatusNotifierItem host) a small square
    // around the last activation point; empty when neither is known.
    QRect iconRect() const;
    void setFlashImage(const QPixmap& image);
    void showPixmap(QPixmap* image);

    bool isFlashing() const;
    bool isOffline() const { return m_offline; }
    // The conversation whose head flashes; empty when none.
    QString flashConversationId() const { return m_flashId; }
    // The tool tip's text for a user and an auto-login setting.
    static QString toolTipText(const QString& userName, bool autoLogin);

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;
    void deliveryFinished() override;

signals:
    void mouseInOrOut(bool inside);

public slots:
    void switchPro();
    void DelImg(QPixmap* image);

protected:
    bool event(QEvent* event) override;

private slots:
    void rememberActivation(QSystemTrayIcon::ActivationReason reason);

private:
    // Stops flashing and shows the normal or the offline logo; the
    // last-inside flag is cleared when the cursor is off the icon.
    void showSteady(bool offline);

    bool m_lastInside = false;
    bool m_phase = false;
    bool m_offline = false;
    QTimer* m_flashTimer = nullptr;
    QPixmap m_normalImage;
    QPixmap m_offlineImage;
    QPixmap m_flashImage;
    QString m_flashId;
    QPoint m_lastActivation;
    bool m_hasActivation = false;
    // A conversation changed during this delivery round: the icon is looked
    // at again once, when the round is over.
    bool m_refreshPending = false;
};

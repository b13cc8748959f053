#pragma once
// The new-message popup above the tray icon: the unread-message box kept in
// step with the conversation list, closing itself once the cursor is neither
// on the tray icon nor on the box.
#include "BaseMessageBoxWin.h"
#include "Orvel/core/UIObservable.h"
#include "PendingConversations.h"

class QTimer;
class CSession;

class CNewMsgPreviewWin : public CBaseMessageBoxWin, public CUIObservable {
    Q_OBJECT
public:
    static constexpr int kCloseCheckMs = 300;

    explicit CNewMsgPreviewWin(QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());
    ~CNewMsgPreviewWin() override;

    // With a conversation: adds or updates its row (none for a conversation
    // that does not notify) and returns it; without: rebuilds every row.
    CBaseListItemEx* refresh(CSession* conversation = nullptr, CBaseListItemEx* row = nullptr);
    void placeAboveTrayIcon();
    void raiseRow(CBaseListItemEx* row, CSession& conversation);
    // The box's top-left corner for a tray icon rectangle, kept inside the
    // screen's available area.
    static QPoint placeFor(const QRect& tray, const QSize& box, const QRect& available);

    void showWindow() override;
    QTimer* closeTimer() const { return m_closeTimer; }

    using CBaseMessageBoxWin::onClickItem;

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;
    void deliveryFinished() override;

public slots:
    void onClickItem(QString id) override;
    void onBtnIgnore() override;
    void onTimeOut();

private:
    QTimer* m_closeTimer = nullptr;
    // Conversations put at the head or updated during this delivery round.
    CPendingConversations m_pending{false};
};

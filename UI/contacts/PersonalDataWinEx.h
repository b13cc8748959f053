#pragma once
// The profile card filled for one person: opened by the hub at the cursor,
// it closes itself once the cursor leaves it, offers "加为好友", pinning the
// conversation and "发消息" (each closing the card first), applies the
// server's card rows, and takes fresh data and heads from events 2 and 37.
#include <QPoint>
#include <QRect>
#include <QSize>

#include "Orvel/core/UIObservable.h"
#include "PersonalDataWin.h"

class CClientConfigList;
class CUser;

class CPersonalDataWinEx : public CPersonalDataWin, public CUIObservable {
    Q_OBJECT
public:
    explicit CPersonalDataWinEx(QWidget* parent = nullptr);
    ~CPersonalDataWinEx() override;

    // A non-empty id becomes the card's person. With a record that record is
    // shown; without one the store's copy (the server is asked for fresh
    // data); a person the store lacks leaves the card as it is.
    void setUser(const QString& userId, CUser* user = nullptr);
    QString userId() const { return m_userId; }
    void applyClientConfig();
    void applyCardList(const CClientConfigList& card);

    // At the cursor, kept on the screen, then nudged so the cursor is on it.
    void showWindow() override;
    // Where a card of that size opens for the cursor on that screen.
    static QPoint placeAtCursor(const QPoint& cursor, const QSize& size, const QRect& screen);
    // The top-left corner moved 5 px toward a cursor outside the rectangle,
    // on each axis separately.
    static QPoint nudgeTowardCursor(const QRect& card, const QPoint& cursor);

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void onCorpTabClicked(QString companyId) override;
    void onSendClicked();
    void onTopClicked();
    void onAddClicked();

private:
    void showUser(CUser& user);

    QString m_userId;
};

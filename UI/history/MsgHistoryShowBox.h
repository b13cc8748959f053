#pragma once
// The history show box with its behaviour: one conversation's stored
// messages paged 20 at a time per tab (all, files, pictures), searched for a
// keyword with the hits marked, jumped to a day, and its rows opened,
// copied, saved, shown in their folder or deleted (locally only). It reads
// the local store through the facade and sends nothing to the server.
#include <QTimeZone>

#include "BaseMsgHistoryShowBox.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/data/Session.h"

class CDataList;
class CHistoryItem;
class CMessage;

class CMsgHistoryShowBox : public CBaseMsgHistoryShowBox, public CUIObservable {
    Q_OBJECT
public:
    explicit CMsgHistoryShowBox(QWidget* parent = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());
    ~CMsgHistoryShowBox() override;

    void setSession(QString conversationId, int conversationType);
    void reset() override;
    // 0 last, 1 next, 2 previous, 3 first page; anything else the newest.
    void goPage(int mode);
    void showMessages(CDataList* list);
    void addDateRow(CMessage* message);
    void addMessageRow(CMessage* message);
    void addFileRow(CMessage* message);
    void addPictureRow(CMessage* message);
    void openPosition(CMessage* message);
    void openFile(CMessage* message);
    void openPicture(CMessage* message);
    bool loadMessage(CMessage* out, QString messageId);

    // The paging state of the current view.
    void setFirstRecord(const QString& id);
    void setLastRecord(const QString& id);
    QString firstRecord() const;
    QString lastRecord() const;
    bool isFirstPage() const;
    bool isLastPage() const;
    void setLastTime(qint64 ms);
    qint64 lastTime() const;
    void setFirstPage(bool first);
    void setLastPage(bool last);

    int pageSize() const;
    int typeFilter() const;
    const CSession& session() const { return conversation; }
    // Days of the date jump start at local midnight of this zone (tests).
    void setTimeZone(const QTimeZone& zone) { m_zone = zone; }

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void onTabSelChanged(int oldId, int newId) override;
    void goLastPage() override;
    void goNextPage() override;
    void goPrePage() override;
    void goFirstPage() override;
    void onClickedDate(QDate date) override;
    void onItemContextMenu() override;
    void onItemClicked(QString id) override;
    void onItemDoubleClicked(QString id) override;
    void onSearchKeyChanged(QString text) override;
    void onSearchBtnClicked() override;
    void onActionCopy(bool checked);
    void onActionSave(bool checked);
    void onActionDel(bool checked);
    void onActionOpenFolder(bool checked);

private:
    // The context row of the current view with its stored message; null when
    // there is none, it is a date row or its message is gone.
    CHistoryItem* contextRow(CMessage& message);
    // The first and last message of a loaded page become the view's anchors.
    void takeAnchors(CDataList* list);

    CSession conversation;
    QTimeZone m_zone;
};

#pragma once
// Turns stored messages into rows of a conversation's message view: picks
// the row class per content type, puts time separators between messages far
// apart, keeps rows in step with their stored message (send state, pictures,
// file state) and follows the transfers of the conversation's attachments.
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include "Orvel/data/Session.h"
#include "Orvel/transfer/TransferObserver.h"

class CMessage;
class CSessionView;
class CSessionItem;
class CSessionRichItem;
class CSessionTimeItem;
class CSessionFileItem;
class CSessionImageItem;

class CShowMessage : public CTransferObserver {
public:
    CShowMessage();
    ~CShowMessage() override;

    void attach(CSessionView* view, const CSession& conversation);
    CSessionView* view() const;
    const CSession& conversation() const { return m_session; }

    // The row of the message: the existing one, a new one, or null.
    CSessionItem* showMessage(CMessage* message, bool append);
    CSessionTimeItem* addTimeItem(CMessage* message, bool append, bool force);
    void refreshItem(CMessage* message);
    bool loadMessage(CMessage& out, const QString& messageId);
    bool deleteItem(CSessionItem* item);
    bool deleteMessage(const QString& messageId);
    void rekeyItem(const QString& oldId, const QString& newId);

    void setSeeMoreState(int state);
    int seeMoreState() const;
    void setLoadMode(int mode);
    int loadMode() const;
    void scrollToEnd();
    void scrollToTop();

    // Sends a message of msgType (2 text, 3 picture path, 6 file path,
    // 9 shake, 10 withdraw of the message id in content); out receives the
    // new record. Returns the refusal text of a refused shake, else "".
    static QString sendMessage(CMessage* out, int msgType, int conversationType,
                               const UnicodeString& targetId, const QString& content);

    void onTransferProgress(const UnicodeString& transferId, int percent) override;
    void onTransferFinished(const UnicodeString& transferId, int code) override;
    // The rows in or near view ask again for the pictures they show without.
    void onServerBack() override;
    // A file row whose download waits for its failing server says so.
    void onTransferHeldBack(const UnicodeString& transferId, bool held) override;

    // The time marks of the separator rule (ms; 0 = none yet).
    qint64 topTimeMark() const { return m_topTime; }
    qint64 bottomTimeMark() const { return m_bottomTime; }

private:
    // A row of the view built its children.
    void onItemBuilt(const QString& id);
    CSessionItem* addTextItem(CMessage* message, bool append);
    CSessionItem* addImageItem(CMessage* message, bool append);
    CSessionItem* addPositionItem(CMessage* message, bool append);
    CSessionItem* addFileItem(CMessage* message, bool append);
    CSessionItem* addRichLinkItem(CMessage* message, bool append);
    CSessionItem* addShakeItem(CMessage* message, bool append);
    CSessionItem* addWithdrawnItem(CMessage* message, bool append);
    CSessionItem* addUnsupportedItem(CMessage* message, bool append);
    void updateImageItem(CSessionImageItem* item, CMessage* message);
    void updatePositionItem(CSessionImageItem* item, CMessage* message);
    void updateFileItem(CSessionFileItem* item, CMessage* message);
    void fillItem(CSessionRichItem* item, CMessage* message);
    void setSenderHead(CSessionRichItem* item, CMessage* message);
    static QString senderId(CMessage* message);
    static void applySendState(CSessionRichItem* item, CMessage* message);

    QPointer<CSessionView> m_view;
    QMetaObject::Connection m_builtConnection;
    qint64 m_topTime = 0;
    qint64 m_bottomTime = 0;
    CSession m_session;
};

#pragma once
// The main window's conversation list: one row per entry of the conversation
// list, pinned rows in a block at the top, drafts on the row just left, a
// click opens the conversation in the right pane (which the conversation
// windows share with the logo page), a row dragged out opens it split, and
// row menus by conversation type. Follows the UI bus to keep rows in step.
#include <QList>
#include <QPointer>

#include "BaseConversationBox.h"
#include "Orvel/core/UIObservable.h"
#include "PendingConversations.h"

class CBaseListItemEx;
class CMessage;
class CSession;

class CConversationBox : public CBaseConversationBox, public CUIObservable {
    Q_OBJECT
public:
    explicit CConversationBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CConversationBox() override;

    // With a conversation: finds (or creates) and fills its row and returns
    // it; without: loads every row and returns null.
    CBaseListItemEx* updateRow(CSession* conversation = nullptr, CBaseListItemEx* row = nullptr);
    void fillRow(CBaseListItemEx* row, CSession& conversation, bool isNew);
    void placeRow(CBaseListItemEx* row, CSession& conversation);
    void deleteRow(CBaseListItemEx* row);
    void deleteRowById(const QString& id);
    // The conversation list in load order: pinned ones first (reversed), the
    // others after them. The caller owns the records.
    void orderedConversations(QList<CSession*>& out);
    // The row's second line for a summary or draft (outside text escaped,
    // faces as 16 x 16 pictures).
    static QString summaryHtml(const QString& desc);

    void initUI() override;
    void onItemContextMenu() override;

    using CBaseContentBox::onItemClicked;

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;
    void deliveryFinished() override;

signals:
    void createGroup(QString groupId);

public slots:
    void onSearchItemClicked(QString id, QVariant params) override;
    void onItemClicked(CBaseListItemEx* row) override;
    void onAddGroupBtnClicked(bool checked) override;
    void onSearchItemContextMenu() override;
    void onCurrentItemChanged(QString currentId, QString previousId) override;

    void onDelAction(bool checked = false);
    void onGroupSetAction(bool checked = false);
    void onUserDataAction(bool checked = false);
    void onAddFriendAction(bool checked = false);
    void onCreateGroup(QString groupId);
    void onSplitStateChange(QString id, bool split);
    void onDropItem(QString id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The row a menu was opened on; null when the click missed the rows.
    CBaseListItemEx* menuRow() const;
    // Shakes the split window of the message's conversation, or its row.
    void shakeFor(const CMessage& message);
    // Finds or creates, fills and places the rows of the conversations put at
    // the head of the list during this delivery round.
    void placePendingRows();

    QPointer<CBaseListItemEx> m_menuRow;
    CPendingConversations m_pendingToTop{true};
};

#pragma once
// The chat window of one conversation (user, group or system): sending what
// the editor holds, files, shakes and quick replies, loading older messages,
// clearing the unread count when the user looks, the draft for the
// conversation row, and the actions on messages and members. The registry
// creates one per conversation and keeps it until logout.
#include <QPointer>
#include <functional>
#include <memory>

#include "BaseSessionWin.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/core/UserConfig.h"
#include "Orvel/data/Session.h"
#include "Orvel/transfer/TransferObserver.h"
#include "UI/Core/StyleManager.h"

class CDataList;
class CGroupMember;
class CMessage;
class CSearchGroupMemberWin;
class CShowMessage;

class CSessionWin : public CBaseSessionWin, public CUIObservable, public CTransferObserver {
    Q_OBJECT
public:
    explicit CSessionWin(const QString& id, QWidget* parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~CSessionWin() override;

    void initUI() override;
    QString draftText() override;
    void onActivated() override;

    // Sends one message of the conversation and shows its row; msgType 2 text,
    // 3 image, 6 file (content: the local path), 9 shake, 10 withdrawal
    // (content: the withdrawn message's id). False when the facade refused it
    // (its text is shown for a moment) or the type has no send operation.
    bool sendMessage(int msgType, const QString& content);
    void sendEditorContent();
    void openQuickReply();
    void clearUnread();
    // clearUnread for a text shown in the open chat: the window's count at
    // once, the conversation list and the server once after a burst of them.
    void clearUnreadAfterBurst();
    void onOlderPage(CDataList* list);
    void onRecentMessages(CDataList* list);

    // The member list of a group conversation: one member's row, or all rows
    // again without a member.
    void refreshMembers(CGroupMember* member = nullptr);
    void openGroupSettings(bool create);
    void openImage(CMessage* message);
    void openPosition(CMessage* message);
    void openFile(CMessage* message);
    // What resending the message takes: its content type and its text or
    // local file.
    void messageContent(CMessage* message, int& type, QString& content);

    bool onEditKeyPress(QKeyEvent* event) override;
    void onEditFocusIn(QFocusEvent* event) override;

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

    CShowMessage* showMessage() const { return m_showMessage.get(); }
    const CSession& session() const { return m_session; }
    CSearchGroupMemberWin* memberPicker() const { return m_memberPicker; }
    QWidget* groupSettingsBox() const { return m_groupSetWin; }
    bool hasMore() const { return m_hasMore; }
    QString oldestId() const { return m_oldestId; }

public slots:
    void onTiTileCBxSChanged(int state) override;
    void onAddMemberBtnClicked(bool checked = false) override;
    void onTitleClicked(int button) override;
    void onBtnCatchScreenClicked(bool checked = false) override;
    void onOpenCatchScreenOption(bool checked = false) override;
    void onCatchScreenOptionChanged(int state) override;
    void onBtnSendFileClicked(bool checked = false) override;
    void onBtnGroupShareClicked(bool checked = false) override;
    void onBtnShakeClicked(bool checked = false) override;
    void onBtnSendClicked(bool checked = false) override;
    void onInsertFile(QString path) override;
    void onEditLayoutHeightChanged(int height) override;
    void onItemContextMenu() override;
    void onMemberItemContexMenu() override;
    void onItemClicked(QString id) override;
    void onItemReset(QString id) override;
    void onHeadClicked(QString id) override;
    void onHeadDoubleClicked(QString id) override;
    void onMemberItemDoubleClicked(QString id) override;
    void onSeeMore() override;

    void onCloseGroupSet(QWidget* box);
    void onActionCopy(bool checked = false);
    void onActionSave(bool checked = false);
    void onActionDel(bool checked = false);
    void onActionForward(bool checked = false);
    void onActionTurnback(bool checked = false);
    void onActionOpenFolder(bool checked = false);
    void onActionAtMember(bool checked = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The window is built inside one style batch: each widget gets its sheet
    // once, after all its values are set.
    CSessionWin(const QString& id, QWidget* parent, Qt::WindowFlags flags, const CStyleBatch&);

    // The logged-in user's settings; the defaults while nobody is logged in.
    static CUserSettings userSettings();
    // Changes and saves them at once; nothing while nobody is logged in.
    static void changeUserSettings(const std::function<void(CUserSettings&)>& change);
    void applySessionRecord();
    void applyPeerRecord(CDataBase* record, bool refreshMemberList);
    void showPage(CDataList* list, bool older);
    void startCapture();
    // The message of the view's context row; false without a message row.
    bool contextMessage(CMessage& out);
    void insertMention(const QString& name);

    bool m_hasMore = true;
    bool m_firstBatch = true;
    bool m_firstShow = true;
    bool m_unreadClearQueued = false;
    CSession m_session;
    std::unique_ptr<CShowMessage> m_showMessage;
    QString m_oldestId;
    QPointer<QWidget> m_groupSetWin;
    CSearchGroupMemberWin* m_memberPicker = nullptr;
};

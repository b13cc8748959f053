#pragma once
// The widget half of the chat window: the title with its arrow, the member
// strip that slides down over the messages, the message view, the tool bar
// and editor area, the send row and the member panel. Each toolkit slot is a
// hook; this class carries behaviour only for its own widgets (title, strip,
// member panel, editor colours, face picker, capture option, drag and drop)
// and the concrete window overrides the rest.
#include <QPointer>

#include "MsgShowWin.h"
#include "UI/capture/CatchScreenOption.h"

class CBaseListWidget;
class CFaceWin;
class CHBoxLayout;
class CHeadWidget;
class CLabel;
class CPushButton;
class CSessionView;
class CTextEdit;
class CToolLayout;
class CVBoxLayout;
class QCheckBox;
class QLabel;
class QPropertyAnimation;

class CBaseSessionWin : public CMsgShowWin {
    Q_OBJECT
public:
    // Fixed size of the window when it stands alone.
    static const int kWidth = 692;
    static const int kHeight = 590;
    static const int kEditAreaHeight = 117;
    static const int kStripHeight = 150;

    explicit CBaseSessionWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseSessionWin() override;

    void updateSkin() override;
    void initUI() override;
    void setSplit(bool split) override;
    void resetSize() override;
    void setEditHeight(int height) override;
    QString draftText() override;
    bool hasInputFocus() override;

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setTitleCount(int count);
    int titleCount() const { return m_titleCount; }
    // Nothing while the arrow is disabled.
    void setTitleChecked(bool checked);
    void setTitleCheckEnabled(bool enabled);
    // false removes the member feature (panel and both buttons); true shows
    // the panel with its hide button.
    void setMemberListVisible(bool visible);
    bool hasMemberList() const;
    void setSendAllowed(bool allowed);
    // The initial check state of the next capture-option popup.
    void setHideOnCapture(bool hide);
    bool hideOnCapture() const { return m_hideOnCapture; }
    void clearEditor();

    CHeadWidget* headButton() const { return m_headButton; }
    CPushButton* groupShareButton() const { return m_btnGroupShare; }
    CPushButton* shakeButton() const { return m_btnShake; }
    CPushButton* catchScreenButton() const { return m_btnCatchScreen; }
    CPushButton* expressionButton() const { return m_btnExpression; }
    CPushButton* sendFileButton() const { return m_btnSendFile; }
    CPushButton* showMemberButton() const { return m_btnShowMember; }
    CPushButton* hideMemberButton() const { return m_btnHideMember; }
    CPushButton* sendButton() const { return m_sendBtn; }
    CPushButton* addButton() const { return m_addBtn; }
    CTextEdit* textEdit() const { return m_textEdit; }
    CBaseListWidget* memberList() const { return m_memberList; }
    QLabel* memberCountLabel() const { return m_memberCountLabel; }
    CLabel* titleLabel() const { return m_titleLabel; }
    QCheckBox* titleCheckBox() const { return m_titleCbx; }
    CVBoxLayout* editLayout() const { return m_editLayout; }
    CToolLayout* toolLayout() const { return m_toolLayout; }
    CHBoxLayout* memberStrip() const { return m_memberStrip; }
    CVBoxLayout* memberPanel() const { return m_memberPanel; }
    CHBoxLayout* sendRow() const { return m_sendRow; }
    CHBoxLayout* noPermissionRow() const { return m_noPermissionRow; }
    CCatchScreenOption* catchScreenOption() const { return m_catchOption; }

    virtual void updateTitle();
    virtual void updateEditColors();

public slots:
    virtual void onTiTileCBxSChanged(int state);
    virtual void onAddMemberBtnClicked(bool checked = false);
    virtual void onTitleClicked(int button);
    virtual void onBtnExpressionClicked(bool checked = false);
    virtual void onFaceSelected();
    virtual void onBtnCatchScreenClicked(bool checked = false);
    virtual void onOpenCatchScreenOption(bool checked = false);
    virtual void onCatchScreenOptionChanged(int state);
    virtual void onBtnSendFileClicked(bool checked = false);
    virtual void onBtnGroupShareClicked(bool checked = false);
    virtual void onBtnShakeClicked(bool checked = false);
    virtual void onBtnShowMemberClicked(bool checked = false);
    virtual void onBtnHideMemberClicked(bool checked = false);
    virtual void onBtnSendClicked(bool checked = false);
    virtual void onInsertFile(QString path);
    virtual void onEditLayoutHeightChanged(int height);
    virtual void onItemContextMenu();
    virtual void onMemberItemContexMenu();
    virtual void onItemClicked(QString id);
    virtual void onItemDoubleClicked(QString id);
    virtual void onItemReset(QString id);
    virtual void onHeadClicked(QString id);
    virtual void onHeadDoubleClicked(QString id);
    virtual void onMemberItemDoubleClicked(QString id);
    virtual void onSeeMore();

public:
    virtual void onEditFocusIn(QFocusEvent* event);
    virtual void onEditFocusOut(QFocusEvent* event);
    // True consumes the key.
    virtual bool onEditKeyPress(QKeyEvent* event);

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // The message view's background as its style holds it.
    QColor viewBackground() const;

private:
    QWidget* buildTopBar();
    QWidget* buildEditArea();
    QWidget* buildSendRow();
    void buildMemberStrip(QWidget* column);
    QWidget* buildMemberPanel();
    CPushButton* makeToolButton(const char* name, const QString& tip, int size);
    void paintInputStrip(const QColor& colour, bool withNoPermissionRow);

    CLabel* m_titleLabel = nullptr;
    QCheckBox* m_titleCbx = nullptr;
    CHeadWidget* m_headButton = nullptr;
    CTextEdit* m_textEdit = nullptr;
    CHBoxLayout* m_memberStrip = nullptr;
    QPropertyAnimation* m_stripAnimation = nullptr;
    bool m_hideOnCapture = false;
    QPointer<CCatchScreenOption> m_catchOption;
    int m_titleCount = 0;
    QString m_title;
    CFaceWin* m_faceWin = nullptr;
    CPushButton* m_btnExpression = nullptr;
    CPushButton* m_btnCatchScreen = nullptr;
    CPushButton* m_btnGroupShare = nullptr;
    CPushButton* m_btnShake = nullptr;
    CPushButton* m_btnSendFile = nullptr;
    CPushButton* m_btnShowMember = nullptr;
    CPushButton* m_btnHideMember = nullptr;
    CPushButton* m_addBtn = nullptr;
    CPushButton* m_sendBtn = nullptr;
    CVBoxLayout* m_editLayout = nullptr;
    CToolLayout* m_toolLayout = nullptr;
    CHBoxLayout* m_sendRow = nullptr;
    CVBoxLayout* m_memberPanel = nullptr;
    CBaseListWidget* m_memberList = nullptr;
    QLabel* m_memberCountLabel = nullptr;
    CHBoxLayout* m_noPermissionRow = nullptr;
};

#pragma once
// The @-member picker of a group chat: while the chat input is in @-mode a
// small popup above the text cursor lists the group's members matching the
// text typed after the "@"; the arrow keys move the selection and Return,
// Enter or a click put the member's name into the input. The input is the
// chat window's editor (CTextEdit), known here as QTextEdit: its signals
// atKeyChanged(QString) and atKeyStatusChanged(bool) are connected by
// signature, its mode is read from its "atKeyPos" and "atKey" properties, and
// setAtKeyStatus and insertAtMember are invoked by name, since the group
// windows sit below the chat folder.
#include <QPointer>
#include <QTextEdit>

#include "BaseSearchGroupMemberWin.h"
#include "Orvel/core/UIObservable.h"

class CDataList;

class CSearchGroupMemberWin : public CBaseSearchGroupMemberWin, public CUIObservable {
    Q_OBJECT
public:
    CSearchGroupMemberWin(const QString& groupId, QWidget* parent = nullptr,
                          Qt::WindowFlags flags = Qt::WindowFlags());
    ~CSearchGroupMemberWin() override;

    void attachInput(QTextEdit* input);
    void setFocusWidget(QWidget* widget);

    QString groupId() const { return property("id").toString(); }
    QTextEdit* input() const { return m_input; }
    QWidget* focusWidget() const { return m_focusWidget; }

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;
    void fillMembers(CDataList* result);
    void showPopup();
    void setPopupVisible(bool visible);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void onClickItem(CBaseListItemEx* row) override;
    using CBaseSearchGroupMemberWin::onClickItem;

public slots:
    void onAtKeyChanged(QString key);
    void onAtKeyStatusChanged(bool on);

private:
    // The input's @-mode and the text typed after its "@".
    bool isAtKeyActive() const;
    QString atKey() const;
    void endAtMode();
    void insertMember(const QString& name);

    QPointer<QTextEdit> m_input;
    // The same editor seen as a plain object: the filter also sees it while
    // it is being destroyed, when it is no longer a text edit.
    QPointer<QObject> m_inputObject;
    QPointer<QWidget> m_focusWidget;
    QPointer<QWidget> m_mainWindow;
};

#pragma once
// Temporary stand-in until the group windows are built: the mention picker of
// a group chat. It remembers the editor and the focus widget it is handed and
// never shows itself, so the chat window's keys always reach the window.
#include <QPointer>
#include <QTextEdit>

#include "UI/Core/Frame.h"

class CSearchGroupMemberWin : public CFrame {
    Q_OBJECT
public:
    CSearchGroupMemberWin(const QString& groupId, QWidget* parent = nullptr,
                          Qt::WindowFlags flags = Qt::WindowFlags());

    void attachInput(QTextEdit* editor);
    void setFocusWidget(QWidget* widget);

    QString groupId() const { return m_groupId; }
    QTextEdit* input() const { return m_input; }
    QWidget* focusWidget() const { return m_focusWidget; }

private:
    QString m_groupId;
    QPointer<QTextEdit> m_input;
    QPointer<QWidget> m_focusWidget;
};

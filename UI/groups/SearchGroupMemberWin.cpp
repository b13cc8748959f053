#include "SearchGroupMemberWin.h"

CSearchGroupMemberWin::CSearchGroupMemberWin(const QString& groupId, QWidget* parent,
                                             Qt::WindowFlags flags)
    : CFrame(parent, flags | Qt::Popup), m_groupId(groupId) {
    hide();
}

void CSearchGroupMemberWin::attachInput(QTextEdit* editor) {
    m_input = editor;
}

void CSearchGroupMemberWin::setFocusWidget(QWidget* widget) {
    m_focusWidget = widget;
}

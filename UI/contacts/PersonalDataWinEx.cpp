#include "PersonalDataWinEx.h"

#include <QCursor>
#include <QLabel>
#include <QTimer>

#include "Orvel/Orvel.h"
#include "Orvel/data/User.h"
#include "UI/Core/StandInWindow.h"

CPersonalDataWin::CPersonalDataWin(QWidget* parent, int /*flag*/)
    : CFrame(parent, parent ? Qt::Window : Qt::WindowFlags()) {
    setDeleteOnClose(true);
    m_line = buildStandInWindow(this, QStringLiteral("个人资料"), QSize(300, 420));
}

void CPersonalDataWin::startAutoCloseTimer(int ms) {
    if (!m_autoClose) {
        m_autoClose = new QTimer(this);
        connect(m_autoClose, &QTimer::timeout, this, &CPersonalDataWin::onAutoCloseTick);
    }
    m_autoClose->start(ms);
}

void CPersonalDataWin::onAutoCloseTick() {
    if (isVisible() && !frameGeometry().contains(QCursor::pos())) {
        close();
    }
}

CPersonalDataWinEx::CPersonalDataWinEx(QWidget* parent, int flag)
    : CPersonalDataWin(parent, flag) {}

void CPersonalDataWinEx::setUser(const QString& userId, CUser* user) {
    m_userId = userId;
    CUser stored;
    if (!user && orvel()->getUser(stored, toUnicode(userId), false)) {
        user = &stored;
    }
    const QString name = user ? toQString(user->name) : QString();
    m_line->setText(name.isEmpty() ? userId : name);
}

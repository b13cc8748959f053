#pragma once
// Temporary stand-in for the add-friend dialog until contacts and profiles
// are built: it names the user and closes with its title bar.
#include "UI/Core/Frame.h"

class QLabel;

class CAddNewFriendWin : public CFrame {
    Q_OBJECT
public:
    CAddNewFriendWin(QWidget* parent, int flag);

    void setUser(const QString& userId);
    QString userId() const { return m_userId; }

private:
    QLabel* m_line = nullptr;
    QString m_userId;
};

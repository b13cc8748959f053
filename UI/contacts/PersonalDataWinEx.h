#pragma once
// Temporary stand-in for the profile card until contacts and profiles are
// built: it shows whose card it is and closes itself, like the real card,
// once the mouse has left it.
#include "UI/Core/Frame.h"

class CUser;
class QLabel;
class QTimer;

class CPersonalDataWin : public CFrame {
    Q_OBJECT
public:
    CPersonalDataWin(QWidget* parent, int flag);

    // Every ms the card closes itself when the cursor is no longer over it.
    void startAutoCloseTimer(int ms);

protected:
    QLabel* m_line = nullptr;

private slots:
    void onAutoCloseTick();

private:
    QTimer* m_autoClose = nullptr;
};

class CPersonalDataWinEx : public CPersonalDataWin {
    Q_OBJECT
public:
    CPersonalDataWinEx(QWidget* parent, int flag);

    void setUser(const QString& userId, CUser* user = nullptr);
    QString userId() const { return m_userId; }

private:
    QString m_userId;
};

#pragma once
// Temporary stand-in for the group settings window until group management is
// built: it only remembers and shows which group it was opened for.
#include "UI/Core/Frame.h"

class QLabel;

class CGroupSettingsBox : public CFrame {
    Q_OBJECT
public:
    CGroupSettingsBox(QWidget* parent, int flag);

    void setGroup(const QString& groupId);
    QString groupId() const { return m_groupId; }

private:
    QLabel* m_line = nullptr;
    QString m_groupId;
};

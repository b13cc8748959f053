#pragma once
// Temporary stand-in until the group windows are built: the group's
// shared-files window, showing the group's name only.
#include "UI/Core/Frame.h"

class CGroupShareWin : public CFrame {
    Q_OBJECT
public:
    CGroupShareWin(const QString& groupId, const QString& groupName, QWidget* parent = nullptr,
                   Qt::WindowFlags flags = Qt::WindowFlags());

    QString groupId() const { return m_groupId; }
    QString groupName() const { return m_groupName; }

private:
    QString m_groupId;
    QString m_groupName;
};

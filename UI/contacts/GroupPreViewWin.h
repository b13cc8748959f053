#pragma once
// The group card of the address book's group panel: the group's head, its
// name, its administrators' and other members' names, and "发消息".
#include "UI/Core/Frame.h"

class CHeadWidget;
class CLabelEx;
class CVBoxLayout;
class QPushButton;
class QVBoxLayout;

class CGroupPreViewWin : public CFrame {
    Q_OBJECT
public:
    explicit CGroupPreViewWin(QWidget* parent = nullptr);
    ~CGroupPreViewWin() override;

    // Each sets its value and the same text as tool tip (long texts are not
    // elided).
    void setGroupName(const QString& name);
    void setAdmins(const QString& names);
    void setMembers(const QString& names);
    QString groupName() const;
    QString admins() const;
    QString members() const;
    CHeadWidget* headWidget() const { return m_head; }
    QPushButton* sendButton() const { return m_sendButton; }

    void updateSkin() override;

signals:
    void SendClicked();

public slots:
    virtual void Clicked();

protected:
    void createHeadArea(QVBoxLayout* layout);
    void createInfoArea(QVBoxLayout* layout);

private:
    CVBoxLayout* m_headColumn = nullptr;
    CHeadWidget* m_head = nullptr;
    CVBoxLayout* m_infoColumn = nullptr;
    CLabelEx* m_captions[3] = {};
    CLabelEx* m_name = nullptr;
    CLabelEx* m_admins = nullptr;
    CLabelEx* m_members = nullptr;
    QPushButton* m_sendButton = nullptr;
};

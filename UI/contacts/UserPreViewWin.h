#pragma once
// The user card shown in an address-book panel's content pane: the round head,
// the name, the contact rows, one tab per company with the department and
// post in it, and the "发消息" button. This base builds the widgets, the row
// table and the skin; CUserPreViewWinEx fills it.
#include "CardRow.h"
#include "UI/Core/Frame.h"

class QVBoxLayout;
class CHeadWidget;
class CLabelEx;
class CPushButton;
class CTabWidget;
class CVBoxLayout;

class CUserPreViewWin : public CFrame {
    Q_OBJECT
public:
    explicit CUserPreViewWin(QWidget* parent = nullptr);
    ~CUserPreViewWin() override;

    void setName(const QString& text);
    void setMobile(const QString& text);
    void setEmail(const QString& text);
    void setDepartment(const QString& text);
    void setPosition(const QString& text);
    void setTelephone(const QString& text);
    void setQQ(const QString& text);
    void setWeiXin(const QString& text);
    void setIdNumber(const QString& text);
    void setRoom(const QString& text);
    // Empties every value (the name too) and removes the company tabs.
    void clearValues();
    void setRowTitle(const QString& key, const QString& title);
    void setRowHidden(const QString& key, bool hidden);

    CHeadWidget* headWidget() const { return m_head; }
    CTabWidget* corpTabs() const { return m_tabs; }
    CPushButton* sendButton() const { return m_sendButton; }
    const CardRows& rows() const { return m_rows; }

    void updateSkin() override;
    // Everything is built by the constructor.
    void initUI() override {}

signals:
    void SendClicked();

public slots:
    virtual void Clicked();
    virtual void onCorpTabClicked(QString companyId);

private:
    void createHeadArea(QVBoxLayout* layout);
    void createInfoArea(QVBoxLayout* layout);
    // A contact row of caption and value, entered in the row table.
    void addContactRow(CVBoxLayout* block, const QString& key, const QString& caption);
    void setValue(const QString& key, const QString& text);

    CVBoxLayout* m_headArea = nullptr;
    CVBoxLayout* m_headColumn = nullptr;
    CHeadWidget* m_head = nullptr;
    CLabelEx* m_name = nullptr;
    CVBoxLayout* m_body = nullptr;
    QVBoxLayout* m_mainColumn = nullptr;
    CPushButton* m_sendButton = nullptr;
    CTabWidget* m_tabs = nullptr;
    CardRows m_rows;
};

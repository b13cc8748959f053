#pragma once
// The profile card's view: the person's head image as a large background with
// the name, signature, "加为好友" and the pin button on a strip over its
// bottom, the contact rows, one tab per company with the department, post and
// telephone of the chosen one, and "发消息". CPersonalDataWinEx fills it.
#include <QImage>

#include "CardRow.h"
#include "UI/Core/Frame.h"

class QPushButton;
class QVBoxLayout;
class CLabelEx;
class CTabWidget;
class CVBoxLayout;
class CWidget;

class CPersonalDataWin : public CFrame {
    Q_OBJECT
public:
    explicit CPersonalDataWin(QWidget* parent = nullptr);
    ~CPersonalDataWin() override;

    // Every tick the card closes itself once the cursor is off it.
    void startAutoCloseTimer(int ms);
    int autoCloseTimerId() const { return m_timerId; }

    // Hiding a row also makes the card 15 px shorter, once per matching row
    // and call; showing it again does not grow the card.
    void setRowHidden(const QString& key, bool hide);
    void setRowTitle(const QString& key, const QString& title);
    void setHeadBackground(const QImage& image);

    void setName(const QString& text);
    void setSignature(const QString& text);
    void setMobile(const QString& text);
    void setEmail(const QString& text);
    void setDepartment(const QString& text);
    void setPosition(const QString& text);
    void setTelephone(const QString& text);
    void setQQ(const QString& text);
    void setWeiXin(const QString& text);
    void setIdNumber(const QString& text);
    void setRoom(const QString& text);
    void setTopText(const QString& text);
    void setAddFriendHidden(bool hide);
    void setTopHidden(bool hide);
    void setSendHidden(bool hide);

    CTabWidget* corpTabs() const { return m_tabs; }
    CWidget* headArea() const { return m_headArea; }
    CLabelEx* nameLabel() const { return m_name; }
    CLabelEx* signatureLabel() const { return m_signature; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* topButton() const { return m_topButton; }
    QPushButton* sendButton() const { return m_sendButton; }
    const CardRows& rows() const { return m_rows; }

    void updateSkin() override;
    // Everything is built by the constructor.
    void initUI() override {}

signals:
    void SendClicked();
    void TopClicked();
    void AddClicked();

public slots:
    virtual void sClicked();
    virtual void tClicked();
    virtual void aClicked();
    virtual void onCorpTabClicked(QString companyId);

protected:
    void timerEvent(QTimerEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void createHeadArea(QVBoxLayout* layout);
    void createInfoArea(QVBoxLayout* layout);
    QWidget* addContactLine(CVBoxLayout* area, const QString& key, const QString& caption);
    void setValue(const QString& key, const QString& text);
    void fitSignature();

    CWidget* m_headArea = nullptr;
    CFrame* m_nameStrip = nullptr;
    CLabelEx* m_name = nullptr;
    CLabelEx* m_signature = nullptr;
    QString m_signatureText;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_topButton = nullptr;
    CVBoxLayout* m_infoArea = nullptr;
    QWidget* m_separators[2] = {nullptr, nullptr};
    CTabWidget* m_tabs = nullptr;
    QPushButton* m_sendButton = nullptr;
    int m_timerId = 0;
    CardRows m_rows;
};

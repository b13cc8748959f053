#pragma once
// The add-friend dialog's view: the person's head and name beside the edit
// for the verification text, and "发送验证", which marks the dialog accepted
// and closes it. The title bar's close button closes it unaccepted.
#include <QImage>

#include "UI/Core/Frame.h"

class QTextEdit;
class CLabel;
class CPushButton;
class CWidget;

class CBaseAddNewFriendWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseAddNewFriendWin(QWidget* parent = nullptr,
                                  Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseAddNewFriendWin() override;

    // 80 x 80, stretched to the square, not masked.
    void setHeadImage(const QImage& image);
    void setUserName(const QString& name);
    QString userName() const;
    void setUserId(const QString& id) { m_userId = id; }
    QString userId() const { return m_userId; }
    QTextEdit* verifyEdit() const { return m_verifyEdit; }
    CWidget* headWidget() const { return m_head; }
    CPushButton* sendButton() const { return m_sendButton; }
    CLabel* nameLabel() const { return m_nameLabel; }
    bool isAccepted() const { return m_accepted; }

    void updateSkin() override;
    // Everything is built by the constructor.
    void initUI() override {}

public slots:
    void onOkBtnClicked();

private:
    bool m_accepted = false;
    QString m_userId;
    CWidget* m_head = nullptr;
    QTextEdit* m_verifyEdit = nullptr;
    CPushButton* m_sendButton = nullptr;
    CLabel* m_nameLabel = nullptr;
};

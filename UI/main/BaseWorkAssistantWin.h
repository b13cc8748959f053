#pragma once
// The work assistant's widgets: a 47 px top bar with the centred title
// ("通知公告") and the title bar buttons, and the message view of notices.
#include "UI/chat/MsgShowWin.h"

class CHBoxLayout;
class CLabel;
class CVBoxLayout;

class CBaseWorkAssistantWin : public CMsgShowWin {
    Q_OBJECT
public:
    explicit CBaseWorkAssistantWin(QWidget* parent = nullptr,
                                   Qt::WindowFlags flags = Qt::WindowFlags());

    void setTitle(const QString& title);
    QString title() const;
    CLabel* titleLabel() const { return m_title; }

    void updateSkin() override;

public slots:
    virtual void onSeeMore();
    virtual void onItemClicked(QString messageId);

private:
    CHBoxLayout* m_topBar = nullptr;
    CLabel* m_title = nullptr;
    CVBoxLayout* m_content = nullptr;
};

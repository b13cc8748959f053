#pragma once
// The work assistant (conversation type 3): company notices, all loaded at
// once, oldest at the top and newest at the bottom, new ones arriving at the
// top; a click marks a notice read; the conversation's unread count and the
// taskbar flashing follow the user's attention.
#include <memory>

#include "BaseWorkAssistantWin.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/data/Session.h"

class CDataList;
class CMsgShowWinManager;
class CShowMessage;

class CWorkAssistantWin : public CBaseWorkAssistantWin, public CUIObservable {
    Q_OBJECT
public:
    static constexpr int kTipMs = 2000;

    explicit CWorkAssistantWin(const QString& conversationId, QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWorkAssistantWin() override;

    // Lets the conversation-window registry make this window for type 3
    // (the registry's folder sits below this one and cannot name the class).
    static void registerWith(CMsgShowWinManager* registry);

    void showPage(CDataList* messages);
    void clearUnread();

    void initUI() override;
    void onActivated() override;

    const CSession& conversation() const { return m_conversation; }
    CShowMessage* messageFactory() const { return m_showMessage.get(); }
    bool hasMore() const { return m_more; }
    bool isFirstLoad() const { return m_firstLoad; }

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void onSeeMore() override;
    void onItemClicked(QString messageId) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_more = true;
    bool m_firstLoad = true;
    CSession m_conversation;
    std::unique_ptr<CShowMessage> m_showMessage;
};

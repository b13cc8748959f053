#pragma once
// The forward dialog: the recent one-to-one and group conversations under
// "联系人" and "群聊", or the server's search results for the typed text;
// a click on a conversation asks "是否转发给：" and, confirmed, closes with
// that conversation as the target. The chat window forwards afterwards.
#include <vector>

#include "BaseRelayWin.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/data/Session.h"

class CDataList;

class CForwardMsgWin : public CBaseRelayWin, public CUIObservable {
    Q_OBJECT
public:
    explicit CForwardMsgWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CForwardMsgWin() override;

    void initUI() override;
    void showRecentSessions();
    // A header row and one row per entry; nothing for no entries.
    void addSection(const QString& title, const std::vector<const CSession*>& entries);
    void showSearchResult(CDataList* results, const QString& key);

    using CBaseRelayWin::onClickItem;
    bool isForward() const { return m_forward; }
    CSession targetSession() const;

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void onSearchKeyChanged(QString text) override;
    void onClickItem(CBaseListItemEx* row) override;

private:
    // The one-to-one and group entries, each kind in the given order.
    void addSections(const std::vector<const CSession*>& entries);

    bool m_forward = false;
    CSession m_target;
};

#pragma once
// The quick-reply popup of the chat window: the user's stored phrases, read
// once when it opens. A click on a phrase closes it with that phrase; the
// settings button closes it asking for the phrase editor; a click outside
// closes it with neither.
#include "BaseQuickReplyWin.h"

class CQuickReplyWin : public CBaseQuickReplyWin {
    Q_OBJECT
public:
    explicit CQuickReplyWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void loadReplies();
    bool isSetQuick() const { return m_setQuick; }
    QString replyText() const { return m_replyText; }

public slots:
    void onBtnSetQuick() override;
    void onClickItem(QString text) override;

private:
    QString m_replyText;
    bool m_setQuick = false;
};

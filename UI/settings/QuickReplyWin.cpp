/*
 * Fills a popup with the stored non-empty phrases and, before closing, records either the clicked
 * phrase or the wish to edit, which the caller reads afterwards.
 */
#include "QuickReplyWin.h"

#include "Orvel/Orvel.h"

CQuickReplyWin::CQuickReplyWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseQuickReplyWin(parent, flags) {
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setPlaceMode(1);
    loadReplies();
}

void CQuickReplyWin::loadReplies() {
    clear();
    for (const QString& phrase : orvel()->getQuickReplies()) {
        if (!phrase.isEmpty()) {
            addItem(phrase);
        }
    }
}

void CQuickReplyWin::onBtnSetQuick() {
    m_setQuick = true;
    close();
}

void CQuickReplyWin::onClickItem(QString text) {
    m_replyText = text;
    close();
}

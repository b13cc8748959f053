#pragma once
// Quick replies: after every accepted "login" the list is asked for with the
// hash held ("quickReply"), and a list with a new hash replaces the stored
// one; the user's own list is stored at once and sent ("setQuickReply"),
// whose answer is told as event 39. The list lives in the store and its file
// "QuickReply.txt".
#include <QJsonObject>
#include <QStringList>
#include <mutex>
#include <vector>

#include "BusinessBase.h"
#include "UnicodeString.h"

class CBusBlend : public CBusinessBase {
public:
    CBusBlend();
    ~CBusBlend() override;

    // "quickReply" {"md5": the stored hash}.
    void requestQuickReply();
    // Stores the phrases (the hash stays) and sends "setQuickReply" {"values":
    // the phrases joined by "|"}; the file is written before the request goes.
    void setQuickReply(const std::vector<UnicodeString>& phrases);

    bool onResponse(QJsonObject answer) override;

    // Phrases travel joined by "|" and are split at every "|", empty parts kept.
    static QString joinPhrases(const QStringList& phrases);
    static QStringList splitPhrases(const QString& values);

private:
    void onLoginAnswer(const QJsonObject& answer);
    void onQuickReply(const QJsonObject& answer);
    void onSetQuickReply(const QJsonObject& answer);

    // Each read-change-store of the stored list runs whole: the GUI thread
    // (setQuickReply) and the business dispatcher (answers) both change it.
    std::mutex m_recordLock;
    // The phrases of the newest set: the answer to an earlier one (whose
    // request holds other phrases) leaves the newer phrases stored.
    QStringList m_newestSet;
};

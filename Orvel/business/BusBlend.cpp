#include "BusBlend.h"

#include "BusinessReply.h"
#include "DataManager.h"
#include "JsonRead.h"
#include "Protocol.h"
#include "QuickReply.h"

CBusBlend::CBusBlend() = default;

CBusBlend::~CBusBlend() {
    leaveBus();
}

QString CBusBlend::joinPhrases(const QStringList& phrases) {
    return phrases.join(QLatin1Char('|'));
}

QStringList CBusBlend::splitPhrases(const QString& values) {
    return values.split(QLatin1Char('|'), Qt::KeepEmptyParts);
}

void CBusBlend::requestQuickReply() {
    CQuickReply stored;
    if (CDataManager* data = CDataManager::instance()) {
        data->getQuickReply(stored);
    }
    QJsonObject request;
    request.insert(QStringLiteral("md5"), toQString(stored.md5));
    sendRequest(AT_quickReply, request);
}

void CBusBlend::setQuickReply(const std::vector<UnicodeString>& phrases) {
    QStringList values;
    for (const UnicodeString& phrase : phrases) {
        values << toQString(phrase);
    }
    QJsonObject request;
    request.insert(QStringLiteral("values"), joinPhrases(values));
    if (CDataManager* data = CDataManager::instance()) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        CQuickReply stored;
        data->getQuickReply(stored);
        // The hash stays: the next "quickReply" makes the server send its own.
        stored.values = values;
        data->saveQuickReply(stored);
        m_newestSet = values;
    }
    sendRequest(AT_setQuickReply, request);
}

bool CBusBlend::onResponse(QJsonObject answer) {
    switch (actionOf(answer)) {
        case AT_login:
            onLoginAnswer(answer);
            break;
        case AT_quickReply:
            onQuickReply(answer);
            break;
        case AT_setQuickReply:
            onSetQuickReply(answer);
            break;
        default:
            break;
    }
    return true;
}

void CBusBlend::onLoginAnswer(const QJsonObject& answer) {
    if (checkResponse(answer).empty()) {
        requestQuickReply();
    }
}

void CBusBlend::onQuickReply(const QJsonObject& answer) {
    if (!checkResponse(answer).empty()) {
        return;
    }
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return;
    }
    const UnicodeString md5 = jsonText(dataValue(answer, QStringLiteral("md5")));
    std::lock_guard<std::mutex> hold(m_recordLock);
    CQuickReply stored;
    data->getQuickReply(stored);
    if (md5 == stored.md5) {
        return;
    }
    stored.md5 = md5;
    stored.values = splitPhrases(toQString(jsonText(dataValue(answer, QStringLiteral("values")))));
    data->saveQuickReply(stored);
}

void CBusBlend::onSetQuickReply(const QJsonObject& answer) {
    const UnicodeString error = errorText(answer);
    if (!error.empty()) {
        // The phrases stored when they were set stay.
        postUi(NT_QUICK_REPLY_SAVED, NS_FAILURE, UnicodeString(), error);
        return;
    }
    const QJsonObject request = pendingRequestOf(answer);
    CQuickReply stored;
    bool written = true;
    if (CDataManager* data = CDataManager::instance()) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        data->getQuickReply(stored);
        // A late answer (its request already gone after the local time-out)
        // has no phrases to read: the list stored when it was set is the one
        // the server accepted, so it stays as it is. It is written again all
        // the same: the write when it was set may have failed.
        // An answer to an earlier set than the newest leaves the newer
        // phrases, stored when they were set.
        if (!request.isEmpty()) {
            const QStringList sent =
                splitPhrases(toQString(requestText(request, QStringLiteral("values"))));
            if (sent == m_newestSet) {
                stored.values = sent;
            }
        }
        written = data->saveQuickReply(stored);
    }
    if (!written) {
        // The server has them; this machine's file still holds the old ones.
        postUi(NT_QUICK_REPLY_SAVED, NS_FAILURE, UnicodeString(), L"快捷回复未能保存到本地");
        return;
    }
    postUi(NT_QUICK_REPLY_SAVED, NS_SUCCESS, UnicodeString(), UnicodeString(), &stored);
}

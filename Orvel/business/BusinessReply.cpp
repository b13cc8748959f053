/*
 * Reads typed fields out of pending requests and passes results on to the UI bus. The queue, data
 * manager and UI bus are looked up on each call and checked for null, so a helper called without
 * them gives an empty result or posts nothing.
 */
#include "BusinessReply.h"

#include "BusinessBase.h"
#include "DataManager.h"
#include "Entrance.h"
#include "JsonRead.h"
#include "MessageQueue.h"
#include "UIObserverManager.h"
#include "User.h"
#include "Utility.h"

QJsonObject pendingRequestOf(const QJsonObject& answer) {
    CMessageQueue* queue = CMessageQueue::instance();
    if (!queue) {
        return QJsonObject();
    }
    return queue->findPending(jsonText(answer.value(QStringLiteral("id"))));
}

// An empty object from pendingRequestOf reads as empty text here, so a caller that must tell a
// late answer from an empty field has to test the request itself.
UnicodeString requestText(const QJsonObject& request, const QString& field) {
    return jsonText(CBusinessBase::dataValue(request, field));
}

bool requestFlag(const QJsonObject& request, const QString& field) {
    return jsonFlag(CBusinessBase::dataValue(request, field));
}

int requestInt(const QJsonObject& request, const QString& field) {
    return jsonInt(CBusinessBase::dataValue(request, field));
}

UnicodeString ownCompanyIds() {
    CUser user;
    if (CDataManager* data = CDataManager::instance()) {
        data->getCurrentUser(user);
    }
    std::vector<UnicodeString> ids;
    for (const CEntrance& company : user.entrances) {
        ids.push_back(company.id);
    }
    return CBusinessBase::joinIds(ids);
}

void postUi(NOTIFY_TYPE type, NOTIFY_STATUS status, const UnicodeString& text1,
            const UnicodeString& text2, const CDataBase* data) {
    if (CUIObserverManager* ui = CUIObserverManager::instance()) {
        ui->post(type, status, text1, text2, data);
    }
}

void postUiOwned(NOTIFY_TYPE type, NOTIFY_STATUS status, const UnicodeString& text1,
                 const UnicodeString& text2, std::unique_ptr<CDataBase> data) {
    // Without a bus the record is destroyed on return, because data was taken by value.
    if (CUIObserverManager* ui = CUIObserverManager::instance()) {
        ui->postOwned(type, status, text1, text2, std::move(data));
    }
}

void tellNotKept(const UnicodeString& title, const UnicodeString& what) {
    // Logged first, so a trace remains even when no UI bus exists to show the message.
    writeLog(L"保留的写入", title + L" - " + what + L" - 未能保存");
    postUi(NT_SHOW_MESSAGE, NS_FAILURE, title,
           what + L"：磁盘空间不足，本机无法保存这项操作。请清理磁盘空间后重试。");
}

#pragma once
// Small helpers shared by the answer and push handlers of the business
// modules: the request an answer answers, read back from the send queue's
// pending list, and posting to the UI bus.
#include <QJsonObject>
#include <QString>
#include <memory>

#include "DataBase.h"
#include "NotifyTypes.h"
#include "UnicodeString.h"

// A copy of the request the answer answers (by the answer's "id"); empty when
// it is no longer pending (a late answer after its local time-out).
QJsonObject pendingRequestOf(const QJsonObject& answer);
// A field of the request's "data" as text / flag / whole number; the empty
// text, false or 0 when it is missing or of another type.
UnicodeString requestText(const QJsonObject& request, const QString& field);
bool requestFlag(const QJsonObject& request, const QString& field);
int requestInt(const QJsonObject& request, const QString& field);
// The ids of the logged-in user's companies, in their order, joined with ",";
// empty when the user belongs to none (or before a login).
UnicodeString ownCompanyIds();
// Posts to the UI bus (which copies the record); nothing without a bus.
void postUi(NOTIFY_TYPE type, NOTIFY_STATUS status, const UnicodeString& text1,
            const UnicodeString& text2, const CDataBase* data = nullptr);
// The user's write was neither stored nor kept (the disk is full and the
// kept writes' file has no room left): tells the user what did not happen.
void tellNotKept(const UnicodeString& title, const UnicodeString& what);
// The same with a record the bus takes over (no copy).
void postUiOwned(NOTIFY_TYPE type, NOTIFY_STATUS status, const UnicodeString& text1,
                 const UnicodeString& text2, std::unique_ptr<CDataBase> data);

#pragma once
// The organisation module: keeps the stored organisation in step with the
// server one department level at a time ("listUser"). Right after every
// login one request per company of the user; later one request for each
// department a window opens. An answer replaces that department's level in
// the store (unless the server says the level held is current) and tells the
// windows with UI event 3. The module keeps no state: an answer is matched to
// its request only through the send queue's pending list.
#include <QJsonObject>
#include <vector>

#include "BusinessBase.h"
#include "Entrance.h"
#include "UnicodeString.h"

class CBusStructure : public CBusinessBase {
public:
    // Sent instead of a real hash after login, so each login reloads the top
    // level of every company in full.
    static const wchar_t* const kReloadMd5;  // "_0101010101_buffer_md5"

    CBusStructure();
    ~CBusStructure() override;

    // After every accepted login (business dispatcher): replaces the stored
    // top departments by the user's companies, in order, then asks for each
    // company's top level (level 1 for the first company, 0 for the others).
    void requestOrganisation(const std::vector<CEntrance>& companies);
    // "listUser" {"md5", "corpId", "departmentId", "level"}.
    void requestDepartment(const UnicodeString& corpId, const UnicodeString& departmentId,
                           int level, const UnicodeString& md5);

    // "listUser" answers go to onDepartment.
    bool onResponse(QJsonObject message) override;
    // "modDepartment" pushes are recognised and dropped.
    bool onServerRequest(QJsonObject message) override;

    // Stores the answered level and posts UI event 3, result 2; a failed
    // answer, or one whose "md5" equals the request's, changes nothing.
    void onDepartment(const QJsonObject& answer);
};

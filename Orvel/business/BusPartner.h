#pragma once
// Partner companies: the companies the user's own companies are linked with
// ("socialCorp", event 32) and the people of one of them ("socialUser", event
// 33, each saved to the user table). Nothing is kept between requests; a
// failed answer posts nothing.
#include <QJsonObject>

#include "BusinessBase.h"
#include "UnicodeString.h"

class CBusPartner : public CBusinessBase {
public:
    CBusPartner();
    ~CBusPartner() override;

    // "socialCorp" {"corpId": own company ids}.
    void requestPartners();
    // "socialUser" {"corpId": own company ids, "id": the partner company}.
    void requestPartnerUsers(const UnicodeString& corpId);

    bool onResponse(QJsonObject answer) override;

    // The ids of the logged-in user's companies joined with ",".
    static UnicodeString ownCorpIds();

private:
    void onPartners(const QJsonObject& answer);
    void onPartnerUsers(const QJsonObject& answer);
};

#pragma once
// The client-configuration module: asks the server for the client layout on
// every connection (before the session key exists, so as plain JSON) and
// applies an answer whose "md5" differs from the one held: the answer's
// "data" goes to "sc.db" in the data root, over the current layout in memory,
// and the windows hear UI event 41.
#include <QJsonObject>

#include "BusinessBase.h"

class CConfigService;

class CBusServerConfig : public CBusinessBase {
public:
    // config: where the layout ("clientConfig") and the path of "sc.db" live.
    explicit CBusServerConfig(CConfigService* config);
    ~CBusServerConfig() override;

    // Queues "clientConfig" {"terminal": "pc", "md5": the held md5}.
    void requestClientConfig();

    // Acts on "clientConfig" answers only.
    bool onResponse(QJsonObject message) override;
    void onClientConfig(const QJsonObject& answer);
    // Writes "sc.db" again when its last write failed (business dispatcher).
    void saveAgain();

private:
    CConfigService* m_config;
    // The layout whose write failed; empty when the file holds the last one.
    QJsonObject m_unsaved;
};

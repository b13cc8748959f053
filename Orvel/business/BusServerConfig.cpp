/*
 * Keeps the client layout in step with the server by hash. The request carries the md5 of the
 * layout held, and an answer with the same md5 ends there. A different one is written to disk,
 * parsed over a copy of the held layout and then made current with a notification. Data whose
 * write failed is kept, so that saveAgain can try it later.
 */
#include "BusServerConfig.h"

#include "ConfigService.h"
#include "JsonRead.h"
#include "NotifyTypes.h"
#include "Protocol.h"
#include "UIObserverManager.h"
#include "Utility.h"

CBusServerConfig::CBusServerConfig(CConfigService* config) : m_config(config) {}

CBusServerConfig::~CBusServerConfig() {
    leaveBus();
}

void CBusServerConfig::requestClientConfig() {
    CClientConfigData held;
    if (m_config) {
        m_config->clientConfig.copyTo(held);
    }
    QJsonObject data;
    data.insert(QStringLiteral("terminal"), QStringLiteral("pc"));
    data.insert(QStringLiteral("md5"), toQString(held.md5));
    sendRequest(AT_clientConfig, data);
}

bool CBusServerConfig::onResponse(QJsonObject message) {
    if (actionOf(message) == AT_clientConfig) {
        onClientConfig(message);
    }
    return true;
}

void CBusServerConfig::onClientConfig(const QJsonObject& answer) {
    if (!checkResponse(answer).empty() || !m_config) {
        return;
    }
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    // A working copy: the shared layout is replaced by one set call, after the parse is complete.
    CClientConfigData layout;
    m_config->clientConfig.copyTo(layout);
    const UnicodeString answered = jsonText(data.value(QStringLiteral("md5")));
    if (answered == layout.md5) {
        return;
    }
    // A failed write is not fatal: the layout still applies until the next
    // start, which then falls back to the older file or the defaults.
    const bool written = writeTextFile(m_config->paths.clientConfigFile, jsonToText(data));
    // A successful write also drops what an earlier failure left, so saveAgain cannot put older
    // data over the newer file.
    m_unsaved = written ? QJsonObject() : data;
    parseClientConfigJson(data, layout);
    m_config->clientConfig.set(layout);
    if (CUIObserverManager* ui = CUIObserverManager::instance()) {
        ui->post(NT_CLIENT_CONFIG_CHANGED, NS_SUCCESS, UnicodeString(), UnicodeString());
    }
}

void CBusServerConfig::saveAgain() {
    if (!m_unsaved.isEmpty() && m_config &&
        writeTextFile(m_config->paths.clientConfigFile, jsonToText(m_unsaved))) {
        m_unsaved = QJsonObject();
    }
}

#include "Communication.h"

#include <algorithm>
#include <QTextCodec>
#include <atomic>

#include "BusinessObserverManager.h"
#include "HttpClient.h"
#include "Protocol.h"
#include "TextCipher.h"
#include "Utf8Text.h"
#include "Utility.h"

namespace {
std::atomic<CCommunication*> s_instance{nullptr};

const std::string kLineEnd = "\r\n";

// A line as it goes to the log: without its terminator or the padding bytes a
// decrypted text ends with.
std::string logBytes(const std::string& bytes) {
    std::size_t end = bytes.size();
    while (end > 0 && static_cast<unsigned char>(bytes[end - 1]) < 0x20) {
        --end;
    }
    return bytes.substr(0, end);
}

UnicodeString logText(const std::string& bytes) {
    return fromUtf8(logBytes(bytes));
}

// The object a decrypted line holds; empty when it holds none. A line
// decrypted with another key than the sender's gives bytes, not the UTF-8
// text of a JSON object.
QJsonObject decryptedObject(const std::string& text) {
    if (!isPlainUtf8(text)) {
        static QTextCodec* const utf8 = QTextCodec::codecForName("UTF-8");
        QTextDecoder decoder(utf8, QTextCodec::ConvertInvalidToNull);
        decoder.toUnicode(text.data(), int(text.size()));
        if (decoder.hasFailure()) {
            return QJsonObject();
        }
    }
    return parseJsonObject(text);
}

// writeLog masks passwords, tickets and session keys itself; masking here as
// well would only scan every line twice.
void logSecretFree(const wchar_t* title, const UnicodeString& text) {
    writeLog(UnicodeString(title), text);
}

// Only a line holding a "{" can be a JSON object; a Base64 line never holds
// one, so it is not worth a parse.
bool mayBeJsonObject(const std::string& line) {
    return line.find('{') != std::string::npos;
}
}  // namespace

CCommunication::CCommunication() {
    CCommunication* none = nullptr;
    s_instance.compare_exchange_strong(none, this);
}

CCommunication::~CCommunication() {
    // The worker calls this object's hooks; it must end while they still exist.
    CSocketClient::stop();
    CThread::stop();
    CCommunication* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

CCommunication* CCommunication::instance() {
    return s_instance.load();
}

void CCommunication::connectServer(const UnicodeString& host, int socketPort) {
    connectTo(toUtf8(host), socketPort);
}

std::string CCommunication::keyUtf8() const {
    std::lock_guard<std::mutex> guard(m_keyLock);
    return m_keyUtf8;
}

bool CCommunication::send(const UnicodeString& text) {
    logSecretFree(L"发送", text);
    std::string line = toUtf8(text);
    if (!line.empty()) {
        line = desEncrypt(line, keyUtf8());
        // A failed encryption must not go out as an empty keep-alive line.
        if (line.empty()) {
            return false;
        }
    }
    line += kLineEnd;
    return write(line);
}

void CCommunication::setKey(const UnicodeString& key) {
    std::lock_guard<std::mutex> guard(m_keyLock);
    m_key = key;
    m_keyUtf8 = toUtf8(key);
    m_record.key = key;
}

UnicodeString CCommunication::key() const {
    std::lock_guard<std::mutex> guard(m_keyLock);
    return m_key;
}

void CCommunication::stop() {
    setKey(UnicodeString());
    CSocketClient::stop();
}

void CCommunication::setServerAddress(const UnicodeString& host, int httpPort) {
    std::lock_guard<std::mutex> guard(m_keyLock);
    m_record.host = host;
    m_record.httpPort = httpPort;
}

void CCommunication::setTicket(const UnicodeString& ticket, const UnicodeString& mac,
                               quint64 login) {
    std::lock_guard<std::mutex> guard(m_keyLock);
    m_record.ticket = ticket;
    m_record.mac = mac;
    m_record.login = login;
}

HttpServerRecord CCommunication::serverRecord() const {
    std::lock_guard<std::mutex> guard(m_keyLock);
    return m_record;
}

void CCommunication::run() {
    // Bytes of a line cut off by the previous connection must not be glued to
    // the first line of this one.
    m_buffer.clear();
    m_scanned = 0;
    CSocketClient::run();
}

void CCommunication::onReceive(const std::string& bytes) {
    m_buffer += bytes;
    // Lines are cut by offset and the consumed part is erased once, so a read
    // holding many lines costs no more than its length.
    std::size_t begin = 0;
    // A "\r" at the end of the part already searched may pair with a "\n" just received.
    std::size_t from = m_scanned > 0 ? m_scanned - 1 : 0;
    std::vector<QJsonObject> received;
    for (;;) {
        const std::size_t end = m_buffer.find(kLineEnd, from);
        if (end == std::string::npos) {
            break;
        }
        const std::size_t next = end + kLineEnd.size();
        handleLine(m_buffer.substr(begin, next - begin), received);
        begin = next;
        from = next;
    }
    if (CBusinessObserverManager* bus = CBusinessObserverManager::instance()) {
        bus->notifyMessages(received);
    }
    m_buffer.erase(0, begin);
    m_scanned = m_buffer.size();
    if (m_buffer.size() > kMaxReceiveBuffer) {
        writeLog(L"接收缓冲区溢出", numberToText(int(m_buffer.size())));
        m_buffer.clear();
        m_scanned = 0;
        // The worker closes the link and reports it lost.
        stop();
    }
}

bool CCommunication::answerKeepAlive(const std::string& line) {
    if (line != kLineEnd) {
        return false;
    }
    send(UnicodeString());
    return true;
}

void CCommunication::handleLine(const std::string& line, std::vector<QJsonObject>& received) {
    if (answerKeepAlive(line)) {
        return;
    }
    const std::string key = keyUtf8();
    std::string text;
    QJsonObject message;
    if (key.empty()) {
        text = line;
        message = parseJsonObject(text);
    } else if (!mayBeJsonObject(line) || parseJsonObject(line).isEmpty()) {
        text = desDecrypt(line, key);
        message = decryptedObject(text);
    }
    // With a key, a plain JSON line is as unreadable as a broken one.
    if (!key.empty() && message.isEmpty()) {
        writeLog(L"无法解密", maskSecrets(logText(line)));
        return;
    }
    if (logWanted()) {
        // writeLogUtf8 masks secrets as writeLog does.
        writeLogUtf8(u8"接收", logBytes(text));
    }
    acknowledgeRequest(message);
    received.push_back(message);
}

void CCommunication::acknowledgeRequest(const QJsonObject& message) {
    // Most lines are answers: the action is looked at first.
    if (message.value(QLatin1String("action")).toString() != QLatin1String("request")) {
        return;
    }
    const QString id = message.value(QLatin1String("id")).toString();
    const QString type = message.value(QLatin1String("type")).toString();
    if (id.isEmpty() || type.isEmpty()) {
        return;
    }
    QJsonObject ack;
    ack.insert(QStringLiteral("action"), QStringLiteral("response"));
    ack.insert(QStringLiteral("code"), QStringLiteral("0000"));
    ack.insert(QStringLiteral("id"), id);
    ack.insert(QStringLiteral("type"), type);
    send(jsonToText(ack));
}

void CCommunication::onSocketState(int state) {
    int kind = -1;
    switch (state) {
        case 0:
            kind = BNK_CONNECTED;
            break;
        case 2:
        case 4:
            kind = BNK_CONNECTION_LOST;
            break;
        case 1:
        case 3:
        case 5:
            kind = BNK_SOCKET_STATE;
            break;
        default:
            return;
    }
    if (CBusinessObserverManager* bus = CBusinessObserverManager::instance()) {
        bus->notify(QJsonObject(), kind);
    }
}

UnicodeString CCommunication::buildAskUrl(const HttpServerRecord& record,
                                          const UnicodeString& param) {
    return L"http://" + record.host + L":" + numberToText(record.httpPort) +
           L"/base/ask.do?ticket=" + record.ticket + L"&mac=" + record.mac + L"&param=" + param;
}

int CCommunication::httpRequest(const HttpServerRecord& record, const UnicodeString& request,
                                UnicodeString& answer) {
    logSecretFree(L"请求的参数", request);
    std::string plain = toUtf8(request);
    plain.erase(std::remove(plain.begin(), plain.end(), '\n'), plain.end());
    const std::string param = percentEncode(desEncrypt(plain, toUtf8(record.key)));
    const UnicodeString url = buildAskUrl(record, fromUtf8(param));
    logSecretFree(L"请求", url);
    CHttpClient client;
    client.bindToLogin(record.login);
    const int code = client.get(url, answer);
    writeLog(L"返回", logExcerpt(answer));
    return code;
}

// The data manager's quick replies, cached and kept in "QuickReply.txt" of
// the user's folder.
#include "DataManager.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "SettingsFile.h"
#include "Utility.h"

namespace {

const wchar_t* const kQuickReplyFileName = L"QuickReply.txt";

}  // namespace

UnicodeString CDataManager::quickReplyFile() const {
    const UnicodeString& folder = config.paths.userDir;
    if (folder.empty()) {
        return UnicodeString();
    }
    return folder + kQuickReplyFileName;
}

void CDataManager::getQuickReply(CQuickReply& out) {
    std::lock_guard<std::mutex> hold(m_quickReplyLock);
    if (quickReply.md5.empty()) {
        const UnicodeString path = quickReplyFile();
        const QJsonObject object = path.empty() ? QJsonObject() : readSettingsFile(path);
        quickReply.md5 = toUnicode(object.value(QStringLiteral("md5")).toString());
        // Phrases are joined without escaping, so an empty text is one empty
        // phrase, as on the server.
        quickReply.values = object.value(QStringLiteral("values"))
                                .toString()
                                .split(QLatin1Char('|'), Qt::KeepEmptyParts);
    }
    out.copyFrom(quickReply);
}

bool CDataManager::saveQuickReply(const CQuickReply& record) {
    std::lock_guard<std::mutex> hold(m_quickReplyLock);
    quickReply.copyFrom(record);
    QJsonObject object;
    object.insert(QStringLiteral("md5"), toQString(quickReply.md5));
    object.insert(QStringLiteral("values"), quickReply.values.join(QLatin1Char('|')));
    const UnicodeString path = quickReplyFile();
    return path.empty() || writeTextFile(path, jsonToText(object));
}

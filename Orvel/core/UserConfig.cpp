/*
 * Holds one user's settings in memory and mirrors them to a JSON file. load() sets the path and
 * resets the values before reading; each later save builds the whole object anew from memory, so a
 * key not listed here is dropped when the file is rewritten. Public methods take the mutex once,
 * and both ways of saving end in saveLocked().
 */
#include "UserConfig.h"

#include <QJsonObject>
#include <QJsonValue>

#include "JsonRead.h"
#include "SettingsFile.h"
#include "Utility.h"

namespace {

// A JSON null keeps the current value; anything but a boolean reads as false.
void takeFlag(const QJsonObject& root, const char* key, bool& field) {
    // A missing key gives an undefined value, which isNull() does not match: a file without
    // soundReminder therefore turns the default true into false.
    const QJsonValue value = root.value(QLatin1String(key));
    if (!value.isNull())
        field = jsonFlag(value);
}

// A JSON null keeps the current value; anything but a string reads as empty.
void takeTextUnlessNull(const QJsonObject& root, const char* key, UnicodeString& field) {
    // As with flags, a missing key is undefined rather than null and empties the field.
    const QJsonValue value = root.value(QLatin1String(key));
    if (!value.isNull())
        field = jsonText(value);
}

// Only an object replaces the hot key; missing members read as 0.
void takeHotKey(const QJsonObject& root, const char* key, CHotKey& field) {
    const QJsonValue value = root.value(QLatin1String(key));
    // A missing or malformed entry keeps the default hot key; an object holding only key 65 gives
    // key 65 with modifierKey 0.
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    field.key = jsonInt(object.value(QStringLiteral("key")));
    field.modifierKey = jsonInt(object.value(QStringLiteral("modifierKey")));
}

QJsonObject hotKeyObject(const CHotKey& hotKey) {
    QJsonObject object;
    object.insert(QStringLiteral("key"), hotKey.key);
    object.insert(QStringLiteral("modifierKey"), hotKey.modifierKey);
    return object;
}

}  // namespace

void CUserConfig::load(const UnicodeString& path, const UnicodeString& filesDir) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filePath = path;
    m_values = CUserSettings();
    m_values.fileSavePath = filesDir;

    const QJsonObject root = readSettingsFile(path);
    // An empty result leaves the defaults, with fileSavePath at filesDir; the path is already set,
    // so a later save still goes there.
    if (root.isEmpty())
        return;

    m_values.friendsMd5 = jsonText(root.value(QStringLiteral("friendsMd5")));
    m_values.groupsMd5 = jsonText(root.value(QStringLiteral("groupsMd5")));
    takeFlag(root, "soundReminder", m_values.soundReminder);
    takeFlag(root, "splitScreen", m_values.splitScreen);
    const UnicodeString fileSavePath = jsonText(root.value(QStringLiteral("fileSavePath")));
    if (!fileSavePath.empty())
        m_values.fileSavePath = fileSavePath;
    takeFlag(root, "sendMsgHotKey", m_values.sendMsgHotKey);
    takeFlag(root, "ScreensHideWindows", m_values.ScreensHideWindows);
    takeFlag(root, "existNewFriend", m_values.existNewFriend);
    takeTextUnlessNull(root, "IgnoreVersion", m_values.IgnoreVersion);
    m_values.InputBoxHeight = jsonInt(root.value(QStringLiteral("InputBoxHeight")));
    takeTextUnlessNull(root, "DBVersion", m_values.DBVersion);
    m_values.defaultFileSaves = jsonText(root.value(QStringLiteral("defaultFileSaves")));
    takeHotKey(root, "screensHotKey", m_values.screensHotKey);
    takeHotKey(root, "openMainPanelHotKey", m_values.openMainPanelHotKey);
}

bool CUserConfig::save() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return saveLocked();
}

// The caller holds m_mutex. It is not recursive, so locking it here would deadlock save() and
// update().
bool CUserConfig::saveLocked() const {
    // Without a path there is nowhere to write; true lets update() succeed with the change in
    // memory only.
    if (m_filePath.empty())
        return true;
    const CUserSettings& v = m_values;
    QJsonObject root;
    root.insert(QStringLiteral("friendsMd5"), toQString(v.friendsMd5));
    root.insert(QStringLiteral("groupsMd5"), toQString(v.groupsMd5));
    root.insert(QStringLiteral("soundReminder"), v.soundReminder);
    root.insert(QStringLiteral("splitScreen"), v.splitScreen);
    root.insert(QStringLiteral("fileSavePath"), toQString(v.fileSavePath));
    root.insert(QStringLiteral("sendMsgHotKey"), v.sendMsgHotKey);
    root.insert(QStringLiteral("ScreensHideWindows"), v.ScreensHideWindows);
    root.insert(QStringLiteral("existNewFriend"), v.existNewFriend);
    root.insert(QStringLiteral("IgnoreVersion"), toQString(v.IgnoreVersion));
    root.insert(QStringLiteral("InputBoxHeight"), v.InputBoxHeight);
    root.insert(QStringLiteral("defaultFileSaves"), toQString(v.defaultFileSaves));
    // Left out while empty; load() then reads the missing key back as empty.
    if (!v.DBVersion.empty())
        root.insert(QStringLiteral("DBVersion"), toQString(v.DBVersion));
    root.insert(QStringLiteral("screensHotKey"), hotKeyObject(v.screensHotKey));
    root.insert(QStringLiteral("openMainPanelHotKey"), hotKeyObject(v.openMainPanelHotKey));
    return writeTextFileIfChanged(m_filePath, jsonToText(root));
}

bool CUserConfig::forgetStoredListHashes() {
    // The change runs under the lock, so it must touch only the values it is given: calling
    // values() or save() from it would deadlock.
    return update([](CUserSettings& values) {
        values.friendsMd5.clear();
        values.groupsMd5.clear();
    });
}

CUserSettings CUserConfig::values() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

UnicodeString CUserConfig::filePath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_filePath;
}

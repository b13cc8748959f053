/*
 * Holds the open skin file, the folder it lies in and the list of widgets to call back. loadSkin
 * replaces the settings under the lock, copies the subscriber list and then calls updateSkin on
 * each entry without the lock; the callbacks come back through beginGroup and the value readers.
 * CSkin objects enter and leave the list through addSkin and removeSkin, normally from their
 * constructor and destructor. The mutex guards settings, folder and subscriptions, while the
 * product texts live in QObject properties outside it.
 */
#include "SkinManager.h"

#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <vector>

#include "Orvel/core/AppSettings.h"
#include "Skin.h"

namespace {
CSkinManager* g_instance = nullptr;

const char* const kDefaultSkinFolder = "://Image";

// The folder part of a path; "://Image/skin.ini" keeps its "://".
QString folderOf(const QString& path) {
    // For "://Image/skin.ini" the last slash is at index 8, so the first 8 characters, "://Image",
    // remain. A path without a slash gives an empty folder, which skinPath later replaces by the
    // default.
    const int slash = path.lastIndexOf('/');
    return slash >= 0 ? path.left(slash) : QString();
}

// The property, or the built-in text when the property is empty.
QString propertyOr(const QObject* object, const char* name, UnicodeString CAppSettings::*builtIn) {
    // A property that was never set converts to an empty string, so unset and empty both lead to
    // the built-in text. The member pointer names the CAppSettings field to read.
    const QString value = object->property(name).toString();
    return value.isEmpty() ? toQString(CAppSettings().*builtIn) : value;
}
}  // namespace

CSkinManager::CSkinManager(const QString& path) : QObject(nullptr) {
    // The first manager stays the instance; a further one works on its own but is not returned by
    // instance().
    if (!g_instance) {
        g_instance = this;
    }
    // When this load fails, m_settings stays null and the readers return their defaults.
    loadSkin(path);
}

CSkinManager::~CSkinManager() {
    {
        QMutexLocker locker(&m_lock);
        m_subscribers.clear();
        m_index.clear();
        m_skinFolder.clear();
        delete m_settings;
        m_settings = nullptr;
    }
    // Once the pointer is null, CSkin destructors that run later skip removeSkin instead of
    // calling into a destroyed manager.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

CSkinManager* CSkinManager::instance() {
    return g_instance;
}

bool CSkinManager::loadSkin(const QString& path) {
    std::vector<Subscription> round;
    {
        QMutexLocker locker(&m_lock);
        // Tested before the old settings are deleted, so a failed load leaves the current skin in
        // use.
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            return false;
        }
        delete m_settings;
        m_settings = new QSettings(path, QSettings::IniFormat);
        // Has to follow the construction directly, before any value is read. The new object also
        // starts outside any group, so readers must call beginGroup again after a load.
        m_settings->setIniCodec("GBK");
        m_skinFolder = folderOf(path);
        // The callbacks work on this copy because they may add or remove subscriptions. Those
        // added during the round are not called in it.
        round.assign(m_subscribers.begin(), m_subscribers.end());
    }
    // Without the lock: subscribers read the manager from updateSkin, and may
    // destroy other subscribers; those are skipped.
    for (const Subscription& entry : round) {
        // Pointer and serial are compared together, because a new subscriber can be created at the
        // address of a destroyed one. If the copy holds serial 5 and that address now belongs to
        // serial 9, the entry is skipped. The check gives the lock back before updateSkin runs;
        // QMutex is not recursive by default, so a callback reading a value would otherwise block
        // forever.
        if (isSubscribed(entry.skin, entry.serial)) {
            entry.skin->updateSkin();
        }
    }
    return true;
}

bool CSkinManager::isSubscribed(CSkin* skin, quint64 serial) {
    QMutexLocker locker(&m_lock);
    auto range = m_index.equal_range(skin);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->serial == serial) {
            return true;
        }
    }
    return false;
}

void CSkinManager::beginGroup(const QString& group) {
    QMutexLocker locker(&m_lock);
    if (!m_settings) {
        return;
    }
    // QSettings nests groups, so open ones are closed first: entering "B" while in "A" would
    // otherwise read "A/B".
    while (!m_settings->group().isEmpty()) {
        m_settings->endGroup();
    }
    m_settings->beginGroup(group);
}

QString CSkinManager::stringValue(const QString& key, const QString& defaultValue) {
    QMutexLocker locker(&m_lock);
    if (!m_settings) {
        // The default is trimmed like a stored value.
        return defaultValue.trimmed();
    }
    return m_settings->value(key, defaultValue).toString().trimmed();
}

int CSkinManager::intValue(const QString& key, int defaultValue) {
    QMutexLocker locker(&m_lock);
    if (!m_settings || !m_settings->contains(key)) {
        return defaultValue;
    }
    // The default covers only a missing key; a present value that is no number gives 0, and " 12 "
    // gives 12.
    return m_settings->value(key).toString().trimmed().toInt();
}

QString CSkinManager::skinPath() {
    QMutexLocker locker(&m_lock);
    if (m_skinFolder.isEmpty()) {
        m_skinFolder = QString::fromLatin1(kDefaultSkinFolder);
    }
    return m_skinFolder;
}

QString CSkinManager::imagePath(const char* below) {
    // Takes no lock itself, since skinPath locks the same non-recursive mutex.
    return skinPath() + QString::fromLatin1(below);
}

QString CSkinManager::defaultUserHead() {
    return imagePath("/heads/user_blue.png");
}

QString CSkinManager::defaultGroupHead() {
    return imagePath("/heads/group_blue.png");
}

QString CSkinManager::systemGroupHead() {
    return imagePath("/heads/group_system.png");
}

QString CSkinManager::appHead() {
    return imagePath("/heads/app.png");
}

QString CSkinManager::logoIconPath() {
    return imagePath("/public/logo_desk.ico");
}

QString CSkinManager::vScrollBarStyle() {
    // The add-line and sub-line parts get no height, which removes the arrow buttons; min-height
    // keeps the handle at least 20 px long in long lists.
    return QStringLiteral(
        "QScrollBar:vertical{width:7px;background:QColor(234,237,241,0);margin:0px,0px,0px,0px;}"
        "QScrollBar::add-line:vertical {height: 0px;subcontrol-position: bottom;subcontrol-origin: "
        "margin;}QScrollBar::handle:vertical {background: rgb(195, 195, 195);min-height: "
        "20px;border-radius: 3px;}QScrollBar::sub-line:vertical {height: 0px;subcontrol-position: "
        "top;subcontrol-origin: margin;}QScrollBar::add-page:vertical,QScrollBar::sub-page:"
        "vertical{background:rgba(0,0,0,0%);border-radius:4px;}");
}

QString CSkinManager::hScrollBarStyle() {
    return QStringLiteral(
        "QScrollBar:horizontal{height:7px;background:QColor(234,237,241,0);margin:0px,0px,0px,"
        "0px;}QScrollBar::add-line:horizontal {height: 0px;subcontrol-position: "
        "right;subcontrol-origin: margin;}QScrollBar::handle:horizontal {background: rgb(195, 195, "
        "195);min-width: 20px;border-radius: 3px;}QScrollBar::sub-line:horizontal {width: "
        "0px;subcontrol-position: left;subcontrol-origin: "
        "margin;}QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:rgba("
        "0,0,0,0%);border-radius:4px;}");
}

void CSkinManager::addSkin(CSkin* skin) {
    QMutexLocker locker(&m_lock);
    // Serials are not reused. Adding the same skin twice makes two subscriptions, and each load
    // then calls it twice.
    m_subscribers.push_back(Subscription{skin, m_nextSerial++});
    // std::list iterators stay valid while other entries come and go, which is what allows the
    // index to store them.
    m_index.emplace(skin, std::prev(m_subscribers.end()));
}

void CSkinManager::removeSkin(CSkin* skin) {
    QMutexLocker locker(&m_lock);
    auto range = m_index.equal_range(skin);
    for (auto it = range.first; it != range.second; ++it) {
        // The list entries go first, because the index holds the iterators needed to find them. An
        // unknown skin gives an empty range and nothing happens.
        m_subscribers.erase(it->second);
    }
    m_index.erase(range.first, range.second);
}

void CSkinManager::setProjectName(const QString& name) {
    // Setting an empty text brings the built-in one back, as propertyOr treats empty as unset.
    setProperty("projectName", name);
}

void CSkinManager::setCompanyName(const QString& name) {
    setProperty("companyName", name);
}

void CSkinManager::setCopyRight(const QString& text) {
    setProperty("copyRight", text);
}

QString CSkinManager::projectName() const {
    return propertyOr(this, "projectName", &CAppSettings::appName);
}

QString CSkinManager::companyName() const {
    return propertyOr(this, "companyName", &CAppSettings::corpName);
}

QString CSkinManager::copyRight() const {
    return propertyOr(this, "copyRight", &CAppSettings::copyright);
}

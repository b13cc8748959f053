#include "SkinManager.h"

#include <QSettings>

namespace {
CSkinManager* g_skinManager = nullptr;
}

CSkinManager::CSkinManager(const QString& skinFile) : m_skinFile(skinFile) {
    // Cut at the last "/" by hand: "://Image/skin.ini" must keep its "://".
    const int slash = skinFile.lastIndexOf('/');
    m_skinFolder = slash >= 0 ? skinFile.left(slash) : QString();
    g_skinManager = this;
}

CSkinManager::~CSkinManager() {
    if (g_skinManager == this) {
        g_skinManager = nullptr;
    }
}

CSkinManager* CSkinManager::instance() {
    return g_skinManager;
}

QString CSkinManager::publicValue(const QString& key) const {
    QSettings ini(m_skinFile, QSettings::IniFormat);
    ini.setIniCodec("GBK");
    return ini.value(QStringLiteral("public/") + key).toString();
}

QString CSkinManager::defaultUserHead() const {
    return m_skinFolder + "/heads/user_blue.png";
}

QString CSkinManager::defaultGroupHead() const {
    return m_skinFolder + "/heads/group_blue.png";
}

QString CSkinManager::systemGroupHead() const {
    return m_skinFolder + "/heads/group_system.png";
}

QString CSkinManager::appHead() const {
    return m_skinFolder + "/heads/app.png";
}

void CSkinManager::setProjectName(const QString& name) {
    setProperty("projectName", name);
}

void CSkinManager::setCompanyName(const QString& name) {
    setProperty("companyName", name);
}

void CSkinManager::setCopyRight(const QString& text) {
    setProperty("copyRight", text);
}

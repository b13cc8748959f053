/*
 * Keeps an application's id and address template with its list item, so a click or an update can
 * be matched to the application.
 */
#include "AppListItem.h"

CAppListItem::CAppListItem(const QIcon& icon, const QString& text, QListWidget* view, int type)
    : QListWidgetItem(icon, text, view, type) {}

CAppListItem::~CAppListItem() = default;

void CAppListItem::setUrl(const QString& url) {
    m_url = url;
}

QString CAppListItem::url() const {
    return m_url;
}

void CAppListItem::setAppId(const QString& appId) {
    m_appId = appId;
}

QString CAppListItem::appId() const {
    return m_appId;
}

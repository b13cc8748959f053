/*
 * Maps ids to the head widgets registered for them, so that one setHeadPhoto call repaints all
 * widgets of an id. addHead and removeHead keep the lists up to date. The methods that use the map
 * take m_lock, which is not recursive, so none of them may be called while it is held, not even
 * from the widget calls inside setHeadPhoto.
 */
#include "HeadWidgetManager.h"

#include "HeadButton.h"
#include "ImageLoader.h"

namespace {
CHeadWidgetManager* g_instance = nullptr;
}

CHeadWidgetManager::CHeadWidgetManager() {
    g_instance = this;
}

CHeadWidgetManager::~CHeadWidgetManager() {
    // A registry built later may have replaced this one, and its pointer must survive.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

CHeadWidgetManager* CHeadWidgetManager::instance() {
    return g_instance;
}

QString CHeadWidgetManager::maskPath() {
    return QStringLiteral("://Image/heads/140mask.png");
}

bool CHeadWidgetManager::hasHead(const QString& id, CHeadWidget* widget) {
    QMutexLocker locker(&m_lock);
    return m_heads[id].contains(widget);
}

void CHeadWidgetManager::addHead(CHeadWidget* widget, const QString& widgetId, const QString& id) {
    // hasHead takes m_lock itself, so it has to return before the lock below is taken.
    if (hasHead(id, widget)) {
        return;
    }
    QMutexLocker locker(&m_lock);
    if (widget->headId().isEmpty()) {
        widget->setHeadId(widgetId);
    }
    m_heads[id].append(widget);
}

void CHeadWidgetManager::removeHead(CHeadWidget* widget) {
    QMutexLocker locker(&m_lock);
    for (auto it = m_heads.begin(); it != m_heads.end(); ++it) {
        it.value().removeAll(widget);
    }
}

QStringList CHeadWidgetManager::idsOf(CHeadWidget* widget) {
    QMutexLocker locker(&m_lock);
    QStringList ids;
    for (auto it = m_heads.cbegin(); it != m_heads.cend(); ++it) {
        if (it.value().contains(widget)) {
            ids.append(it.key());
        }
    }
    return ids;
}

void CHeadWidgetManager::setHeadPhoto(const QString& id, const QImage& image, const QString& path) {
    QMutexLocker locker(&m_lock);
    const QList<CHeadWidget*> widgets = m_heads[id];
    const CImageLoader loader;
    // Both versions are cut once, before the loop, and shared by all widgets of the id.
    const QImage colour = loader.maskImage(image, maskPath(), false);
    const QImage gray = loader.maskImage(image, maskPath(), true);
    for (CHeadWidget* widget : widgets) {
        widget->setHeadImage(widget->isGray() ? gray : colour, path);
        // A later switch between gray and colour cuts this picture again.
        widget->rememberPicture(image);
    }
}

#pragma once
// Which head widgets show which id, so a newer picture of an id reaches every
// widget that shows it. The widgets are not owned; each leaves the registry
// when it is destroyed.
#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

class CHeadWidget;

class CHeadWidgetManager {
public:
    CHeadWidgetManager();
    virtual ~CHeadWidgetManager();

    // The process-wide registry (the last one constructed); null when none.
    static CHeadWidgetManager* instance();

    bool hasHead(const QString& id, CHeadWidget* widget);
    // Registers the widget for id once; an empty head id becomes widgetId.
    void addHead(CHeadWidget* widget, const QString& widgetId, const QString& id);
    // Takes the widget out of every id's list.
    void removeHead(CHeadWidget* widget);
    // The ids the widget is registered for.
    QStringList idsOf(CHeadWidget* widget);
    // Gives every widget of id the picture made round (gray ones in gray).
    // A non-empty path becomes the file the widgets reload when they turn
    // grey or back; an empty one keeps the file they remember.
    void setHeadPhoto(const QString& id, const QImage& image, const QString& path = QString());

    static QString maskPath();

private:
    QMutex m_lock;
    QMap<QString, QList<CHeadWidget*>> m_heads;
};

#pragma once
// One hit of the main window's contact search, grouped under a title and
// shown by the content box's search list.
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>

class CSearchResultItem {
public:
    QString id;
    QString name;
    QString headPath;
    QImage headImage;
    // What a click on the hit reports (the conversation type name).
    QVariant params;
    // Texts the main window keeps with the hit.
    QStringList texts;
};

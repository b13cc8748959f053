#pragma once
// One face of a face package: its number, its bracketed name as it travels in
// message text ("[微笑]"), the full path of its picture and whether the face
// picker leaves it out.
#include <QString>

struct CFace {
    int id = -1;
    QString key;
    QString file;
    bool noChoice = false;

    bool isNull() const { return id == -1 || key.isEmpty() || file.isEmpty(); }
};

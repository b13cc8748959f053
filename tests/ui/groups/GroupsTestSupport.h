#pragma once
// What the group window tests share: typing into a widget as a user (with
// input-method text for characters without a key), a shared-file row's
// state read from its one visible button, and writing a test file.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QString>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/PushButton.h"

inline void typeText(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? int(c.toUpper().unicode()) : 0,
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

// 1 下载, 2 查看文件, 3 暂停, 4 上传; 0 when no button shows.
inline int fileStateOf(CBaseListItemEx* row) {
    for (int state = 1; state <= 4; ++state) {
        if (!row->fileButton(state)->isHidden()) {
            return state;
        }
    }
    return 0;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

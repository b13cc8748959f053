#pragma once
// What the message-list benchmarks share: the pictures their image messages
// show and the words their texts are made of.
#include <QColor>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

// Four pictures of different shapes, written once into a temporary folder.
inline QStringList benchPictures() {
    static QTemporaryDir dir;
    static QStringList paths;
    if (paths.isEmpty()) {
        const QSize sizes[] = {{640, 360}, {300, 600}, {1200, 800}, {90, 90}};
        int i = 0;
        for (const QSize& size : sizes) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(60 * i, 120, 220));
            const QString path = dir.path() + QString("/p%1.png").arg(i++);
            image.save(path);
            paths << path;
        }
    }
    return paths;
}

// Words, faces and an address; message i takes a run of them.
inline QString benchText(int message) {
    static const char* const words[] = {
        "好的", "明天",         "会议",   "[微笑]",          "项目进度", "收到",   "请看一下附件",
        "[OK]", "今天下午三点", "没问题", "www.example.com", "辛苦了",   "[呲牙]", "我们再讨论"};
    const int nWords = int(sizeof(words) / sizeof(words[0]));
    const int length = 1 + (message * 37) % 60;
    QString text;
    for (int w = 0; w < length; ++w) {
        text += QString::fromUtf8(words[(message + w * 5) % nWords]);
    }
    return text;
}

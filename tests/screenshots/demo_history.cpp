// Demos of the message-history lists: the message tab with a row of every
// kind, the file tab with its header row, and the picture tab's tiles.
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QStandardPaths>

#include "Screenshots.h"
#include "UI/chat/FaceManager.h"
#include "UI/history/HistoryFileItem.h"
#include "UI/history/HistoryImageItem.h"
#include "UI/history/HistoryMsgItem.h"
#include "UI/history/HistoryTimeItem.h"
#include "UI/history/HistoryView.h"
#include "UI/history/ListBkImgWg.h"

namespace {

// The face manager rewrites the string in place. Without a manager the text comes back unchanged,
// face codes such as [OK] included.
QString faceHtml(const QString& text) {
    QString html = text;
    if (CFaceManager* faces = CFaceManager::instance()) {
        faces->textToHtml(html, 24, 24, true);
    }
    return html;
}

// Paints a gradient, saves it as a PNG in the temporary folder and returns the path, since the
// rows take a file name rather than an image. The name must differ per picture, or a later one
// overwrites an earlier one.
QString demoPicture(const QString& name, int width, int height, int hue) {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                         "/qiro_history_" + name + ".png";
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Multiplying before dividing keeps the integer steps fine. For 640 by 360 and hue 190
            // the last pixel gets hue 190 + 59 = 249, saturation 90 + 99 = 189 and value 230 - 59
            // = 171. The modulo keeps the hue below 360.
            image.setPixel(x, y,
                           QColor::fromHsv((hue + x * 60 / width) % 360, 90 + y * 100 / height,
                                           230 - y * 60 / height)
                               .rgb());
        }
    }
    image.save(path);
    return path;
}

// Sets what every kind of row shares. The caller adds what its kind shows: content for 2, a file
// name and size for 4, a picture for 5, and nothing more for 7.
CHistoryMsgItem* message(int kind, const QString& id, const QString& name, const QString& time) {
    auto* row = new CHistoryMsgItem(kind);
    row->setItemId(id);
    row->setName(name);
    row->setTime(time);
    return row;
}

CHistoryTimeItem* date(const QString& text) {
    auto* row = new CHistoryTimeItem;
    row->setDateText(text);
    return row;
}

QWidget* messagesDemo() {
    auto* view = new CHistoryView;
    view->resize(640, 900);
    view->addRow(date("2026-12-12"));
    auto* text = message(2, "m1", "张三", "09:41:07");
    text->setContent(
        faceHtml("早上好[微笑]，今天下午三点的评审会改到 302 会议室，"
                 "资料在 www.example.com/review 上，请提前看一下。"));
    view->addRow(text);
    // Name and text both contain tags. The text passes through faceHtml while the name is set
    // directly, so the row shows how each path treats markup.
    auto* reply = message(2, "m2", "<b>李四</b>", "09:42:30");
    reply->setContent(faceHtml("收到[OK] <b>这不是粗体</b>"));
    view->addRow(reply);
    auto* file = message(4, "m3", "张三", "09:45:12");
    file->setFileName("二〇二六年第四季度项目进度汇总与计划（最终版）.docx");
    file->setFileSize("1.52M");
    view->addRow(file);
    auto* picture = message(5, "m4", "王五", "10:02:55");
    picture->setPicture(demoPicture("photo", 640, 360, 190));
    view->addRow(picture);
    view->addRow(date("2026-12-13"));
    // A map is a row of the same kind as a picture; here it differs by its caption and its
    // built-in image.
    auto* map = message(5, "m5", "王五", "08:15:00");
    map->setPicture("://Image/SessionView/defualt_map.png");
    map->setCaption("深圳市南山区科技园南区高新南七道");
    view->addRow(map);
    auto* gif = message(5, "m6", "张三", "08:20:41");
    gif->setPicture("://Image/SessionView/loading.gif");
    view->addRow(gif);
    view->addRow(message(7, "m7", "李四", "08:31:09"));
    // The text is a single face code, so the row has no words around the face.
    auto* last = message(2, "m8", "张三", "08:32:44");
    last->setContent(faceHtml("[呲牙]"));
    view->addRow(last);
    return view;
}

QWidget* filesDemo() {
    auto* view = new CHistoryView;
    view->resize(760, 260);
    auto* header = new CHistoryFileItem;
    // The header is the same class as the file rows with list-item mode turned off, which keeps
    // its columns in line with theirs. It gets no id.
    header->setListItemMode(false);
    header->setFileName("文件");
    header->setSender("发送者");
    header->setTime("时间");
    header->setSize("大小");
    view->addRow(header);
    const struct {
        const char* name;
        const char* sender;
        const char* time;
        const char* size;
        bool missing;
    } files[] = {{"项目计划.docx", "张三", "12-12", "1.52M", false},
                 {"报价单（含税）.xlsx", "李四", "12-12", "36.8K", true},
                 {"演示文稿_第二版_最终确认稿_请勿外传.pptx", "王五", "12-13", "12.3M", false},
                 {"会议纪要.pdf", "张三", "12-13", "210K", false}};
    int id = 0;
    for (const auto& f : files) {
        auto* row = new CHistoryFileItem;
        // The counter is raised before use, so the ids run from f1 to f4.
        row->setItemId(QString("f%1").arg(++id));
        row->setFileName(QString::fromUtf8(f.name));
        row->setSender(QString::fromUtf8(f.sender));
        row->setTime(QString::fromUtf8(f.time));
        row->setSize(QString::fromUtf8(f.size));
        // Only the second file is marked missing, so the error mark can be compared with rows that
        // lack it.
        row->setErrorVisible(f.missing);
        view->addRow(row);
    }
    return view;
}

QWidget* picturesDemo() {
    auto* view = new CHistoryView;
    // Icon mode makes a QListView lay its items out left to right and wrap them, instead of
    // stacking them in one column.
    view->setViewMode(QListView::IconMode);
    view->setSpacing(6);
    view->resize(500, 260);
    // Wide, tall, square, strip-shaped and small pictures show how a tile fits each shape.
    const QSize sizes[] = {{640, 360}, {300, 600}, {400, 400}, {1200, 300}, {200, 150}, {90, 90}};
    int i = 0;
    for (const QSize& size : sizes) {
        auto* tile = new CHistoryImageItem;
        tile->setItemId(QString("i%1").arg(i));
        // The hue moves by 40 per tile, from 0 to 200, so neighbours differ in colour, and the
        // index in the name gives each tile its own file.
        tile->setPicture(
            demoPicture(QString("tile%1").arg(i), size.width(), size.height(), 40 * i));
        tile->setCaption(QString("%1 × %2").arg(size.width()).arg(size.height()));
        view->addRow(tile);
        ++i;
    }
    return view;
}

}  // namespace

QIRO_SCREENSHOT("history_messages", messagesDemo);
QIRO_SCREENSHOT("history_files", filesDemo);
QIRO_SCREENSHOT("history_pictures", picturesDemo, [](QWidget* shown) -> QWidget* {
    // The mouse over the second tile's picture draws its frame.
    auto* view = static_cast<CHistoryView*>(shown);
    // The id i1 comes from the counter in picturesDemo, which starts at 0, so this is the 300 by
    // 600 tile.
    if (auto* tile = qobject_cast<CHistoryImageItem*>(view->rowById("i1"))) {
        // The position is relative to the picture view that receives the event. sendEvent delivers
        // it before returning, so the event can live on the stack and the hover is handled when
        // the step ends.
        QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(tile->pictureView(), &move);
    }
    return nullptr;
});

// Demo of the chat input editor: typed text, a face, a picture pasted from
// the clipboard as image data and a completed @-mention.
#include <QApplication>
#include <QClipboard>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Screenshots.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/TempPath.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/TextEdit.h"

namespace {

// A small chart, standing in for a screenshot on the clipboard.
QImage clipboardPicture() {
    // Wider than the editor, so the paste scales it down.
    QImage image(720, 440, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.scale(2, 2);
    QLinearGradient sky(0, 0, 0, 220);
    sky.setColorAt(0, QColor("#ffe8f4fb"));
    sky.setColorAt(1, QColor("#ffc9e6f5"));
    painter.fillRect(QRect(0, 0, 360, 220), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    const int bars[] = {60, 110, 90, 150, 130, 175};
    for (int i = 0; i < 6; ++i) {
        painter.fillRect(QRect(30 + i * 54, 200 - bars[i], 34, bars[i]), QColor("#ff1eb1e9"));
    }
    painter.setPen(QPen(QColor("#ff5b7fa6"), 2));
    painter.drawLine(20, 200, 340, 200);
    return image;
}

QWidget* editorWithContent() {
    auto* host = new QWidget;
    host->resize(600, 470);
    host->setAutoFillBackground(true);
    host->setPalette(QPalette(QColor("#fff9f9fa")));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* edit = new CTextEdit;
    edit->setObjectName("chatInput");
    CStyleManager style(edit);
    style.setBackgroundColor(Qt::white);
    style.setBorderWidth(1);
    style.setBorderColor(QColor("#ffe0e0e0"));
    style.setFontSize(14);
    style.setFontFamily("Microsoft YaHei");
    layout->addWidget(edit);
    return host;
}

QWidget* fillEditor(QWidget* shown) {
    // Pasted pictures go to the temporary folder; this one lives as long as
    // the program.
    static QTemporaryDir temp;
    setTempPath(temp.path() + "/");
    auto* edit = shown->findChild<CTextEdit*>("chatInput");
    edit->setFocus();
    edit->insertPlainText("下午三点的评审改到四点，数据见下图 ");
    QString face = "[微笑]";
    CFaceManager::instance()->textToHtml(face, 24, 24, false);
    edit->insertHtml(face);
    edit->insertPlainText("\n");
    auto* data = new QMimeData;
    data->setImageData(clipboardPicture());
    QApplication::clipboard()->setMimeData(data);
    edit->paste();
    // Typed one piece at a time, as the mention mode follows typing.
    edit->insertPlainText("\n请 @");
    edit->insertPlainText("王");
    edit->insertAtMember("王小明");
    edit->insertPlainText("确认一下数据。");
    edit->moveCursor(QTextCursor::Start);
    return nullptr;
}

}  // namespace

QIRO_SCREENSHOT("uikit_textedit", editorWithContent, fillEditor);

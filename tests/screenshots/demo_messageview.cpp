// Demo of the message view: one row of every kind, rich rows on both sides,
// in a view of the chat window's list colour.
#include <QImage>
#include <QStandardPaths>

#include "Screenshots.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/FileRowTexts.h"
#include "UI/chat/SessionFileItem.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionRichLinkItem.h"
#include "UI/chat/SessionTextItem.h"
#include "UI/chat/SessionTimeItem.h"
#include "UI/chat/SessionTipBoxItem.h"
#include "UI/chat/SessionView.h"

namespace {

// Swaps face codes in a copy of the text for markup with 24 by 24 faces. If there is no face
// manager, the plain text is returned and the rows still work.
QString faceHtml(const QString& text) {
    QString html = text;
    if (CFaceManager* faces = CFaceManager::instance()) {
        faces->textToHtml(html, 24, 24, true);
    }
    return html;
}

// A picture with a gradient, as a received photo would be.
QString samplePicture() {
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/qiro_demo_photo.png";
    QImage image(640, 360, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The divisors keep every channel within 0 to 255 at this size, which matters because
            // qRgb keeps only the low byte. The first pixel is 40, 120, 200; the last is 40 + 159
            // = 199, 120 + 89 = 209 and 200 - 127 = 73.
            image.setPixel(x, y, qRgb(40 + x / 4, 120 + y / 4, 200 - x / 5));
        }
    }
    image.save(path);
    return path;
}

// Builds the view row by row, setting each row's contents before adding it, and replaces the heads
// in one pass at the end. The height of 1640 is meant to show the rows in a single picture, so it
// may need raising when rows are added.
QWidget* messageViewDemo() {
    auto* view = new CSessionView;
    view->resize(760, 1640);
    CStyleManager(view).setBackgroundColor(QColor("#fff9f9fa"));
    view->setSeeMoreState(0);

    auto* time = new CSessionTimeItem;
    time->setText("昨天 09:41");
    view->addSessionItem(time, true);

    // The constructor argument picks the side: 0 here, 1 for the reply below. This is the only row
    // given a sender name.
    auto* textLeft = new CSessionTextItem(0);
    textLeft->setSenderName("张三");
    textLeft->setHtml(
        faceHtml("早上好[微笑]，今天下午三点的评审会改到 302 会议室，"
                 "资料在 www.example.com/review 上，记得提前看一下。"));
    view->addSessionItem(textLeft, true);

    auto* textRight = new CSessionTextItem(1);
    textRight->setHtml(faceHtml("收到[OK]"));
    // The reply uses send state 1 and the picture further down uses 2, so two different states can
    // be compared.
    textRight->setSendState(1);
    view->addSessionItem(textRight, true);

    auto* imageLeft = new CSessionImageItem(0);
    imageLeft->setImage(samplePicture());
    view->addSessionItem(imageLeft, true);

    auto* imageRight = new CSessionImageItem(1);
    imageRight->setImage("://Image/SessionView/defualt_img.png");
    imageRight->setSendState(2);
    view->addSessionItem(imageRight, true);

    // A map is an image row with a line of map text added; it has no class of its own.
    auto* mapLeft = new CSessionImageItem(0);
    mapLeft->setImage("://Image/SessionView/defualt_map.png");
    mapLeft->setMapText("深圳市南山区科技园南区");
    view->addSessionItem(mapLeft, true);

    auto* gifRight = new CSessionImageItem(1);
    gifRight->setImage("://Image/SessionView/loading.gif");
    view->addSessionItem(gifRight, true);

    auto* fileLeft = new CSessionFileItem(0);
    fileLeft->setFile("/tmp/二〇二四年度部门工作总结与下一年度计划（定稿）.docx");
    fileLeft->setSizeText("1.25M");
    fileLeft->setStateText("未下载");
    view->addSessionItem(fileLeft, true);

    // A download held back while the file server fails.
    auto* fileHeld = new CSessionFileItem(0);
    fileHeld->setFile("/tmp/项目周报.pdf");
    fileHeld->setSizeText("820K");
    fileHeld->setStateText("服务器忙，稍后下载");
    view->addSessionItem(fileHeld, true);

    // A file coming in: one percentage, no state.
    auto* fileComing = new CSessionFileItem(0);
    fileComing->setFile("/tmp/设计稿.zip");
    fileComing->setSizeText("5.0M");
    fileComing->setStateText(QString());
    fileComing->setProgress(96);
    view->addSessionItem(fileComing, true);

    // Downloads that failed, each with why (the whole in the tool tip).
    const struct {
        const char* path;
        CTransferFailure::Reason reason;
    } failedFiles[] = {{"/tmp/旧版手册.pdf", CTransferFailure::Gone},
                       {"/tmp/工资表.xlsx", CTransferFailure::NotAllowed},
                       {"/tmp/安装包.exe", CTransferFailure::NoRoom},
                       {"/tmp/会议录音.mp3", CTransferFailure::ServerFailing}};
    for (const auto& failed : failedFiles) {
        CTransferFailure failure;
        failure.reason = failed.reason;
        failure.folder = L"/home/user/下载";
        // The wording comes from the shared function rather than from literals here, so the demo
        // follows any change to those texts. It returns a short state and a longer detail, and
        // both go to the row.
        const CFileFailureTexts texts = downloadFailureTexts(failure);
        auto* row = new CSessionFileItem(0);
        // The paths are plain char strings in the table, so they are decoded explicitly as UTF-8.
        row->setFile(QString::fromUtf8(failed.path));
        row->setSizeText("2.4M");
        row->setStateText(texts.state, texts.detail);
        view->addSessionItem(row, true);
    }

    auto* fileRight = new CSessionFileItem(1);
    fileRight->setFile("/tmp/报价单.xls");
    fileRight->setSizeText("36.5K");
    fileRight->setStateText("已上传");
    // This row has a state text and a progress value at once, whereas the incoming file above
    // shows progress with its state cleared.
    fileRight->setProgress(60);
    view->addSessionItem(fileRight, true);

    auto* notice = new CSessionTipBoxItem;
    notice->setText("张三已撤回一条消息");
    view->addSessionItem(notice, true);

    auto* card = new CSessionRichLinkItem;
    card->setTitle("关于调整办公区域的通知");
    // The two adjacent literals are joined by the compiler into one description, long enough to
    // test how the card wraps its text.
    card->setDescription(
        "因业务调整，自下周一起研发中心迁至 B 座 6 层，请各位同事在周五下班前"
        "整理好个人物品，行政部将统一安排搬运。");
    card->setUrl("https://www.example.com/notice/1");
    view->addSessionItem(card, true);
    // Without a server the heads show the skin's default picture.
    for (int row = 0; row < view->count(); ++row) {
        // The cast gives null for rows that are not rich items, and those are skipped.
        if (auto* rich = qobject_cast<CSessionRichItem*>(view->sessionItemAt(row))) {
            // The size is passed by address, so each pass makes a fresh 30 by 30 value that no
            // earlier call can have changed.
            QSize size(30, 30);
            rich->headWidget()->setHeadImage(CSkinManager::instance()->defaultUserHead(),
                                             uiSkinFolder() + "/heads/140mask.png", &size);
        }
    }
    return view;
}

}  // namespace

QIRO_SCREENSHOT("chat_messageview", [] { return messageViewDemo(); });

// Demos of the chat area: the face picker popped up over a chat-like window,
// its pointer on the face button.
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Screenshots.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/Frame.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/StyleManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/FaceWin.h"

namespace {

QWidget* chatHost() {
    auto* frame = new CFrame;
    frame->setBackgroundColor(QColor("#fff9f9fa"));
    frame->setBorderWidth(1);
    frame->setBorderColor(QColor("#ffc0c1c2"));
    frame->resize(640, 560);
    auto* layout = new QVBoxLayout(frame);
    layout->setMargin(1);
    layout->setSpacing(0);
    CCustomTitleBar* bar = frame->createTitleBar();
    frame->setTitleBar(bar);
    layout->addWidget(bar);
    layout->addStretch(1);

    auto* tools = new CHBoxLayout;
    tools->setFixedHeight(36);
    CStyleManager toolStyle(tools);
    toolStyle.setBackgroundColor(QColor("#ffffffff"));
    toolStyle.setBorderColor(QColor("#ffe0e0e0"));
    toolStyle.setBorderSize(CBorderSize(-1, 1, -1, -1));
    tools->addSpacing(14);
    auto* faceButton = new CPushButton;
    faceButton->setObjectName("btnExpression");
    CStyleManager(faceButton)
        .setBackgroundImage(uiSkinFolder() + "/ExpressionBox/smile.png", true, true);
    tools->addWidget(faceButton);
    tools->addStretch();
    layout->addWidget(tools);

    auto* editor = new QWidget;
    editor->setFixedHeight(130);
    editor->setAutoFillBackground(true);
    editor->setPalette(QPalette(Qt::white));
    layout->addWidget(editor);
    return frame;
}

// Shows the picker the way a chat window does and returns a picture of the
// window with the picker over it (the popup is a window of its own).
QWidget* openFacePicker(QWidget* shown) {
    auto* button = shown->findChild<CPushButton*>("btnExpression");
    CFaceManager* faces = CFaceManager::instance();
    CFaceWin* picker = faces->faceWin();
    faces->setFaceTarget(shown);
    picker->show();
    // The pointer's tip (119 px from the left, 20 px above the bottom) just
    // above the button's middle.
    const QPoint tip = button->mapToGlobal(QPoint(button->width() / 2, -2));
    picker->move(tip.x() - 119, tip.y() - (picker->height() - 20));

    // The picker reaches past the window's left edge: both go on a desktop
    // coloured canvas that holds them whole.
    const QRect window(shown->mapToGlobal(QPoint()), shown->size());
    const QRect popup(picker->pos(), picker->size());
    const QRect all = window.united(popup).adjusted(-16, -16, 16, 16);
    QPixmap picture(all.size());
    picture.fill(QColor("#ff5b7fa6"));
    {
        QPainter painter(&picture);
        painter.drawPixmap(window.topLeft() - all.topLeft(), shown->grab());
        painter.drawPixmap(popup.topLeft() - all.topLeft(), picker->grab());
    }
    picker->close();
    auto* result = new QLabel(shown);
    result->setPixmap(picture);
    result->resize(picture.size());
    result->hide();
    return result;
}

}  // namespace

QIRO_SCREENSHOT(QStringLiteral("chat_face_picker"), chatHost, openFacePicker);

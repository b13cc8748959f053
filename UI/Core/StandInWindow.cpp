/*
 * Fills a given frame with a title bar above a centred label that takes the remaining height.
 * Everything is parented to the frame, so the returned label lives as long as it.
 */
#include "StandInWindow.h"

#include <QLabel>
#include <QVBoxLayout>

#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/Frame.h"

QLabel* buildStandInWindow(CFrame* frame, const QString& title, QSize size) {
    frame->setWindowTitle(title);
    frame->resize(size);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    CCustomTitleBar* bar = frame->createTitleBar();
    frame->setTitleBar(bar);
    layout->addWidget(bar);
    auto* label = new QLabel(title, frame);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 1);
    return label;
}

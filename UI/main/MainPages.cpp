#include "MainPages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "BaseAddressBox.h"
#include "ApplicationWin.h"
#include "BaseAssistantBox.h"
#include "ConversationBox.h"
#include "UI/Core/Frame.h"
#include "UI/login/LogoWin.h"

namespace {
// Stands in for a page another part of the client provides.
QWidget* titledPanel(const QString& title) {
    auto* panel = new CFrame;
    auto* layout = new QVBoxLayout(panel);
    auto* label = new QLabel(title);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return panel;
}
}  // namespace

QWidget* createConversationPage() {
    auto* box = new CConversationBox;
    box->setObjectName(QStringLiteral("conversationBox"));
    return box;
}

QWidget* createAddressPage() {
    return new CBaseAddressBox;
}

QWidget* createAssistantPage() {
    return new CBaseAssistantBox;
}

QWidget* createAppPage() {
    auto* page = new CApplicationWin;
    page->setObjectName(QStringLiteral("appWin"));
    return page;
}

QWidget* createLogoPage() {
    return new CLogoWin(nullptr, true);
}

QWidget* createAddressPanel(int number) {
    static const char* const titles[] = {"新的好友", "通讯录", "群组", "友好企业"};
    return titledPanel(QString::fromUtf8(titles[qBound(0, number, 3)]));
}

void runContactPicker() {}

#include "MainPages.h"

#include "ApplicationWin.h"
#include "BaseAddressBox.h"
#include "BaseAssistantBox.h"
#include "ConversationBox.h"
#include "UI/contacts/AddressTreeShowBox.h"
#include "UI/contacts/FriendCorpShowBox.h"
#include "UI/contacts/GroupShowBox.h"
#include "UI/contacts/NewFriendShowBox.h"
#include "UI/login/LogoWin.h"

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
    switch (number) {
        case 0:
            return new CNewFriendShowBox;
        case 1:
            return new CAddressTreeShowBox;
        case 2:
            return new CGroupShowBox;
        default:
            return new CFriendCorpShowBox;
    }
}

void runContactPicker() {}

#include "MainPages.h"

#include "ApplicationWin.h"
#include "BaseAddressBox.h"
#include "BaseAssistantBox.h"
#include "ConversationBox.h"
#include "UI/contacts/AddressTreeShowBox.h"
#include "UI/contacts/BaseFriendCorpShowBox.h"
#include "UI/contacts/BaseGroupShowBox.h"
#include "UI/contacts/BaseNewFriendShowBox.h"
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
    // The organisation tree is the concrete panel; the others are their bases
    // until their own panels are built.
    switch (number) {
        case 0:
            return new CBaseNewFriendShowBox;
        case 1:
            return new CAddressTreeShowBox;
        case 2:
            return new CBaseGroupShowBox;
        default:
            return new CBaseFriendCorpShowBox;
    }
}

void runContactPicker() {}

/*
 * Creates the main window's pages on the heap without a parent, so the caller must take ownership
 * of them, and runs the contact picker.
 */
#include "MainPages.h"

#include "ApplicationWin.h"
#include "BaseAssistantBox.h"
#include "ConversationBox.h"
#include "UI/contacts/AddressBox.h"
#include "UI/groups/BaseCreateGroupBox.h"

QWidget* createConversationPage() {
    auto* box = new CConversationBox;
    box->setObjectName(QStringLiteral("conversationBox"));
    return box;
}

QWidget* createAddressPage() {
    return new CAddressBox;
}

QWidget* createAssistantPage() {
    return new CBaseAssistantBox;
}

QWidget* createAppPage() {
    auto* page = new CApplicationWin;
    page->setObjectName(QStringLiteral("appWin"));
    return page;
}

void runContactPicker() {
    // On the stack: exec returns when the picker closes, and the picker is then destroyed.
    CBaseCreateGroupBox picker;
    picker.exec();
}

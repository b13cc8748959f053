#pragma once
// The main window's pages, one factory each, so the concrete pages can take
// the place of these bases without touching the window.
class QWidget;

QWidget* createConversationPage();
QWidget* createAddressPage();
QWidget* createAssistantPage();
QWidget* createAppPage();
// Runs the contact picker of the "发起群聊" button modally and discards it.
void runContactPicker();

#pragma once
// The main window's pages, one factory each, so the concrete pages can take
// the place of these bases without touching the window.
class QWidget;

QWidget* createConversationPage();
QWidget* createAddressPage();
QWidget* createAssistantPage();
QWidget* createAppPage();
// The right pane's page while nothing is chosen ("logo").
QWidget* createLogoPage();
// The address book's panels by category number 0 to 3.
QWidget* createAddressPanel(int number);
// Runs the contact picker of the "发起群聊" button modally and discards it.
void runContactPicker();

/*
 * Builds a title row, a wrapped text and a button row, and turns the button clicked into a bool.
 * showMessage creates a box on the stack, fills it, centres it and blocks in exec; the button
 * slots record the answer in m_confirmed and close the box, which lets showMessage return that
 * answer. An installed answerer bypasses all of this. Colours that depend on the skin are set in
 * updateSkin, not in the constructor.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QVBoxLayout>

#include "BoxLayout.h"
#include "CustomTitleBar.h"
#include "Label.h"
#include "PushButton.h"
#include "SkinManager.h"
#include "StyleManager.h"
#include "WindowHelpers.h"

namespace {

// The one stored answerer, created empty on first use; showMessage tests it as a bool, so an empty
// function means a real box.
CMessageBox::Answerer& answerer() {
    static CMessageBox::Answerer function;
    return function;
}

void styleLabel(QWidget* label, const char* colour, int size) {
    CStyleManager style(label);
    style.setFontColor(QColor(QString::fromLatin1(colour)));
    style.setFontSize(size);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
}

// One of the two buttons from the shared button group of the skin; suffix is
// "Confirm" or "Cancel".
void styleButton(CPushButton* button, CSkinManager* skin, const QString& suffix) {
    // Each call selects the button group itself, since the caller has just been reading from
    // another one.
    skin->beginGroup(QStringLiteral("ButtonCommonAttribute"));
    CStyleManager style(button);
    style.setFontSize(16);
    style.setRadius(2);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    // The suffix completes the key: "Confirm" reads NorBkcolor_Confirm, "Cancel" reads
    // NorBkcolor_Cancel.
    style.setBackgroundColor(QColor(skin->stringValue("NorBkcolor_" + suffix)));
    style.setHoverBackgroundColor(QColor(skin->stringValue("HotBkcolor_" + suffix)));
    style.setPressedBackgroundColor(QColor(skin->stringValue("PressDownbkcolor_" + suffix)));
    style.setFontColor(QColor(skin->stringValue("NorTextColor_" + suffix)));
    style.setBorderWidth(skin->intValue("BorderSize_" + suffix, 0));
    style.setBorderColor(QColor(skin->stringValue("BorderColor_" + suffix)));
}

}  // namespace

CMessageBox::CMessageBox(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    setFixed(true);
    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);

    // A CHBoxLayout is a widget as well as a row: it is the parent of the label and goes into the
    // outer layout through addWidget.
    auto* titleRow = new CHBoxLayout(this);
    titleRow->addSpacing(10);
    m_titleLabel = new CLabel(titleRow);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    styleLabel(m_titleLabel, "#ff4c4c4c", 12);
    titleRow->addWidget(m_titleLabel, 0);
    titleRow->addStretch();
    CCustomTitleBar* bar = createTitleBar();
    bar->setFixedWidth(40);
    setTitleBar(bar);
    bar->setMaxVisible(false);
    bar->setMinVisible(false);
    titleRow->addWidget(bar);
    layout->addWidget(titleRow, 0);
    layout->addStretch(1);

    auto* textRow = new CHBoxLayout(this);
    textRow->addStretch(1);
    m_textLabel = new CLabel(textRow);
    m_textLabel->setObjectName(QStringLiteral("textLabel"));
    m_textLabel->setWordWrap(true);
    m_textLabel->setAlignment(Qt::AlignCenter);
    styleLabel(m_textLabel, "#00000000", 16);
    textRow->addWidget(m_textLabel, 0, Qt::AlignLeft);
    textRow->addStretch(1);
    // The text row and the spaces above and below it each have stretch 1, while the title and
    // button rows have 0, so extra height goes to the middle of the box.
    layout->addWidget(textRow, 1);
    layout->addStretch(1);

    auto* buttonRow = new CHBoxLayout(this);
    buttonRow->addStretch();
    buttonRow->setSpacing(15);
    m_okButton = new CPushButton(buttonRow);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setText(tr("确定"));
    m_okButton->setFixedSize(100, 40);
    connect(m_okButton, &CPushButton::clicked, this, &CMessageBox::onOkClick);
    buttonRow->addWidget(m_okButton);
    m_cancelButton = new CPushButton(buttonRow);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setText(tr("取消"));
    m_cancelButton->setFixedSize(100, 40);
    connect(m_cancelButton, &CPushButton::clicked, this, &CMessageBox::onCancelClick);
    buttonRow->addWidget(m_cancelButton);
    buttonRow->addStretch();
    layout->addWidget(buttonRow, 0);
    layout->addSpacing(20);
    layout->addStretch();
}

// The answerer gets every argument except modal, and no box is created for it. Otherwise the
// result is m_confirmed, which starts false, so a box closed by anything but the OK button counts
// as a refusal.
bool CMessageBox::showMessage(const QString& title, const QString& text, QWidget* parent,
                              bool modal, bool showCancel, bool showOk) {
    if (answerer()) {
        return answerer()(title, text, parent, showCancel, showOk);
    }
    CMessageBox box(parent);
    box.adjustSize();
    box.setText(text);
    box.setTitle(title);
    box.setOkVisible(showOk);
    box.setCancelVisible(showCancel);
    box.setMinimumSize(500, 250);
    box.m_textLabel->setMinimumWidth(450);
    if (!modal) {
        // Done before exec, because changing the window flags hides a widget that is already
        // shown.
        box.setWindowFlags(box.windowFlags() | Qt::Popup);
    }
    // Without a parent the box is centred over the active window; if there is none either,
    // moveToCenter gets null.
    QWidget* over = parent ? parent : QApplication::activeWindow();
    if (over && over != &box) {
        moveToCenter(&box, over);
    } else {
        moveToCenter(&box, nullptr);
    }
    box.exec();
    // The box is still alive here, so its answer is read before it is destroyed on return.
    return box.m_confirmed;
}

void CMessageBox::setAnswerer(Answerer function) {
    answerer() = std::move(function);
}

void CMessageBox::setTitle(const QString& title) {
    m_titleLabel->setText(title);
}

void CMessageBox::setText(const QString& text) {
    m_textLabel->setText(text);
}

void CMessageBox::setOkVisible(bool visible) {
    m_okButton->setVisible(visible);
}

void CMessageBox::setCancelVisible(bool visible) {
    m_cancelButton->setVisible(visible);
}

void CMessageBox::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    skin->beginGroup(QStringLiteral("public"));
    // Read before the styleButton calls below, as those switch the skin manager to the button
    // group.
    const QString border = skin->stringValue(QStringLiteral("SubWindowBorderColor"));
    setBorderWidth(1);
    setRadius(3);
    setBackgroundColor(QColor(QStringLiteral("#fff5f5f5")));
    setBorderColor(QColor(border));
    styleButton(m_okButton, skin, QStringLiteral("Confirm"));
    styleButton(m_cancelButton, skin, QStringLiteral("Cancel"));
}

// The signal goes out first: a directly connected slot runs while the box is still open and, on a
// first click, while isConfirmed() is still false.
void CMessageBox::onOkClick(bool) {
    emit okClick();
    m_confirmed = true;
    close();
}

void CMessageBox::onCancelClick(bool) {
    emit cancelClick();
    // Clears an OK left from an earlier showing if the same box object is used again.
    m_confirmed = false;
    close();
}

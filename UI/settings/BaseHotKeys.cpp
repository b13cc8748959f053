/*
 * Captures a key combination typed into a small dialog and keeps it for the caller. The dialog
 * filters its own events: a key press goes from eventFilter to captureKey, which asks
 * captureHotKeyPress whether it is usable and, if so, updates label and pair together. The two
 * buttons both close the dialog and differ only in the accepted flag, so a caller checks
 * isAccepted() before it uses hotKey().
 */
#include "BaseHotKeys.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "SettingsRules.h"
#include "SettingsStyles.h"
#include "UI/Core/HotKeyText.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

CBaseHotKeys::CBaseHotKeys(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    setFixedSize(320, 165);
    setFixed(true);

    m_hintLabel = new CLabelEx(0);
    m_hintLabel->setText(tr("   请直接在键盘上输入新的快捷键"));
    m_keyLabel = new CLabelEx(0);
    m_keyLabel->setFixedHeight(30);
    m_okButton = new CPushButton(tr("确定"), nullptr);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setFixedSize(65, 30);
    m_cancelButton = new CPushButton(tr("取消"), nullptr);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setFixedSize(65, 30);
    // Every key press is for the dialog itself.
    m_okButton->setFocusPolicy(Qt::NoFocus);
    m_cancelButton->setFocusPolicy(Qt::NoFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addSpacing(10);
    layout->addWidget(m_hintLabel);
    layout->addSpacing(30);
    layout->addWidget(m_keyLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    auto* buttons = new QHBoxLayout;
    buttons->setMargin(0);
    buttons->setSpacing(0);
    // The buttons and their gap take 65 + 8 + 65 = 138 of 320 pixels; the two equal stretches
    // leave 91 on each side.
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addSpacing(8);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addSpacing(10);

    connect(m_okButton, &QPushButton::clicked, this, &CBaseHotKeys::onbtnOK);
    connect(m_cancelButton, &QPushButton::clicked, this, &CBaseHotKeys::onbtnCancel);
    setFocusPolicy(Qt::StrongFocus);
    // A filter sees events before the widget's own event(), which would otherwise use Tab to move
    // the focus before any key handler ran.
    installEventFilter(this);
}

void CBaseHotKeys::setHotKey(int key, int modifiers) {
    m_keyLabel->setText(hotKeyText(key, modifiers));
}

// Also accepts when nothing was captured: hotKey() is then still (0, 0), even if setHotKey has put
// a combination on the label.
void CBaseHotKeys::onbtnOK() {
    m_accepted = true;
    close();
}

void CBaseHotKeys::onbtnCancel() {
    close();
}

bool CBaseHotKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::KeyPress) {
        captureKey(static_cast<QKeyEvent*>(event));
    }
    // The press is observed, not consumed; the base class decides what happens to it next.
    return CFrame::eventFilter(watched, event);
}

void CBaseHotKeys::captureKey(QKeyEvent* event) {
    const int key = event->key();
    const int modifiers = int(event->modifiers());
    // For Ctrl+Alt+A the key is 0x41 and the modifiers are 0x04000000 + 0x08000000 = 0x0C000000. A
    // press that does not match leaves the label and the last captured pair untouched.
    const HotKeyCapture capture = captureHotKeyPress(key, modifiers);
    if (!capture.matched) {
        return;
    }
    m_keyLabel->setText(capture.text);
    m_key = key;
    m_modifiers = modifiers;
}

void CBaseHotKeys::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    applySubWindowBorder(this, skin);
    skin->beginGroup(QStringLiteral("CBaseSystemSettingsWin"));
    const QColor back(skin->stringValue(QStringLiteral("NorBkcolor")));
    const QColor font(skin->stringValue(QStringLiteral("FontColor")));
    const QColor line(skin->stringValue(QStringLiteral("SplitLineColor")));
    setBackgroundColor(back);
    {
        CStyleManager style(m_hintLabel);
        style.setFontColor(QColor(skin->stringValue(QStringLiteral("GroupNameFontColor"))));
    }
    {
        CStyleManager style(m_keyLabel);
        style.setFontSize(25);
        style.setFontColor(font);
    }
    for (CPushButton* button : {m_okButton, m_cancelButton}) {
        CStyleManager style(button);
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
        style.setFontSize(12);
        style.setFontColor(font);
        style.setBackgroundColor(back);
        // Same colour as at rest, so hovering does not change the fill.
        style.setHoverBackgroundColor(back);
        style.setRadius(2);
        style.setBorderWidth(1);
        style.setBorderColor(line);
    }
}

/*
 * Builds a small fixed-size dialog entirely in the constructor, from the title row down to the
 * send button. The head, name and user id come in through setters, and the outcome stays in the
 * accepted flag and the text edit, because nothing is sent from here. updateSkin later replaces
 * the border and button colours, so the button colours set by the constructor last only until it
 * finds a skin.
 */
#include "BaseAddNewFriendWin.h"

#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/Widget.h"

namespace {
const char kFontFamily[] = "Microsoft YaHei";
const char kTextColor[] = "#ff747474";
const int kHeadSize = 80;

void styleText(QWidget* widget) {
    CStyleManager style(widget);
    style.setFontFamily(QLatin1String(kFontFamily));
    style.setFontSize(12);
    style.setFontColor(QColor(QLatin1String(kTextColor)));
}
}  // namespace

CBaseAddNewFriendWin::CBaseAddNewFriendWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    setFixed(true);
    setFixedSize(395, 205);
    setBorderWidth(1);
    setRadius(2);
    setBackgroundColor(QColor(QStringLiteral("#ffffffff")));

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    // Must follow setMargin(0), which sets all four sides and would wipe out the 15 px on the
    // left.
    layout->setContentsMargins(15, 0, 0, 0);

    auto* titleRow = new CHBoxLayout;
    titleRow->setFixedHeight(37);
    auto* title = new CLabel;
    title->setText(tr("添加好友"));
    styleText(title);
    titleRow->addWidget(title);
    titleRow->addStretch();
    // Only the close button of the standard bar shows, at the right edge.
    CCustomTitleBar* bar = createTitleBar();
    bar->maxButton()->hide();
    bar->minButton()->hide();
    // Shrinking the bar to its one remaining button leaves the rest of the row to the title and
    // the stretch, which pushes the bar to the right.
    bar->setFixedWidth(bar->closeButton()->width());
    titleRow->addWidget(bar);
    layout->addWidget(titleRow);

    auto* prompt = new CLabel;
    prompt->setText(tr("请输入验证信息:"));
    // 90 is the head's 80 px plus the 10 px gap of the row below, so the prompt starts level with
    // the edit.
    prompt->setContentsMargins(90, 0, 0, 0);
    styleText(prompt);
    layout->addWidget(prompt);
    layout->addSpacing(5);

    auto* editRow = new CHBoxLayout;
    m_head = new CWidget;
    m_head->setFixedSize(kHeadSize, kHeadSize);
    editRow->addWidget(m_head);
    editRow->addSpacing(10);
    m_verifyEdit = new QTextEdit;
    // Text the user pastes loses its formatting, so the request is typed and kept as plain text.
    m_verifyEdit->setAcceptRichText(false);
    m_verifyEdit->setFixedHeight(80);
    {
        CStyleManager style(m_verifyEdit);
        style.setFontFamily(QLatin1String(kFontFamily));
        style.setFontSize(12);
        style.setFontColor(QColor(QLatin1String(kTextColor)));
        style.setBorderWidth(1);
        style.setBorderColor(QColor(QStringLiteral("#ffdbdbdb")));
    }
    editRow->addWidget(m_verifyEdit);
    editRow->addSpacing(15);
    layout->addWidget(editRow);
    layout->addSpacing(5);

    auto* nameRow = new CHBoxLayout;
    m_nameLabel = new CLabel;
    // With automatic width off and the width fixed to the head's 80 px, the name stays centred
    // under the head however long it is.
    m_nameLabel->setAutoWidth(false);
    m_nameLabel->setFixedWidth(kHeadSize);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    styleText(m_nameLabel);
    nameRow->addWidget(m_nameLabel);
    nameRow->addStretch();
    layout->addWidget(nameRow);

    auto* buttonRow = new CHBoxLayout;
    buttonRow->addStretch();
    m_sendButton = new CPushButton(tr("发送验证"), nullptr);
    m_sendButton->setFixedSize(100, 37);
    {
        CStyleManager style(m_sendButton);
        style.setFontFamily(QLatin1String(kFontFamily));
        style.setFontSize(14);
        style.setBorderWidth(1);
        style.setRadius(2);
        style.setFontColor(QColor(QStringLiteral("#ffffff")));
        style.setBackgroundColor(QColor(QStringLiteral("#ff1eb1e9")));
    }
    buttonRow->addWidget(m_sendButton);
    buttonRow->addSpacing(10);
    layout->addWidget(buttonRow);
    layout->addStretch();

    // The connection is made by name at run time: renaming the slot without changing this string
    // still compiles, but the button then does nothing.
    connect(m_sendButton, SIGNAL(clicked(bool)), this, SLOT(onOkBtnClicked()));
}

CBaseAddNewFriendWin::~CBaseAddNewFriendWin() = default;

void CBaseAddNewFriendWin::setHeadImage(const QImage& image) {
    m_head->setFixedSize(kHeadSize, kHeadSize);
    QPalette palette;
    // A texture brush repeats when it is smaller than the widget, so the image is scaled to
    // exactly the head's size, fixed just above. A 160 x 80 picture is halved in width only and
    // becomes 80 x 80.
    palette.setBrush(
        QPalette::All, QPalette::Window,
        QBrush(image.scaled(m_head->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    m_head->setPalette(palette);
    // Without this a child widget does not paint its palette's window brush, and the picture would
    // stay invisible.
    m_head->setAutoFillBackground(true);
}

void CBaseAddNewFriendWin::setUserName(const QString& name) {
    m_nameLabel->setText(name);
}

QString CBaseAddNewFriendWin::userName() const {
    return m_nameLabel ? m_nameLabel->text() : QString();
}

void CBaseAddNewFriendWin::onOkBtnClicked() {
    // Set before close(), so that whatever runs during the close already sees the dialog as
    // accepted. Nothing resets the flag afterwards.
    m_accepted = true;
    close();
}

void CBaseAddNewFriendWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    // The group is chosen before its keys are read; the button's colours come from another group,
    // so each lookup has to stay below its own beginGroup.
    skin->beginGroup(QStringLiteral("public"));
    setBorderColor(QColor(skin->stringValue(QStringLiteral("SubWindowBorderColor"))));
    if (!m_sendButton) {
        return;
    }
    skin->beginGroup(QStringLiteral("ButtonCommonAttribute"));
    CStyleManager style(m_sendButton);
    style.setFontColor(QColor(skin->stringValue(QStringLiteral("NorTextColor_Confirm"))));
    style.setBackgroundColor(QColor(skin->stringValue(QStringLiteral("NorBkcolor_Confirm"))));
    style.setHoverBackgroundColor(QColor(skin->stringValue(QStringLiteral("HotBkcolor_Confirm"))));
}

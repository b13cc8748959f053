/*
 * Presents a new version with its logo, name, version line and description, and offers three
 * answers. The constructor builds the column and connects the buttons; the setters fill in the
 * content afterwards, with the description passing through newVersionDescriptionHtml before it
 * reaches a read-only text view. In this class the answer handlers only write a debug line and
 * leave the dialog open. updateSkin colours the dialog from its own skin group first and the
 * buttons from a shared group last.
 */
#include "BaseNewVersionWin.h"

#include <QDebug>
#include <QScrollBar>
#include <QVBoxLayout>

#include "SettingsRules.h"
#include "UI/Core/BoxLayout.h"
#include "SettingsStyles.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/Widget.h"

namespace {
const QString kFont = QStringLiteral("Microsoft YaHei");

// One of the shared answer buttons; suffix "Confirm" or "Cancel".
void styleAnswerButton(CPushButton* button, CSkinManager* skin, const QString& suffix) {
    // Changes the current group of the shared skin manager and does not restore it, so a caller
    // has to finish reading its own group first.
    skin->beginGroup(QStringLiteral("ButtonCommonAttribute"));
    CStyleManager style(button);
    style.setFontFamily(kFont);
    style.setFontSize(16);
    // Only the confirming button gets a text colour here; for "Cancel" the text colour is not set.
    if (suffix == QLatin1String("Confirm")) {
        style.setFontColor(QColor(skin->stringValue(QStringLiteral("NorTextColor_Confirm"))));
    }
    // The suffix completes the key, so "Cancel" reads NorBkcolor_Cancel, HotBkcolor_Cancel and
    // PressDownbkcolor_Cancel. Another suffix would need its own set of these keys in the skin and
    // would get the bordered look below.
    style.setBackgroundColor(QColor(skin->stringValue("NorBkcolor_" + suffix)));
    style.setHoverBackgroundColor(QColor(skin->stringValue("HotBkcolor_" + suffix)));
    style.setPressedBackgroundColor(QColor(skin->stringValue("PressDownbkcolor_" + suffix)));
    style.setRadius(2);
    if (suffix == QLatin1String("Confirm")) {
        style.setBorderWidth(0);
    } else {
        style.setBorderWidth(1);
        style.setBorderColor(QColor(skin->stringValue(QStringLiteral("BorderColor_Cancel"))));
    }
}
}  // namespace

CDescriptionView::CDescriptionView(QWidget* parent) : QTextEdit(parent) {}

// Qt calls this when the shown HTML refers to an outside resource such as an image or a style
// sheet. The name is noted in m_refused and an invalid QVariant is returned, so no data comes from
// this override. The resource type is ignored.
QVariant CDescriptionView::loadResource(int, const QUrl& name) {
    m_refused << name.toString();
    return QVariant();
}

CBaseNewVersionWin::CBaseNewVersionWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    setFixedSize(470, 460);
    m_titleBar = buildTitleBar();

    m_logoWidget = new CWidget;
    m_logoWidget->setObjectName(QStringLiteral("logoWidget"));
    m_logoWidget->setFixedSize(90, 90);
    m_nameLabel = new CLabelEx(0);
    m_nameLabel->setFixedHeight(20);
    m_splitLine = new CWidget;
    m_splitLine->setObjectName(QStringLiteral("splitLine"));
    m_splitLine->setFixedSize(430, 1);
    m_infoBox = new CVBoxLayout;
    m_infoBox->setObjectName(QStringLiteral("infoBox"));
    // The content takes 15 + 5 + 145 = 165 of the 180 pixels; the stretch added to the box below
    // keeps the other 15 at its bottom.
    m_infoBox->setFixedSize(390, 180);
    m_versionLabel = new CLabelEx(0);
    m_versionLabel->setFixedHeight(15);
    m_descriptionEdit = new CDescriptionView;
    m_descriptionEdit->setObjectName(QStringLiteral("descriptionEdit"));
    m_descriptionEdit->setFixedSize(390, 145);
    // Stops editing by the user only; setHtml still replaces the content.
    m_descriptionEdit->setReadOnly(true);
    m_ignoreButton = new CPushButton(nullptr);
    m_ignoreButton->setObjectName(QStringLiteral("ignoreButton"));
    m_ignoreButton->setText(tr("忽略该版本"));
    m_nextButton = new CPushButton(nullptr);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_nextButton->setText(tr("下次更新"));
    m_installButton = new CPushButton(nullptr);
    m_installButton->setObjectName(QStringLiteral("installButton"));
    m_installButton->setText(tr("立即安装"));
    for (CPushButton* button : {m_ignoreButton, m_nextButton, m_installButton}) {
        button->setFixedSize(138, 35);
    }

    // From the gap under the title bar to the bottom of the buttons the column takes 17 + 90 + 18
    // + 20 + 22 + 1 + 13 + 180 + 35 = 396 of 460 pixels. The title bar and the last stretch share
    // the remaining 64.
    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar, 0);
    layout->addSpacing(17);
    layout->addWidget(m_logoWidget, 0, Qt::AlignHCenter);
    layout->addSpacing(18);
    layout->addWidget(m_nameLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(22);
    layout->addWidget(m_splitLine, 0, Qt::AlignHCenter);
    layout->addSpacing(13);
    m_infoBox->addWidget(m_versionLabel);
    m_infoBox->addSpacing(5);
    m_infoBox->addWidget(m_descriptionEdit);
    m_infoBox->addStretch();
    layout->addWidget(m_infoBox, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setMargin(0);
    buttons->setSpacing(0);
    // The row takes 18 + 3 * 138 + 2 * 8 = 448 of 470 pixels, so 22 are left for the stretch. A
    // wider button or gap has to fit into those.
    buttons->addSpacing(18);
    buttons->addWidget(m_ignoreButton);
    buttons->addSpacing(8);
    buttons->addWidget(m_nextButton);
    buttons->addSpacing(8);
    buttons->addWidget(m_installButton);
    buttons->addStretch();
    layout->addLayout(buttons, 0);
    layout->addStretch();

    setFixed(true);
    // The lambdas drop the checked flag that clicked carries, so the handlers are called without
    // arguments.
    connect(m_ignoreButton, &QPushButton::clicked, this, [this] { onbtnIgnore(); });
    connect(m_nextButton, &QPushButton::clicked, this, [this] { onbtnNext(); });
    connect(m_installButton, &QPushButton::clicked, this, [this] { onbtnUpdata(); });
}

// Sets m_titleLabel as well as returning the bar, and updateSkin relies on that label.
CCustomTitleBar* CBaseNewVersionWin::buildTitleBar() {
    m_titleLabel = new CLabelEx(0);
    m_titleLabel->setText(tr("新版本"));
    setWindowTitle(tr("新版本"));
    return buildTextTitleBar(this, m_titleLabel, 37);
}

void CBaseNewVersionWin::setLogo(const QString& path) {
    setLogoImage(m_logoWidget, path);
}

void CBaseNewVersionWin::setNameText(const QString& text) {
    if (m_nameLabel) {
        m_nameLabel->setText(text);
    }
}

void CBaseNewVersionWin::setVersionText(const QString& text) {
    if (m_versionLabel) {
        m_versionLabel->setText(text);
    }
}

// Each call replaces the whole description. Setting the HTML can lead to loadResource calls on the
// view.
void CBaseNewVersionWin::setDescription(const QString& description) {
    if (m_descriptionEdit) {
        m_descriptionEdit->setHtml(newVersionDescriptionHtml(description));
    }
}

void CBaseNewVersionWin::onbtnIgnore() {
    qDebug() << "忽略";
}

void CBaseNewVersionWin::onbtnNext() {
    qDebug() << "下次更新";
}

void CBaseNewVersionWin::onbtnUpdata() {
    qDebug() << "立刻升级";
}

void CBaseNewVersionWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    applySubWindowBorder(this, skin);
    skin->beginGroup(QStringLiteral("CBaseNewVersionWin"));
    // Read once and reused below: the description view gets the dialog's own background and no
    // border, so it blends into the window.
    const QColor back(skin->stringValue(QStringLiteral("NorBkcolor")));
    const QColor font(skin->stringValue(QStringLiteral("FontColor")));
    setBackgroundColor(back);
    styleSettingsText(m_nameLabel, 18, font);
    styleSettingsText(m_titleLabel, 13, font);
    {
        CStyleManager style(m_splitLine);
        style.setBackgroundColor(QColor(skin->stringValue(QStringLiteral("SplitLineColor"))));
    }
    styleSettingsText(m_versionLabel, 14,
                      QColor(skin->stringValue(QStringLiteral("VersionFontColor"))));
    {
        CStyleManager style(m_descriptionEdit);
        style.setBackgroundColor(back);
        style.setBorderWidth(0);
        style.setFontFamily(kFont);
        style.setFontSize(12);
        style.setFontColor(font);
    }
    // The scroll bar is a widget of its own and gets its style sheet separately from the text
    // view.
    m_descriptionEdit->verticalScrollBar()->setStyleSheet(CSkinManager::vScrollBarStyle());
    // The buttons come last because styleAnswerButton switches the skin group; a read of a
    // CBaseNewVersionWin key after this point would look in ButtonCommonAttribute.
    styleAnswerButton(m_installButton, skin, QStringLiteral("Confirm"));
    styleAnswerButton(m_ignoreButton, skin, QStringLiteral("Cancel"));
    styleAnswerButton(m_nextButton, skin, QStringLiteral("Cancel"));
}

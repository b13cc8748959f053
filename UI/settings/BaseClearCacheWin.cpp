/*
 * Builds the cache dialog and switches it between a row of check boxes and a progress box. Both
 * are created once in the constructor and share the same place in the column; setDisplayState
 * shows one, hides the other and records the state. A click on a button goes to a virtual slot,
 * where a derived class can start the deletion, read the ticks and move the state on. updateSkin
 * applies the skin's colours and can run again at any time.
 */
#include "BaseClearCacheWin.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "SettingsStyles.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {
const QString kFont = QStringLiteral("Microsoft YaHei");

// The object name is fixed while the text is translated, so look-ups by name work in any language.
// The name has to be Latin-1.
QCheckBox* choice(const QString& text, const char* name) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QLatin1String(name));
    box->setFixedHeight(20);
    return box;
}

}  // namespace

CBaseClearCacheWin::CBaseClearCacheWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    setFixedSize(450, 180);
    setWindowTitle(tr("清除缓存"));
    // May be null; the constructor then skips the heading's colour and takes the animation from
    // the built-in image folder.
    CSkinManager* skin = CSkinManager::instance();

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);

    auto* header = new CHBoxLayout;
    header->setFixedHeight(37);
    header->addSpacing(10);
    auto* heading = new CLabel(tr("清除以下缓存"), nullptr);
    heading->setObjectName(QStringLiteral("headingLabel"));
    {
        CStyleManager style(heading);
        style.setFontFamily(kFont);
        style.setFontSize(14);
        if (skin) {
            skin->beginGroup(QStringLiteral("CBaseSystemSettingsWin"));
            style.setFontColor(QColor(skin->stringValue(QStringLiteral("FontColor"))));
        }
    }
    header->addWidget(heading, 0, Qt::AlignVCenter);
    CCustomTitleBar* bar = createTitleBar();
    setTitleBar(bar);
    bar->setMinVisible(false);
    bar->setMaxVisible(false);
    // The bar has the row's only stretch factor, so it fills the width to the right of the
    // heading.
    header->addWidget(bar, 1);
    layout->addWidget(header, 0);

    m_splitLine = new CHBoxLayout;
    m_splitLine->setObjectName(QStringLiteral("splitLine"));
    // Centred in the 450 pixel dialog, the 420 pixel line leaves 15 pixels free on each side.
    m_splitLine->setFixedSize(420, 1);
    layout->addWidget(m_splitLine, 0, Qt::AlignHCenter);
    // This stretch and the one after the options row enclose both the progress box and the
    // options. A hidden widget takes no room in a Qt layout, so whichever of the two is visible
    // sits midway between the split line and the buttons.
    layout->addStretch();

    m_progressBox = new CVBoxLayout;
    m_progressBox->setObjectName(QStringLiteral("progressBox"));
    m_loadingGif = new CGifControl;
    m_loadingGif->setObjectName(QStringLiteral("loadingGif"));
    // Without a skin manager the path becomes "://Image/public/gif/loading.gif".
    m_loadingGif->setFileName((skin ? skin->skinPath() : QStringLiteral("://Image")) +
                              QStringLiteral("/public/gif/loading.gif"));
    m_progressBox->addWidget(m_loadingGif, 1, Qt::AlignHCenter);
    m_progressBox->addSpacing(10);
    m_progressLabel = new CLabel(tr("正在删除..."), nullptr);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    {
        CStyleManager style(m_progressLabel);
        style.setFontFamily(kFont);
        style.setFontSize(14);
    }
    m_progressBox->addWidget(m_progressLabel, 1, Qt::AlignHCenter);
    // Started once here, while the box is still to be hidden; setDisplayState neither starts nor
    // stops the animation.
    m_loadingGif->start();
    layout->addWidget(m_progressBox, 0);

    m_optionsRow = new CHBoxLayout;
    m_optionsRow->setObjectName(QStringLiteral("optionsRow"));
    m_optionsRow->addSpacing(40);
    auto* column = new CVBoxLayout;
    column->setSpacing(5);
    m_pictureCheck = choice(tr("图片"), "pictureCheck");
    m_fileCheck = choice(tr("文件"), "fileCheck");
    m_chatCheck = choice(tr("聊天记录"), "chatCheck");
    column->addWidget(m_pictureCheck);
    column->addWidget(m_fileCheck);
    column->addWidget(m_chatCheck);
    m_optionsRow->addWidget(column);
    m_optionsRow->addStretch();
    layout->addWidget(m_optionsRow, 0);
    layout->addStretch();

    auto* buttons = new CHBoxLayout;
    buttons->addStretch();
    m_okButton = new CPushButton(tr("确定"), nullptr);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setFixedSize(60, 25);
    buttons->addWidget(m_okButton);
    buttons->addSpacing(10);
    m_closeButton = new CPushButton(tr("关闭"), nullptr);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setFixedSize(60, 25);
    buttons->addWidget(m_closeButton);
    buttons->addStretch();
    layout->addWidget(buttons, 0);
    layout->addSpacing(10);

    connect(m_okButton, &QPushButton::clicked, this, [this] { onOk(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { onClose(); });
    // Has to come after the rows were added to the layout. That gave them the dialog as parent,
    // and show() on a widget without a parent would open it as a window of its own. It also moves
    // m_state from -1 to 0.
    setDisplayState(0);
}

// Only visibility and the progress text change, so the ticks survive and can still be read in
// states 1 and 2. The close button is left visible in each state.
void CBaseClearCacheWin::setDisplayState(int state) {
    switch (state) {
        case 0:
            m_optionsRow->show();
            m_progressBox->hide();
            m_okButton->show();
            break;
        case 1:
        case 2:
            m_optionsRow->hide();
            m_progressBox->show();
            m_progressLabel->setText(state == 1 ? tr("正在删除...") : tr("删除完毕"));
            m_okButton->hide();
            break;
        default:
            // Returns before m_state is written, so displayState() keeps naming what is on screen.
            return;
    }
    m_state = state;
}

bool CBaseClearCacheWin::isPictureChecked() const {
    return m_pictureCheck->isChecked();
}

bool CBaseClearCacheWin::isFileChecked() const {
    return m_fileCheck->isChecked();
}

bool CBaseClearCacheWin::isChatChecked() const {
    return m_chatCheck->isChecked();
}

// Empty in the base, so a click leaves the display state at 0. An override has to call
// setDisplayState itself to show progress.
void CBaseClearCacheWin::onOk() {}

void CBaseClearCacheWin::onClose() {
    close();
}

void CBaseClearCacheWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    applySubWindowBorder(this, skin);
    const QString folder = skin->skinPath();
    skin->beginGroup(QStringLiteral("CBaseClearCacheWin"));
    setBackgroundColor(QColor(skin->stringValue(QStringLiteral("NorBkcolor"))));
    for (QCheckBox* box : {m_pictureCheck, m_fileCheck, m_chatCheck}) {
        CStyleManager style(box);
        style.setFontFamily(kFont);
        style.setFontSize(14);
        style.setFontColor(QColor(skin->stringValue(QStringLiteral("FontColor"))));
        setSkinCheckIndicators(style, folder);
        // Takes the boxes out of the Tab order, so they are ticked with the mouse.
        box->setFocusPolicy(Qt::NoFocus);
    }
    for (CPushButton* button : {m_okButton, m_closeButton}) {
        CStyleManager style(button);
        style.setFontFamily(kFont);
        style.setFontSize(13);
        // The button text takes the dialog's background colour, so it contrasts with the button's
        // own fill. A skin that changes NorBkcolor changes both.
        style.setFontColor(QColor(skin->stringValue(QStringLiteral("NorBkcolor"))));
        style.setBackgroundColor(QColor(skin->stringValue(QStringLiteral("BtnBkColor"))));
        style.setHoverBackgroundColor(QColor(skin->stringValue(QStringLiteral("BtnHotBkColor"))));
        style.setPressedBackgroundColor(QColor(skin->stringValue(QStringLiteral("BtnBkColor"))));
        style.setRadius(3);
        style.setBorderWidth(0);
    }
    CStyleManager line(m_splitLine);
    line.setBackgroundColor(QColor(skin->stringValue(QStringLiteral("SplitLineColor"))));
}

/*
 * Builds a settings page as one vertical column of headed sections, and routes each control to a
 * virtual slot that a subclass can override. The widgets themselves hold most of the state:
 * setters write to them and getters read them back. The two hot keys are the exception, kept as
 * pairs of key and modifiers because the buttons show only their text. The base itself handles
 * choosing a folder and capturing a hot key; its other slots do nothing. buildPages must run
 * before anything else touches the widgets, since it creates them all.
 */
#include "BaseSystemSettingsWin.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "BaseHotKeys.h"
#include "SettingsRules.h"
#include "SettingsStyles.h"
#include "UI/Core/BaseComboBox.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/FolderDialog.h"
#include "UI/Core/GroupSetItem.h"
#include "UI/Core/HotKeyText.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/Widget.h"

namespace {
// Section rows are indented under their heading.
const int kIndent = 88;
const QString kFont = QStringLiteral("Microsoft YaHei");

// Made without a parent, like the other helpers' widgets; the page takes ownership when the
// widget's layout becomes part of the main layout.
GroupSetItem* sectionHeading(const QString& text) {
    auto* item = new GroupSetItem(5);
    item->setText(text);
    return item;
}

// Without keyboard focus a box is switched with the mouse, and no focus frame is drawn around it.
QCheckBox* switchBox(const QString& text, const char* name) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QLatin1String(name));
    box->setFixedHeight(20);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

CLabelEx* caption(const QString& text) {
    auto* label = new CLabelEx(0);
    label->setText(text);
    return label;
}

// A row starting with the section indent.
QHBoxLayout* indentedRow() {
    auto* row = new QHBoxLayout;
    row->setMargin(0);
    row->setSpacing(0);
    row->addSpacing(kIndent);
    return row;
}

// The hover colour equals the normal background, so the button does not change under the mouse.
// Passing the background as the border colour too makes the frame invisible while its 1 px width
// still counts.
void styleFramedButton(QWidget* button, int fontSize, const QColor& font, const QColor& back,
                       const QColor& border) {
    CStyleManager style(button);
    style.setFontFamily(kFont);
    style.setFontSize(fontSize);
    style.setFontColor(font);
    style.setBackgroundColor(back);
    style.setHoverBackgroundColor(back);
    style.setBorderWidth(1);
    style.setBorderColor(border);
    style.setRadius(2);
}

}  // namespace

CBaseSystemSettingsWin::CBaseSystemSettingsWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    // Comes first because the connections below need the widgets to exist; connecting a null
    // sender would fail.
    buildPages();
    setFixedSize(463, 640);
    setFixed(true);

    // The lambdas drop the checked argument of clicked and call the slots virtually, so overrides
    // in a subclass are reached. With this as context, the connections end together with the
    // window.
    connect(m_changePathButton, &QPushButton::clicked, this, [this] { onSavePath(); });
    connect(m_logoutButton, &QPushButton::clicked, this, [this] { onbtnQuit(); });
    connect(m_upgradeButton, &QPushButton::clicked, this, [this] { onbtnVersion(); });
    connect(m_clearCacheButton, &QPushButton::clicked, this, [this] { onbtnClear(); });
    connect(m_screenShotButton, &QPushButton::clicked, this, [this] { onbtnScreenShot(); });
    connect(m_homeButton, &QPushButton::clicked, this, [this] { onbtnHome(); });
    // The signal is overloaded, so QOverload names the variant that carries the row index.
    connect(m_sendKeyBox, QOverload<int>::of(&CBaseComboBox::sigcurrenIndex), this,
            [this](int index) { onbtnSendMsg(index); });
    // The boxes are connected through clicked, not toggled. Qt does not emit clicked for
    // setChecked, so filling in stored values with the setters does not run these slots; only the
    // user's own clicks do.
    connect(m_newMsgBox, &QCheckBox::clicked, this, [this](bool on) { onckNewMsg(on); });
    connect(m_autoStartBox, &QCheckBox::clicked, this, [this](bool on) { onckAutoStart(on); });
    connect(m_splitScreenBox, &QCheckBox::clicked, this, [this](bool on) { onckSplitScreen(on); });
}

CCustomTitleBar* CBaseSystemSettingsWin::buildTitleBar() {
    auto* bar = new CCustomTitleBar(this);
    bar->setFixedHeight(37);
    auto* row = new QHBoxLayout(bar);
    row->setMargin(0);
    row->setSpacing(0);
    // The stretch pushes the close button to the right edge, and the top alignment keeps it in the
    // corner of the 37 px bar.
    row->addStretch();
    row->addWidget(bar->createCloseButton(nullptr), 0, Qt::AlignTop);
    return bar;
}

// Adds the sections from top to bottom, so the order of the code is the order on screen. Rows are
// filled before they join the main layout; at that moment Qt gives their widgets this window as
// parent.
void CBaseSystemSettingsWin::buildPages() {
    auto* main = new QVBoxLayout(this);
    main->setMargin(0);
    main->setSpacing(0);

    m_titleBar = buildTitleBar();
    setTitleBar(m_titleBar);
    main->addWidget(m_titleBar);
    m_heading = caption(tr("设置"));
    main->addWidget(m_heading, 0, Qt::AlignHCenter);
    main->addSpacing(20);

    // Account.
    main->addWidget(sectionHeading(tr("账号设置")));
    main->addSpacing(15);
    m_head = new CWidget;
    m_head->setObjectName(QStringLiteral("headWidget"));
    m_head->setFixedSize(56, 56);
    m_nameLabel = new CLabelEx(0);
    m_nameLabel->setMinimumWidth(200);
    m_departmentLabel = new CLabelEx(0);
    m_departmentLabel->setMinimumWidth(200);
    m_logoutButton = new CPushButton(tr("退出登录"), nullptr);
    m_logoutButton->setObjectName(QStringLiteral("logoutButton"));
    m_logoutButton->setFixedSize(63, 31);
    {
        // A widget rather than a bare layout holds this row, so that its height can be fixed to
        // that of the head picture. The fixed parts take 88 + 56 + 15 + 200 + 63 + 15 = 437 of the
        // 463 px, and the stretch before the log-out button absorbs the remaining 26.
        auto* holder = new CWidget;
        holder->setFixedHeight(56);
        auto* row = indentedRow();
        holder->setLayout(row);
        row->addWidget(m_head);
        row->addSpacing(15);
        auto* column = new QVBoxLayout;
        column->setMargin(0);
        column->setSpacing(0);
        column->addStretch();
        column->addWidget(m_nameLabel);
        column->addSpacing(5);
        column->addWidget(m_departmentLabel);
        row->addLayout(column);
        row->addStretch();
        row->addWidget(m_logoutButton, 0, Qt::AlignVCenter);
        row->addSpacing(15);
        main->addWidget(holder);
    }
    main->addSpacing(25);
    // A default picture until a caller sets another. It has to come after m_head has its fixed
    // size, because the picture is scaled to that widget.
    setHeadImage(QStringLiteral(":/Image/heads/user_blue.png"));

    // Notifications and start-up.
    main->addWidget(sectionHeading(tr("消息通知")));
    m_newMsgBox = switchBox(tr("  开启新消息声音提醒"), "newMsgBox");
    m_autoStartBox = switchBox(tr("  开机时自动启动"), "autoStartBox");
    m_splitScreenBox = switchBox(tr("  开启分屏聊天"), "splitScreenBox");
    {
        auto* row = indentedRow();
        auto* column = new QVBoxLayout;
        column->setMargin(0);
        column->setSpacing(0);
        column->addSpacing(10);
        column->addWidget(m_newMsgBox);
        column->addSpacing(5);
        column->addWidget(m_autoStartBox);
        column->addSpacing(5);
        column->addWidget(m_splitScreenBox);
        column->addSpacing(10);
        row->addLayout(column);
        row->addStretch();
        main->addLayout(row);
    }

    // Files.
    main->addWidget(sectionHeading(tr("文件管理")));
    main->addSpacing(10);
    m_pathCaption = caption(tr("保存路径:"));
    m_savePathEdit = new QLineEdit;
    m_savePathEdit->setObjectName(QStringLiteral("m_labSavePaths"));
    m_savePathEdit->setFixedSize(200, 30);
    // Read-only and without focus, so the user cannot type a path here; a new one comes from the
    // folder dialog or from setSavePath.
    m_savePathEdit->setFocusPolicy(Qt::NoFocus);
    m_savePathEdit->setReadOnly(true);
    m_changePathButton = new CPushButton(tr("更改"), nullptr);
    m_changePathButton->setObjectName(QStringLiteral("changePathButton"));
    m_changePathButton->setFixedSize(50, 30);
    {
        auto* row = indentedRow();
        // Beside the caption the row needs 88 + 200 + 5 + 50 + 15 = 358 px, which leaves at most
        // 105 px for the caption in the fixed 463 px window. A longer translation has to fit in
        // that.
        row->addWidget(m_pathCaption);
        row->addWidget(m_savePathEdit);
        row->addSpacing(5);
        row->addWidget(m_changePathButton);
        row->addSpacing(15);
        row->addStretch();
        main->addLayout(row);
    }
    main->addSpacing(15);

    // Keys.
    main->addWidget(sectionHeading(tr("快捷键")));
    m_sendKeyCaption = caption(tr("聊天发送消息:"));
    m_screenShotCaption = caption(tr("截取屏幕:"));
    m_homeCaption = caption(tr("打开主界面:"));
    m_sendKeyBox = new CBaseComboBox;
    // The three key controls are as wide as the path field, its gap and its button together: 200 +
    // 5 + 50 = 255.
    m_sendKeyBox->setFixedSize(255, 30);
    m_sendKeyBox->setIndent(60);
    m_sendKeyBox->setItemWidth(25);
    // The order of these two entries is relied on: setEnterSends and enterSends work with the row
    // number, not the text, so a new entry must not go in front of them.
    m_sendKeyBox->addItem(QStringLiteral("Enter"), 0);
    m_sendKeyBox->addItem(QStringLiteral("Ctrl + Enter"), 0);
    // Both key buttons start without text; setScreenShotHotKey and setHomeHotKey fill it in.
    m_screenShotButton = new CPushButton(nullptr);
    m_screenShotButton->setObjectName(QStringLiteral("screenShotButton"));
    m_screenShotButton->setFixedSize(255, 30);
    m_homeButton = new CPushButton(nullptr);
    m_homeButton->setObjectName(QStringLiteral("homeButton"));
    m_homeButton->setFixedSize(255, 30);
    {
        auto* row = indentedRow();
        auto* grid = new QGridLayout;
        grid->setMargin(0);
        grid->setHorizontalSpacing(0);
        grid->setVerticalSpacing(15);
        // A grid gives the three captions one common column, so the controls start at the same x
        // position whatever the caption lengths.
        grid->addWidget(m_sendKeyCaption, 0, 0);
        grid->addWidget(m_sendKeyBox, 0, 1);
        grid->addWidget(m_screenShotCaption, 1, 0);
        grid->addWidget(m_screenShotButton, 1, 1);
        grid->addWidget(m_homeCaption, 2, 0);
        grid->addWidget(m_homeButton, 2, 1);
        auto* column = new QVBoxLayout;
        column->setMargin(0);
        column->setSpacing(0);
        column->addSpacing(15);
        column->addLayout(grid);
        column->addSpacing(15);
        row->addLayout(column);
        row->addSpacing(15);
        row->addStretch();
        main->addLayout(row);
    }

    // Version.
    main->addWidget(sectionHeading(tr("当前版本")));
    main->addSpacing(5);
    m_versionLabel = new CLabelEx(0);
    // Its width is fixed: the label must not shrink to a measured text width.
    m_versionLabel->setAutoWidth(false);
    m_versionLabel->setFixedWidth(120);
    m_upgradeButton = new CPushButton(tr("升级最新版"), nullptr);
    m_upgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    m_upgradeButton->setFixedWidth(75);
    m_newVersionDot = new CRedDot;
    // Hidden explicitly, so showing the window does not show the dot with it;
    // setNewVersionDotVisible switches it on.
    m_newVersionDot->hide();
    m_clearCacheButton = new CPushButton(tr("清除缓存"), nullptr);
    m_clearCacheButton->setObjectName(QStringLiteral("clearCacheButton"));
    // The button is wired and styled like the others, but this class does not show it. A subclass
    // that wants it can call show() on clearCacheButton().
    m_clearCacheButton->hide();
    {
        auto* row = indentedRow();
        row->addWidget(m_versionLabel);
        row->addSpacing(15);
        row->addWidget(m_upgradeButton);
        row->addWidget(m_newVersionDot, 0, Qt::AlignTop);
        row->addSpacing(15);
        row->addWidget(m_clearCacheButton);
        row->addStretch();
        main->addLayout(row);
    }
    // Takes up the spare height at the bottom, so the sections stay packed at the top instead of
    // spreading out.
    main->addStretch();
}

// ---- Setters ----

void CBaseSystemSettingsWin::setUserName(const QString& name) {
    m_nameLabel->setText(name);
}

QString CBaseSystemSettingsWin::userName() const {
    return m_nameLabel->text();
}

void CBaseSystemSettingsWin::setDepartment(const QString& department) {
    m_departmentLabel->setText(department);
}

QString CBaseSystemSettingsWin::department() const {
    return m_departmentLabel->text();
}

void CBaseSystemSettingsWin::setVersionText(const QString& text) {
    m_versionLabel->setText(text);
}

QString CBaseSystemSettingsWin::versionText() const {
    return m_versionLabel->text();
}

void CBaseSystemSettingsWin::setSavePath(const QString& path) {
    m_savePathEdit->setText(path);
    // setText leaves the cursor at the end, which would scroll a long path to its tail. Moving it
    // to 0 shows the drive and first folders.
    m_savePathEdit->setCursorPosition(0);
}

QString CBaseSystemSettingsWin::savePath() const {
    return m_savePathEdit->text();
}

// Changes the box without running onckNewMsg, as do the two switch setters below with their own
// slots. A caller that also wants the effect has to trigger it itself.
void CBaseSystemSettingsWin::setNewMsgChecked(bool on) {
    m_newMsgBox->setChecked(on);
}

bool CBaseSystemSettingsWin::isNewMsgChecked() const {
    return m_newMsgBox->isChecked();
}

void CBaseSystemSettingsWin::setAutoStartChecked(bool on) {
    m_autoStartBox->setChecked(on);
}

bool CBaseSystemSettingsWin::isAutoStartChecked() const {
    return m_autoStartBox->isChecked();
}

void CBaseSystemSettingsWin::setSplitScreenChecked(bool on) {
    m_splitScreenBox->setChecked(on);
}

bool CBaseSystemSettingsWin::isSplitScreenChecked() const {
    return m_splitScreenBox->isChecked();
}

void CBaseSystemSettingsWin::setEnterSends(bool enter) {
    m_sendKeyBox->setCurrentIndex(enter ? 0 : 1);
}

// Any row other than 0 counts as "Ctrl + Enter", including an index that stands for no selection.
bool CBaseSystemSettingsWin::enterSends() const {
    return m_sendKeyBox->currentIndex() == 0;
}

// Stores and displays the pair but registers nothing with the system. The stored pair is also what
// the capture dialog starts from the next time, so text and pair must be changed together, here
// and in setHomeHotKey.
void CBaseSystemSettingsWin::setScreenShotHotKey(int key, int modifiers) {
    m_screenShotKey = qMakePair(key, modifiers);
    m_screenShotButton->setText(hotKeyText(key, modifiers));
}

void CBaseSystemSettingsWin::setHomeHotKey(int key, int modifiers) {
    m_homeKey = qMakePair(key, modifiers);
    m_homeButton->setText(hotKeyText(key, modifiers));
}

void CBaseSystemSettingsWin::setNewVersionDotVisible(bool visible) {
    m_newVersionDot->setVisible(visible);
}

bool CBaseSystemSettingsWin::isNewVersionDotVisible() const {
    // isVisible would be false as long as the window itself is not shown. isVisibleTo tells
    // whether the dot would appear once the window does, so the answer is right before the first
    // show too.
    return m_newVersionDot->isVisibleTo(this);
}

void CBaseSystemSettingsWin::setHeadImage(const QString& path) {
    setPictureBackground(m_head, path);
}

// ---- Placeholder slots ----

void CBaseSystemSettingsWin::onSavePath() {
    // The dialog's start folder is worked out from the path now in the field.
    const QString folder = FolderDialog::existingDirectory(
        this, QStringLiteral("选择要保存的文件夹"), saveFolderDialogStart(savePath()));
    // An empty result leaves the old path in place. A chosen folder goes through setSavePath, so
    // the field shows its beginning.
    if (!folder.isEmpty()) {
        setSavePath(folder);
    }
}

void CBaseSystemSettingsWin::onbtnQuit() {}

void CBaseSystemSettingsWin::onbtnVersion() {}

void CBaseSystemSettingsWin::onbtnClear() {}

void CBaseSystemSettingsWin::onbtnScreenShot() {
    // The flag selects the pair to edit: true for the screenshot key, false for the key that opens
    // the main window.
    captureUnregistered(true);
}

void CBaseSystemSettingsWin::onbtnHome() {
    captureUnregistered(false);
}

void CBaseSystemSettingsWin::onbtnSendMsg(int) {}

void CBaseSystemSettingsWin::onckNewMsg(bool) {}

void CBaseSystemSettingsWin::onckAutoStart(bool) {}

void CBaseSystemSettingsWin::onckSplitScreen(bool) {}

// Shared by both key buttons. The dialog lives on the stack and exec blocks until it closes, so
// the result can be read right after it. The flag picks the same pair for reading at the start and
// for writing at the end.
void CBaseSystemSettingsWin::captureUnregistered(bool screenShot) {
    CBaseHotKeys dialog(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QPair<int, int> current = screenShot ? m_screenShotKey : m_homeKey;
    // Has to happen before exec, so that the dialog opens with the key now in use.
    dialog.setHotKey(current.first, current.second);
    dialog.exec();
    // Leaving without accepting keeps the stored pair and the button text as they were.
    if (!dialog.isAccepted()) {
        return;
    }
    const QPair<int, int> captured = dialog.hotKey();
    // Storing through the setters updates the pair and the button text in one step.
    if (screenShot) {
        setScreenShotHotKey(captured.first, captured.second);
    } else {
        setHomeHotKey(captured.first, captured.second);
    }
}

void CBaseSystemSettingsWin::mousePressEvent(QMouseEvent* event) {
    // A long path is shown from its start again.
    if (event->button() == Qt::LeftButton) {
        m_savePathEdit->setCursorPosition(0);
    }
    // Passed on for every button, so the frame's own handling of mouse presses still takes place.
    CFrame::mousePressEvent(event);
}

// ---- Skin ----

void CBaseSystemSettingsWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    // Without a skin manager nothing is restyled, and the widgets keep their present look.
    if (!skin) {
        return;
    }
    applySubWindowBorder(this, skin);
    const QString folder = skin->skinPath();
    // The group is chosen before the colours are read, since their names are looked up inside it.
    // All of them are fetched here once and then shared by the widgets below.
    skin->beginGroup(QStringLiteral("CBaseSystemSettingsWin"));
    const QColor back(skin->stringValue(QStringLiteral("NorBkcolor")));
    const QColor font(skin->stringValue(QStringLiteral("FontColor")));
    const QColor line(skin->stringValue(QStringLiteral("SplitLineColor")));
    const QColor groupName(skin->stringValue(QStringLiteral("GroupNameFontColor")));
    const QColor updata(skin->stringValue(QStringLiteral("UpdataBtnFontColor")));
    setBackgroundColor(back);
    for (QWidget* label : {static_cast<QWidget*>(m_heading), static_cast<QWidget*>(m_nameLabel)}) {
        CStyleManager style(label);
        style.setFontSize(18);
    }
    {
        CStyleManager style(m_departmentLabel);
        style.setFontColor(groupName);
    }
    styleFramedButton(m_logoutButton, 13, font, back, line);
    styleFramedButton(m_changePathButton, 13, font, back, line);
    for (QCheckBox* box : {m_newMsgBox, m_autoStartBox, m_splitScreenBox}) {
        CStyleManager style(box);
        style.setFontFamily(kFont);
        style.setFontSize(12);
        style.setFontColor(font);
        // The pictures for the check marks come from the skin folder, so they change along with
        // the colours.
        setSkinCheckIndicators(style, folder);
    }
    {
        CStyleManager style(m_savePathEdit);
        style.setBorderWidth(1);
        style.setBorderColor(line);
        style.setFontFamily(kFont);
        style.setFontSize(12);
        style.setFontColor(font);
    }
    styleFramedButton(m_screenShotButton, 12, font, back, line);
    styleFramedButton(m_homeButton, 12, font, back, line);
    // Background and border share one colour here, so these two look like plain text links, unlike
    // the framed buttons above.
    styleFramedButton(m_upgradeButton, 12, updata, back, back);
    styleFramedButton(m_clearCacheButton, 12, updata, back, back);
}

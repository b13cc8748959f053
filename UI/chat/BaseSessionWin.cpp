/*
 * Builds the frame of a chat window and connects it: title bar, message view, editor with its tool
 * row, send row, a side panel for members and a strip that slides down over the messages. The
 * parts get object names, by which updateSkin later finds many of them to set colours and images.
 * Their signals end in slots of this class, several of which only log and are left to the chat
 * window. eventFilter passes the editor's focus and key events to hooks and closes the strip on an
 * outside click. Focus and send permission decide the colour of the input area.
 */
#include "BaseSessionWin.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLabel>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "FaceManager.h"
#include "FaceWin.h"
#include "SessionView.h"
#include "TextEdit.h"
#include "ToolLayout.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/IndicatorStyle.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/capture/CatchScreenOption.h"

namespace {

const char* const kFont = "Microsoft YaHei";
const QColor kWhite(QStringLiteral("#ffffffff"));

// The tool buttons' images below the skin folder: normal, hover, pressed.
struct ToolButtonLook {
    // Matches the object name set in makeToolButton. updateSkin searches by it, so a name changed
    // on one side only leaves that button without images and reports nothing.
    const char* name;
    const char* normal;
    const char* hover;
    const char* pressed;
    bool sizeFromImage;
};

const ToolButtonLook kToolButtonLooks[] = {
    {"btnExpression", "/sessionWin/expression_normal.png", "/sessionWin/expression_hot.png",
     "/sessionWin/expression_push.png", false},
    {"btnCatchScreen", "/sessionWin/catchScreen_normal.png", "/sessionWin/catchScreen_hot.png",
     "/sessionWin/catchScreen_push.png", false},
    {"btnSwitchCatchMode", "/sessionWin/switchCatchmode_nor.png",
     "/sessionWin/switchCatchmode_hot.png", "/sessionWin/switchCatchmode_pushdown.png", false},
    {"btnSendFile", "/sessionWin/sendFile_normal.png", "/sessionWin/sendFile_hot.png",
     "/sessionWin/sendFile_push.png", false},
    {"btnGroupShare", "/sessionWin/groupshare_nor.png", "/sessionWin/groupshare_hot.png",
     "/sessionWin/groupshare_push.png", false},
    {"btnShake", "/sessionWin/shake_normal.png", "/sessionWin/shake_hot.png",
     "/sessionWin/shake_push.png", false},
    {"btnShowMember", "/sessionWin/memberList_open.png", "/sessionWin/memberList_open_hover.png",
     "/sessionWin/memberList_open_focus.png", true},
    {"btnHideMember", "/sessionWin/memberList_close.png", "/sessionWin/memberList_close_hover.png",
     "/sessionWin/memberList_close_focus.png", true},
};

// Reads from the group selected last on the skin. An empty value gives an invalid QColor, not
// black, so a missing key does not pass for a real colour.
QColor skinColour(CSkinManager* skin, const char* key) {
    return QColor(skin->stringValue(QLatin1String(key), QString()));
}

CBorderSize topBorder(int width) {
    CBorderSize size;
    size.setTop(width);
    return size;
}

void setStyledFont(QWidget* widget, int px) {
    CStyleManager style(widget);
    style.setFontFamily(QLatin1String(kFont));
    style.setFontSize(px);
}

// Accepts null because updateSkin passes in a findChild result, which is null when no child has
// that name.
void setBackground(QWidget* widget, const QColor& colour) {
    if (widget) {
        CStyleManager style(widget);
        style.setBackgroundColor(colour);
    }
}

}  // namespace

CBaseSessionWin::CBaseSessionWin(QWidget* parent, Qt::WindowFlags flags)
    : CMsgShowWin(parent, flags) {
    setBackgroundColor(kWhite);
    setAcceptDrops(true);
    // Comes before the building steps: buildMemberStrip reads width() for the strip's first
    // geometry.
    resize(kWidth, kHeight);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(buildTopBar());

    auto* body = new CHBoxLayout(this);
    body->setObjectName(QStringLiteral("bodyLayout"));
    auto* column = new CVBoxLayout(body);
    column->setObjectName(QStringLiteral("contenLayout"));

    auto* viewColumn = new CVBoxLayout(column);
    viewColumn->setObjectName(QStringLiteral("sessionViewLy"));
    auto* view = new CSessionView(viewColumn);
    viewColumn->addWidget(view);
    setSessionView(view);
    connect(view, &CSessionView::seeMore, this, &CBaseSessionWin::onSeeMore);
    connect(view, &CSessionView::itemContextMenu, this, &CBaseSessionWin::onItemContextMenu);
    connect(view, &CSessionView::itemClicked, this, &CBaseSessionWin::onItemClicked);
    connect(view, &CSessionView::itemDoubleClicked, this, &CBaseSessionWin::onItemDoubleClicked);
    connect(view, &CSessionView::itemReset, this, &CBaseSessionWin::onItemReset);
    connect(view, &CSessionView::headClicked, this, &CBaseSessionWin::onHeadClicked);
    connect(view, &CSessionView::headDoubleClicked, this, &CBaseSessionWin::onHeadDoubleClicked);
    // Only the view's column gets a stretch, so the view takes the height that the editor area and
    // the send row leave, and shrinks when the editor grows.
    column->addWidget(viewColumn, 1);
    column->addWidget(buildEditArea());
    column->addWidget(buildSendRow());
    column->addSpacing(3);
    buildMemberStrip(column);

    body->addWidget(column, 1);
    body->addWidget(buildMemberPanel());
    main->addWidget(body, 1);
}

CBaseSessionWin::~CBaseSessionWin() {
    // The popup is a separate top-level child; it goes with the window.
    if (m_catchOption) {
        delete m_catchOption.data();
    }
}

QWidget* CBaseSessionWin::buildTopBar() {
    auto* bar = new CHBoxLayout(this);
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setFixedHeight(47);
    // Equals the title bar's fixed width of 100 on the right; with a stretch on each side, the
    // title and its arrow stay in the middle of the window.
    bar->addSpacing(100);
    bar->addStretch(1);

    m_titleLabel = new CLabel(bar);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setCursor(Qt::PointingHandCursor);
    m_titleLabel->setBlockMousePress(true);
    m_titleLabel->setContextMenuPolicy(Qt::NoContextMenu);
    setStyledFont(m_titleLabel, 14);
    m_titleLabel->adjustSize();
    bar->addWidget(m_titleLabel, 0, Qt::AlignCenter);
    connect(m_titleLabel, qOverload<int>(&CLabel::clicked), this, &CBaseSessionWin::onTitleClicked);
    bar->addSpacing(5);

    m_titleCbx = new QCheckBox(bar);
    m_titleCbx->setObjectName(QStringLiteral("m_titleCbx"));
    m_titleCbx->setFixedSize(11, 7);
    m_titleCbx->setCursor(Qt::PointingHandCursor);
    // The check box holds the state of the member strip: clicking the title, clicking elsewhere
    // and hiding the window all change the box, and this signal then starts the slide.
    connect(m_titleCbx, &QCheckBox::stateChanged, this, &CBaseSessionWin::onTiTileCBxSChanged);
    bar->addWidget(m_titleCbx);
    bar->addStretch(1);

    CCustomTitleBar* titleBar = createTitleBar();
    titleBar->setFixedWidth(100);
    setTitleBar(titleBar);
    bar->addWidget(titleBar);
    return bar;
}

// Needs m_toolLayout, which becomes the parent. The button is not placed in the row here; the
// caller does that and so decides order and alignment. A size of 0 leaves the size to the caller.
CPushButton* CBaseSessionWin::makeToolButton(const char* name, const QString& tip, int size) {
    auto* button = new CPushButton(m_toolLayout);
    button->setObjectName(QLatin1String(name));
    if (!tip.isEmpty()) {
        button->setToolTip(tip);
    }
    if (size > 0) {
        button->setFixedSize(size, size);
    }
    return button;
}

QWidget* CBaseSessionWin::buildEditArea() {
    m_editLayout = new CVBoxLayout(this);
    m_editLayout->setObjectName(QStringLiteral("editLayout"));
    m_editLayout->setFixedHeight(kEditAreaHeight);
    m_editLayout->boxLayout()->setContentsMargins(0, 0, 0, 0);

    m_toolLayout = new CToolLayout(m_editLayout);
    m_toolLayout->setObjectName(QStringLiteral("toolLayou"));
    setBackground(m_toolLayout, kWhite);
    m_toolLayout->boxLayout()->setContentsMargins(10, 12, 0, 5);
    m_toolLayout->setFixedHeight(35);
    m_toolLayout->setSpacing(10);
    // Makes the tool row resize the whole edit area, itself included; the new height comes back
    // through objHeightChanged.
    m_toolLayout->setTarget(m_editLayout);
    connect(m_toolLayout, &CToolLayout::objHeightChanged, this,
            &CBaseSessionWin::onEditLayoutHeightChanged);

    m_btnExpression = makeToolButton("btnExpression", tr("表情"), 18);
    m_btnCatchScreen = makeToolButton("btnCatchScreen", tr("截图"), 18);
    // 5 × 3 pixels is not square, so the 0 skips the sizing in makeToolButton. The button opens
    // the capture option, not a capture, and is kept in no member: updateSkin reaches it by name.
    CPushButton* switchCatchMode = makeToolButton("btnSwitchCatchMode", QString(), 0);
    switchCatchMode->setFixedSize(5, 3);
    m_btnSendFile = makeToolButton("btnSendFile", tr("发送文件"), 18);
    m_btnGroupShare = makeToolButton("btnGroupShare", tr("群组共享"), 18);
    m_btnShake = makeToolButton("btnShake", tr("向好友发送抖动"), 18);
    m_btnShowMember = makeToolButton("btnShowMember", tr("显示侧边"), 18);
    m_btnHideMember = makeToolButton("btnHideMember", tr("隐藏侧边"), 18);
    // Both toggles start hidden because the member panel is not shown yet;
    // setMemberListVisible(true) brings in the panel together with the hide button.
    m_btnShowMember->hide();
    m_btnHideMember->hide();
    for (CPushButton* button : {m_btnExpression, m_btnCatchScreen, switchCatchMode, m_btnSendFile,
                                m_btnGroupShare, m_btnShake}) {
        m_toolLayout->addWidget(button);
    }
    // Pushes the two toggles to the right edge. The slots show one and hide the other, so they
    // appear in the same place.
    m_toolLayout->addStretch();
    m_toolLayout->addWidget(m_btnShowMember, 0, Qt::AlignRight);
    m_toolLayout->addWidget(m_btnHideMember, 0, Qt::AlignRight);
    connect(m_btnExpression, &CPushButton::clicked, this, &CBaseSessionWin::onBtnExpressionClicked);
    connect(m_btnCatchScreen, &CPushButton::clicked, this,
            &CBaseSessionWin::onBtnCatchScreenClicked);
    connect(switchCatchMode, &CPushButton::clicked, this,
            &CBaseSessionWin::onOpenCatchScreenOption);
    connect(m_btnSendFile, &CPushButton::clicked, this, &CBaseSessionWin::onBtnSendFileClicked);
    connect(m_btnGroupShare, &CPushButton::clicked, this, &CBaseSessionWin::onBtnGroupShareClicked);
    connect(m_btnShake, &CPushButton::clicked, this, &CBaseSessionWin::onBtnShakeClicked);
    connect(m_btnShowMember, &CPushButton::clicked, this, &CBaseSessionWin::onBtnShowMemberClicked);
    connect(m_btnHideMember, &CPushButton::clicked, this, &CBaseSessionWin::onBtnHideMemberClicked);
    m_editLayout->addWidget(m_toolLayout);

    m_textEdit = new CTextEdit(m_editLayout);
    m_textEdit->setObjectName(QStringLiteral("sessionTextEdit"));
    // Drops go to the window, which tells pictures from other files.
    m_textEdit->setAcceptDrops(false);
    {
        CStyleManager style(m_textEdit);
        style.setBackgroundColor(kWhite);
        style.setPadding(CPadding(8, -1, -1, -1));
        style.setFontFamily(QLatin1String(kFont));
        style.setFontSize(14);
        style.setBorderStyle(0);
    }
    m_textEdit->verticalScrollBar()->setStyleSheet(CSkinManager::vScrollBarStyle());
    connect(m_textEdit, &CTextEdit::insertFile, this, &CBaseSessionWin::onInsertFile);
    m_editLayout->addWidget(m_textEdit, 1);

    // Has the same stretch of 1 as the editor, and setSendAllowed shows exactly one of the two, so
    // the notice fills the space the editor leaves.
    m_noPermissionRow = new CHBoxLayout(m_editLayout);
    m_noPermissionRow->setObjectName(QStringLiteral("noPermissionRow"));
    auto* noPermission = new QLabel(tr("您无权限向当前用户发送消息"), m_noPermissionRow);
    noPermission->setObjectName(QStringLiteral("noPermissionLabel"));
    noPermission->setAlignment(Qt::AlignCenter);
    {
        CStyleManager style(noPermission);
        style.setFontFamily(QLatin1String(kFont));
        style.setFontSize(14);
        style.setFontColor(QColor(QStringLiteral("#ff606060")));
    }
    m_noPermissionRow->addWidget(noPermission, 1, Qt::AlignCenter);
    m_noPermissionRow->hide();
    m_editLayout->addWidget(m_noPermissionRow, 1);
    return m_editLayout;
}

QWidget* CBaseSessionWin::buildSendRow() {
    m_sendRow = new CHBoxLayout(this);
    m_sendRow->setObjectName(QStringLiteral("sendRow"));
    m_sendRow->setFixedHeight(30);
    m_sendRow->addStretch();
    m_sendBtn = new CPushButton(tr("发送(S)"), m_sendRow);
    m_sendBtn->setObjectName(QStringLiteral("sendBtn"));
    m_sendBtn->setFixedSize(87, 30);
    m_sendBtn->setBlockMousePress(true);
    connect(m_sendBtn, &CPushButton::clicked, this, &CBaseSessionWin::onBtnSendClicked);
    m_sendRow->addWidget(m_sendBtn);
    m_sendRow->addSpacing(5);
    return m_sendRow;
}

void CBaseSessionWin::buildMemberStrip(QWidget* column) {
    // Floats over the top of the message view, out of any layout; it starts
    // out of sight above the column.
    m_memberStrip = new CHBoxLayout(column);
    m_memberStrip->setObjectName(QStringLiteral("memberStrip"));
    m_memberStrip->setFixedHeight(kStripHeight);
    // A top of -kStripHeight puts the bottom edge at 0, just outside the column. This width lasts
    // only until the first slide, which ends at width() - 1.
    m_memberStrip->setGeometry(0, -kStripHeight, width() - 20, kStripHeight);
    {
        CStyleManager style(m_memberStrip);
        style.setBorderColor(QColor(QStringLiteral("#ffD3D3D3")));
        CBorderSize bottom;
        bottom.setBottom(1);
        style.setBorderSize(bottom);
        style.setBackgroundColor(kWhite);
    }
    m_memberStrip->addSpacing(20);
    m_addBtn = new CPushButton(m_memberStrip);
    m_addBtn->setObjectName(QStringLiteral("addBtn"));
    m_addBtn->setFixedSize(52, 52);
    connect(m_addBtn, &CPushButton::clicked, this, &CBaseSessionWin::onAddMemberBtnClicked);
    m_memberStrip->addWidget(m_addBtn);
    m_memberStrip->addSpacing(20);
    m_headButton = new CHeadWidget(m_memberStrip);
    m_headButton->setObjectName(QStringLiteral("stripHead"));
    QSize headSize(62, 62);
    // A built-in picture stands in when there is no skin manager, so the strip can be built
    // without one.
    const QString head = CSkinManager::instance() ? CSkinManager::instance()->defaultUserHead()
                                                  : QStringLiteral("://Image/heads/user_blue.png");
    m_headButton->setHeadSize(headSize);
    m_headButton->setHeadImage(head, QStringLiteral("://Image/heads/140mask.png"), &headSize);
    connect(m_headButton, qOverload<const QString&>(&CHeadButton::headClicked), this,
            &CBaseSessionWin::onHeadClicked);
    m_memberStrip->addWidget(m_headButton);
    m_memberStrip->addStretch();
    m_memberStrip->raise();
}

QWidget* CBaseSessionWin::buildMemberPanel() {
    m_memberPanel = new CVBoxLayout(this);
    m_memberPanel->setObjectName(QStringLiteral("memberPanel"));
    m_memberPanel->setFixedWidth(120);
    // The 1 pixel on the left leaves room for the separator, which updateSkin draws as the panel's
    // left border; without it the contents could cover the line.
    m_memberPanel->boxLayout()->setContentsMargins(1, 0, 0, 0);
    m_memberPanel->addSpacing(10);
    auto* row = new CHBoxLayout(m_memberPanel);
    row->setSpacing(10);
    row->addSpacing(10);
    m_memberCountLabel = new QLabel(tr("群成员(0)"), row);
    m_memberCountLabel->setObjectName(QStringLiteral("memberCountLabel"));
    {
        CStyleManager style(m_memberCountLabel);
        style.setFontFamily(QLatin1String(kFont));
        style.setFontSize(14);
        style.setFontColor(QColor(QStringLiteral("#ff999a9e")));
    }
    row->addWidget(m_memberCountLabel);
    row->addStretch();
    m_memberPanel->addWidget(row);
    m_memberPanel->addSpacing(10);
    m_memberList = new CBaseListWidget(m_memberPanel);
    m_memberList->setObjectName(QStringLiteral("memberList"));
    m_memberList->setHeadSize(13, 14);
    m_memberList->setRowHeight(24);
    m_memberList->setBkColor(QColor(QStringLiteral("#ffeaedf2")));
    m_memberList->setRowBkColor(QColor(QStringLiteral("#ffeaedf2")));
    m_memberList->setItemHoverColor(QColor(QStringLiteral("#fff9f9fa")));
    m_memberList->setItemSelectedColor(QColor(QStringLiteral("#fffff1bd")));
    connect(m_memberList, &CBaseListWidget::ItemContextMenu, this,
            &CBaseSessionWin::onMemberItemContexMenu);
    connect(m_memberList, qOverload<QString>(&CBaseListWidget::ItemDoubleClicked), this,
            &CBaseSessionWin::onMemberItemDoubleClicked);
    m_memberPanel->addWidget(m_memberList, 1);
    m_memberPanel->hide();
    return m_memberPanel;
}

// ---- the skin ----

void CBaseSessionWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    // Most widgets get several values, and the window is polished by now:
    // each sheet would style its widget and the children again.
    const CStyleBatch batch;
    const QString folder = skin->skinPath();
    // Each beginGroup changes where later keys are read, so the two shared colours are fetched
    // here, before the switch to the window's own group.
    skin->beginGroup(QStringLiteral("public"));
    const QColor windowBorder = skinColour(skin, "SubWindowBorderColor");
    const QColor separator = skinColour(skin, "BorderColorBetweenControl");

    if (isSplit()) {
        setBorderWidth(1);
        setRadius(2);
        setBorderColor(windowBorder);
    } else {
        setBorderSize(CBorderSize(0, 0, 0, 0));
    }

    skin->beginGroup(QStringLiteral("CBaseSessionWin"));
    const QColor listBack = skinColour(skin, "ListViewBkColor");
    CSessionView* view = sessionView();
    if (view) {
        view->setListBackground(listBack);
    }
    {
        CStyleManager style(m_memberPanel);
        style.setBackgroundColor(QColor(QStringLiteral("#ffeaedf2")));
        CBorderSize left;
        left.setLeft(1);
        style.setBorderSize(left);
        style.setBorderColor(separator);
    }
    // Gives the containers around the view its colour, so that no other one shows in the gaps. The
    // walk starts at the view's parent and stops before the window, whose own background is left
    // as it is; with no view it does nothing.
    for (QWidget* w = view ? view->parentWidget() : nullptr; w && w != this;
         w = w->parentWidget()) {
        setBackground(w, listBack);
    }
    setBackground(findChild<QWidget*>(QStringLiteral("topBar")), listBack);
    // Checked means the strip is down, so the arrow then points up, the way the strip will go
    // next.
    if (auto* arrow = findChild<QCheckBox*>(QStringLiteral("m_titleCbx"))) {
        CStyleManager style(arrow);
        style.setCheckedIndicator(
            CIndicator::withImage(folder + "/public/arrow_up.png", CIndicator::Checked));
        style.setUncheckedIndicator(
            CIndicator::withImage(folder + "/public/arrow_down.png", CIndicator::Unchecked));
    }
    if (auto* add = findChild<QWidget*>(QStringLiteral("addBtn"))) {
        CStyleManager style(add);
        style.setBackgroundImage(folder + "/public/chat_AddMember.png");
        style.setHoverBackgroundImage(folder + "/public/chat_AddMember_Hover.png");
    }
    if (auto* edit = findChild<QWidget*>(QStringLiteral("editLayout"))) {
        CStyleManager style(edit);
        style.setBorderColor(separator);
        style.setBorderSize(topBorder(1));
    }
    for (const ToolButtonLook& look : kToolButtonLooks) {
        // A button that is absent is passed over, so a window may lack some of them and the rest
        // still get their images.
        auto* button = findChild<QWidget*>(QLatin1String(look.name));
        if (!button) {
            continue;
        }
        CStyleManager style(button);
        style.setBackgroundImage(folder + look.normal, look.sizeFromImage, look.sizeFromImage);
        style.setHoverBackgroundImage(folder + look.hover);
        style.setPressedBackgroundImage(folder + look.pressed);
    }
    if (auto* tools = findChild<QWidget*>(QStringLiteral("toolLayou"))) {
        CStyleManager style(tools);
        style.setBorderSize(topBorder(1));
        style.setBorderColor(separator);
    }
    if (auto* send = findChild<QWidget*>(QStringLiteral("sendBtn"))) {
        skin->beginGroup(QStringLiteral("CBaseSessionWin"));
        CStyleManager style(send);
        style.setFontSize(14);
        style.setRadius(3);
        style.setFontFamily(QLatin1String(kFont));
        style.setFontColor(skinColour(skin, "SendBtnNorTextColor"));
        style.setHoverFontColor(skinColour(skin, "SendBtnHotTextColor"));
        style.setBackgroundColor(skinColour(skin, "SendBtnNorBkcolor"));
        style.setHoverBackgroundColor(skinColour(skin, "SendBtnHotBkcolor"));
        style.setPressedBackgroundColor(skinColour(skin, "SendBtnPressDownbkcolor"));
        style.setBorderWidth(skin->intValue(QStringLiteral("SendBtnBorderSize"), 0));
        style.setBorderColor(skinColour(skin, "SendBtnBorderColor"));
    }
    // Comes last because an unfocused editor takes the colour of the message view, which was set
    // further up.
    updateEditColors();
}

void CBaseSessionWin::initUI() {
    CMsgShowWin::initUI();
    m_textEdit->setFocus(Qt::OtherFocusReason);
}

// The base call comes first: updateSkin asks isSplit() to choose between a frame and none.
void CBaseSessionWin::setSplit(bool split) {
    CMsgShowWin::setSplit(split);
    updateSkin();
}

void CBaseSessionWin::resetSize() {
    resize(kWidth, kHeight);
}

void CBaseSessionWin::setEditHeight(int height) {
    // 0 or less keeps the present height. Any other value is clamped to the two limits; int()
    // gives qBound three arguments of one type, which its template needs.
    if (height <= 0) {
        return;
    }
    // A stored height from an older or edited settings file may lie outside
    // what the grip allows.
    m_editLayout->setFixedHeight(
        qBound(int(CToolLayout::kMinTargetHeight), height, int(CToolLayout::kMaxTargetHeight)));
}

QString CBaseSessionWin::draftText() {
    return m_textEdit ? m_textEdit->toPlainText() : QString();
}

bool CBaseSessionWin::hasInputFocus() {
    return m_textEdit && m_textEdit->hasFocus();
}

// ---- the title ----

void CBaseSessionWin::setTitle(const QString& title) {
    m_title = title;
    updateTitle();
}

void CBaseSessionWin::setTitleCount(int count) {
    m_titleCount = count;
    updateTitle();
}

// A disabled box keeps its state, even when an outside click or hiding the window would close the
// strip.
void CBaseSessionWin::setTitleChecked(bool checked) {
    if (m_titleCbx->isEnabled()) {
        m_titleCbx->setChecked(checked);
    }
}

void CBaseSessionWin::setTitleCheckEnabled(bool enabled) {
    m_titleCbx->setEnabled(enabled);
}

// Shows the title with its count in brackets, shortened to the window. The 216 pixels are the room
// of the bar's other parts: 100 on the left, 5 for the gap, 11 for the arrow and 100 for the title
// bar. For "Team" and count 3, "(3)Team" is elided, say to "(3)Te…", and "(3)" then moves to the
// end: "Te…(3)". An empty title leaves the old text in place, and count 0 adds nothing.
void CBaseSessionWin::updateTitle() {
    if (m_title.isEmpty()) {
        return;
    }
    const QFontMetrics metrics = styledFontMetrics(m_titleLabel);
    const QString count = m_titleCount != 0 ? QStringLiteral("(%1)").arg(m_titleCount) : QString();
    // The count's room is reserved before eliding, so it always ends the text.
    QString text = metrics.elidedText(count + m_title, Qt::ElideRight, width() - 216);
    if (!count.isEmpty()) {
        text.remove(count);
    }
    text = (text + count).trimmed();
    m_titleLabel->setText(text);
}

void CBaseSessionWin::onTiTileCBxSChanged(int state) {
    if (!m_stripAnimation) {
        m_stripAnimation = new QPropertyAnimation(m_memberStrip, "geometry", this);
    }
    // Starting from where the strip is now lets a click during the slide turn it round without a
    // jump. Stopping first keeps the running slide from moving the strip while the new ends are
    // set.
    m_stripAnimation->stop();
    m_stripAnimation->setDuration(200);
    m_stripAnimation->setStartValue(m_memberStrip->geometry());
    const int h = m_memberStrip->height();
    if (state == Qt::Checked) {
        // Open rests at y 0 and closed at -h, both with the window's present width less 1, so the
        // strip takes up a changed window width at its next slide.
        m_stripAnimation->setEndValue(QRect(0, 0, width() - 1, h));
    } else {
        m_stripAnimation->setEndValue(QRect(0, -h, width() - 1, h));
    }
    m_memberStrip->raise();
    m_stripAnimation->start();
}

void CBaseSessionWin::onTitleClicked(int button) {
    if (button != Qt::LeftButton || !m_titleCbx->isEnabled()) {
        return;
    }
    m_titleCbx->setChecked(!m_titleCbx->isChecked());
}

// ---- member panel ----

void CBaseSessionWin::onBtnShowMemberClicked(bool) {
    m_memberPanel->show();
    m_btnShowMember->hide();
    m_btnHideMember->show();
    // The panel takes its 120 pixels from the width of the message view, so the messages have to
    // be laid out again.
    relayoutView();
}

void CBaseSessionWin::onBtnHideMemberClicked(bool) {
    m_memberPanel->hide();
    m_btnHideMember->hide();
    m_btnShowMember->show();
    relayoutView();
}

// Decides whether the window offers a member panel at all. With false both toggles go as well, so
// the user cannot reopen it; the user's own hide button, in contrast, leaves the show button
// behind.
void CBaseSessionWin::setMemberListVisible(bool visible) {
    if (m_memberPanel) {
        m_memberPanel->setVisible(visible);
        relayoutView();
    }
    m_btnShowMember->hide();
    m_btnHideMember->setVisible(visible);
}

// A panel folded away by the user still counts, because the show button is then not hidden. All
// three are hidden after construction and after setMemberListVisible(false).
bool CBaseSessionWin::hasMemberList() const {
    // Hidden by the widget itself, not merely by an ancestor that is hidden.
    return !m_memberPanel->isHidden() || !m_btnShowMember->isHidden() ||
           !m_btnHideMember->isHidden();
}

// ---- editor area ----

QColor CBaseSessionWin::viewBackground() const {
    // An invalid colour means there is no view; otherwise the colour is read back from the view's
    // style, so no second copy has to be kept in step.
    CSessionView* view = sessionView();
    if (!view) {
        return QColor();
    }
    const CStyleManager style(view);
    return style.backgroundColor();
}

// withNoPermissionRow is false for focus and skin changes, which repaint the editor's surroundings
// only, and true for a change of permission, when the notice may come into view.
void CBaseSessionWin::paintInputStrip(const QColor& colour, bool withNoPermissionRow) {
    setBackground(m_toolLayout, colour);
    setBackground(m_sendRow, colour);
    setBackground(m_textEdit, colour);
    if (withNoPermissionRow) {
        setBackground(m_noPermissionRow, colour);
    }
}

void CBaseSessionWin::updateEditColors() {
    paintInputStrip(hasInputFocus() ? kWhite : viewBackground(), false);
}

// Swaps editor and notice, and switches sending, capturing and adding members on or off together.
// Drops are refused at the window, since the editor takes none itself. The capture option and the
// member toggles are not in the list and stay usable.
void CBaseSessionWin::setSendAllowed(bool allowed) {
    paintInputStrip(allowed ? kWhite : viewBackground(), true);
    m_textEdit->setVisible(allowed);
    m_noPermissionRow->setVisible(!allowed);
    for (QWidget* w : {static_cast<QWidget*>(m_btnCatchScreen),
                       static_cast<QWidget*>(m_btnExpression), static_cast<QWidget*>(m_btnSendFile),
                       static_cast<QWidget*>(m_btnGroupShare), static_cast<QWidget*>(m_btnShake),
                       static_cast<QWidget*>(m_sendBtn), static_cast<QWidget*>(m_addBtn)}) {
        w->setEnabled(allowed);
    }
    setAcceptDrops(allowed);
}

void CBaseSessionWin::setHideOnCapture(bool hide) {
    m_hideOnCapture = hide;
}

void CBaseSessionWin::clearEditor() {
    m_textEdit->clear();
}

// Qt moves the focus before it delivers this event, so hasInputFocus() already gives the new
// answer here and in onEditFocusOut.
void CBaseSessionWin::onEditFocusIn(QFocusEvent*) {
    updateEditColors();
}

void CBaseSessionWin::onEditFocusOut(QFocusEvent*) {
    updateEditColors();
}

// False lets the key go on to the editor. An answer of true makes eventFilter swallow the key, as
// a shortcut for sending would need.
bool CBaseSessionWin::onEditKeyPress(QKeyEvent*) {
    return false;
}

// ---- faces and capture option ----

void CBaseSessionWin::onBtnExpressionClicked(bool) {
    CFaceManager* faces = CFaceManager::instance();
    if (!faces) {
        return;
    }
    if (!m_faceWin) {
        // The picker comes from the face manager, which tells windows apart by the target. The
        // connection is made only when the pointer is first set; repeating it would insert one
        // chosen face several times.
        m_faceWin = faces->faceWin();
        connect(m_faceWin, &CFaceWin::selectFace, this, &CBaseSessionWin::onFaceSelected);
    }
    faces->setFaceTarget(this);
    m_faceWin->show();
    if (auto* button = findChild<QWidget*>(QStringLiteral("btnExpression"))) {
        // The button's offset inside the tool bar, mapped through the button
        // itself: the picker sits a little above and left of the tool bar.
        const QPoint p = button->mapToGlobal(button->pos());
        // For p at 520, 624 and a picker 300 high, the corner asked for is 405, 329; the lower
        // edge then lies 5 pixels below p.
        moveOnScreen(m_faceWin, QPoint(p.x() - 115, p.y() - m_faceWin->height() + 5), p);
    }
}

void CBaseSessionWin::onFaceSelected() {
    CFaceManager* faces = CFaceManager::instance();
    // The picker's signal can reach other windows that have opened it before; only the current
    // target may insert the face.
    if (!faces || !m_faceWin || !faces->isFaceTarget(this)) {
        return;
    }
    QString html = m_faceWin->selectedFace().key;
    faces->textToHtml(html, 24, 24, false);
    m_textEdit->textCursor().insertHtml(html);
}

void CBaseSessionWin::onOpenCatchScreenOption(bool) {
    auto* option = new CCatchScreenOption(this, m_hideOnCapture);
    // Remembered so that the destructor and onCatchScreenOptionChanged can get rid of the popup. A
    // new one is made for each click and starts from the current setting.
    m_catchOption = option;
    option->setDeleteOnClose(true);
    connect(option, &CCatchScreenOption::stateChanged, this,
            &CBaseSessionWin::onCatchScreenOptionChanged);
    option->showWindow();
}

void CBaseSessionWin::onCatchScreenOptionChanged(int state) {
    m_hideOnCapture = state != 0;
    if (m_catchOption) {
        CCatchScreenOption* option = m_catchOption;
        // The member is cleared before close(), so nothing that runs during closing finds the
        // popup through it. The popup is still inside its own signal here, hence deleteLater and
        // not delete.
        m_catchOption = nullptr;
        option->close();
        option->deleteLater();
    }
}

// ---- drag and drop ----

void CBaseSessionWin::dragEnterEvent(QDragEnterEvent* event) {
    // Only the kind of data is tested while dragging; dropEvent looks at each address once the
    // files are let go.
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CBaseSessionWin::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString path = url.toLocalFile();
        // Only files that are here to read: no remote addresses, no folders.
        const QFileInfo info(path);
        // toLocalFile gives an empty path for an address that is not a file. An unusable entry is
        // skipped and the rest still go in.
        if (path.isEmpty() || !info.exists() || info.isDir()) {
            continue;
        }
        // Pictures go into the editor, other files to onInsertFile, the same slot that the
        // editor's insertFile signal uses.
        if (hasImageSuffix(path)) {
            m_textEdit->insertImage(path);
        } else {
            onInsertFile(path);
        }
    }
    event->acceptProposedAction();
}

// ---- toolkit overrides ----

void CBaseSessionWin::setVisible(bool visible) {
    CMsgShowWin::setVisible(visible);
    if (!visible) {
        // Closes the strip unless its box is disabled, so the window does not come back with the
        // strip open.
        setTitleChecked(false);
    }
}

void CBaseSessionWin::showEvent(QShowEvent* event) {
    CMsgShowWin::showEvent(event);
    m_textEdit->setFocus(Qt::OtherFocusReason);
}

void CBaseSessionWin::resizeEvent(QResizeEvent* event) {
    CMsgShowWin::resizeEvent(event);
    updateTitle();
}

// Sees the events of the objects it is installed on before they do. Only a key press claimed by
// the hook ends here; the rest goes on to the base class, including the click that closes the
// strip.
bool CBaseSessionWin::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            if (m_titleCbx->isChecked()) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const QPoint global(std::lround(mouse->screenPos().x()),
                                    std::lround(mouse->screenPos().y()));
                // Title and arrow are left out because their own click changes the box: closing on
                // the press would make that same click open the strip again.
                if (!isPointInWidget(m_memberStrip, global) &&
                    !isPointInWidget(m_titleLabel, global) &&
                    !isPointInWidget(m_titleCbx, global)) {
                    setTitleChecked(false);
                }
            }
            break;
        }
        case QEvent::KeyPress:
            if (watched == m_textEdit && onEditKeyPress(static_cast<QKeyEvent*>(event))) {
                return true;
            }
            break;
        case QEvent::FocusIn:
            if (watched == m_textEdit) {
                onEditFocusIn(static_cast<QFocusEvent*>(event));
            }
            break;
        case QEvent::FocusOut:
            if (watched == m_textEdit) {
                onEditFocusOut(static_cast<QFocusEvent*>(event));
            }
            break;
        default:
            break;
    }
    return CMsgShowWin::eventFilter(watched, event);
}

// ---- hooks the chat window fills in ----

void CBaseSessionWin::onAddMemberBtnClicked(bool) {
    // This and the similar slots below only log, so an action without a handler shows up in the
    // debug output and changes nothing.
    qDebug() << "CBaseSessionWin::onAddMemberBtnClicked: not handled here";
}

void CBaseSessionWin::onBtnCatchScreenClicked(bool) {
    qDebug() << "CBaseSessionWin::onBtnCatchScreenClicked: not handled here";
}

void CBaseSessionWin::onBtnSendFileClicked(bool) {
    qDebug() << "CBaseSessionWin::onBtnSendFileClicked: not handled here";
}

void CBaseSessionWin::onBtnGroupShareClicked(bool) {
    qDebug() << "CBaseSessionWin::onBtnGroupShareClicked: not handled here";
}

void CBaseSessionWin::onBtnShakeClicked(bool) {
    qDebug() << "CBaseSessionWin::onBtnShakeClicked: not handled here";
}

void CBaseSessionWin::onBtnSendClicked(bool) {
    // The base only empties the editor and sends nothing; a window that sends has to read the
    // text, for instance with draftText(), before it is cleared.
    clearEditor();
}

void CBaseSessionWin::onInsertFile(QString path) {
    // Reached from the editor's insertFile signal and from dropEvent, there for files without an
    // image suffix.
    qDebug() << "CBaseSessionWin::onInsertFile: not handled here" << path;
}

void CBaseSessionWin::onEditLayoutHeightChanged(int height) {
    qDebug() << "CBaseSessionWin::onEditLayoutHeightChanged: not handled here" << height;
}

void CBaseSessionWin::onItemContextMenu() {
    qDebug() << "CBaseSessionWin::onItemContextMenu: not handled here";
}

void CBaseSessionWin::onMemberItemContexMenu() {
    qDebug() << "CBaseSessionWin::onMemberItemContexMenu: not handled here";
}

void CBaseSessionWin::onItemClicked(QString id) {
    qDebug() << "CBaseSessionWin::onItemClicked: not handled here" << id;
}

void CBaseSessionWin::onItemDoubleClicked(QString id) {
    qDebug() << "CBaseSessionWin::onItemDoubleClicked: not handled here" << id;
}

void CBaseSessionWin::onItemReset(QString id) {
    qDebug() << "CBaseSessionWin::onItemReset: not handled here" << id;
}

void CBaseSessionWin::onHeadClicked(QString id) {
    // Both the heads in the message view and the strip's head button arrive here.
    qDebug() << "CBaseSessionWin::onHeadClicked: not handled here" << id;
}

void CBaseSessionWin::onHeadDoubleClicked(QString id) {
    qDebug() << "CBaseSessionWin::onHeadDoubleClicked: not handled here" << id;
}

void CBaseSessionWin::onMemberItemDoubleClicked(QString id) {
    qDebug() << "CBaseSessionWin::onMemberItemDoubleClicked: not handled here" << id;
}

void CBaseSessionWin::onSeeMore() {}

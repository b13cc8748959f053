// Demos of the UI kit: a frame with its title bar and the controls, the
// styled menu, and the title bar of a maximized frame.
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "Screenshots.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/Frame.h"
#include "UI/Core/GroupSetItem.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/HotKeyText.h"
#include "UI/Core/Label.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/LineEdit.h"
#include "UI/Core/Menu.h"
#include "UI/Core/ProgressBar.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/RadioButton.h"
#include "UI/Core/RadioLabel.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {

// A frame with the standard title bar and a caption in its button row.
class CDemoFrame : public CFrame {
public:
    // Sets up the frame with its title bar as the first item of a vertical layout; the demos then
    // add their own widgets below it through content().
    explicit CDemoFrame(const QString& caption) {
        setBackgroundColor(QColor("#fff4f6f5"));
        setBorderWidth(1);
        setBorderColor(QColor("#ffc0c1c2"));
        m_layout = new QVBoxLayout(this);
        // The margin equals the border width of 1, so the children do not cover the border.
        m_layout->setMargin(1);
        m_layout->setSpacing(0);
        CCustomTitleBar* bar = createTitleBar();
        setTitleBar(bar);
        // The row that holds the buttons is reached through the close button's parent. The cast is
        // unchecked and relies on createTitleBar placing that button directly in a CHBoxLayout.
        auto* row = static_cast<CHBoxLayout*>(bar->closeButton()->parentWidget());
        auto* title = new CLabel;
        CStyleManager style(title);
        style.setFontSize(14);
        style.setFontFamily("Microsoft YaHei");
        title->setText(caption);
        // Inserting at 0 and then at 1 puts the gap and the caption in front of the existing
        // buttons.
        row->boxLayout()->insertSpacing(0, 14);
        row->boxLayout()->insertWidget(1, title);
        m_layout->addWidget(bar);
    }
    // This is the frame's outer layout, title bar included, so an item inserted at index 0 would
    // land above the bar.
    QVBoxLayout* content() const { return m_layout; }

private:
    QVBoxLayout* m_layout;
};

// Adding the widgets to the layout makes the row their parent, so they are deleted with it. The
// row itself has no parent until the caller adds it to a layout. The closing stretch takes the
// spare width and keeps the widgets together at the left.
QWidget* rowOf(const QList<QWidget*>& widgets, int spacing = 12) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 6, 20, 6);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) {
        layout->addWidget(w);
    }
    layout->addStretch();
    return row;
}

CPushButton* confirmButton(const QString& text) {
    auto* button = new CPushButton;
    button->setText(text);
    button->setFixedSize(80, 28);
    CSkinManager* skin = CSkinManager::instance();
    // The colour keys below are read from this group, so it has to be entered before the
    // stringValue calls. The skin manager is a shared instance, not a local copy.
    skin->beginGroup("ButtonCommonAttribute");
    CStyleManager style(button);
    style.setBackgroundColor(QColor(skin->stringValue("NorBkcolor_Confirm")));
    style.setHoverBackgroundColor(QColor(skin->stringValue("HotBkcolor_Confirm")));
    style.setFontColor(QColor(skin->stringValue("NorTextColor_Confirm")));
    style.setFontFamily("Microsoft YaHei");
    style.setFontSize(14);
    style.setRadius(3);
    return button;
}

CHeadWidget* head(const QString& id, int kind, bool gray) {
    auto* widget = new CHeadWidget;
    widget->setHeadSize(50, 50);
    widget->setGray(gray);
    // Comes last, so the widget already has its size and gray state when the manager receives it.
    CHeadWidgetManagerEx::instance()->setHead(widget, id, kind);
    return widget;
}

// Stacks the sections from top to bottom, each a GroupSetItem heading followed by one or more rows
// from rowOf. The account box and the progress bar get object names because focusAccount has to
// find them again once the frame is shown.
QWidget* controlsDemo() {
    auto* frame = new CDemoFrame(QStringLiteral("界面组件演示"));
    frame->resize(600, 560);
    QVBoxLayout* content = frame->content();

    auto* basics = new GroupSetItem(5);
    basics->setText(QStringLiteral("基本控件"));
    content->addWidget(basics);
    auto* elided = new CLabel;
    // The cap makes the long text overflow; without it the label could grow and no ellipsis would
    // be needed.
    elided->setMaximumWidth(150);
    elided->setElideMode(Qt::ElideRight);
    elided->setText(QStringLiteral("这是一段很长的说明文字，超出宽度时以省略号结尾"));
    auto* linked = new CLabel;
    linked->setText(QStringLiteral("官网 www.example.com"));
    auto* radio = new CRadioButton;
    radio->setText(QStringLiteral("消息"));
    radio->setChecked(true);
    radio->setRedDotVisible(true);
    content->addWidget(rowOf({elided, linked, confirmButton(QStringLiteral("确定")), radio}));

    auto* inputs = new GroupSetItem(5);
    inputs->setText(QStringLiteral("输入框"));
    content->addWidget(inputs);
    auto* account = new CEditBox;
    account->setObjectName("demoAccount");
    account->setFixedWidth(240);
    account->setLabelVisible(true);
    account->setLabelText(QStringLiteral("帐号 "));
    account->setLineColor(QColor("#ffeaedf1"));
    account->setText(QStringLiteral("zhangsan"));
    auto* password = new CEditBox;
    password->setFixedWidth(240);
    password->setIconVisible(false);
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("请输入密码"));
    password->setLineColor(QColor("#ffeaedf1"));
    content->addWidget(rowOf({account, password}));
    auto* search = new CSearchBar;
    search->setFixedWidth(240);
    auto* searchWithText = new CSearchBar;
    searchWithText->setFixedWidth(240);
    searchWithText->setText(QStringLiteral("李四"));
    content->addWidget(rowOf({search, searchWithText}));

    auto* composites = new GroupSetItem(5);
    composites->setText(QStringLiteral("组合控件"));
    content->addWidget(composites);
    auto* progress = new CProgressBar;
    progress->setObjectName("demoProgress");
    progress->setFixedWidth(300);
    auto* progressCaption = new CLabelEx(0);
    progressCaption->setText(QStringLiteral("上传进度"));
    content->addWidget(rowOf({progressCaption, progress}));
    // The group is not a widget and sits in no layout, so the frame is made its parent to delete
    // it in the end.
    auto* group = new QButtonGroup(frame);
    QList<QWidget*> tabs;
    const QStringList names{QStringLiteral("全部"), QStringLiteral("文件"), QStringLiteral("图片")};
    for (int i = 0; i < names.size(); ++i) {
        auto* tab = new CRadioLabel;
        tab->setText(names[i]);
        // The loop index becomes the id within the group: 0, 1 and 2 in the order of names.
        tab->setButtonGroup(group, i);
        tabs << tab;
    }
    // Clicked only after all three have joined the group, so the choice is made among the complete
    // set. Index 1 is the files tab. The cast is needed because the list holds plain QWidget
    // pointers for rowOf.
    static_cast<CRadioLabel*>(tabs[1])->click();
    auto* hotKey = new CLabelEx(1);
    hotKey->setText(QStringLiteral("截图快捷键：") +
                    hotKeyText(Qt::Key_A, int(Qt::ControlModifier | Qt::AltModifier)));
    // Joins the row but not the button group, so it is no fourth choice.
    tabs << hotKey;
    content->addWidget(rowOf(tabs, 20));

    auto* heads = new GroupSetItem(5);
    heads->setText(QStringLiteral("头像"));
    content->addWidget(heads);
    content->addWidget(rowOf(
        {head("u1", 0, false), head("u2", 0, true), head("g1", 1, false), head("app1", 3, false)},
        16));
    // Takes up the height left over in the frame, so the sections stay at the top instead of
    // spreading out.
    content->addStretch();
    return frame;
}

// Finds its widgets by the object names given in controlsDemo and uses the results unchecked, so a
// name has to be changed in both places.
QWidget* focusAccount(QWidget* shown) {
    auto* account = shown->findChild<CEditBox*>("demoAccount");
    account->lineEdit()->setFocus();
    // Places the caret inside the text, after the first three letters of zhangsan.
    account->lineEdit()->setCursorPosition(3);
    // Set once shown: the filled part is measured from the bar's width.
    static_cast<CProgressBar*>(shown->findChild<QWidget*>("demoProgress"))->setValue(45);
    return nullptr;
}

QWidget* menuHost() {
    auto* frame = new CDemoFrame(QStringLiteral("菜单"));
    frame->resize(320, 240);
    return frame;
}

QWidget* openMenu(QWidget* shown) {
    auto* menu = new CMenu(shown);
    menu->addAction(QStringLiteral("查看资料"));
    menu->addAction(QStringLiteral("发送消息"));
    menu->addAction(QStringLiteral("加为好友"));
    // Unlike exec, popup returns at once, so the function can go on and hand the open menu back.
    menu->popup(shown->mapToGlobal(QPoint(40, 60)));
    // Highlights the second of the three entries without a mouse over it.
    menu->setActiveAction(menu->actions().at(1));
    return menu;
}

QWidget* maximizedHost() {
    auto* frame = new CDemoFrame(QStringLiteral("最大化的窗口"));
    frame->resize(500, 300);
    return frame;
}

// The frame starts at its normal size, so a single call maximizes it. Only the title bar is
// returned, which keeps the picture to that strip instead of a whole screen.
QWidget* maximize(QWidget* shown) {
    static_cast<CFrame*>(shown)->showMaxRestore();
    return static_cast<CFrame*>(shown)->titleBar();
}

}  // namespace

// The second function runs on the widget built by the first, and its lookups and casts assume that
// very builder.
QIRO_SCREENSHOT(QStringLiteral("uikit_controls"), controlsDemo, focusAccount);
QIRO_SCREENSHOT(QStringLiteral("uikit_menu"), menuHost, openMenu);
QIRO_SCREENSHOT(QStringLiteral("uikit_titlebar_maximized"), maximizedHost, maximize);

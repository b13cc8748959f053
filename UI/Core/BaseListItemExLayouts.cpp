// The layouts of the row types and their skin steps.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

#include "BaseListItemEx.h"
#include "BoxLayout.h"
#include "HeadButton.h"
#include "Label.h"
#include "LabelEx.h"
#include "NewMsgTipBox.h"
#include "ProgressBar.h"
#include "PushButton.h"
#include "SkinManager.h"
#include "StyleManager.h"

namespace {
// One family for everything styled here: styleFont puts it on labels through the style manager,
// and buildCaptionLabel puts it on a plain QFont, so both kinds of label match.
const QString kFamily = QStringLiteral("Microsoft YaHei");

// Sets family and size in all cases, the colour only when it is valid. A skin value that is no
// colour name, an empty string for instance, gives an invalid QColor, and the widget then keeps
// the colour it had.
void styleFont(QWidget* widget, int pixels, const QColor& color) {
    CStyleManager style(widget);
    style.setFontFamily(kFamily);
    style.setFontSize(pixels);
    if (color.isValid()) {
        style.setFontColor(color);
    }
}

// The button has a parent from the start, so without hide() it would appear together with the row.
// It stays hidden, and takes no room in a layout, until something shows it.
CPushButton* iconButton(QWidget* parent, int size) {
    auto* button = new CPushButton(parent);
    button->setFixedSize(size, size);
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
    return button;
}

// The key is looked up in the group opened last, so beginGroup() must run before this. The result
// is an invalid colour when the value cannot be read as one; styleFont skips such a colour.
QColor skinColor(CSkinManager* skin, const char* key) {
    return QColor(skin->stringValue(QLatin1String(key)));
}
}  // namespace

// The first line of most rows: a name label in that size and colour.
CLabelEx* CBaseListItemEx::makeNameLabel(int pixels, const QColor& color) {
    // Made without a parent: the row becomes its parent when the calling builder adds the label to
    // the row's layout. A builder that leaves it out of the layout has to give it a parent itself.
    m_widgets->nameLabel = new CLabelEx(0);
    styleFont(m_widgets->nameLabel, pixels, color);
    return m_widgets->nameLabel;
}

// The head is square: m_headHeight serves as both width and height. Like the name label it has no
// parent until the builder adds it to a layout.
CHeadWidget* CBaseListItemEx::makeHead() {
    auto* head = new CHeadWidget;
    head->setHeadSize(m_headHeight, m_headHeight);
    head->setFocusPolicy(Qt::NoFocus);
    m_widgets->head = head;
    return head;
}

// Pushes the rest of a row to the right by its fixed width. CBaseListTree gives a child its
// parent's indent plus 20, so below a row at 0 the levels stand at 20, 40, 60. The height of 2
// keeps the spacer from deciding how tall the row is.
CWidget* CBaseListItemEx::makeIndentSpacer(int width) {
    auto* spacer = new CWidget;
    spacer->setFixedSize(width, 2);
    m_widgets->indentSpacer = spacer;
    return spacer;
}

// The make helpers store what they build in m_widgets, which w refers to. They must therefore run
// before the layout lines that read w.head, w.nameLabel and w.indentSpacer; the same holds in the
// other builders.
void CBaseListItemEx::buildHeadRow() {
    CListRowWidgets& w = *m_widgets;
    makeHead();
    makeNameLabel(12, Qt::black);
    w.checkBox = new QCheckBox(this);
    w.checkBox->setFixedSize(21, 21);
    w.checkBox->setCursor(Qt::PointingHandCursor);
    w.checkBox->setFocusPolicy(Qt::NoFocus);
    // A hidden widget takes no room in a Qt layout, so the row looks as if it had no check box
    // until the box is shown.
    w.checkBox->hide();
    makeIndentSpacer(m_indent);

    // Passing this installs the layout on the row. A widget accepts only one such layout, so a row
    // can go through just one of the build methods, once.
    auto* layout = new QHBoxLayout(this);
    layout->setMargin(5);
    layout->addWidget(w.indentSpacer);
    layout->addWidget(w.head, 0, Qt::AlignVCenter);
    layout->addWidget(w.nameLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(w.checkBox, 0, Qt::AlignRight);
    layout->addSpacing(10);
    // stateChanged is also emitted when code changes the check state, not just on a mouse click,
    // so the slot has to expect both.
    connect(w.checkBox, SIGNAL(stateChanged(int)), this, SLOT(selClicked(int)));

    // The dot belongs to no layout and is placed by hand at the head's right side. It is created
    // after the layout has taken in the head, so it is stacked above it.
    w.redDot = new CRedDot(this);
    w.redDot->move(m_headHeight, 9);
    w.redDot->hide();
    // setStyleSheet replaces the row's whole sheet, so a further rule for the row has to be joined
    // to this string, not set in a second call.
    setStyleSheet(QStringLiteral("CPushButton:focus{outline: none;}"));
}

void CBaseListItemEx::buildCaption() {
    CListRowWidgets& w = *m_widgets;
    makeNameLabel(12, QColor(106, 112, 121));
    // The caption keeps an indent spacer outside its layout.
    makeIndentSpacer(m_indent)->setParent(this);
    // No layout places this spacer, so if it were visible it would sit in the row's top left
    // corner. The row is its parent only so that it is deleted with the row.
    w.indentSpacer->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setMargin(5);
    layout->addSpacing(7);
    layout->addWidget(w.nameLabel);
    setStyleSheet(QStringLiteral("CPushButton:focus{padding: -3;}"));
}

// Two lines of text beside a head: name and time above, summary and state icons below. The badge
// and the red dot lie outside the layouts and are moved into place at the end.
void CBaseListItemEx::buildConversation() {
    CListRowWidgets& w = *m_widgets;
    makeHead();
    makeNameLabel(12, Qt::black);
    // Caps the name so that the time on the same line keeps its room. Up to 115 px the label
    // follows its text; a longer name is cut at its end.
    w.nameLabel->setMaximumWidth(115);
    w.nameLabel->setOpenExternalLinks(false);
    w.nameLabel->setAutoWidth(true);
    w.nameLabel->setElideMode(1);
    w.subLabel = new CLabelEx(0);
    styleFont(w.subLabel, 12, Qt::gray);
    w.subLabel->setOpenExternalLinks(false);
    // Summaries come from other users: shown as plain text.
    w.subLabel->setTextFormat(Qt::PlainText);
    // A fixed height keeps the second line equally tall whether the summary is empty or not, so
    // the name above it does not shift.
    w.subLabel->setFixedHeight(17);
    // This label gets no styleFont call; its grey comes from the palette assigned at the end of
    // the method.
    w.timeLabel = new CLabelEx(0);
    // Both icons have no picture yet. updateSkin() sets it from the skin folder, and does so for
    // each of the two pointers that is not null.
    w.noDisturbIcon = iconButton(this, 18);
    w.topIcon = iconButton(this, 18);
    w.badge = new CNewMsgTipBox(this);
    w.badge->hide();
    w.redDot = new CRedDot(this);
    w.redDot->hide();
    makeIndentSpacer(m_indent);

    auto* outer = new QVBoxLayout(this);
    outer->setMargin(5);
    outer->setSpacing(0);
    // Equal stretches above and below the main line share the spare height, which keeps the
    // content vertically centred in a row of any height.
    outer->addStretch(1);
    auto* main = new QHBoxLayout;
    outer->addLayout(main);
    outer->addStretch(1);
    main->setMargin(5);
    main->addWidget(w.indentSpacer);
    main->addWidget(w.head);
    main->addSpacing(10);
    auto* column = new QVBoxLayout;
    main->addLayout(column);
    auto* first = new QHBoxLayout;
    first->addWidget(w.nameLabel, 0, Qt::AlignVCenter);
    first->addWidget(w.timeLabel, 0, Qt::AlignRight);
    column->addLayout(first);
    // The stretch takes the spare height between the two lines: the name is held at the top of the
    // column and the summary at its bottom.
    column->addStretch();
    auto* second = new QHBoxLayout;
    second->addWidget(w.subLabel);
    second->addStretch();
    auto* icons = new QHBoxLayout;
    icons->setMargin(0);
    // With the default spacing off, the gap between the two icons is exactly the 1 px added below,
    // and a hidden icon leaves no wide hole.
    icons->setSpacing(0);
    icons->addWidget(w.noDisturbIcon, 0, Qt::AlignRight);
    icons->addSpacing(1);
    icons->addWidget(w.topIcon, 0, Qt::AlignRight);
    second->addLayout(icons);
    column->addLayout(second);

    // Both positions are computed once, from the head height at building time. For a head of 40 px
    // the badge goes to x 37 and the dot to x 47.
    w.badge->move(m_headHeight - 3, 7);
    w.redDot->move(m_headHeight + 7, 9);
    // The grey is set for all three colour groups, because with the active group alone the text
    // would change colour when the window loses focus or the row is disabled. The time label
    // receives the same palette.
    QPalette palette = w.subLabel->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, Qt::gray);
    }
    w.subLabel->setPalette(palette);
    w.timeLabel->setPalette(palette);
    setStyleSheet(QStringLiteral("CPushButton:focus{padding: -3;}"));
}

void CBaseListItemEx::buildLargeName() {
    CListRowWidgets& w = *m_widgets;
    makeHead();
    // Built without makeNameLabel: only the size is fixed here, while family and colour stay what
    // the label inherits.
    w.nameLabel = new CLabelEx(0);
    w.nameLabel->setStyleSheet(QStringLiteral("font-size : 16px"));
    makeIndentSpacer(m_indent);
    auto* layout = new QHBoxLayout(this);
    layout->setMargin(5);
    layout->addWidget(w.indentSpacer);
    layout->addSpacing(10);
    layout->addWidget(w.head);
    layout->addSpacing(10);
    layout->addWidget(w.nameLabel);
    setStyleSheet(QStringLiteral("CPushButton:focus{padding: -3;}"));
}

void CBaseListItemEx::buildDeleteRow() {
    CListRowWidgets& w = *m_widgets;
    makeHead();
    makeNameLabel(12, Qt::black);
    // A long name gives way to the delete button: it takes the room the row
    // leaves it and is cut at its end, as plain text.
    w.nameLabel->setOpenExternalLinks(false);
    w.nameLabel->setElideMode(1);
    w.nameLabel->setElideToWidth(true);
    // Ignored makes the layout disregard the width the text asks for. Together with the stretch of
    // 1 below, the label gets exactly what the other parts leave over, and a long name cannot push
    // the delete button out of the row.
    w.nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    w.delButton = iconButton(this, 18);
    w.delButton->setCursor(Qt::PointingHandCursor);
    w.delButton->setBlockMousePress(true);
    w.splitLine = new QWidget(this);
    w.splitLine->setFixedHeight(1);
    w.splitLine->setStyleSheet(QStringLiteral("background:rgb(228,232,230);"));
    makeIndentSpacer(m_indent);

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->addStretch();
    auto* content = new QHBoxLayout;
    content->addWidget(w.indentSpacer);
    content->addWidget(w.head);
    content->addSpacing(5);
    content->addWidget(w.nameLabel, 1);
    content->addWidget(w.delButton, 0, Qt::AlignRight);
    content->addSpacing(5);
    layout->addLayout(content);
    layout->addStretch();
    // The line comes after the second stretch and so sits at the bottom edge, while the content is
    // centred in the height above it.
    layout->addWidget(w.splitLine, 0, Qt::AlignBottom);
    connect(w.delButton, SIGNAL(clicked()), this, SLOT(delClicked()));
    setStyleSheet(QStringLiteral("CPushButton:focus{padding: -3;}"));
}

void CBaseListItemEx::buildDepartment() {
    CListRowWidgets& w = *m_widgets;
    // No picture is set here. updateSkin() calls setTreeState() for any row that has this button.
    w.treeButton = new CPushButton;
    w.treeButton->setFixedSize(16, 16);
    w.treeButton->setCursor(Qt::PointingHandCursor);
    w.treeButton->setFocusPolicy(Qt::NoFocus);
    makeNameLabel(14, Qt::black);
    // The label is as tall as its 14 px font.
    w.nameLabel->setFixedHeight(14);
    makeIndentSpacer(m_indent);

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addStretch(1);
    // CHBoxLayout is a widget with a layout of its own, not a QLayout, which is why it is added
    // with addWidget and not with addLayout. The same goes for CVBoxLayout.
    auto* line = new CHBoxLayout;
    line->addWidget(w.indentSpacer);
    line->addWidget(w.treeButton);
    line->addWidget(w.nameLabel, 0, Qt::AlignTop);
    layout->addWidget(line);
    layout->addStretch(1);
    setStyleSheet(QStringLiteral("CPushButton:focus{padding: -3;}"));
    connect(w.treeButton, SIGNAL(clicked()), this, SLOT(OpenClicked()));
}

// Like the department row, one line is centred between two stretches, but the text part is a
// column with the name above a grey second label.
void CBaseListItemEx::buildTreeUser() {
    CListRowWidgets& w = *m_widgets;
    makeHead();
    makeNameLabel(12, Qt::black);
    w.subLabel = new CLabelEx(0);
    styleFont(w.subLabel, 12, Qt::gray);
    makeIndentSpacer(m_indent);

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addStretch(1);
    auto* line = new CHBoxLayout;
    line->addWidget(w.indentSpacer, 1);
    line->addWidget(w.head, 1);
    line->addSpacing(5);
    auto* texts = new CVBoxLayout;
    texts->addWidget(w.nameLabel);
    texts->addWidget(w.subLabel);
    line->addWidget(texts, 1);
    line->addStretch();
    layout->addWidget(line);
    layout->addStretch(1);
    setStyleSheet(QStringLiteral("CPushButton:focus{padding: -3;}"));
}

void CBaseListItemEx::buildFriendRequest() {
    CListRowWidgets& w = *m_widgets;
    makeHead();
    makeNameLabel(12, Qt::black);
    w.acceptButton = new CPushButton(this);
    w.acceptButton->setFixedSize(50, 30);
    w.acceptButton->setCursor(Qt::PointingHandCursor);
    w.acceptButton->setBlockMousePress(true);
    makeIndentSpacer(m_indent);
    {
        CStyleManager style(w.acceptButton);
        style.setFontSize(12);
        style.setRadius(2);
        style.setBorderWidth(1);
        // Colour names are read alpha first: this is RGB (232, 230, 255).
        style.setBorderColor(QColor(QStringLiteral("#E4E8E6ff")));
    }
    auto* layout = new QHBoxLayout(this);
    layout->setMargin(5);
    layout->addWidget(w.indentSpacer);
    layout->addWidget(w.head);
    layout->addWidget(w.nameLabel);
    layout->addWidget(w.acceptButton, 0, Qt::AlignRight);
    // Together with the margin of 5 this keeps the button 25 px away from the row's right edge.
    layout->addSpacing(20);
    setStyleSheet(QStringLiteral("CPushButton:focus{outline: none;}"));
    connect(w.acceptButton, SIGNAL(clicked()), this, SLOT(AccpetClicked()));
}

// The text starts at 8 + 18 + 0 + 8 = 34 px from the left, and widening textIndentSpacer from its
// initial 0 moves it further in. The label gets its font in updateSkin(), case 9.
void CBaseListItemEx::buildPlainText() {
    CListRowWidgets& w = *m_widgets;
    w.selectMark = new CPushButton;
    w.selectMark->setFixedSize(18, 18);
    w.selectMark->hide();
    w.plainLabel = new CLabelEx(0);
    w.textIndentSpacer = new CWidget;
    w.textIndentSpacer->setFixedWidth(0);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setMargin(0);
    layout->addSpacing(8);
    // The hidden mark sits in a box of fixed size, so the text does not jump sideways when the
    // mark is shown or hidden.
    auto* markBox = new CHBoxLayout;
    markBox->setFixedSize(18, 18);
    markBox->addWidget(w.selectMark);
    layout->addWidget(markBox);
    layout->addWidget(w.textIndentSpacer);
    layout->addSpacing(8);
    layout->addWidget(w.plainLabel);
    layout->addStretch();
}

// An icon, a column of file details and four buttons stand above a progress bar and a dividing
// line. The fixed heights add up to 13 + 40 + 8 + 1 = 62 px; the stretch takes whatever the row
// has beyond that.
void CBaseListItemEx::buildSharedFile() {
    CListRowWidgets& w = *m_widgets;
    w.fileIcon = new CWidget(this);
    w.fileIcon->setFixedSize(32, 32);
    w.fileNameLabel = new CLabelEx(0);
    w.fileSizeLabel = new CLabelEx(0);
    w.fileTimeLabel = new CLabelEx(0);
    w.fileOwnerLabel = new CLabelEx(0);
    const QString texts[] = {QStringLiteral("下载"), QStringLiteral("查看文件"),
                             QStringLiteral("暂停"), QStringLiteral("上传")};
    // Holds the addresses of the fields, so the loop can store each new button in w. Text i
    // belongs to button i: the two arrays must keep the same order and length, and the loop's
    // limit of 4 must follow them.
    CPushButton** buttons[] = {&w.downloadButton, &w.viewButton, &w.pauseButton, &w.continueButton};
    for (int i = 0; i < 4; ++i) {
        *buttons[i] = new CPushButton(texts[i], this);
        (*buttons[i])->setFixedSize(60, 22);
        (*buttons[i])->setVisible(i == 0);
    }
    w.progressBar = new CProgressBar(this);
    w.progressBar->setBarHeight(4);
    w.progressBar->setFixedSize(400, 8);
    w.splitLine = new QWidget(this);
    w.splitLine->setFixedHeight(1);
    // Has to follow the loop: before it the buttons do not exist, and the loop leaves just the
    // download button visible as the starting state.
    applyFileState();
    if (CSkinManager* skin = CSkinManager::instance()) {
        // Set here only: later skin loads leave the line's colour alone.
        skin->beginGroup(QStringLiteral("CBaseGroupShareWin"));
        CStyleManager(w.splitLine)
            .setBackgroundColor(QColor(skin->stringValue(QStringLiteral("ItemHotBkColor"))));
    }

    auto* outer = new QVBoxLayout(this);
    outer->setMargin(0);
    outer->setSpacing(0);
    outer->addSpacing(13);
    auto* top = new CHBoxLayout;
    outer->addWidget(top);
    outer->addStretch();
    auto* progressLine = new CHBoxLayout;
    // The fixed height keeps this strip's place even when the bar inside is hidden, so the upper
    // part of the row does not move.
    progressLine->setFixedHeight(8);
    outer->addWidget(progressLine);
    outer->addWidget(w.splitLine, 0, Qt::AlignBottom);

    top->addSpacing(10);
    top->addWidget(w.fileIcon);
    top->addSpacing(15);
    auto* info = new CVBoxLayout;
    info->setFixedHeight(40);
    top->addWidget(info);
    // All four buttons are added side by side. Hidden ones take no room, so whichever is visible
    // appears in the same spot.
    for (CPushButton** button : buttons) {
        top->addWidget(*button);
    }
    top->addSpacing(22);
    info->addWidget(w.fileNameLabel);
    info->addSpacing(5);
    auto* detail = new CHBoxLayout;
    info->addWidget(detail);
    detail->addWidget(w.fileSizeLabel);
    detail->addSpacing(18);
    detail->addWidget(w.fileOwnerLabel);
    detail->addSpacing(18);
    detail->addWidget(w.fileTimeLabel);
    detail->addStretch();
    progressLine->addSpacing(10);
    progressLine->addWidget(w.progressBar);
    progressLine->addSpacing(24);

    connect(w.downloadButton, SIGNAL(clicked()), this, SLOT(onBtnFileDown()));
    connect(w.viewButton, SIGNAL(clicked()), this, SLOT(onBtnFileLook()));
    connect(w.pauseButton, SIGNAL(clicked()), this, SLOT(onBtnFilePause()));
    connect(w.continueButton, SIGNAL(clicked()), this, SLOT(onBtnFileContinue()));
}

// updateSkin(), case 11, styles nameLabel, subLabel and splitLine without checking the pointers,
// so this layout has to create all three. No fonts are set here for that reason.
void CBaseListItemEx::buildPreviewCard() {
    CListRowWidgets& w = *m_widgets;
    makeHead();
    w.nameLabel = new CLabelEx(0);
    w.subLabel = new CLabelEx(0);
    // Markup in the text is shown as typed instead of being rendered.
    w.subLabel->setTextFormat(Qt::PlainText);
    w.splitLine = new QWidget;
    w.splitLine->setFixedSize(228, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setMargin(0);
    auto* card = new QHBoxLayout;
    outer->addLayout(card);
    outer->addWidget(w.splitLine, 0, Qt::AlignBottom);
    card->setMargin(0);
    card->setSpacing(0);
    card->addSpacing(10);
    card->addWidget(w.head);
    card->addSpacing(10);
    auto* column = new QVBoxLayout;
    column->setMargin(0);
    column->setSpacing(5);
    column->addStretch();
    column->addWidget(w.nameLabel);
    column->addWidget(w.subLabel);
    column->addStretch();
    card->addLayout(column);
    card->addStretch();
    card->addSpacing(10);
}

void CBaseListItemEx::buildCaptionLabel() {
    CListRowWidgets& w = *m_widgets;
    w.captionLabel = new CLabel;
    // With this policy Qt passes a right click on to the parent widget, so the label does not
    // swallow the request for a menu.
    w.captionLabel->setContextMenuPolicy(Qt::NoContextMenu);
    QFont font(kFamily);
    font.setPixelSize(13);
    w.captionLabel->setFont(font);
    auto* layout = new QHBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addSpacing(10);
    layout->addWidget(w.captionLabel);
    layout->addSpacing(10);
}

// Applies the current skin and can be called again whenever it changes. Before the widgets are
// built, or without a skin manager, it does nothing. The switch handles types with colours of
// their own; the code after it goes by which widgets exist.
void CBaseListItemEx::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!m_widgets || !skin) {
        return;
    }
    CListRowWidgets& w = *m_widgets;
    // A case that returns skips the pictures below; one that breaks goes on to them. A type that
    // gains a skinned button or check box must therefore break.
    switch (m_itemType) {
        case 13:
            skin->beginGroup(QStringLiteral("CBaseRelayWin"));
            styleFont(w.nameLabel, 12, skinColor(skin, "GroupItemFontBkColor"));
            return;
        case 14:
            skin->beginGroup(QStringLiteral("CBaseRelayWin"));
            styleFont(w.nameLabel, 12, skinColor(skin, "ClientItemFontColor"));
            return;
        case 11:
            skin->beginGroup(QStringLiteral("CBaseMessageBoxWin"));
            styleFont(w.nameLabel, 12, skinColor(skin, "ItemNameFontColor"));
            styleFont(w.subLabel, 12, skinColor(skin, "ItemSubFontColor"));
            CStyleManager(w.splitLine).setBackgroundColor(skinColor(skin, "SplitLineColor"));
            return;
        case 12:
            return;
        case 9:
            skin->beginGroup(QStringLiteral("CBaseComboBox"));
            styleFont(w.plainLabel, 13, skinColor(skin, "ListFontColor"));
            // No return here: the select mark of this row still needs its picture from the code
            // below.
            break;
        default:
            break;
    }
    const QString folder = skin->skinPath();
    if (w.delButton) {
        CStyleManager style(w.delButton);
        style.setBackgroundImage(folder + QStringLiteral("/public/itemDelBtn_n.png"));
        style.setHoverBackgroundImage(folder + QStringLiteral("/public/itemDelBtn_h.png"));
    }
    if (w.checkBox) {
        CStyleManager style(w.checkBox);
        // Fills in only the normal look of an indicator. The kind passed must match the setter
        // that receives the result, as in the three calls below.
        const auto indicator = [&folder](const char* file, int kind) {
            CCheckStyle look;
            look.setImage(folder + QLatin1String(file));
            CIndicator result(kind);
            result.setNormal(look);
            return result;
        };
        style.setCheckedIndicator(indicator("/public/itemSelBtn_p.png", CIndicator::Checked));
        style.setUncheckedIndicator(indicator("/public/itemSelBtn_n.png", CIndicator::Unchecked));
        style.setDisabledIndicator(indicator("/public/itemSelBtn_d.png", CIndicator::Disabled));
    }
    if (w.noDisturbIcon) {
        CStyleManager(w.noDisturbIcon)
            .setBackgroundImage(folder + QStringLiteral("/public/noDisturb.png"));
    }
    if (w.topIcon) {
        CStyleManager(w.topIcon).setBackgroundImage(folder + QStringLiteral("/public/setTop.png"));
    }
    if (w.selectMark) {
        CStyleManager(w.selectMark)
            .setBackgroundImage(folder + QStringLiteral("/public/checkbox_selected.png"));
    }
    // Passes the state the row already has, so a skin change neither opens nor closes it.
    if (w.treeButton) {
        setTreeState(m_treeState);
    }
    // The bar is created only by buildSharedFile(), so its presence tells that all the file labels
    // and buttons exist too.
    if (w.progressBar) {
        skinSharedFile();
    }
}

// Relies on updateSkin() having checked the skin manager and the widgets; another caller would
// have to check both first. The group must be opened before the four colours are read.
void CBaseListItemEx::skinSharedFile() {
    CSkinManager* skin = CSkinManager::instance();
    CListRowWidgets& w = *m_widgets;
    skin->beginGroup(QStringLiteral("CBaseGroupShareWin"));
    const QColor name = skinColor(skin, "FileNameFontColor");
    const QColor time = skinColor(skin, "FileTimeFontColor");
    const QColor button = skinColor(skin, "DownBtnFontColor");
    const QColor buttonBk = skinColor(skin, "ItemBtnBkColor");
    styleFont(w.fileNameLabel, 14, name);
    styleFont(w.fileSizeLabel, 12, name);
    styleFont(w.fileOwnerLabel, 12, time);
    styleFont(w.fileTimeLabel, 12, time);
    // The buttons do not go through styleFont, so their font family is left alone. Text and border
    // share one colour.
    for (CPushButton* b : {w.downloadButton, w.viewButton, w.pauseButton, w.continueButton}) {
        CStyleManager style(b);
        style.setFontSize(12);
        style.setFontColor(button);
        style.setBackgroundColor(buttonBk);
        style.setBorderWidth(1);
        style.setBorderColor(button);
    }
}

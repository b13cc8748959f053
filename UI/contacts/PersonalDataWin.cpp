/*
 * Builds a fixed-size profile card in the constructor and lets callers fill, relabel, hide and
 * restyle its parts afterwards. Each information row is registered in m_rows under a text key, and
 * the setters, setRowHidden(), setRowTitle() and updateSkin() reach the labels through that map
 * instead of through separate members. The signature is the one text measured by hand:
 * fitSignature() runs again whenever its text, its font or the visibility of a neighbouring button
 * changes. Button clicks leave as signals, and a polling timer closes the card once the cursor is
 * elsewhere.
 */
#include "PersonalDataWin.h"

#include <QCursor>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "UI/Core/BoxLayout.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/TabWidget.h"
#include "UI/Core/Widget.h"
#include "UI/Core/WindowHelpers.h"

namespace {

const char kFontFamily[] = "Microsoft YaHei";
const int kCardWidth = 230;
const int kCardHeight = 500;
// Card width less the 1 px border on both sides: 230 - 2 = 228.
const int kHeadWidth = 228;
const int kHeadHeight = 210;
// Height the card loses for a hidden row, whatever that row's real height is.
const int kRowShrink = 15;
// The name strip's line of signature and buttons.
const int kStripIndent = 18;
const int kButtonSpacing = 2;
const int kButtonMargin = 5;
const int kSignatureGap = 4;
const int kSignatureMinWidth = 10;

// The key is the row's name in m_rows. The caption is only marked for translation in these static
// tables; tr() looks it up when the card is built, so a card gets the language active at that
// moment.
struct RowSpec {
    const char* key;
    const char* caption;
};
// The contact lines, top to bottom.
const RowSpec kContactRows[] = {{"Mobile", QT_TRANSLATE_NOOP("CPersonalDataWin", "手   机")},
                                {"Email", QT_TRANSLATE_NOOP("CPersonalDataWin", "邮   箱")},
                                {"qq", QT_TRANSLATE_NOOP("CPersonalDataWin", "Q    Q")},
                                {"weiXin", QT_TRANSLATE_NOOP("CPersonalDataWin", "微   信")},
                                {"idNumber", QT_TRANSLATE_NOOP("CPersonalDataWin", "身份证")},
                                {"room", QT_TRANSLATE_NOOP("CPersonalDataWin", "房间号")}};
// The company block under the tabs.
const RowSpec kCompanyRows[] = {
    {"DepartmentName", QT_TRANSLATE_NOOP("CPersonalDataWin", "部   门")},
    {"Position", QT_TRANSLATE_NOOP("CPersonalDataWin", "职   位")},
    {"Telephone", QT_TRANSLATE_NOOP("CPersonalDataWin", "座   机")}};

// Made without a parent: the layout or container the caller adds the button to has to adopt it. It
// takes no keyboard focus, so a click leaves the focus where it was.
QPushButton* makeButton(const QString& text, int width, int height) {
    auto* button = new QPushButton(text);
    button->setFixedSize(width, height);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

CLabelEx* makeCaption(const QString& text) {
    auto* caption = new CLabelEx(0);
    caption->setAlignment(Qt::AlignRight | Qt::AlignJustify);
    caption->setText(text);
    return caption;
}

CLabelEx* makeValue() {
    auto* value = new CLabelEx(1);
    value->setAlignment(Qt::AlignJustify);
    return value;
}

// The colours are fixed here and not read from the skin, so the two small buttons look the same
// under every skin.
void styleSmallButton(QWidget* button, const QColor& background) {
    CStyleManager style(button);
    style.setFontFamily(QLatin1String(kFontFamily));
    style.setFontSize(12);
    style.setFontColor(Qt::white);
    style.setBackgroundColor(background);
    style.setRadius(2);
    style.setBorderWidth(0);
}

}  // namespace

// The head area is created first because both parts are appended to the same vertical layout. The
// full height set here is the starting point from which setRowHidden() subtracts.
CPersonalDataWin::CPersonalDataWin(QWidget* parent) : CFrame(parent) {
    setMouseTracking(true);
    // Dragged by its head area.
    setTitleRect(0, 0, kCardWidth - 1, kHeadHeight - 1);
    setFixedSize(kCardWidth, kCardHeight);
    setRadius(2);
    setBorderWidth(1);

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    createHeadArea(layout);
    createInfoArea(layout);
}

CPersonalDataWin::~CPersonalDataWin() = default;

void CPersonalDataWin::createHeadArea(QVBoxLayout* layout) {
    m_headArea = new CWidget;
    m_headArea->setFixedSize(kHeadWidth, kHeadHeight);
    auto* column = new QVBoxLayout(m_headArea);
    column->setMargin(0);
    column->setSpacing(0);
    // The stretch takes the free height above the strip, 210 - 70 = 140 px, and so holds the strip
    // at the bottom edge of the head image.
    column->addStretch();

    m_nameStrip = new CFrame(m_headArea, Qt::Widget);
    m_nameStrip->setWindowFlags(Qt::Widget);
    m_nameStrip->setFixedSize(kHeadWidth, 70);
    // The strip belongs to the head area, which the card is dragged by.
    m_nameStrip->setTitleRect(0, 0, 0, -1);
    auto* strip = new QVBoxLayout(m_nameStrip);
    strip->setMargin(0);
    strip->setSpacing(0);

    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(0);
    nameLine->addSpacing(18);
    m_name = new CLabelEx(1);
    nameLine->addWidget(m_name);
    strip->addLayout(nameLine);

    auto* signLine = new QHBoxLayout;
    signLine->setSpacing(0);
    signLine->addSpacing(kStripIndent);
    m_signature = new CLabelEx(0);
    m_signature->setMinimumWidth(kSignatureMinWidth);
    signLine->addWidget(m_signature);
    signLine->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    m_addButton = makeButton(tr("加为好友"), 55, 20);
    m_topButton = makeButton(tr("聊天置顶"), 55, 20);
    buttons->addWidget(m_addButton, 0, Qt::AlignRight);
    buttons->addSpacing(kButtonSpacing);
    buttons->addWidget(m_topButton, 0, Qt::AlignRight);
    buttons->addSpacing(kButtonMargin);
    signLine->addLayout(buttons);
    strip->addLayout(signLine);
    strip->addSpacing(3);

    column->addWidget(m_nameStrip);
    layout->addWidget(m_headArea);
    connect(m_topButton, SIGNAL(clicked()), this, SLOT(tClicked()));
    connect(m_addButton, SIGNAL(clicked()), this, SLOT(aClicked()));
}

// Builds one caption and value line and registers it under the key. The line widget goes into the
// CardRow too, so that setRowHidden() can hide the line as a whole, its spacing included.
QWidget* CPersonalDataWin::addContactLine(CVBoxLayout* area, const QString& key,
                                          const QString& caption) {
    auto* line = new CHBoxLayout;
    line->setSpacing(6);
    line->addSpacing(15);
    CLabelEx* title = makeCaption(caption);
    CLabelEx* value = makeValue();
    line->addWidget(title);
    line->addWidget(value);
    line->addStretch();
    area->addWidget(line);
    m_rows.insert(key, CardRow{line, title, value});
    return line;
}

// Stacks separator, contact lines, separator, tabs, company block and send button, in that order.
// Rows are entered in m_rows as they are made, which the width limits further down depend on.
void CPersonalDataWin::createInfoArea(QVBoxLayout* layout) {
    m_infoArea = new CVBoxLayout;
    for (int i = 0; i < 2; ++i) {
        m_separators[i] = new QWidget;
        // Gives the names separator0 and separator1, by which a style sheet can address the bars.
        m_separators[i]->setObjectName(QStringLiteral("separator%1").arg(i));
        // A plain QWidget paints a style sheet background only with this attribute set.
        m_separators[i]->setAttribute(Qt::WA_StyledBackground);
        m_separators[i]->setFixedHeight(10);
    }
    m_infoArea->addWidget(m_separators[0]);
    for (const RowSpec& spec : kContactRows) {
        addContactLine(m_infoArea, QLatin1String(spec.key), tr(spec.caption));
    }
    m_infoArea->addWidget(m_separators[1]);

    auto* tabLine = new CHBoxLayout;
    tabLine->setFixedHeight(30);
    m_tabs = new CTabWidget;
    tabLine->addWidget(m_tabs);
    m_infoArea->addWidget(tabLine);
    // The tab line has neither caption nor value, so code that walks m_rows has to test both
    // pointers. It is registered so that it can be hidden by key like the other rows.
    m_rows.insert(QStringLiteral("Entrances"), CardRow{tabLine, nullptr, nullptr});
    // Connected by slot name to a virtual method, so a subclass gets the click by overriding
    // onCorpTabClicked() and needs no connection of its own.
    connect(m_tabs, SIGNAL(buttonClicked(QString)), this, SLOT(onCorpTabClicked(QString)));

    // Captions and values stand in two side-by-side columns. A caption and its value line up only
    // because both columns receive their labels in the same order.
    auto* company = new CHBoxLayout;
    auto* captions = new CVBoxLayout;
    captions->setFixedWidth(50);
    auto* values = new CVBoxLayout;
    for (const RowSpec& spec : kCompanyRows) {
        CLabelEx* title = makeCaption(tr(spec.caption));
        CLabelEx* value = makeValue();
        captions->addWidget(title);
        values->addWidget(value);
        // No line of their own: the labels stand for the row.
        m_rows.insert(QLatin1String(spec.key), CardRow{nullptr, title, value});
    }
    company->addWidget(captions);
    company->addSpacing(5);
    company->addWidget(values);
    m_infoArea->addWidget(company);

    // Must stay below both row loops: value() on a key not yet in m_rows returns a default
    // CardRow, which has no label to work on.
    for (const char* key : {"Email", "DepartmentName", "Position"}) {
        CLabelEx* value = m_rows.value(QLatin1String(key)).value;
        value->setMaximumWidth(160);
        value->setElideMode(1);
    }

    m_infoArea->addSpacing(20);
    m_sendButton = makeButton(tr("发消息"), 150, 35);
    m_infoArea->addWidget(m_sendButton, 0, Qt::AlignHCenter);
    m_infoArea->addStretch();
    connect(m_sendButton, SIGNAL(clicked()), this, SLOT(sClicked()));
    layout->addWidget(m_infoArea);
}

// Restarting replaces the running timer, so at most one auto-close timer exists and m_timerId
// names it.
void CPersonalDataWin::startAutoCloseTimer(int ms) {
    if (m_timerId) {
        killTimer(m_timerId);
    }
    m_timerId = startTimer(ms);
}

// Ticks of other timers go to the base class. The card's own timer keeps ticking while the cursor
// is over the card, so the check is repeated at each interval until the cursor has left.
void CPersonalDataWin::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timerId || m_timerId == 0) {
        CFrame::timerEvent(event);
        return;
    }
    if (isPointInWidget(this, QCursor::pos())) {
        return;
    }
    // The timer is stopped and its id cleared before close(), since a card set to delete itself on
    // closing should not be touched afterwards.
    killTimer(m_timerId);
    m_timerId = 0;
    close();
}

void CPersonalDataWin::mouseDoubleClickEvent(QMouseEvent*) {
    // A hover card neither maximizes nor restores.
}

// Keys are compared without regard to case, so "EMAIL" finds "Email"; that is why the map is
// walked instead of looked up. A row with a line widget is hidden through it, a company row
// through its two labels. Hiding Email and room on a fresh card takes the height from 500 to 485
// and then 470. An unknown key changes nothing.
void CPersonalDataWin::setRowHidden(const QString& key, bool hide) {
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const CardRow& row = it.value();
        if (row.row) {
            row.row->setHidden(hide);
        } else {
            if (row.caption) {
                row.caption->setHidden(hide);
            }
            if (row.value) {
                row.value->setHidden(hide);
            }
        }
        if (hide) {
            setFixedHeight(height() - kRowShrink);
        }
    }
}

void CPersonalDataWin::setRowTitle(const QString& key, const QString& title) {
    setCardRowTitle(m_rows, key, title);
}

// The image is stretched to exactly the size of the head area, ignoring its proportions, because a
// brush repeats a smaller image and cuts off a larger one. The palette brush shows only with
// autoFillBackground switched on.
void CPersonalDataWin::setHeadBackground(const QImage& image) {
    QPalette palette = m_headArea->palette();
    const QImage scaled =
        image.scaled(m_headArea->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(scaled));
    m_headArea->setPalette(palette);
    m_headArea->setAutoFillBackground(true);
}

void CPersonalDataWin::setValue(const QString& key, const QString& text) {
    setCardRowValue(m_rows, key, text);
}

void CPersonalDataWin::setName(const QString& text) {
    m_name->setText(text);
    m_name->setToolTip(plainToolTip(text));
}

// The whole text is kept apart from the label, which may hold a shortened one: fitSignature()
// needs the original to show more again when a button disappears.
void CPersonalDataWin::setSignature(const QString& text) {
    m_signatureText = text;
    m_signature->setToolTip(plainToolTip(text));
    fitSignature();
}

// Takes the strip width less indent and gap, 228 - 18 - 4 = 206, and subtracts each button still
// shown with its spacing. With both buttons that leaves 206 - 57 - 60 = 89 px, with only the pin
// button 146, with neither 206.
void CPersonalDataWin::fitSignature() {
    // The signature shares its line with the buttons still shown: a long one
    // ends in an ellipsis before them (the whole text is in the tool tip).
    if (!m_signature) {
        return;
    }
    int available = kHeadWidth - kStripIndent - kSignatureGap;
    // isHidden() reports only an explicit hide. isVisible() would also be false before the card is
    // first shown, and the text would then be measured as if there were no buttons.
    if (!m_addButton->isHidden()) {
        available -= m_addButton->width() + kButtonSpacing;
    }
    if (!m_topButton->isHidden()) {
        available -= m_topButton->width() + kButtonMargin;
    }
    // Keeps the maximum from falling below the minimum width should the buttons ever take up the
    // line.
    available = qMax(available, kSignatureMinWidth);
    // The label fits its width to the text it gets: start from the bounds.
    m_signature->setMinimumWidth(kSignatureMinWidth);
    m_signature->setMaximumWidth(available);
    // Line breaks become spaces in a copy, so the text stays on one line while m_signatureText and
    // the tool tip keep them.
    const QString line = QString(m_signatureText).replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_signature->setText(styledFontMetrics(m_signature).elidedText(line, Qt::ElideRight, available));
}

void CPersonalDataWin::setMobile(const QString& text) {
    setValue(QStringLiteral("Mobile"), text);
}

void CPersonalDataWin::setEmail(const QString& text) {
    setValue(QStringLiteral("Email"), text);
}

void CPersonalDataWin::setDepartment(const QString& text) {
    setValue(QStringLiteral("DepartmentName"), text);
}

void CPersonalDataWin::setPosition(const QString& text) {
    setValue(QStringLiteral("Position"), text);
}

void CPersonalDataWin::setTelephone(const QString& text) {
    setValue(QStringLiteral("Telephone"), text);
}

void CPersonalDataWin::setQQ(const QString& text) {
    setValue(QStringLiteral("qq"), text);
}

void CPersonalDataWin::setWeiXin(const QString& text) {
    setValue(QStringLiteral("weiXin"), text);
}

void CPersonalDataWin::setIdNumber(const QString& text) {
    setValue(QStringLiteral("idNumber"), text);
}

void CPersonalDataWin::setRoom(const QString& text) {
    setValue(QStringLiteral("room"), text);
}

// No new fit of the signature is needed: the button's width is fixed, whatever its text.
void CPersonalDataWin::setTopText(const QString& text) {
    m_topButton->setText(text);
}

// The signature gains or loses the button's width, so it is fitted again at once.
void CPersonalDataWin::setAddFriendHidden(bool hide) {
    m_addButton->setHidden(hide);
    fitSignature();
}

void CPersonalDataWin::setTopHidden(bool hide) {
    m_topButton->setHidden(hide);
    fitSignature();
}

void CPersonalDataWin::setSendHidden(bool hide) {
    m_sendButton->setHidden(hide);
}

// The three click slots only pass the click on as a signal, which leaves the action to whoever
// connects to it. Being virtual, they can also be overridden to act directly.
void CPersonalDataWin::sClicked() {
    emit SendClicked();
}

void CPersonalDataWin::tClicked() {
    emit TopClicked();
}

void CPersonalDataWin::aClicked() {
    emit AddClicked();
}

// Does nothing at this level: the view does not know the person's companies. A subclass overrides
// it to fill the company rows.
void CPersonalDataWin::onCorpTabClicked(QString) {}

// Reads the border colour under the "public" group and the card's own colours under
// "CPersonalDataWin", so a lookup has to stay below the beginGroup() it belongs to. Without a skin
// manager the current look stays.
void CPersonalDataWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    skin->beginGroup(QStringLiteral("public"));
    // QColor reads eight digits as #AARRGGBB, so the leading ff in these defaults means fully
    // opaque.
    setBorderColor(QColor(
        skin->stringValue(QStringLiteral("SubWindowBorderColor"), QStringLiteral("#ffc0c1c2"))));
    CStyleManager(m_nameStrip)
        .setBackgroundImage(skin->skinPath() + QStringLiteral("/public/user_sign_bg.png"));

    CStyleManager name(m_name);
    name.setFontFamily(QLatin1String(kFontFamily));
    name.setFontSize(25);
    name.setFontColor(Qt::white);
    CStyleManager signature(m_signature);
    signature.setFontFamily(QLatin1String(kFontFamily));
    signature.setFontSize(14);
    signature.setFontColor(QColor(Qt::gray));
    // The font may have changed: the ellipsis is measured again.
    fitSignature();
    styleSmallButton(m_addButton, QColor(91, 198, 101));
    styleSmallButton(m_topButton, QColor(204, 50, 50));

    skin->beginGroup(QStringLiteral("CPersonalDataWin"));
    CStyleManager(m_infoArea)
        .setBackgroundColor(QColor(
            skin->stringValue(QStringLiteral("DownWindowColor"), QStringLiteral("#ffffffff"))));
    const QColor bar(
        skin->stringValue(QStringLiteral("SplitcolumnColor"), QStringLiteral("#fff2f2f2")));
    for (QWidget* separator : m_separators) {
        CStyleManager(separator).setBackgroundColor(bar);
    }
    const QColor captionColor(
        skin->stringValue(QStringLiteral("LabeltextColor"), QStringLiteral("#ff747474")));
    // qAsConst keeps the loop from detaching, and so copying, the shared map. The tab line's entry
    // has no labels, hence the tests.
    for (const CardRow& row : qAsConst(m_rows)) {
        if (row.caption) {
            CStyleManager style(row.caption);
            style.setFontFamily(QLatin1String(kFontFamily));
            style.setFontSize(13);
            style.setFontColor(captionColor);
        }
        if (row.value) {
            CStyleManager style(row.value);
            style.setFontFamily(QLatin1String(kFontFamily));
            style.setFontSize(13);
        }
    }
    styleCardSendButton(m_sendButton);
}

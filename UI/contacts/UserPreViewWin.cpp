/*
 * Builds the contact card as one column of title bar, head area and info area, and keeps its
 * labels in m_rows, a table from a string key to the widgets of a row. The constructor creates
 * everything; later calls reach a row by its key, so the strings in the spec tables and in the
 * setters have to agree. clearValues and updateSkin walk the same table, which also holds the name
 * and the tab row. A click on the button leaves as SendClicked, while a click on a company tab
 * ends in a virtual slot that does nothing at this level.
 */
#include "UserPreViewWin.h"

#include <QVBoxLayout>

#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/TabWidget.h"

namespace {

const char kFontFamily[] = "Microsoft YaHei";

// Contact rows from top to bottom; the company tabs stand before the
// department.
struct RowSpec {
    // Key of the row in m_rows. The setters further down repeat these strings literally, so a key
    // changed here must change there too.
    const char* key;
    // Untranslated source text, only marked for the translation tools. createInfoArea runs it
    // through tr() when the card is built; the context given here has to stay the class name, or
    // that lookup finds no translation.
    const char* caption;
};
const RowSpec kRowsBeforeTabs[] = {{"Mobile", QT_TRANSLATE_NOOP("CUserPreViewWin", "手机号码")},
                                   {"Email", QT_TRANSLATE_NOOP("CUserPreViewWin", "电子邮件")},
                                   {"qq", QT_TRANSLATE_NOOP("CUserPreViewWin", "QQ")},
                                   {"weiXin", QT_TRANSLATE_NOOP("CUserPreViewWin", "微信")},
                                   {"idNumber", QT_TRANSLATE_NOOP("CUserPreViewWin", "身份证")},
                                   {"room", QT_TRANSLATE_NOOP("CUserPreViewWin", "房间号")}};
const RowSpec kRowsAfterTabs[] = {{"DepartmentName", QT_TRANSLATE_NOOP("CUserPreViewWin", "部门")},
                                  {"Position", QT_TRANSLATE_NOOP("CUserPreViewWin", "职位")},
                                  {"Telephone", QT_TRANSLATE_NOOP("CUserPreViewWin", "固定电话")}};

}  // namespace

CUserPreViewWin::CUserPreViewWin(QWidget* parent) : CFrame(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    CCustomTitleBar* bar = createTitleBar();
    setTitleBar(bar);
    layout->addWidget(bar);
    createHeadArea(layout);
    createInfoArea(layout);
    // The button and the tabs exist only after createInfoArea, so the connections come last. Both
    // slots are virtual: a subclass override is reached through these connections, and connecting
    // it again would run it twice per click.
    connect(m_sendButton, SIGNAL(clicked()), this, SLOT(Clicked()));
    connect(m_tabs, SIGNAL(buttonClicked(QString)), this, SLOT(onCorpTabClicked(QString)));
}

CUserPreViewWin::~CUserPreViewWin() = default;

// The stretches above and below centre the head and the name vertically in the fixed 190 pixels.
void CUserPreViewWin::createHeadArea(QVBoxLayout* layout) {
    m_headArea = new CVBoxLayout;
    m_headArea->setFixedHeight(190);
    m_headArea->setMargin(1);
    m_headColumn = new CVBoxLayout;
    m_headColumn->addStretch();
    m_head = new CHeadWidget;
    m_head->setHeadSize(105, 105);
    m_head->setStyleSheet(QStringLiteral("QPushButton:focus{padding: -3;}"));
    m_head->setCursor(Qt::ArrowCursor);
    m_headColumn->addWidget(m_head, 0, Qt::AlignHCenter);
    m_headColumn->addSpacing(20);
    m_name = new CLabelEx(1);
    m_name->setFixedHeight(30);
    m_headColumn->addWidget(m_name, 0, Qt::AlignHCenter);
    m_headColumn->addStretch();
    m_headArea->addWidget(m_headColumn);
    layout->addWidget(m_headArea);
    // The name label is its own row: it stands as both the row's widget and its value, and there
    // is no caption. So clearValues empties it along with the rest, while updateSkin has to leave
    // it out by comparing with m_name.
    m_rows.insert(QStringLiteral("Name"), CardRow{m_name, nullptr, m_name});
}

// Puts caption and value side by side and records the row, the caption and the value under the
// key, so later calls find them without searching the layout. The block takes the finished row, so
// the order of calls is the order on screen.
void CUserPreViewWin::addContactRow(CVBoxLayout* block, const QString& key,
                                    const QString& caption) {
    auto* row = new CHBoxLayout;
    auto* title = new CLabelEx(0);
    title->setAlignment(Qt::AlignRight | Qt::AlignJustify);
    title->setText(caption);
    auto* value = new CLabelEx(1);
    value->setAlignment(Qt::AlignJustify);
    row->addWidget(title);
    row->addSpacing(5);
    row->addWidget(value);
    block->addWidget(row);
    m_rows.insert(key, CardRow{row, title, value});
}

void CUserPreViewWin::createInfoArea(QVBoxLayout* layout) {
    m_mainColumn = new QVBoxLayout;
    m_mainColumn->setMargin(1);
    m_mainColumn->setSpacing(0);
    m_body = new CVBoxLayout;
    m_body->addSpacing(20);

    auto* block = new CVBoxLayout;
    block->setSpacing(5);
    block->addStretch(1);
    // Table order becomes screen order: six rows, then the company tabs, then department, post and
    // telephone, which therefore stand below the tab they depend on or follow.
    for (const RowSpec& spec : kRowsBeforeTabs) {
        addContactRow(block, QLatin1String(spec.key), tr(spec.caption));
    }
    auto* tabRow = new CHBoxLayout;
    // The empty stretch and the tabs share the row 4 to 6, so in a row 300 pixels wide the tabs
    // start roughly 120 pixels in.
    tabRow->addStretch(4);
    m_tabs = new CTabWidget;
    m_tabs->setFixedHeight(30);
    tabRow->addWidget(m_tabs, 6);
    block->addWidget(tabRow);
    // The tab row is entered so that it can be hidden by key like the others. It has neither
    // caption nor value, so code that walks m_rows must test both pointers.
    m_rows.insert(QStringLiteral("Entrances"), CardRow{tabRow, nullptr, nullptr});
    for (const RowSpec& spec : kRowsAfterTabs) {
        addContactRow(block, QLatin1String(spec.key), tr(spec.caption));
    }
    block->addStretch(1);
    // These lookups need the loops above to have run: value() on a missing key returns a default
    // entry, which has no label to size.
    m_rows.value(QStringLiteral("Mobile")).value->setMinimumWidth(100);
    // Company texts can be long, so both labels are capped at 150 pixels and given an elide mode
    // rather than left to widen the card.
    for (const char* key : {"DepartmentName", "Position"}) {
        CLabelEx* value = m_rows.value(QLatin1String(key)).value;
        value->setMaximumWidth(150);
        value->setElideMode(1);
    }

    m_body->addWidget(block);
    m_body->addSpacing(20);
    m_sendButton = new CPushButton(tr("发消息"), nullptr);
    m_sendButton->setFixedSize(220, 35);
    m_body->addWidget(m_sendButton, 0, Qt::AlignHCenter);
    m_body->addStretch();
    m_mainColumn->addWidget(m_body);
    layout->addLayout(m_mainColumn);
}

// The contact setters below differ only in the key they pass. The name does not come this way;
// setName writes to its label directly.
void CUserPreViewWin::setValue(const QString& key, const QString& text) {
    setCardRowValue(m_rows, key, text);
}

void CUserPreViewWin::setName(const QString& text) {
    m_name->setText(text);
}

void CUserPreViewWin::setMobile(const QString& text) {
    setValue(QStringLiteral("Mobile"), text);
}

void CUserPreViewWin::setEmail(const QString& text) {
    setValue(QStringLiteral("Email"), text);
}

void CUserPreViewWin::setDepartment(const QString& text) {
    setValue(QStringLiteral("DepartmentName"), text);
}

void CUserPreViewWin::setPosition(const QString& text) {
    setValue(QStringLiteral("Position"), text);
}

void CUserPreViewWin::setTelephone(const QString& text) {
    setValue(QStringLiteral("Telephone"), text);
}

void CUserPreViewWin::setQQ(const QString& text) {
    setValue(QStringLiteral("qq"), text);
}

void CUserPreViewWin::setWeiXin(const QString& text) {
    setValue(QStringLiteral("weiXin"), text);
}

void CUserPreViewWin::setIdNumber(const QString& text) {
    setValue(QStringLiteral("idNumber"), text);
}

void CUserPreViewWin::setRoom(const QString& text) {
    setValue(QStringLiteral("room"), text);
}

// Drops the tooltip together with the text, so that nothing of one person lingers when the next is
// shown. Captions and the hidden state of rows stay as they are.
void CUserPreViewWin::clearValues() {
    for (const CardRow& row : qAsConst(m_rows)) {
        if (row.value) {
            row.value->setText(QString());
            row.value->setToolTip(QString());
        }
    }
    // The loop cannot reach the tabs, because their table entry has no value label.
    m_tabs->clearTabs();
}

void CUserPreViewWin::setRowTitle(const QString& key, const QString& title) {
    setCardRowTitle(m_rows, key, title);
}

void CUserPreViewWin::setRowHidden(const QString& key, bool hidden) {
    setCardRowHidden(m_rows, key, hidden);
}

// Passes the button's click on as the card's own signal, so listeners need not know the button.
void CUserPreViewWin::Clicked() {
    emit SendClicked();
}

// The base card holds no company data to switch between; a subclass overrides this to fill the
// rows for the chosen tab.
void CUserPreViewWin::onCorpTabClicked(QString) {}

void CUserPreViewWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    setBackgroundColor(QColor(QStringLiteral("#fff5f5f5")));
    // The colour strings are in Qt's #AARRGGBB form: in #fff5f5f5 the leading ff is full opacity
    // and f5f5f5 a light grey.
    CStyleManager(m_headColumn).setBackgroundColor(QColor(QStringLiteral("#fff5f5f5")));
    CStyleManager(m_body).setBackgroundColor(QColor(QStringLiteral("#ffffffff")));
    for (const CardRow& row : qAsConst(m_rows)) {
        if (row.caption) {
            CStyleManager style(row.caption);
            style.setFontWeight(75);
            style.setFontSize(12);
            style.setFontFamily(QLatin1String(kFontFamily));
        }
        // The name is skipped here because it would otherwise turn grey; it gets its larger font
        // after the loop.
        if (row.value && row.value != m_name) {
            CStyleManager style(row.value);
            style.setFontColor(QColor(Qt::gray));
            style.setFontSize(12);
            style.setFontFamily(QLatin1String(kFontFamily));
        }
    }
    CStyleManager name(m_name);
    name.setFontSize(20);
    name.setFontFamily(QLatin1String(kFontFamily));

    styleCardSendButton(m_sendButton);
}

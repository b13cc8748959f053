/*
 * Builds the group card and holds its texts. The constructor stacks the title bar, the head area
 * and the info area, and creates every label and the button, so the setters, getters and
 * updateSkin use them without null checks. The labels are the only store of the three texts:
 * setters write them through setValue and getters read them back. A click on the button runs the
 * virtual slot Clicked, which here emits SendClicked.
 */
#include "GroupPreViewWin.h"

#include <QDebug>
#include <QPushButton>
#include <QVBoxLayout>

#include "CardRow.h"

#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {
const char kFontFamily[] = "Microsoft YaHei";

// Writes text and tool tip together, so emptying or changing a value cannot leave the previous tip
// behind.
void setValue(CLabelEx* label, const QString& text) {
    label->setText(text);
    label->setToolTip(plainToolTip(text));
}
}  // namespace

CGroupPreViewWin::CGroupPreViewWin(QWidget* parent) : CFrame(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    CCustomTitleBar* bar = createTitleBar();
    setTitleBar(bar);
    layout->addWidget(bar);
    createHeadArea(layout);
    createInfoArea(layout);
    // Must follow createInfoArea, which creates the button. Because the slot is virtual, an
    // override in a subclass runs although the connection is made here.
    connect(m_sendButton, SIGNAL(clicked()), this, SLOT(Clicked()));
}

CGroupPreViewWin::~CGroupPreViewWin() = default;

void CGroupPreViewWin::createHeadArea(QVBoxLayout* layout) {
    auto* headLayout = new QVBoxLayout;
    headLayout->setMargin(1);
    headLayout->setSpacing(0);
    m_headColumn = new CVBoxLayout;
    m_headColumn->setMargin(0);
    m_headColumn->setSpacing(0);
    m_head = new CHeadWidget;
    m_head->setHeadSize(100, 100);
    m_head->setStyleSheet(QStringLiteral("QPushButton:focus{padding: -3;}"));
    m_head->setCursor(Qt::ArrowCursor);
    // With the 100 pixel head, the spacings give a column of 60 + 100 + 70 = 230 pixels.
    m_headColumn->addSpacing(60);
    m_headColumn->addWidget(m_head, 0, Qt::AlignHCenter);
    m_headColumn->addSpacing(70);
    headLayout->addWidget(m_headColumn);
    layout->addLayout(headLayout);
}

void CGroupPreViewWin::createInfoArea(QVBoxLayout* layout) {
    auto* infoLayout = new QVBoxLayout;
    infoLayout->setMargin(1);
    infoLayout->setSpacing(0);
    m_infoColumn = new CVBoxLayout;

    // QT_TR_NOOP only marks the strings for translation; the tr call in the loop below does the
    // lookup, once, when the card is built.
    const char* const captions[3] = {QT_TR_NOOP("群组名称"), QT_TR_NOOP("管理员"),
                                     QT_TR_NOOP("群组成员")};
    auto* captionColumn = new QVBoxLayout;
    for (int i = 0; i < 3; ++i) {
        m_captions[i] = new CLabelEx(0);
        m_captions[i]->setText(tr(captions[i]));
        m_captions[i]->setAlignment(Qt::AlignRight | Qt::AlignJustify);
        m_captions[i]->setFixedWidth(50);
        captionColumn->addWidget(m_captions[i]);
    }
    auto* valueColumn = new QVBoxLayout;
    // Pointers to the members let one loop create and store all three labels. The order must match
    // the captions above, since a caption and its value are paired only by their position in the
    // two columns.
    CLabelEx** values[3] = {&m_name, &m_admins, &m_members};
    for (CLabelEx** value : values) {
        *value = new CLabelEx(1);
        (*value)->setAlignment(Qt::AlignJustify);
        (*value)->setMinimumWidth(140);
        // The fixed width of this holder keeps the value column at 140 pixels however long the
        // text is.
        auto* line = new CHBoxLayout;
        line->setFixedWidth(140);
        line->addWidget(*value);
        valueColumn->addWidget(line);
    }
    auto* spacer = new QWidget;
    // Serves twice: 5 pixels of gap between the columns, and a height of 150 that the caption and
    // value rows spread over.
    spacer->setFixedSize(5, 150);

    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    // The stretches on both sides centre the table. Captions, gap and values take 50 + 5 + 140 =
    // 195 pixels, a little less than the 220 pixel button below.
    line->addStretch();
    line->addLayout(captionColumn);
    line->addWidget(spacer);
    line->addLayout(valueColumn);
    line->addStretch();

    m_sendButton = new QPushButton(tr("发消息"));
    m_sendButton->setObjectName(QStringLiteral("sendBtn"));
    m_sendButton->setFixedSize(220, 35);
    m_sendButton->setCursor(Qt::PointingHandCursor);
    // Keeps the button out of the tab order and stops a click from moving the keyboard focus to
    // it.
    m_sendButton->setFocusPolicy(Qt::NoFocus);

    m_infoColumn->addSpacing(20);
    m_infoColumn->addLayout(line);
    m_infoColumn->addSpacing(20);
    m_infoColumn->addWidget(m_sendButton, 0, Qt::AlignHCenter);
    // Takes up the spare height, so the table and the button stay at the top when the card grows.
    m_infoColumn->addStretch();
    infoLayout->addWidget(m_infoColumn);
    layout->addLayout(infoLayout);
}

void CGroupPreViewWin::setGroupName(const QString& name) {
    setValue(m_name, name);
}

void CGroupPreViewWin::setAdmins(const QString& names) {
    setValue(m_admins, names);
}

void CGroupPreViewWin::setMembers(const QString& names) {
    setValue(m_members, names);
}

QString CGroupPreViewWin::groupName() const {
    return m_name->text();
}

QString CGroupPreViewWin::admins() const {
    return m_admins->text();
}

QString CGroupPreViewWin::members() const {
    return m_members->text();
}

void CGroupPreViewWin::Clicked() {
    qDebug() << "--CGroupPreViewWin::Clicked()";
    emit SendClicked();
}

void CGroupPreViewWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    // Without a skin manager nothing is styled, not even the parts whose colours and fonts are
    // fixed here.
    if (!skin) {
        return;
    }
    setBackgroundColor(QColor(QStringLiteral("#fff5f5f5")));
    CStyleManager(m_headColumn).setBackgroundColor(QColor(QStringLiteral("#fff5f5f5")));
    CStyleManager(m_infoColumn).setBackgroundColor(QColor(QStringLiteral("#ffffffff")));
    for (CLabelEx* caption : m_captions) {
        CStyleManager style(caption);
        style.setFontFamily(QLatin1String(kFontFamily));
        style.setFontSize(12);
        style.setFontWeight(75);
    }
    // The values share the captions' font and size; the grey colour and the missing weight set
    // them apart.
    for (CLabelEx* value : {m_name, m_admins, m_members}) {
        CStyleManager style(value);
        style.setFontFamily(QLatin1String(kFontFamily));
        style.setFontSize(12);
        style.setFontColor(QColor(Qt::gray));
    }
    styleCardSendButton(m_sendButton);
}

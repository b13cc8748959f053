/*
 * Builds a small fixed-size window for editing quick reply phrases, with a text editor and a combo
 * box that holds the list. Choosing a row copies its id into the editor and remembers the row; the
 * add, change and delete slots carry the editor's text the other way, into the combo box. The
 * combo box and those three buttons are built and connected but start hidden, which leaves the
 * editor with save and cancel. Saving and cancelling do nothing at this level.
 */
#include "BaseQuickReplySetWin.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "UI/Core/BaseComboBox.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/Widget.h"

namespace {
// One fixed size for the five buttons, so hiding some of them does not alter the others.
CPushButton* makeButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new CPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(60, 25);
    return button;
}

QColor skinColor(CSkinManager* skin, const char* key) {
    return QColor(skin->stringValue(QLatin1String(key)));
}
}  // namespace

CBaseQuickReplySetWin::CBaseQuickReplySetWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    // The visible column needs 37 + 1 + 13 + 167 + 10 + 25 = 253 of the 265 px, and the last
    // stretch takes 12. Showing the 30 px combo box raises the need to 283 px, so the window then
    // has to be made taller as well.
    setFixedSize(450, 265);
    setFixed(true);
    setTitleRect(0, 0, 449, 34);

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addWidget(createTitleBar());

    m_line = new CWidget(this);
    m_line->setObjectName(QStringLiteral("titleLine"));
    m_line->setFixedSize(408, 1);
    layout->addWidget(m_line, 0, Qt::AlignHCenter);
    layout->addSpacing(13);

    // Made without a parent: the layout then makes the frame a control of
    // this window; made with it, it would stay a window of its own.
    m_comboBox = new CBaseComboBox;
    m_comboBox->setObjectName(QStringLiteral("phraseCombo"));
    m_comboBox->setFixedSize(408, 30);
    m_comboBox->setItemWidth(4);
    layout->addWidget(m_comboBox, 0, Qt::AlignHCenter);
    // Hidden widgets take no room in a Qt layout, so the editor moves up to the line.
    m_comboBox->hide();

    m_editBox = new CHBoxLayout(this);
    m_editBox->setObjectName(QStringLiteral("editBox"));
    m_editBox->setFixedSize(408, 167);
    m_editBox->addSpacing(5);
    // The editor is 2 px lower than its box, which leaves room above and below for the 1 px border
    // updateSkin gives the box.
    m_textEdit = new QTextEdit(m_editBox);
    m_textEdit->setObjectName(QStringLiteral("phraseEdit"));
    m_textEdit->setFixedSize(400, 165);
    m_editBox->addWidget(m_textEdit);
    layout->addWidget(m_editBox, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    auto* buttons = new QHBoxLayout;
    buttons->setMargin(0);
    buttons->setSpacing(0);
    buttons->addSpacing(20);
    // The row fits with all buttons shown: 20 + 5 * 60 + 5 = 325 of 450 px. With save and cancel
    // alone it is 145 px, and they move to the left.
    m_addButton = makeButton(tr("添加"), "addBtn", this);
    m_delButton = makeButton(tr("删除"), "delBtn", this);
    m_revButton = makeButton(tr("修改"), "revBtn", this);
    m_saveButton = makeButton(tr("保存"), "saveBtn", this);
    m_cancelButton = makeButton(tr("取消"), "cancelBtn", this);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_delButton);
    buttons->addWidget(m_revButton);
    buttons->addWidget(m_saveButton);
    buttons->addSpacing(5);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    m_addButton->hide();
    m_delButton->hide();
    m_revButton->hide();

    // Connected after everything is built, so no slot runs on a half-made window. The signals and
    // slots are matched by their text at run time, so the spelling here has to equal the
    // declarations exactly.
    connect(m_textEdit, SIGNAL(textChanged()), this, SLOT(onTedText()));
    connect(m_addButton, SIGNAL(clicked()), this, SLOT(onBtnAdd()));
    connect(m_delButton, SIGNAL(clicked()), this, SLOT(onBtnDel()));
    connect(m_revButton, SIGNAL(clicked()), this, SLOT(onBtnRev()));
    connect(m_saveButton, SIGNAL(clicked()), this, SLOT(onBtnSave()));
    connect(m_cancelButton, SIGNAL(clicked()), this, SLOT(onBtnCancel()));
    connect(m_comboBox, SIGNAL(sigcurrenIndex(CBaseListItemEx*)), this,
            SLOT(onCbbList(CBaseListItemEx*)));
}

// Called once by the constructor, which puts the result at the top of its layout. It also sets
// m_titleLabel, which updateSkin needs.
CCustomTitleBar* CBaseQuickReplySetWin::createTitleBar() {
    m_titleBar = new CCustomTitleBar(this);
    m_titleBar->setObjectName(QStringLiteral("quickReplyTitleBar"));
    auto* barLayout = new QVBoxLayout(m_titleBar);
    barLayout->setMargin(0);
    barLayout->setSpacing(0);
    m_titleBar->setFixedHeight(37);

    m_titleLabel = new CLabelEx(0);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setText(tr("设置快捷回复"));
    m_titleLabel->setAlignment(Qt::AlignJustify);

    auto* row = new CWidget(m_titleBar);
    row->setFixedHeight(37);
    // The row covers the title bar. Without tracking, Qt sends it mouse moves only while a button
    // is held down.
    row->setMouseTracking(true);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setMargin(0);
    rowLayout->setSpacing(0);
    rowLayout->addSpacing(20);
    rowLayout->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    rowLayout->addStretch();
    rowLayout->addWidget(m_titleBar->createCloseButton());
    // Keeps the close button clear of the window's right border, whatever width the frame reports.
    rowLayout->addSpacing(borderSize().right());

    barLayout->addWidget(row);
    barLayout->addStretch();
    return m_titleBar;
}

// Plain text without formatting; a null string if there is no editor.
QString CBaseQuickReplySetWin::text() const {
    return m_textEdit ? m_textEdit->toPlainText() : QString();
}

// QTextEdit emits textChanged here too, so onTedText runs for changes made by code as well as for
// typing.
void CBaseQuickReplySetWin::setText(const QString& text) {
    if (m_textEdit) {
        m_textEdit->setText(text);
    }
}

void CBaseQuickReplySetWin::updateSkin() {
    // The group name differs from the class name; changing it to match would look the colours up
    // in another group. A null result means there is no skin to read, and the widgets keep their
    // look.
    CSkinManager* skin =
        applySubWindowSkin(QStringLiteral("CBaseQuickReplyWin"), QStringLiteral("WinBkColor"));
    if (!skin) {
        return;
    }

    CStyleManager title(m_titleLabel);
    title.setFontFamily(QStringLiteral("Microsoft YaHei"));
    title.setFontSize(13);
    title.setFontColor(skinColor(skin, "BarLabelFontColor"));

    CStyleManager line(m_line);
    line.setBackgroundColor(skinColor(skin, "ComboboxColor"));

    CStyleManager edit(m_textEdit);
    edit.setFontFamily(QStringLiteral("Microsoft YaHei"));
    edit.setFontSize(13);
    edit.setBorderWidth(1);
    edit.setRadius(2);
    // The editor's border takes the window's colour key and blends in; the frame the user sees is
    // the one drawn by m_editBox below.
    edit.setBorderColor(skinColor(skin, "WinBkColor"));

    CStyleManager box(m_editBox);
    box.setBorderWidth(1);
    box.setRadius(2);
    box.setBorderColor(skinColor(skin, "TextEditColor"));

    for (CPushButton* button :
         {m_addButton, m_delButton, m_revButton, m_saveButton, m_cancelButton}) {
        CStyleManager style(button);
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
        style.setFontSize(13);
        style.setFontColor(skinColor(skin, "WinBkColor"));
        style.setBackgroundColor(skinColor(skin, "BtnBkColor"));
        style.setHoverBackgroundColor(skinColor(skin, "BtnHotBkColor"));
        // Pressed uses the normal colour again, so a click shows as the hover colour dropping
        // away.
        style.setPressedBackgroundColor(skinColor(skin, "BtnBkColor"));
        style.setRadius(3);
        style.setBorderWidth(0);
    }

    // The combo box may have no caption label, so it is styled only when there is one.
    if (m_comboBox->captionLabel()) {
        CStyleManager caption(m_comboBox->captionLabel());
        caption.setFontFamily(QStringLiteral("Microsoft YaHei"));
        caption.setFontSize(13);
        caption.setFontColor(skinColor(skin, "ComboboxColorLabelText"));
    }
}

// Runs at each change of the text and does nothing at this level.
void CBaseQuickReplySetWin::onTedText() {}

void CBaseQuickReplySetWin::onBtnAdd() {
    const QString phrase = text();
    // Qt treats a null and an empty string as equal, so an empty editor adds nothing. A text of
    // spaces is not empty and is added; equal phrases are not filtered here.
    if (phrase != QString()) {
        m_comboBox->addItem(phrase, QVariant());
    }
}

void CBaseQuickReplySetWin::onBtnDel() {
    // The editor is cleared before the removal. If the removal makes the combo box report another
    // row, onCbbList fills the editor afterwards, and clearing last would wipe that text.
    setText(QString());
    m_comboBox->removeItem(m_comboBox->currentIndex());
}

void CBaseQuickReplySetWin::onBtnRev() {
    const QString phrase = text();
    // An empty editor leaves the current item as it is; removing an item is the job of onBtnDel.
    if (phrase != QString()) {
        m_comboBox->setItemText(m_comboBox->currentIndex(), phrase);
    }
}

void CBaseQuickReplySetWin::onBtnSave() {}

void CBaseQuickReplySetWin::onBtnCancel() {}

void CBaseQuickReplySetWin::onCbbList(CBaseListItemEx* row) {
    // No row chosen: the editor is emptied and the remembered row dropped, so the two keep
    // describing the same choice.
    if (!row) {
        setText(QString());
        m_currentRow = nullptr;
        return;
    }
    setText(row->id());
    // setText leaves the cursor at the start; moving it lets the user go on typing after the
    // phrase.
    m_textEdit->moveCursor(QTextCursor::End);
    m_currentRow = row;
}

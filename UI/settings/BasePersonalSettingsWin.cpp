/*
 * Builds a fixed-width profile window and switches it from viewing to editing. The constructor
 * makes the header and the body first, then stacks them and connects the buttons, so the setters,
 * the skin and the slots find their widgets in place. Field values live in the row widgets
 * themselves: the setters write into them and the getters ask them for their current text. rowMap
 * ties a text key to a row and its separator, and titles and visibility are changed through it.
 * The pen button unlocks the editable fields and brings up save and close, which here just close
 * the window.
 */
#include "BasePersonalSettingsWin.h"

#include <QDebug>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "PersonalSetItem.h"
#include "SettingsStyles.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/IndicatorStyle.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/TabWidget.h"
#include "UI/Core/Widget.h"

namespace {
const QString kFont = QStringLiteral("Microsoft YaHei");
// Every hidden row takes this much off the window's height.
const int kHiddenRowHeight = 26;

// Mode 1 is used for the rows with a caption, mode 2 for the separators. The row has no parent
// yet; buildBody adds it to bodyWidget.
PersonalSetItem* fieldRow(const QString& caption) {
    auto* row = new PersonalSetItem(1);
    row->setTitle(caption);
    return row;
}

// Starts disabled: setSex can still show a value, but the user cannot click one until onBtnPen
// enables the radios.
QRadioButton* sexRadio(const QString& text, const char* name) {
    auto* radio = new QRadioButton(text);
    radio->setObjectName(QLatin1String(name));
    radio->setEnabled(false);
    return radio;
}

// The size is fixed, so a longer translation of the text does not widen the button or shift its
// neighbours.
CPushButton* textButton(const QString& text, const char* name, int width, int height) {
    auto* button = new CPushButton(text, nullptr);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(width, height);
    return button;
}
}  // namespace

CBasePersonalSettingsWin::CBasePersonalSettingsWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    // Both calls must come before the layout and the connections below, which use headerWidget,
    // bodyWidget and the four buttons; until then these are null.
    buildHeader();
    buildBody();

    auto* column = new QVBoxLayout(this);
    column->setMargin(0);
    column->setSpacing(0);
    column->addWidget(headerWidget);
    column->addWidget(bodyWidget);
    column->addStretch();
    // The 320 px header leaves 400 px for the body. This height is only the start: setRowHidden
    // lowers it from here.
    setFixedSize(322, 720);
    // Child widgets without a cursor of their own inherit the arrow; the pen and head buttons set
    // a pointing hand, and updateSkin gives one to the radios.
    setCursor(Qt::ArrowCursor);
    setFixed(true);

    // These signatures are matched as text at run time, so a renamed slot still compiles and then
    // fails to connect with just a warning.
    connect(penButton, SIGNAL(clicked()), this, SLOT(onBtnPen()));
    connect(closeButton, SIGNAL(clicked()), this, SLOT(onBtnclose()));
    connect(saveButton, SIGNAL(clicked()), this, SLOT(onBtnSve()));
    connect(editHeadButton, SIGNAL(clicked()), this, SLOT(onBtnSetHead()));
}

CCustomTitleBar* CBasePersonalSettingsWin::buildTitleBar() {
    // Only the close button; the window is dragged by the frame's own title area.
    return buildTextTitleBar(this, nullptr, 37);
}

// Runs once, from the constructor. A second call would point the members at new widgets that the
// window's column does not hold.
void CBasePersonalSettingsWin::buildHeader() {
    headerWidget = new CWidget;
    headerWidget->setObjectName(QStringLiteral("headerWidget"));
    headerWidget->setFixedSize(320, 320);
    titleBar = buildTitleBar();
    nameBand = new CFrame;
    nameBand->setObjectName(QStringLiteral("nameBand"));
    nameBand->setFixedSize(320, 50);
    nameLabel = new CLabelEx(0);
    penButton = new CPushButton(nullptr);
    penButton->setObjectName(QStringLiteral("penButton"));
    penButton->setFixedSize(16, 16);
    penButton->setCursor(Qt::PointingHandCursor);
    editHeadButton = textButton(tr("编辑头像"), "editHeadButton", 65, 22);
    editHeadButton->setCursor(Qt::PointingHandCursor);
    // Without a skin manager the header is still built, just with no default picture. headerWidget
    // must exist by now, or setHeadImage would do nothing.
    if (CSkinManager* skin = CSkinManager::instance()) {
        setHeadImage(skin->defaultUserHead());
    }

    auto* headColumn = new QVBoxLayout(headerWidget);
    headColumn->setMargin(0);
    headColumn->setSpacing(0);
    headColumn->addWidget(titleBar);
    // The stretch takes the height between title bar and name band, which pins the band to the
    // lower edge of the picture.
    headColumn->addStretch();
    headColumn->addWidget(nameBand);

    auto* bandRow = new QHBoxLayout(nameBand);
    bandRow->setMargin(0);
    bandRow->setSpacing(0);
    // The fixed parts use 20 + 7 + 16 + 65 + 20 = 128 of the band's 320 px. The remaining 192 px
    // go to the name and to the stretch that pushes the head button to the right.
    bandRow->addSpacing(20);
    bandRow->addWidget(nameLabel);
    bandRow->addSpacing(7);
    bandRow->addWidget(penButton);
    bandRow->addStretch();
    bandRow->addWidget(editHeadButton);
    bandRow->addSpacing(20);
}

// Makes the rows first, then registers them in rowMap, then lays them out. A new row needs all
// three steps: left out of rowMap it cannot be hidden or retitled by key, left out of the layout
// it does not appear in the body. Like buildHeader, it runs once.
void CBasePersonalSettingsWin::buildBody() {
    nameRow = fieldRow(tr("姓名 :"));
    signatureRow = fieldRow(tr("签名 :"));
    departmentRow = fieldRow(tr("部门 :"));
    positionRow = fieldRow(tr("职位 :"));
    telephoneRow = fieldRow(tr("固定电话 :"));
    mobileRow = fieldRow(tr("手机号码 :"));
    emailRow = fieldRow(tr("电子邮箱 :"));
    qqRow = fieldRow(tr("QQ :"));
    weiXinRow = fieldRow(tr("微信 :"));
    idNumberRow = fieldRow(tr("身份证 :"));
    roomRow = fieldRow(tr("房间号 :"));
    // The loop goes over the addresses of the members, so each assignment fills the member itself.
    // Department and position get no separator.
    for (PersonalSetItem** line : {&nameLine, &signatureLine, &sexLine, &telephoneLine, &mobileLine,
                                   &emailLine, &qqLine, &weiXinLine, &idNumberLine, &roomLine}) {
        *line = new PersonalSetItem(2);
    }

    corpTabs = new CTabWidget;
    corpTabs->setFixedHeight(30);
    connect(corpTabs, SIGNAL(buttonClicked(QString)), this, SLOT(onCorpTabClicked(QString)));

    sexLabel = new CLabelEx(0);
    sexLabel->setText(tr("性别 :"));
    sexLabel->setMinimumWidth(57);
    sexLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Qt's automatic exclusion works among buttons with the same parent, so both radios go into
    // the same row.
    maleRadio = sexRadio(tr(" 男"), "maleRadio");
    femaleRadio = sexRadio(tr(" 女"), "femaleRadio");

    saveButton = textButton(tr("保存"), "saveButton", 70, 25);
    closeButton = textButton(tr("关闭"), "closeButton", 70, 25);
    // An explicit hide outlasts showing the window, so these two stay away until onBtnPen shows
    // them.
    saveButton->hide();
    closeButton->hide();

    // A widget rather than a bare layout, so that rowMap can hold it and one call hides the
    // caption and both radios.
    sexRow = new CHBoxLayout;
    sexRow->setObjectName(QStringLiteral("sexRow"));
    sexRow->setFixedHeight(26);
    sexRow->addSpacing(15);
    sexRow->addWidget(sexLabel);
    sexRow->addSpacing(17);
    sexRow->addWidget(maleRadio);
    sexRow->addSpacing(15);
    sexRow->addWidget(femaleRadio);
    sexRow->addStretch();

    // The keys do not all follow the member names: "Id" is the name row, while "idNumber" is the
    // row of the identity number. The explicit template arguments convert the derived pointers,
    // and nullptr, to the QWidget pair the map stores.
    rowMap.insert(QStringLiteral("Id"), qMakePair<QWidget*, QWidget*>(nameRow, nameLine));
    rowMap.insert(QStringLiteral("Signature"),
                  qMakePair<QWidget*, QWidget*>(signatureRow, signatureLine));
    rowMap.insert(QStringLiteral("Sex"), qMakePair<QWidget*, QWidget*>(sexRow, sexLine));
    rowMap.insert(QStringLiteral("Entrances"), qMakePair<QWidget*, QWidget*>(corpTabs, nullptr));
    rowMap.insert(QStringLiteral("DepartmentName"),
                  qMakePair<QWidget*, QWidget*>(departmentRow, nullptr));
    rowMap.insert(QStringLiteral("Position"), qMakePair<QWidget*, QWidget*>(positionRow, nullptr));
    rowMap.insert(QStringLiteral("Telephone"),
                  qMakePair<QWidget*, QWidget*>(telephoneRow, telephoneLine));
    rowMap.insert(QStringLiteral("Mobile"), qMakePair<QWidget*, QWidget*>(mobileRow, mobileLine));
    rowMap.insert(QStringLiteral("Email"), qMakePair<QWidget*, QWidget*>(emailRow, emailLine));
    rowMap.insert(QStringLiteral("qq"), qMakePair<QWidget*, QWidget*>(qqRow, qqLine));
    rowMap.insert(QStringLiteral("weiXin"), qMakePair<QWidget*, QWidget*>(weiXinRow, weiXinLine));
    rowMap.insert(QStringLiteral("idNumber"),
                  qMakePair<QWidget*, QWidget*>(idNumberRow, idNumberLine));
    rowMap.insert(QStringLiteral("room"), qMakePair<QWidget*, QWidget*>(roomRow, roomLine));

    bodyWidget = new CVBoxLayout;
    bodyWidget->setObjectName(QStringLiteral("bodyWidget"));
    bodyWidget->addSpacing(10);
    // This list is the order on screen from top to bottom, with each separator right after its
    // row. The element type is spelled out because the pointers have different classes and a plain
    // braced list could not be deduced.
    for (QWidget* item : std::initializer_list<QWidget*>{
             nameRow,    nameLine,      signatureRow, signatureLine, sexRow,        sexLine,
             corpTabs,   departmentRow, positionRow,  telephoneRow,  telephoneLine, mobileRow,
             mobileLine, emailRow,      emailLine,    qqRow,         qqLine,        weiXinRow,
             weiXinLine, idNumberRow,   idNumberLine, roomRow,       roomLine}) {
        bodyWidget->addWidget(item);
    }
    bodyWidget->addSpacing(5);
    auto* buttons = new CHBoxLayout;
    buttons->setFixedHeight(25);
    // Spacers and buttons add up to 150 + 70 + 15 + 70 = 305 px, which fits the 322 px window; the
    // stretch takes what is left.
    buttons->addSpacing(150);
    buttons->addWidget(saveButton);
    buttons->addSpacing(15);
    buttons->addWidget(closeButton);
    buttons->addStretch();
    bodyWidget->addWidget(buttons);
    bodyWidget->addStretch();
}

// In display order. The sex row and the company tabs are missing because they are not
// PersonalSetItem objects. Before buildBody the list would hold null pointers.
QList<PersonalSetItem*> CBasePersonalSettingsWin::fieldRows() const {
    return {nameRow,  signatureRow, departmentRow, positionRow, telephoneRow, mobileRow,
            emailRow, qqRow,        weiXinRow,     idNumberRow, roomRow};
}

// Does not pair up with fieldRows by index: department and position have no separator, while
// sexLine belongs to a row that fieldRows leaves out.
QList<PersonalSetItem*> CBasePersonalSettingsWin::separatorRows() const {
    return {nameLine,  signatureLine, sexLine,    telephoneLine, mobileLine,
            emailLine, qqLine,        weiXinLine, idNumberLine,  roomLine};
}

// ---- Fields ----

void CBasePersonalSettingsWin::setName(const QString& text) {
    // The name is shown twice, over the picture and in its row. name() reads the row alone, so
    // both have to be set together.
    if (nameLabel) {
        nameLabel->setText(text);
    }
    if (nameRow) {
        nameRow->setText(text);
    }
}

// Like the other setters for a single row, it does nothing while the row does not exist.
void CBasePersonalSettingsWin::setSignature(const QString& text) {
    if (signatureRow) {
        signatureRow->setText(text);
    }
}

void CBasePersonalSettingsWin::setDepartment(const QString& text) {
    if (departmentRow) {
        departmentRow->setText(text);
    }
}

void CBasePersonalSettingsWin::setPosition(const QString& text) {
    if (positionRow) {
        positionRow->setText(text);
    }
}

void CBasePersonalSettingsWin::setTelephone(const QString& text) {
    if (telephoneRow) {
        telephoneRow->setText(text);
    }
}

void CBasePersonalSettingsWin::setMobile(const QString& text) {
    if (mobileRow) {
        mobileRow->setText(text);
    }
}

void CBasePersonalSettingsWin::setEmail(const QString& text) {
    if (emailRow) {
        emailRow->setText(text);
    }
}

void CBasePersonalSettingsWin::setQQ(const QString& text) {
    if (qqRow) {
        qqRow->setText(text);
    }
}

void CBasePersonalSettingsWin::setWeiXin(const QString& text) {
    if (weiXinRow) {
        weiXinRow->setText(text);
    }
}

// The identity number and the room can be set but have no getter here, and onBtnPen leaves their
// rows locked, as it does for department and position.
void CBasePersonalSettingsWin::setIdNumber(const QString& text) {
    if (idNumberRow) {
        idNumberRow->setText(text);
    }
}

void CBasePersonalSettingsWin::setRoom(const QString& text) {
    if (roomRow) {
        roomRow->setText(text);
    }
}

void CBasePersonalSettingsWin::setSex(int sex) {
    if (!maleRadio || !femaleRadio) {
        return;
    }
    // Neither checked needs both out of their exclusive group for a moment.
    maleRadio->setAutoExclusive(false);
    femaleRadio->setAutoExclusive(false);
    // Qt refuses to uncheck the checked button of an exclusive group. With male checked, setSex(0)
    // therefore works only while exclusion is off: both calls pass false and both radios end up
    // clear. Exclusion then returns for the user's clicks.
    maleRadio->setChecked(sex == 1);
    femaleRadio->setChecked(sex == 2);
    maleRadio->setAutoExclusive(true);
    femaleRadio->setAutoExclusive(true);
}

// Reads the row, not the label in the header. This getter and the ones below return a null string
// while their row does not exist.
QString CBasePersonalSettingsWin::name() const {
    return nameRow ? nameRow->text() : QString();
}

QString CBasePersonalSettingsWin::signature() const {
    return signatureRow ? signatureRow->text() : QString();
}

QString CBasePersonalSettingsWin::telephone() const {
    return telephoneRow ? telephoneRow->text() : QString();
}

QString CBasePersonalSettingsWin::mobile() const {
    return mobileRow ? mobileRow->text() : QString();
}

QString CBasePersonalSettingsWin::email() const {
    return emailRow ? emailRow->text() : QString();
}

QString CBasePersonalSettingsWin::qq() const {
    return qqRow ? qqRow->text() : QString();
}

QString CBasePersonalSettingsWin::weiXin() const {
    return weiXinRow ? weiXinRow->text() : QString();
}

// The inverse of setSex for 1 and 2; any other value given to setSex comes back as 0.
int CBasePersonalSettingsWin::sex() const {
    if (maleRadio && maleRadio->isChecked()) {
        return 1;
    }
    if (femaleRadio && femaleRadio->isChecked()) {
        return 2;
    }
    return 0;
}

void CBasePersonalSettingsWin::setHeadImage(const QString& path) {
    if (headerWidget) {
        setPictureBackground(headerWidget, path);
    }
}

// Walks the whole map because QMap::find compares keys by exact case; "QQ" has to reach the entry
// "qq".
void CBasePersonalSettingsWin::setRowTitle(const QString& key, const QString& title) {
    for (auto it = rowMap.constBegin(); it != rowMap.constEnd(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // The cast gives null for "Sex" and "Entrances", whose widgets are no PersonalSetItem, so
        // their titles stay as they are.
        if (auto* row = qobject_cast<PersonalSetItem*>(it.value().first)) {
            row->setTitle(title);
        }
    }
}

// Works on the map entry, so row and separator appear and disappear together. An unknown key
// changes nothing.
void CBasePersonalSettingsWin::setRowHidden(const QString& key, bool hide) {
    for (auto it = rowMap.constBegin(); it != rowMap.constEnd(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) != 0) {
            continue;
        }
        it.value().first->setVisible(!hide);
        // Null for the company tabs, department and position, which have no separator.
        if (QWidget* line = it.value().second) {
            line->setVisible(!hide);
        }
        if (hide) {
            // Starts from the current height, so rows add up: hiding three different rows takes
            // the window from 720 to 720 - 3 * 26 = 642 px.
            setFixedSize(width(), height() - kHiddenRowHeight);
        }
    }
}

// Controls the two ways into editing. With the pen button hidden the user has no click that
// reaches onBtnPen, so the window stays a plain view.
void CBasePersonalSettingsWin::setEditButtonsVisible(bool visible) {
    penButton->setVisible(visible);
    editHeadButton->setVisible(visible);
}

// Can be called again after a skin change, since it only sets properties on existing widgets. It
// needs buildHeader and buildBody to have run, because it uses their widgets without null checks.
void CBasePersonalSettingsWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    applySubWindowBorder(this, skin);
    // The group is opened before the first colour is read, as the short keys below are looked up
    // through the same manager.
    skin->beginGroup(QStringLiteral("CBasePersonalSettingsWin"));
    auto colour = [skin](const char* key) { return QColor(skin->stringValue(QLatin1String(key))); };
    const QColor back = colour("NorBkcolor");
    setBackgroundColor(back);
    nameBand->setBackgroundImage(skin->skinPath() + QStringLiteral("/public/user_sign_bg.png"));
    {
        // Each block ends one style manager before the next begins. The window's background colour
        // doubles as the text colour of the name and of the head and save buttons.
        CStyleManager style(nameLabel);
        style.setFontColor(back);
        style.setFontSize(20);
        style.setFontWeight(75);
    }
    {
        CStyleManager style(penButton);
        style.setBackgroundImage(skin->skinPath() +
                                 QStringLiteral("/PersonalSettingsWin/DataeditBtn.png"));
    }
    {
        CStyleManager style(editHeadButton);
        style.setFontFamily(kFont);
        style.setFontSize(14);
        style.setFontColor(back);
        style.setBorderWidth(1);
        style.setBorderColor(colour("BorderColor_Cancel"));
        style.setRadius(10);
        style.setBackgroundColor(colour("EditHeadBtnBkColor"));
    }
    {
        CStyleManager style(saveButton);
        style.setFontFamily(kFont);
        style.setFontSize(12);
        style.setFontColor(back);
        style.setBorderWidth(1);
        // Border and fill share one key, so the save button looks borderless but keeps the same 1
        // px frame as the close button.
        style.setBorderColor(colour("BtnSveBkColor"));
        style.setRadius(2);
        style.setBackgroundColor(colour("BtnSveBkColor"));
    }
    {
        CStyleManager style(closeButton);
        style.setFontFamily(kFont);
        style.setFontSize(12);
        style.setBorderWidth(1);
        style.setBorderColor(colour("SplitLineColor"));
        style.setRadius(2);
        style.setBackgroundColor(colour("BtnCloseBkColor"));
    }
    const QString folder = skin->skinPath();
    for (QRadioButton* radio : {maleRadio, femaleRadio}) {
        CStyleManager style(radio);
        style.setCheckedIndicator(CIndicator::withImage(
            folder + QStringLiteral("/public/itemSelBtn_p.png"), CIndicator::Checked));
        style.setUncheckedIndicator(CIndicator::withImage(
            folder + QStringLiteral("/public/itemSelBtn_n.png"), CIndicator::Unchecked));
        style.setFontFamily(kFont);
        style.setFontSize(12);
        style.setFontColor(colour("EditFontColor"));
        radio->setCursor(Qt::PointingHandCursor);
        // Clicking or tabbing gives the radios no focus, so they draw no focus mark and take no
        // focus from a text row.
        radio->setFocusPolicy(Qt::NoFocus);
    }
}

// ---- Slots ----

void CBasePersonalSettingsWin::onBtnPen() {
    // Shows the separators of the fields that can be edited. Sex has one too, though its value is
    // changed through the radios and not through a text row.
    for (PersonalSetItem* line :
         {signatureLine, sexLine, telephoneLine, mobileLine, emailLine, qqLine, weiXinLine}) {
        line->setLineHidden(false);
    }
    // Just these rows become editable; department, position, identity number and room stay locked.
    for (PersonalSetItem* row :
         {signatureRow, telephoneRow, mobileRow, emailRow, qqRow, weiXinRow}) {
        row->setEditable(true);
    }
    femaleRadio->setEnabled(true);
    maleRadio->setEnabled(true);
    // Undoes the hide from buildBody. Nothing in this class locks the fields again, so editing
    // lasts until the window goes away.
    saveButton->show();
    closeButton->show();
    nameRow->setEditFocus();
}

void CBasePersonalSettingsWin::onBtnclose() {
    close();
}

// Closes without reading any field; storing the values is left to an override, which can collect
// them through the getters.
void CBasePersonalSettingsWin::onBtnSve() {
    close();
}

// Placeholder that only logs the click.
void CBasePersonalSettingsWin::onBtnSetHead() {
    qDebug() << "onBtnSetHead()";
}

// Placeholder: the tab's id arrives here, and this base leaves the rows unchanged.
void CBasePersonalSettingsWin::onCorpTabClicked(QString) {}

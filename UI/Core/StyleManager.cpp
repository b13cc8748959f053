/*
 * Builds one widget's style sheet from values kept per state and puts it on the widget. A setter
 * hands its value to a style object, setChanged raises the set flag, and reapply has the sheet
 * built state by state and passed to applyStyleSheet. There it goes to the widget at once or,
 * inside an open batch, onto a list shared by the batches and worked off when the outermost one
 * ends. Either way the values are stored in a widget property, which setWidget reads when the next
 * manager is bound. Bind a manager before using its setters: binding resets the normal values.
 */
#include "StyleManager.h"

#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <utility>

#include "WindowHelpers.h"

namespace {
const char* const kProperty = "StyleManager";

// Whether the name may stand after "#": a style-sheet identifier, which
// neither starts with a digit nor with "-" and a digit.
bool isIdentifier(const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    // Index of the character that must not be a digit: 0, or 1 after a leading "-". So "-1x" is
    // refused and "-x1" accepted; "-" alone has no such character and is refused above.
    int first = 0;
    if (name.at(0) == QLatin1Char('-')) {
        if (name.size() == 1) {
            return false;
        }
        first = 1;
    }
    if (name.at(first).isDigit()) {
        return false;
    }
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('_') || c == QLatin1Char('-');
        // Characters from 0x80 up are accepted, as style-sheet identifiers allow them; an ASCII
        // space, dot or brace would end the name early.
        if (!plain && c.unicode() < 0x80) {
            return false;
        }
    }
    return true;
}
// The sheets held back by the open batches, in the order the widgets first
// got one. Widgets live on the GUI thread only, and so do the batches.
struct HeldSheet {
    QPointer<QWidget> widget;
    QString sheet;
    // The widget's own sheet when this one was held back: another one found
    // there at the end was set directly afterwards, and stays.
    QString found;
};

// Depth counts the open batches. The index leads from a widget's address to its place in sheets,
// so the two must be filled and emptied together; the address serves as a key only, while the
// QPointer in the entry tells whether the widget still lives.
struct HeldSheets {
    int depth = 0;
    QVector<HeldSheet> sheets;
    QHash<QWidget*, int> index;
};

HeldSheets& heldSheets() {
    static HeldSheets held;
    return held;
}

// Keeps one entry per living widget: a later sheet replaces the earlier one in its old place, so
// only the last is ever applied and the order of the widgets stays.
void holdSheet(QWidget* widget, const QString& sheet) {
    HeldSheets& held = heldSheets();
    const auto found = held.index.constFind(widget);
    // A widget gone and another made at its address starts afresh.
    if (found != held.index.constEnd() && held.sheets[*found].widget == widget) {
        HeldSheet& entry = held.sheets[*found];
        entry.sheet = sheet;
        // Taken afresh with every held sheet. If B is set directly and the manager then holds C,
        // found becomes B and C is applied at the end; if B is set after C was held, found no
        // longer matches and B stays.
        entry.found = widget->styleSheet();
        return;
    }
    // The size before the append is the new entry's position. For a reused address this overwrites
    // the old index; the dead widget's entry stays in the list with a null pointer and is skipped
    // when applying.
    held.index.insert(widget, held.sheets.size());
    held.sheets.append(HeldSheet{widget, sheet, widget->styleSheet()});
}

// Runs with the depth already at 0. The list is taken out before the loop because setting a sheet
// can open and close another batch, which then fills and works off a list of its own without
// touching this one.
void applyHeldSheets() {
    HeldSheets& held = heldSheets();
    // Applying may build widgets that style themselves: those go straight on.
    const QVector<HeldSheet> sheets = std::move(held.sheets);
    held.sheets.clear();
    held.index.clear();
    for (const HeldSheet& entry : sheets) {
        QWidget* widget = entry.widget.data();
        // Skips a widget that is gone, one whose sheet was changed directly since the last hold,
        // and one that already had this very sheet.
        if (widget && widget->styleSheet() == entry.found && entry.found != entry.sheet) {
            widget->setStyleSheet(entry.sheet);
        }
    }
}
}  // namespace

CStyleBatch::CStyleBatch() {
    ++heldSheets().depth;
}

// An inner batch only lowers the count: from 2 to 1 nothing is applied, from 1 to 0 all held
// sheets are. The count drops first, so isActive() is already false for widgets styled while
// applying.
CStyleBatch::~CStyleBatch() {
    HeldSheets& held = heldSheets();
    if (--held.depth == 0) {
        applyHeldSheets();
    }
}

bool CStyleBatch::isActive() {
    return heldSheets().depth > 0;
}

QString CStyleManager::selectorFor(const QString& className, const QString& objectName) {
    if (objectName.isEmpty()) {
        return className;
    }
    if (isIdentifier(objectName)) {
        return className + QLatin1Char('#') + objectName;
    }
    // Any other name (a generated UUID may start with a digit) is matched as
    // the object-name property: after "#" it would make the toolkit drop the
    // whole sheet.
    QString quoted = objectName;
    // Backslashes go first: a"b becomes a\"b. The other way round, the backslash added before the
    // quote would itself be doubled and the quote would end the string.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return className + QLatin1String("[objectName=\"") + quoted + QLatin1String("\"]");
}

QSize CStyleManager::imageSize(const QString& path) {
    // Resources cannot change while the program runs; files on disk can.
    const bool resource = path.startsWith(QLatin1Char(':'));
    // Shared by all callers without a lock, so calls must stay on one thread. A resource that
    // cannot be read is remembered as (0, 0) too.
    static QHash<QString, QSize> known;
    if (resource) {
        const auto found = known.constFind(path);
        if (found != known.constEnd()) {
            return *found;
        }
    }
    // An invalid size means that the header gave none, so the whole picture is decoded instead; a
    // null image then yields 0 by 0.
    QSize size = QImageReader(path).size();
    if (!size.isValid()) {
        const QImage image(path);
        size = QSize(image.width(), image.height());
    }
    if (resource) {
        known.insert(path, size);
    }
    return size;
}

CStyleManager::CStyleManager(QWidget* widget) {
    setWidget(widget);
}

CStyleManager::~CStyleManager() = default;

QString CStyleManager::stateName(int state) {
    return styleStateName(state);
}

// The class name is that of the object as it is now: during a base class's constructor it names
// the base class. Such a rule still matches the finished widget, since a type selector covers
// subclasses too.
QString CStyleManager::selector() const {
    if (!m_widget) {
        return QString();
    }
    return selectorFor(QLatin1String(m_widget->metaObject()->className()), m_widget->objectName());
}

// A state without a background of its own, such as checked, gives empty text, which stateBlock
// joins with the other parts. The border, padding and font versions below work the same way.
QString CStyleManager::backgroundText(int state) const {
    switch (state) {
        case StateNormal:
            return m_background.toString();
        case StateHover:
            return m_hoverBackground.toString();
        case StatePressed:
            return m_pressedBackground.toString();
        case StateDisabled:
            return m_disabledBackground.toString();
        default:
            return QString();
    }
}

QString CStyleManager::borderText(int state) const {
    switch (state) {
        case StateNormal:
            return m_border.toString();
        case StateHover:
            return m_hoverBorder.toString();
        case StatePressed:
            return m_pressedBorder.toString();
        default:
            return QString();
    }
}

// Padding exists for the normal state alone; that rule has no state in its selector, so it holds
// in the other states as well.
QString CStyleManager::paddingText(int state) const {
    return state == StateNormal ? m_padding.toString() : QString();
}

QString CStyleManager::fontText(int state) const {
    switch (state) {
        case StateNormal:
            return m_font.toString();
        case StateHover:
            return m_hoverFont.toString();
        case StatePressed:
            return m_pressedFont.toString();
        case StateChecked:
            return m_checkedFont.toString();
        case StateUnchecked:
            return m_uncheckedFont.toString();
        default:
            return QString();
    }
}

// Joins the four parts into one rule, the state name following a colon for all but the normal
// state. With only a red font on a QLabel named title, the normal block is QLabel#title
// {color:#ff0000;font-weight:normal;}. A state without any text gets no rule at all.
QString CStyleManager::stateBlock(int state) const {
    const QString body =
        backgroundText(state) + borderText(state) + paddingText(state) + fontText(state);
    if (body.isEmpty()) {
        return QString();
    }
    QString block = selector();
    if (state != StateNormal) {
        block += QLatin1Char(':') + stateName(state);
    }
    return block + QLatin1String(" {") + body + QLatin1Char('}');
}

QString CStyleManager::toString() const {
    if (!m_widget) {
        return QString();
    }
    // The order of the states matters: among equally specific rules the later one wins. A pressed
    // button is usually hovered too, so pressed must follow hover, and disabled comes last to
    // override the others.
    QString sheet;
    // "selected" is never a widget state here; items get it from the item style.
    for (int state :
         {StateNormal, StateHover, StatePressed, StateChecked, StateUnchecked, StateDisabled}) {
        sheet += stateBlock(state);
    }
    // The indicators and the item style write their text without being given the widget;
    // "replacestr" marks where its selector belongs, and is filled in here in one pass over the
    // whole sheet.
    sheet += m_checkedIndicator.toString() + m_uncheckedIndicator.toString() +
             m_disabledIndicator.toString() + m_itemStyle.toString();
    return sheet.replace(QLatin1String("replacestr"), selector());
}

QString CStyleManager::buildStyleSheet() {
    return toString();
}

// Empty text returns before anything happens: the widget keeps its present sheet and the stored
// copy stays as it was. The copy is made of the CStyleManager part only, so members added by a
// derived class are not stored.
void CStyleManager::applyStyleSheet(const QString& css) {
    if (css.isEmpty() || !m_widget) {
        return;
    }
    if (CStyleBatch::isActive()) {
        holdSheet(m_widget, css);
    } else if (m_widget->styleSheet() != css) {
        // The same sheet again would only style the widget and its children
        // anew to the same look.
        m_widget->setStyleSheet(css);
    }
    // The stored copy carries values only: a widget pointer kept in it would
    // outlive the widget it names.
    CStyleManager copy(*this);
    copy.m_widget = nullptr;
    // Replacing a dynamic property first compares the old value with the new
    // one; a type without a comparison of its own is compared byte by byte,
    // padding and all, which reads memory never written. Dropping the old
    // value first leaves nothing to compare.
    m_widget->setProperty(kProperty, QVariant());
    m_widget->setProperty(kProperty, QVariant::fromValue(copy));
}

// Changes the values in this object only. The widget's sheet and the stored copy stay as they are
// until a sheet is applied again.
void CStyleManager::clear() {
    m_font.clear();
    m_border.clear();
    m_hoverBorder.clear();
    m_pressedBorder.clear();
    m_padding.clear();
    m_background.clear();
    m_hoverBackground.clear();
    m_pressedBackground.clear();
    // Made anew with their kinds, matching the initial values in the class.
    m_checkedIndicator = CIndicator(CIndicator::Checked);
    m_uncheckedIndicator = CIndicator(CIndicator::Unchecked);
    m_disabledIndicator = CIndicator(CIndicator::Disabled);
}

void CStyleManager::reset() {
    // The manager's own values: a frame that is also a style manager may use
    // clear() for something else (the combo box empties its entries with it).
    CStyleManager::clear();
}

// Copies value by value because the stored manager has a null widget, and assigning it whole would
// unbind this one. A new value member must be added here too, or it is lost when the next manager
// is bound.
void CStyleManager::takeValues(const CStyleManager& stored) {
    m_font = stored.m_font;
    m_hoverFont = stored.m_hoverFont;
    m_pressedFont = stored.m_pressedFont;
    m_checkedFont = stored.m_checkedFont;
    m_uncheckedFont = stored.m_uncheckedFont;
    m_padding = stored.m_padding;
    m_border = stored.m_border;
    m_hoverBorder = stored.m_hoverBorder;
    m_pressedBorder = stored.m_pressedBorder;
    m_background = stored.m_background;
    m_hoverBackground = stored.m_hoverBackground;
    m_pressedBackground = stored.m_pressedBackground;
    m_disabledBackground = stored.m_disabledBackground;
    m_checkedIndicator = stored.m_checkedIndicator;
    m_uncheckedIndicator = stored.m_uncheckedIndicator;
    m_disabledIndicator = stored.m_disabledIndicator;
    m_itemStyle = stored.m_itemStyle;
    m_set = stored.m_set;
}

void CStyleManager::setWidget(QWidget* widget) {
    if (!widget) {
        return;
    }
    m_widget = widget;
    // The name has to be there before any sheet is built: without one the selector is the bare
    // class name, and the rules would also reach children of the same class.
    if (widget->objectName().isEmpty()) {
        const QString name = createUuidString();
        widget->setObjectName(name);
        // A sheet such as "QLabel {...}" gets each mention of the class replaced by the class with
        // the new name. Widgets that already have a name keep their sheet untouched.
        QString sheet = widget->styleSheet();
        if (!sheet.isEmpty()) {
            // Rules written for the class now name this widget only.
            const QString className = QLatin1String(widget->metaObject()->className());
            sheet.replace(className, selectorFor(className, name));
            widget->setStyleSheet(sheet);
        }
    }
    // Qualified, so that an override of clear() is not called. Normal-state values set before
    // binding are dropped here, then replaced by the stored ones if the widget has any.
    CStyleManager::clear();
    const QVariant stored = widget->property(kProperty);
    if (stored.isValid() && stored.canConvert<CStyleManager>()) {
        takeValues(stored.value<CStyleManager>());
    }
}

// Both calls are virtual: a derived manager can change how the sheet is built or where it goes,
// and the setters follow.
void CStyleManager::reapply() {
    if (m_set) {
        applyStyleSheet(buildStyleSheet());
    }
}

// An unset manager ignores a call without a change, so a setter that changes nothing leaves the
// widget unstyled. Once set, the sheet is rebuilt each time, but applyStyleSheet does not set an
// identical one again.
void CStyleManager::setChanged(bool changed) {
    if (changed || m_set) {
        m_set = true;
        reapply();
    }
}

// --- backgrounds ------------------------------------------------------------

void CStyleManager::setBackgroundImage(const QString& path, bool fixWidth, bool fixHeight,
                                       int width, int height) {
    // The picture is measured only when both sizes are 0 and at least one dimension is to be
    // fixed. Without a bound widget there is nothing to resize, and the path is just stored.
    if (m_widget && (fixWidth || fixHeight)) {
        if (width == 0 && height == 0) {
            const QSize size = imageSize(path);
            width = size.width();
            height = size.height();
        }
        if (fixWidth) {
            m_widget->setFixedWidth(width);
        }
        if (fixHeight) {
            m_widget->setFixedHeight(height);
        }
    }
    m_background.setImage(path);
    // Judged by the path, not by a change: the same picture again still marks the manager set,
    // while an empty path alone does not.
    setChanged(!path.isEmpty());
}

// The normal image is copied at the time of the call, so set the normal background first; changing
// it later does not alter a hover, pressed or disabled image filled in this way.
void CStyleManager::setStateImage(CBackground& background, const QString& path) {
    const QString image = path.isEmpty() ? m_background.image : path;
    background.setImage(image);
    setChanged(!image.isEmpty());
}

void CStyleManager::setHoverBackgroundImage(const QString& path) {
    setStateImage(m_hoverBackground, path);
}

void CStyleManager::setPressedBackgroundImage(const QString& path) {
    setStateImage(m_pressedBackground, path);
}

void CStyleManager::setDisabledBackgroundImage(const QString& path) {
    setStateImage(m_disabledBackground, path);
}

// The pattern for most setters below: the style object stores the value and reports whether it
// changed, and setChanged decides what follows. An invalid colour is refused by the background and
// counts as no change.
void CStyleManager::setBackgroundColor(const QColor& color) {
    setChanged(m_background.setColor(color));
}

void CStyleManager::setHoverBackgroundColor(const QColor& color) {
    setChanged(m_hoverBackground.setColor(color));
}

void CStyleManager::setPressedBackgroundColor(const QColor& color) {
    setChanged(m_pressedBackground.setColor(color));
}

// --- borders ----------------------------------------------------------------

void CStyleManager::setBorderWidth(int width) {
    setChanged(m_border.setWidth(width));
}

void CStyleManager::setBorderSize(const CBorderSize& size) {
    setChanged(m_border.setSize(size));
}

void CStyleManager::setHoverBorderWidth(int width) {
    setChanged(m_hoverBorder.setWidth(width));
}

void CStyleManager::setHoverBorderWidth(const CBorderSize& size) {
    setChanged(m_hoverBorder.setSize(size));
}

void CStyleManager::setRadius(int radius) {
    setChanged(m_border.setRadius(radius));
}

void CStyleManager::setRadius(const CRadius& radius) {
    setChanged(m_border.setRadius(radius));
}

void CStyleManager::setBorderStyle(int style) {
    setChanged(m_border.setStyle(style));
}

void CStyleManager::setBorderColor(const QColor& color) {
    setChanged(m_border.setColor(color));
}

void CStyleManager::setBorderColor(const CBorderColor& color) {
    setChanged(m_border.setBorderColor(color));
}

void CStyleManager::setHoverBorderColor(const QColor& color) {
    setChanged(m_hoverBorder.setColor(color));
}

void CStyleManager::setPadding(int padding) {
    setChanged(m_padding.setPadding(padding));
}

void CStyleManager::setPadding(const CPadding& padding) {
    setChanged(m_padding.assign(padding));
}

// --- fonts ------------------------------------------------------------------

void CStyleManager::setFontSize(int pixels) {
    setChanged(m_font.setSize(pixels));
}

void CStyleManager::setFontColor(const QColor& color) {
    setChanged(m_font.setColor(color));
}

void CStyleManager::setFontFamily(const QString& family) {
    setChanged(m_font.setFamily(family));
}

void CStyleManager::setFontWeight(int weight) {
    setChanged(m_font.setWeight(weight));
}

void CStyleManager::setHoverFontColor(const QColor& color) {
    setChanged(m_hoverFont.setColor(color));
}

// --- sub-controls -----------------------------------------------------------

void CStyleManager::setIndicator(CIndicator& target, const CIndicator& indicator, int kind) {
    target.copyLooks(indicator);
    target.kind = kind;
    target.markSet();
    setChanged(true);
}

void CStyleManager::setCheckedIndicator(const CIndicator& indicator) {
    setIndicator(m_checkedIndicator, indicator, CIndicator::Checked);
}

void CStyleManager::setUncheckedIndicator(const CIndicator& indicator) {
    setIndicator(m_uncheckedIndicator, indicator, CIndicator::Unchecked);
}

void CStyleManager::setDisabledIndicator(const CIndicator& indicator) {
    setIndicator(m_disabledIndicator, indicator, CIndicator::Disabled);
}

void CStyleManager::setItemStyle(const CItemStyle& style) {
    // Replaced whole and without a comparison, so even an equal style marks the manager set.
    m_itemStyle = style;
    setChanged(true);
}

// --- getters ----------------------------------------------------------------

QColor CStyleManager::backgroundColor() const {
    // The colour is stored as text; with none stored, the empty text gives an invalid QColor.
    return QColor(m_background.color);
}

int CStyleManager::borderWidth() const {
    // The value for all sides only; widths given side by side are found through borderSize().
    // After clear() it is -1, as are radiusValue() and fontSize().
    return m_border.size.width;
}

CBorderSize CStyleManager::borderSize() const {
    return m_border.size;
}

CRadius CStyleManager::radius() const {
    return m_border.radius;
}

int CStyleManager::radiusValue() const {
    return m_border.radius.radius;
}

int CStyleManager::fontSize() const {
    return m_font.size;
}

QString CStyleManager::fontFamily() const {
    return m_font.family;
}

CItemStyle CStyleManager::itemStyle() const {
    return m_itemStyle;
}

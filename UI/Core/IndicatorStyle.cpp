/*
 * Turns style values into style sheet rules for sub-controls. CCheckStyle writes one rule for one
 * mouse state, CIndicator joins three of them and adds its check state to the selectors, and
 * CItemStyle writes up to three item rules from its fonts, borders, paddings and backgrounds. The
 * rules keep a placeholder where the widget's selector belongs, so the texts are not usable as
 * style sheets until it is replaced. Unset styles give an empty text.
 */
#include "IndicatorStyle.h"

namespace {
const QString kPlaceholder = QStringLiteral("replacestr");
}

QString styleStateName(int state) {
    // Indexed by StyleState, so the order must follow that enum; the range check below keeps other
    // numbers out of the array.
    static const char* const names[] = {"normal",  "hover",     "pressed", "selected",
                                        "checked", "unchecked", "disabled"};
    if (state < 0 || state > StateDisabled) {
        return QString();
    }
    return QLatin1String(names[state]);
}

// --- CCheckStyle ------------------------------------------------------------

CCheckStyle::CCheckStyle(int state) : state(state) {}

QString CCheckStyle::toString() const {
    // The public width, height and color can be assigned without raising m_set, and then they are
    // not written.
    if (!m_set) {
        return QString();
    }
    QString body;
    // -1 means unset, so a width of 0 is still written.
    if (width >= 0) {
        body += QStringLiteral("width:%1px;").arg(width);
    }
    if (height >= 0) {
        body += QStringLiteral("height:%1px;").arg(height);
    }
    if (!image.isEmpty()) {
        body += QLatin1String("image: url(") + image + QLatin1String(");");
    }
    if (!color.isEmpty()) {
        body += QLatin1String("color:") + color + QLatin1Char(';');
    }
    if (body.isEmpty()) {
        return QString();
    }
    QString block = QLatin1Char('{') + body + QLatin1Char('}');
    const QString name = styleStateName(state);
    // The normal state needs no pseudo-state. A hover look with only width 16 becomes
    // "replacestr:hover {width:16px;}".
    if (name != QLatin1String("normal")) {
        block = QLatin1Char(':') + name + QLatin1Char(' ') + block;
    }
    return kPlaceholder + block;
}

void CCheckStyle::clear() {
    // The state is left out because it says which rule this object writes, not how it looks.
    width = height = -1;
    image.clear();
    color.clear();
    CStyleObj::clear();
}

bool CCheckStyle::setImage(const QString& path) {
    return store(image, path);
}

// --- CIndicator -------------------------------------------------------------

CIndicator::CIndicator(int kind) : kind(kind) {
    clear();
}

QString CIndicator::kindName(int kind) {
    switch (kind) {
        case Unchecked:
            return QStringLiteral("unchecked");
        case Checked:
            return QStringLiteral("checked");
        case Disabled:
            return QStringLiteral("disabled");
        case Indeterminate:
            return QStringLiteral("indeterminate");
        default:
            return QString();
    }
}

QString CIndicator::toString() const {
    if (!m_set) {
        return QString();
    }
    QString text = normal.toString() + hover.toString() + pressed.toString();
    // Puts the sub-control between the placeholder and the mouse state: "replacestr:hover
    // {width:16px;}" in a checked indicator becomes " replacestr::indicator:checked:hover
    // {width:16px;}". The replacement contains the placeholder again, but replace() goes on behind
    // the inserted text, so it does not loop. The leading space separates the joined rules.
    return text.replace(kPlaceholder, QLatin1String(" replacestr::indicator:") + kindName(kind));
}

void CIndicator::clear() {
    // Assigning new objects also restores each look's state, which CCheckStyle::clear would keep.
    normal = CCheckStyle(StateNormal);
    hover = CCheckStyle(StateHover);
    pressed = CCheckStyle(StatePressed);
}

CIndicator CIndicator::withImage(const QString& path, int kind) {
    CCheckStyle look;
    look.setImage(path);
    CIndicator indicator(kind);
    // setNormal also raises the indicator's own flag, without which toString would return nothing.
    indicator.setNormal(look);
    return indicator;
}

bool CIndicator::setNormal(const CCheckStyle& look) {
    normal = look;
    // A look made for another state, such as hover, would otherwise write its rule under that
    // state. Changing the state also marks the look as set; a look that is already normal keeps
    // its own flag.
    if (normal.state != StateNormal) {
        normal.state = StateNormal;
        normal.m_set = true;
    }
    m_set = true;
    return true;
}

// Leaving out the kind lets one check state borrow the looks of another while its selector stays
// its own.
void CIndicator::copyLooks(const CIndicator& other) {
    m_set = other.m_set;
    normal = other.normal;
    hover = other.hover;
    pressed = other.pressed;
}

// --- CItemStyle -------------------------------------------------------------

QString CItemStyle::toString() const {
    if (!isSet()) {
        return QString();
    }
    QString normal = normalFont.toString() + normalBorder.toString() + normalPadding.toString() +
                     normalBackground.toString();
    // Size is written for the normal state only; hover and selected have no size of their own.
    if (width != -1) {
        normal += QStringLiteral("width:%1px;").arg(width);
    }
    if (height != -1) {
        normal += QStringLiteral("height:%1px;").arg(height);
    }
    const QString hover = hoverFont.toString() + hoverBorder.toString() + hoverPadding.toString() +
                          hoverBackground.toString();
    const QString selected = selectedFont.toString() + selectedBorder.toString() +
                             selectedPadding.toString() + selectedBackground.toString();
    QString text;
    const std::pair<const char*, const QString*> parts[] = {
        {" replacestr::item{", &normal},
        {" replacestr::item:hover{", &hover},
        {" replacestr::item:selected{", &selected}};
    for (const auto& part : parts) {
        // A state without declarations gets no rule. If width 20 is the only text produced, the
        // result is " replacestr::item{width:20px;}".
        if (!part.second->isEmpty()) {
            text += QLatin1String(part.first) + *part.second + QLatin1Char('}');
        }
    }
    return text;
}

void CItemStyle::clear() {
    width = height = -1;
    for (CFont* font : {&normalFont, &hoverFont, &selectedFont}) {
        font->clear();
    }
    for (CBorder* border : {&normalBorder, &hoverBorder, &selectedBorder}) {
        border->clear();
    }
    for (CPadding* padding : {&normalPadding, &hoverPadding, &selectedPadding}) {
        padding->clear();
    }
    for (CBackground* background : {&normalBackground, &hoverBackground, &selectedBackground}) {
        background->clear();
    }
}

bool CItemStyle::isSet() const {
    return m_set || width != -1 || height != -1 || normalFont.isSet() || hoverFont.isSet() ||
           selectedFont.isSet() || normalBorder.isSet() || hoverBorder.isSet() ||
           selectedBorder.isSet() || normalBackground.isSet() || hoverBackground.isSet() ||
           selectedBackground.isSet();
}

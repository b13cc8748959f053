/*
 * Holds style values such as colours, widths, radii, padding, backgrounds and fonts, and writes
 * them as style-sheet declarations without selector or braces, which the user of the text adds.
 * Setters report whether the value changed, so that a caller can decide whether to restyle. An
 * empty string or -1 marks a value not given, and such values are left out of the text, in most
 * types along with everything else while the set flag is down. A border is built of size, radius
 * and colour objects with flags of their own, so a change in a part must also raise the border's
 * flag.
 */
#include "StyleObj.h"

#include <array>

namespace {
// px("font-size", 12) gives "font-size:12px;". The closing semicolon lets the pieces be joined
// without separators.
QString px(const char* property, int value) {
    return QLatin1String(property) + QLatin1Char(':') + QString::number(value) +
           QLatin1String("px;");
}

// The value is inserted as it stands, so it must already be valid style-sheet text.
QString declaration(const char* property, const QString& value) {
    return QLatin1String(property) + QLatin1Char(':') + value + QLatin1Char(';');
}

// A side that is below 1 falls back to the value for all sides.
int orAll(int side, int all) {
    // 0 falls back as well as -1: with 3 for all sides, a side of 0 reads as 3 and a side of 1 as
    // 1.
    return side >= 1 ? side : all;
}

// Five values, the one for all sides first. Mine are compared as stored with
// the other's sides as their getters give them (falling back to its all-sides
// value).
using Sides = std::array<int, 5>;
// Not symmetric. {2,2,2,2,2} as mine equals {2,-1,-1,-1,-1} as theirs, because each -1 reads as 2;
// swapped, -1 is compared with 2 and they differ. Both arrays must list the sides in the same
// order.
bool sameSides(const Sides& mine, const Sides& theirs) {
    if (mine[0] != theirs[0]) {
        return false;
    }
    for (size_t i = 1; i < mine.size(); ++i) {
        if (mine[i] != orAll(theirs[i], theirs[0])) {
            return false;
        }
    }
    return true;
}

// With both texts empty the result is an invalid colour.
QColor named(const QString& side, const QString& all) {
    return QColor(side.isEmpty() ? all : side);
}
}  // namespace

// -1 stands for a side not given and leaves the member alone, so constructing with four times -1
// stores nothing.
void CStyleObj::storeGiven(std::initializer_list<std::pair<int*, int>> sides) {
    for (const auto& side : sides) {
        if (side.second != -1) {
            store(*side.first, side.second);
        }
    }
}

// --- CBorderColor -----------------------------------------------------------

QString CBorderColor::toString() const {
    if (!m_set) {
        return QString();
    }
    QString text;
    // The line for all sides comes first, since a later declaration wins: written last,
    // border-color would override the colours of single sides.
    const std::pair<const char*, const QString*> lines[] = {{"border-color", &color},
                                                            {"border-left-color", &left},
                                                            {"border-top-color", &top},
                                                            {"border-right-color", &right},
                                                            {"border-bottom-color", &bottom}};
    for (const auto& line : lines) {
        if (!line.second->isEmpty()) {
            text += declaration(line.first, *line.second);
        }
    }
    return text;
}

void CBorderColor::clear() {
    color.clear();
    left.clear();
    right.clear();
    top.clear();
    bottom.clear();
    CStyleObj::clear();
}

bool CBorderColor::setColor(const QColor& value) {
    return store(color, value.name());
}

// An invalid colour leaves the side as it was and reports no change.
bool CBorderColor::setSide(QString& side, const QColor& value) {
    return value.isValid() && store(side, value.name());
}

bool CBorderColor::setLeftColor(const QColor& value) {
    return setSide(left, value);
}

bool CBorderColor::setRightColor(const QColor& value) {
    return setSide(right, value);
}

bool CBorderColor::setTopColor(const QColor& value) {
    return setSide(top, value);
}

bool CBorderColor::setBottomColor(const QColor& value) {
    return setSide(bottom, value);
}

QColor CBorderColor::leftColor() const {
    return named(left, color);
}

QColor CBorderColor::rightColor() const {
    return named(right, color);
}

QColor CBorderColor::topColor() const {
    return named(top, color);
}

QColor CBorderColor::bottomColor() const {
    return named(bottom, color);
}

bool CBorderColor::operator==(const CBorderColor& other) const {
    return color == QColor(other.color).name() && left == other.leftColor().name() &&
           right == other.rightColor().name() && top == other.topColor().name() &&
           bottom == other.bottomColor().name();
}

// --- CBorderSize ------------------------------------------------------------

CBorderSize::CBorderSize(int left, int top, int right, int bottom) {
    // Only the four sides are stored; the width for all sides is not touched, so a side left at -1
    // has no value from here to fall back on.
    storeGiven(
        {{&leftWidth, left}, {&topWidth, top}, {&rightWidth, right}, {&bottomWidth, bottom}});
}

QString CBorderSize::toString() const {
    if (!m_set) {
        return QString();
    }
    QString text;
    // As with the colours, the width for all sides must precede the single sides to let them
    // override it.
    const std::pair<const char*, int> lines[] = {{"border-width", width},
                                                 {"border-left-width", leftWidth},
                                                 {"border-top-width", topWidth},
                                                 {"border-right-width", rightWidth},
                                                 {"border-bottom-width", bottomWidth}};
    for (const auto& line : lines) {
        // A width of 0 is written, as it is a real value here; only negative ones count as not
        // given.
        if (line.second >= 0) {
            text += px(line.first, line.second);
        }
    }
    return text;
}

void CBorderSize::clear() {
    width = leftWidth = rightWidth = topWidth = bottomWidth = -1;
    CStyleObj::clear();
}

// Overwrites the four sides along with the common width, so a side of its own must be set
// afterwards: setWidth(2) then setLeft(5) gives left 5 and the rest 2, while the reverse order
// ends with 2 everywhere. The comparison looks at the common width alone.
bool CBorderSize::setWidth(int value) {
    if (width == value) {
        return false;
    }
    width = leftWidth = rightWidth = topWidth = bottomWidth = value;
    m_set = true;
    return true;
}

bool CBorderSize::setLeft(int value) {
    return store(leftWidth, value);
}

bool CBorderSize::setRight(int value) {
    return store(rightWidth, value);
}

bool CBorderSize::setTop(int value) {
    return store(topWidth, value);
}

bool CBorderSize::setBottom(int value) {
    return store(bottomWidth, value);
}

int CBorderSize::left() const {
    return orAll(leftWidth, width);
}

int CBorderSize::right() const {
    return orAll(rightWidth, width);
}

int CBorderSize::top() const {
    return orAll(topWidth, width);
}

int CBorderSize::bottom() const {
    return orAll(bottomWidth, width);
}

bool CBorderSize::operator==(const CBorderSize& other) const {
    // The common width must stand first in both lists, as sameSides takes it as the fallback for
    // the rest.
    return sameSides(
        {width, leftWidth, rightWidth, topWidth, bottomWidth},
        {other.width, other.leftWidth, other.rightWidth, other.topWidth, other.bottomWidth});
}

// --- CRadius ----------------------------------------------------------------

QString CRadius::toString() const {
    // The set flag is not consulted: the values alone decide, which lets assign() leave the flag
    // alone.
    QString text;
    const std::pair<const char*, int> corners[] = {
        {"border-top-left-radius", topLeftRadius},
        {"border-top-right-radius", topRightRadius},
        {"border-bottom-left-radius", bottomLeftRadius},
        {"border-bottom-right-radius", bottomRightRadius}};
    for (const auto& corner : corners) {
        if (corner.second > 0) {
            text += px(corner.first, corner.second);
        }
    }
    // The common radius is written only if no corner is above 0. A radius of 4 set through
    // setRadius(int) on a cleared object gives one border-radius line; taken over by assign() it
    // gives four corner lines of 4px.
    if (text.isEmpty() && radius > 0) {
        text = px("border-radius", radius);
    }
    return text;
}

void CRadius::clear() {
    radius = topLeftRadius = topRightRadius = bottomRightRadius = bottomLeftRadius = -1;
    CStyleObj::clear();
}

bool CRadius::setRadius(int value) {
    return store(radius, value);
}

bool CRadius::setTopLeft(int value) {
    return store(topLeftRadius, value);
}

bool CRadius::setTopRight(int value) {
    return store(topRightRadius, value);
}

bool CRadius::setBottomRight(int value) {
    return store(bottomRightRadius, value);
}

bool CRadius::setBottomLeft(int value) {
    return store(bottomLeftRadius, value);
}

int CRadius::topLeft() const {
    return orAll(topLeftRadius, radius);
}

int CRadius::topRight() const {
    return orAll(topRightRadius, radius);
}

int CRadius::bottomRight() const {
    return orAll(bottomRightRadius, radius);
}

int CRadius::bottomLeft() const {
    return orAll(bottomLeftRadius, radius);
}

bool CRadius::operator==(const CRadius& other) const {
    return sameSides({radius, topLeftRadius, topRightRadius, bottomRightRadius, bottomLeftRadius},
                     {other.radius, other.topLeftRadius, other.topRightRadius,
                      other.bottomRightRadius, other.bottomLeftRadius});
}

// Stores the corners as the getters give them, with the fallback already worked out. A radius of 4
// with no corners becomes 4 in all five members, so assigning the same value again compares equal
// and reports no change. The flag is not raised here; CBorder raises its own.
bool CRadius::assign(const CRadius& other) {
    if (*this == other) {
        return false;
    }
    radius = other.radius;
    topLeftRadius = other.topLeft();
    topRightRadius = other.topRight();
    bottomRightRadius = other.bottomRight();
    bottomLeftRadius = other.bottomLeft();
    return true;
}

// --- CBorder ----------------------------------------------------------------

QString CBorder::styleName(int style) {
    static const char* const names[] = {"none",   "hidden", "dotted", "dashed", "solid", "double",
                                        "groove", "ridge",  "inset",  "outset", "outset"};
    // The style is a position in the table: 4 gives "solid". A number outside it gives empty text,
    // and toString() then writes no border-style line.
    if (style < 0 || style >= int(sizeof(names) / sizeof(names[0]))) {
        return QString();
    }
    return QLatin1String(names[style]);
}

QString CBorder::toString() const {
    if (!m_set) {
        return QString();
    }
    // Each part adds its text only if it has something to say, but the style is written whenever
    // its number is in the table: after clear(), a border given just a radius still says
    // border-style:solid.
    QString text = size.toString();
    const QString keyword = styleName(style);
    if (!keyword.isEmpty()) {
        text += declaration("border-style", keyword);
    }
    text += radius.toString();
    text += color.toString();
    if (!image.isEmpty()) {
        text += QLatin1String("border-image:url(") + image + QLatin1String(");");
    }
    return text;
}

void CBorder::clear() {
    image.clear();
    // The position of "solid" in styleName's table.
    style = 4;
    color.clear();
    size.clear();
    radius.clear();
    CStyleObj::clear();
}

// Passes a part's answer on and raises the border's own flag for a change. Without that,
// toString() would stop at the flag and the part's new value would never be written.
bool CBorder::changed(bool change) {
    if (change) {
        m_set = true;
    }
    return change;
}

bool CBorder::setStyle(int value) {
    return store(style, value);
}

bool CBorder::setWidth(int width) {
    return changed(size.setWidth(width));
}

bool CBorder::setSize(const CBorderSize& value) {
    if (size == value) {
        return false;
    }
    // The object is copied with its own set flag, which size.toString() checks; a value whose flag
    // is down adds no width lines even though the border is marked set.
    size = value;
    m_set = true;
    return true;
}

bool CBorder::setRadius(int value) {
    return changed(radius.setRadius(value));
}

bool CBorder::setRadius(const CRadius& value) {
    return changed(radius.assign(value));
}

bool CBorder::setColor(const QColor& value) {
    return changed(color.setColor(value));
}

bool CBorder::setBorderColor(const CBorderColor& value) {
    if (value == color) {
        return false;
    }
    // Copied with its flag too, so the colour lines appear only if the given value was set.
    color = value;
    m_set = true;
    return true;
}

// --- CPadding ---------------------------------------------------------------

CPadding::CPadding(int left, int top, int right, int bottom) {
    // The parameters hide the members of the same names, hence "this->" for the addresses.
    storeGiven(
        {{&this->left, left}, {&this->top, top}, {&this->right, right}, {&this->bottom, bottom}});
}

QString CPadding::toString() const {
    if (!isSet()) {
        return QString();
    }
    QString text;
    // The common padding has no line of its own: setPadding copies it into the four sides, so a
    // padding of 8 is written as four lines of 8px.
    const std::pair<const char*, int> lines[] = {{"padding-left", left},
                                                 {"padding-top", top},
                                                 {"padding-right", right},
                                                 {"padding-bottom", bottom}};
    for (const auto& line : lines) {
        if (line.second != -1) {
            text += px(line.first, line.second);
        }
    }
    return text;
}

void CPadding::clear() {
    padding = left = right = top = bottom = -1;
    CStyleObj::clear();
}

// Wider than the flag: any value other than -1 counts as set, whichever way it got there.
bool CPadding::isSet() const {
    return m_set || padding != -1 || left != -1 || right != -1 || top != -1 || bottom != -1;
}

// Replaces the four sides as well, so padding for a single side has to be set after this call. If
// the common value is the same, nothing is touched.
bool CPadding::setPadding(int value) {
    if (padding == value) {
        return false;
    }
    padding = left = right = top = bottom = value;
    m_set = true;
    return true;
}

// Compares the plain values with no fallback between them, so -1 equals only -1. The flag is
// raised for a difference and never copied from the other object.
bool CPadding::assign(const CPadding& other) {
    const bool differs = padding != other.padding || left != other.left || right != other.right ||
                         top != other.top || bottom != other.bottom;
    padding = other.padding;
    left = other.left;
    right = other.right;
    top = other.top;
    bottom = other.bottom;
    if (differs) {
        m_set = true;
    }
    return differs;
}

// --- CMargin ----------------------------------------------------------------

CMargin::CMargin(int left, int top, int right, int bottom) {
    // As for padding, a side passed as -1 is not stored.
    storeGiven(
        {{&this->left, left}, {&this->top, top}, {&this->right, right}, {&this->bottom, bottom}});
}

// --- CBackground ------------------------------------------------------------

QString CBackground::toString() const {
    if (!m_set) {
        return QString();
    }
    QString text;
    if (!image.isEmpty()) {
        // Written as a border image because that is stretched over the widget, whereas a
        // background image keeps its own size and is tiled.
        text += QLatin1String("border-image:url(") + image + QLatin1String(");");
    }
    if (!color.isEmpty()) {
        text += declaration("background-color", color);
    }
    return text;
}

void CBackground::clear() {
    image.clear();
    color.clear();
    CStyleObj::clear();
}

// Raises the flag even for an empty or unchanged path; that does no more than let toString() look,
// and it leaves out an empty image. Only a different path is reported as a change.
bool CBackground::setImage(const QString& path) {
    const bool change = image != path;
    image = path;
    m_set = true;
    return change;
}

bool CBackground::setColor(const QColor& value) {
    // Keeps the alpha value: half-transparent red is stored as #80ff0000. The border and font
    // colours use the plain name(), which has no alpha.
    return value.isValid() && store(color, value.name(QColor::HexArgb));
}

// --- CFont ------------------------------------------------------------------

QString CFont::weightName(int weight) {
    // Only these exact numbers have a name: 50 is "normal" and 75 "bold", while 60 gives empty
    // text.
    switch (weight) {
        case 0:
            return QStringLiteral("thin");
        case 12:
            return QStringLiteral("extralight");
        case 25:
            return QStringLiteral("light");
        case 50:
            return QStringLiteral("normal");
        case 57:
            return QStringLiteral("medium");
        case 63:
            return QStringLiteral("demiBold");
        case 75:
            return QStringLiteral("bold");
        case 81:
            return QStringLiteral("extrabold");
        case 87:
            return QStringLiteral("black");
        default:
            return QString();
    }
}

QString CFont::toString() const {
    if (!m_set) {
        return QString();
    }
    QString text;
    if (!color.isEmpty()) {
        text += declaration("color", color);
    }
    // A size of -1 is what clear() leaves, and writes no line.
    if (size >= 0) {
        text += px("font-size", size);
    }
    if (!family.isEmpty()) {
        text += declaration("font-family", family);
    }
    // Written for every set font, so one that was given only a colour also states the weight,
    // "normal" as long as it is 50.
    text += declaration("font-weight", weightName(weight));
    return text;
}

void CFont::clear() {
    size = -1;
    color.clear();
    family.clear();
    // The number that weightName turns into "normal".
    weight = 50;
    CStyleObj::clear();
}

bool CFont::setSize(int pixels) {
    return store(size, pixels);
}

bool CFont::setColor(const QColor& value) {
    return store(color, value.name());
}

bool CFont::setFamily(const QString& value) {
    return store(family, value);
}

bool CFont::setWeight(int value) {
    return store(weight, value);
}

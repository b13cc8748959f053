#pragma once
// Style values: small copyable values that each describe one aspect of a
// widget's look (border, padding, background, font) and write themselves as
// style-sheet declarations. Integers are -1 and texts empty while unset;
// every setter tells whether the stored value changed.
#include <QColor>
#include <QString>

#include <initializer_list>
#include <utility>

class CStyleObj {
public:
    virtual QString toString() const = 0;
    virtual void clear() { m_set = false; }
    virtual bool isSet() const { return m_set; }

protected:
    CStyleObj() = default;
    CStyleObj(const CStyleObj&) = default;
    CStyleObj& operator=(const CStyleObj&) = default;
    // Values are never deleted through this base.
    ~CStyleObj() = default;

    // Stores value in field; a change turns the set flag on.
    template <typename T>
    bool store(T& field, const T& value) {
        if (field == value) {
            return false;
        }
        field = value;
        m_set = true;
        return true;
    }

    // Stores each given value other than -1 in its field (the constructors
    // from four sides).
    void storeGiven(std::initializer_list<std::pair<int*, int>> sides);

    bool m_set = false;
};

class CBorderColor : public CStyleObj {
public:
    QString toString() const override;
    void clear() override;

    // Stores the short colour name ("#rrggbb") for all sides; an invalid
    // colour is stored as "#000000".
    bool setColor(const QColor& color);
    // One side; an invalid colour is refused.
    bool setLeftColor(const QColor& color);
    bool setRightColor(const QColor& color);
    bool setTopColor(const QColor& color);
    bool setBottomColor(const QColor& color);

    // The side's colour, or the all-sides colour when the side has none.
    QColor leftColor() const;
    QColor rightColor() const;
    QColor topColor() const;
    QColor bottomColor() const;

    // Compares this value's texts as stored with other's colours as its
    // getters give them, so an unset side never equals.
    bool operator==(const CBorderColor& other) const;

    QString color;
    QString left;
    QString right;
    QString top;
    QString bottom;

private:
    bool setSide(QString& side, const QColor& value);
};

class CBorderSize : public CStyleObj {
public:
    CBorderSize() = default;
    // Each argument other than -1 is stored in its side.
    CBorderSize(int left, int top, int right, int bottom);

    QString toString() const override;
    void clear() override;

    // All sides at once.
    bool setWidth(int width);
    bool setLeft(int width);
    bool setRight(int width);
    bool setTop(int width);
    bool setBottom(int width);

    // The side's width, or the all-sides width when the side is below 1.
    int left() const;
    int right() const;
    int top() const;
    int bottom() const;

    // Compares this value's sides as stored with other's sides as its getters
    // give them.
    bool operator==(const CBorderSize& other) const;

    int width = -1;
    int leftWidth = -1;
    int rightWidth = -1;
    int topWidth = -1;
    int bottomWidth = -1;
};

class CRadius : public CStyleObj {
public:
    // Written whatever the set flag: only corners above 0 are written, and the
    // all-corners radius only when no corner is.
    QString toString() const override;
    void clear() override;

    // The all-corners radius only; the corners keep their values.
    bool setRadius(int radius);
    bool setTopLeft(int radius);
    bool setTopRight(int radius);
    bool setBottomRight(int radius);
    bool setBottomLeft(int radius);

    // The corner's radius, or the all-corners radius when the corner is below 1.
    int topLeft() const;
    int topRight() const;
    int bottomRight() const;
    int bottomLeft() const;

    bool operator==(const CRadius& other) const;
    // Copies other with its corners resolved; false when already equal. The
    // set flag is left alone.
    bool assign(const CRadius& other);

    int radius = -1;
    int topLeftRadius = -1;
    int topRightRadius = -1;
    int bottomRightRadius = -1;
    int bottomLeftRadius = -1;
};

class CBorder : public CStyleObj {
public:
    QString toString() const override;
    void clear() override;

    // The border-style keyword of a style number (4 "solid"); empty outside 0..10.
    static QString styleName(int style);

    bool setStyle(int style);
    bool setWidth(int width);
    bool setSize(const CBorderSize& size);
    bool setRadius(int radius);
    bool setRadius(const CRadius& radius);
    bool setColor(const QColor& color);
    bool setBorderColor(const CBorderColor& color);

    QString image;
    int style = 4;
    CRadius radius;
    CBorderSize size;
    CBorderColor color;

private:
    bool changed(bool change);
};

class CPadding : public CStyleObj {
public:
    CPadding() = default;
    CPadding(int left, int top, int right, int bottom);

    // The four sides; the all-sides value itself is never written.
    QString toString() const override;
    void clear() override;
    bool isSet() const override;

    // All sides at once.
    bool setPadding(int padding);
    // Copies all five values; true when any differed.
    bool assign(const CPadding& other);

    int padding = -1;
    int left = -1;
    int right = -1;
    int top = -1;
    int bottom = -1;
};

// Kept with item styles; never written into a sheet.
class CMargin : public CStyleObj {
public:
    CMargin() = default;
    CMargin(int left, int top, int right, int bottom);

    QString toString() const override { return QString(); }

    int left = -1;
    int top = -1;
    int right = -1;
    int bottom = -1;
};

class CBackground : public CStyleObj {
public:
    QString toString() const override;
    void clear() override;

    // The image is written as a border image, so it stretches over the widget.
    bool setImage(const QString& path);
    // Stores the long name "#aarrggbb"; an invalid colour is refused.
    bool setColor(const QColor& color);

    QString image;
    QString color;
};

class CFont : public CStyleObj {
public:
    QString toString() const override;
    void clear() override;

    // The font-weight keyword of a QFont weight number; empty for others.
    static QString weightName(int weight);

    bool setSize(int pixels);
    // Stores the short colour name; an invalid colour is stored as "#000000".
    bool setColor(const QColor& color);
    bool setFamily(const QString& family);
    bool setWeight(int weight);

    int size = -1;
    QString color;
    QString family;
    int weight = 50;
};

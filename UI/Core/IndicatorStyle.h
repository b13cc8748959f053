#pragma once
// Styles of sub-controls: the indicator of check boxes and radio buttons and
// the items of lists, menus and combo popups. Their texts are whole rules that
// start with the placeholder "replacestr", which the style manager replaces by
// its widget's selector.
#include "StyleObj.h"

// Style states, shared with the style manager.
enum StyleState {
    StateNormal = 0,
    StateHover = 1,
    StatePressed = 2,
    StateSelected = 3,
    StateChecked = 4,
    StateUnchecked = 5,
    StateDisabled = 6
};

// The name of a style state ("normal", "hover", ...); empty for other numbers.
QString styleStateName(int state);

// The look of an indicator in one mouse state.
class CCheckStyle : public CStyleObj {
public:
    explicit CCheckStyle(int state = StateNormal);

    QString toString() const override;
    // Keeps the state.
    void clear() override;

    bool setImage(const QString& path);

    int width = -1;
    int height = -1;
    int state;
    QString image;
    QString color;

private:
    friend class CIndicator;
};

// The indicator of one check state with its normal, hover and pressed looks.
class CIndicator : public CStyleObj {
public:
    enum Kind { Unchecked = 0, Checked = 1, Disabled = 2, Indeterminate = 3 };

    explicit CIndicator(int kind = Unchecked);

    QString toString() const override;
    // Resets the three looks; the kind and the indicator's own flag stay.
    void clear() override;

    static QString kindName(int kind);

    // Takes look as the normal look (forced to the normal state).
    bool setNormal(const CCheckStyle& look);
    // An indicator of that kind whose normal look is the picture at path.
    static CIndicator withImage(const QString& path, int kind);
    // Copies other's flag and looks; the kind stays.
    void copyLooks(const CIndicator& other);

    int kind;
    CCheckStyle normal{StateNormal};
    CCheckStyle hover{StateHover};
    CCheckStyle pressed{StatePressed};

private:
    friend class CStyleManager;
    void markSet() { m_set = true; }
};

// The items of a list, menu or combo popup in their normal, hover and
// selected states. Windows set the members through their own setters.
class CItemStyle : public CStyleObj {
public:
    QString toString() const override;
    // Margin and the item style's own flag stay.
    void clear() override;
    bool isSet() const override;

    int width = -1;
    int height = -1;
    CFont normalFont;
    CMargin margin;
    CFont hoverFont;
    CFont selectedFont;
    CBorder normalBorder;
    CBorder hoverBorder;
    CBorder selectedBorder;
    CPadding normalPadding;
    CPadding hoverPadding;
    CPadding selectedPadding;
    CBackground normalBackground;
    CBackground hoverBackground;
    CBackground selectedBackground;
};

#pragma once
// Generated style sheets: per-state style values of one widget, written as one
// sheet whose rules name only that widget (class name "#" object name). Each
// applied sheet leaves a copy of the manager in the widget's property
// "StyleManager", from which a manager later bound to the widget starts, so
// temporary managers add to what earlier ones set.
#include <QColor>
#include <QMetaType>
#include <QSize>
#include <QString>

#include "IndicatorStyle.h"
#include "StyleObj.h"

class QWidget;

class CStyleManager : public CStyleObj {
public:
    explicit CStyleManager(QWidget* widget = nullptr);
    CStyleManager(const CStyleManager&) = default;
    CStyleManager& operator=(const CStyleManager&) = default;
    virtual ~CStyleManager();

    // The widget's whole sheet; the set flag is not consulted.
    QString toString() const override;
    // Resets the normal font, padding, the normal, hover and pressed borders and
    // backgrounds and the indicators; the other values, the widget and the set
    // flag stay.
    void clear() override;
    // Binds the manager (null: stays bound as before). An unnamed widget gets a
    // UUID as object name; the values stored on the widget are taken over.
    virtual void setWidget(QWidget* widget);
    virtual void reset();
    virtual QString buildStyleSheet();
    // Sets a non-empty sheet on the bound widget (unless it has that one
    // already) and stores a copy of this manager in its property
    // "StyleManager".
    virtual void applyStyleSheet(const QString& css);

    // Rebuilds and applies the sheet once the manager is set.
    void reapply();
    // A change sets the manager; a set manager re-applies on every call.
    void setChanged(bool changed);

    static QString stateName(int state);
    QWidget* widget() const { return m_widget; }
    // The widget's class name, then "#" and its object name when it has one.
    QString selector() const;
    // The rule selector of a widget of that class and name: "#" and the name
    // when the name is an identifier, otherwise the name as the quoted
    // object-name property, so a rule is valid whatever the name.
    static QString selectorFor(const QString& className, const QString& objectName);
    // The size of the picture at path, (0, 0) when it cannot be read; read
    // from the file's header where the format allows, and kept for pictures
    // among the program's resources (a list builds the same skin per row).
    static QSize imageSize(const QString& path);

    // Backgrounds. An empty hover, pressed or disabled image stands for the
    // normal background's image.
    void setBackgroundImage(const QString& path, bool fixWidth = false, bool fixHeight = false,
                            int width = 0, int height = 0);
    void setHoverBackgroundImage(const QString& path);
    void setPressedBackgroundImage(const QString& path);
    void setDisabledBackgroundImage(const QString& path);
    void setBackgroundColor(const QColor& color);
    void setHoverBackgroundColor(const QColor& color);
    void setPressedBackgroundColor(const QColor& color);

    // Borders.
    void setBorderWidth(int width);
    void setBorderSize(const CBorderSize& size);
    void setHoverBorderWidth(int width);
    void setHoverBorderWidth(const CBorderSize& size);
    void setRadius(int radius);
    void setRadius(const CRadius& radius);
    void setBorderStyle(int style);
    void setBorderColor(const QColor& color);
    void setBorderColor(const CBorderColor& color);
    void setHoverBorderColor(const QColor& color);

    void setPadding(int padding);
    void setPadding(const CPadding& padding);

    // Fonts.
    void setFontSize(int pixels);
    void setFontColor(const QColor& color);
    void setFontFamily(const QString& family);
    void setFontWeight(int weight);
    void setHoverFontColor(const QColor& color);

    // Sub-controls.
    void setCheckedIndicator(const CIndicator& indicator);
    void setUncheckedIndicator(const CIndicator& indicator);
    void setDisabledIndicator(const CIndicator& indicator);
    void setItemStyle(const CItemStyle& style);

    // Values of the normal state.
    QColor backgroundColor() const;
    int borderWidth() const;
    CBorderSize borderSize() const;
    CRadius radius() const;
    int radiusValue() const;
    int fontSize() const;
    QString fontFamily() const;
    CItemStyle itemStyle() const;

protected:
    QString stateBlock(int state) const;
    QString backgroundText(int state) const;
    QString borderText(int state) const;
    QString paddingText(int state) const;
    QString fontText(int state) const;

private:
    void setStateImage(CBackground& background, const QString& path);
    void setIndicator(CIndicator& target, const CIndicator& indicator, int kind);
    // The values of the stored manager and its set flag.
    void takeValues(const CStyleManager& stored);

    QWidget* m_widget = nullptr;
    CFont m_font;
    CFont m_hoverFont;
    CFont m_pressedFont;
    CFont m_checkedFont;
    CFont m_uncheckedFont;
    CPadding m_padding;
    CBorder m_border;
    CBorder m_hoverBorder;
    CBorder m_pressedBorder;
    CBackground m_background;
    CBackground m_hoverBackground;
    CBackground m_pressedBackground;
    CBackground m_disabledBackground;
    CIndicator m_checkedIndicator{CIndicator::Checked};
    CIndicator m_uncheckedIndicator{CIndicator::Unchecked};
    CIndicator m_disabledIndicator{CIndicator::Disabled};
    CItemStyle m_itemStyle;
};

Q_DECLARE_METATYPE(CStyleManager)

// While one lives, the sheets style managers apply are held back and each
// widget gets its last one once, when the outermost batch ends. Building a
// window sets its values one by one, and every sheet set on a widget styles it
// and its children anew. The values stored on the widget are kept at once, so
// a manager bound later still starts from them. A sheet set on the widget
// directly after the manager's last one is left in place. Only for building
// widgets: nothing inside the batch may read a styled look (font metrics, size
// hints of styled widgets).
class CStyleBatch {
public:
    CStyleBatch();
    ~CStyleBatch();
    CStyleBatch(const CStyleBatch&) = delete;
    CStyleBatch& operator=(const CStyleBatch&) = delete;

    // Whether sheets are being held back.
    static bool isActive();
};

/*
 * Assembles a text field with an icon, a caption, a clear button and a thin line beneath, and
 * relays the field's signals as its own. An event filter on the field follows its focus and
 * switches the line colour, the icon picture and the clear button. The setters store the pictures
 * and colours that the filter later applies. The search bar is the same box with other settings.
 */
#include "EditBox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Label.h"
#include "LineEdit.h"
#include "PushButton.h"
#include "StyleManager.h"

namespace {

// HexArgb keeps the alpha when the colour is stored as text and parsed again: half-transparent red
// becomes "#80ff0000", where the default name would lose the 80.
QString colourText(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// Gives the button the picture as its normal background and the picture's size.
void setButtonImage(CPushButton* button, const QString& path) {
    CStyleManager style(button);
    style.setBackgroundImage(path, true, true, 0, 0);
}

void setFieldStyle(QWidget* widget) {
    CStyleManager style(widget);
    style.setFontSize(14);
    style.setBackgroundColor(QColor(QStringLiteral("#00000000")));
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
}
}  // namespace

CEditBox::CEditBox(QWidget* parent) : CWidget(parent) {
    setFixedHeight(28);
    auto* column = new QVBoxLayout(this);
    column->setMargin(0);
    column->setSpacing(0);
    m_row = new QHBoxLayout;
    m_row->setSpacing(0);
    // The stretches above and below take up the spare height and keep the row centred; the line,
    // added last, lies at the bottom edge.
    column->addStretch(0);
    column->addLayout(m_row);
    column->addStretch(0);
    {
        CStyleManager style(this);
        style.setBackgroundColor(QColor(QStringLiteral("#ffffffff")));
    }

    m_icon = new CPushButton;
    setIcon(QStringLiteral("://Image/public/DataeditBtn.png"));
    m_row->addWidget(m_icon);
    // Shown only after joining the row, which gives it the box as parent; without a parent, show()
    // would open it as a window of its own.
    m_icon->show();
    connect(m_icon, SIGNAL(clicked(bool)), this, SLOT(onIconClicked()));

    m_caption = new CLabel;
    // An explicit hide survives the showing of the box, so the caption stays away until
    // setLabelVisible(true).
    m_caption->hide();
    setFieldStyle(m_caption);
    m_row->addWidget(m_caption);

    m_edit = new CLineEdit;
    m_edit->setObjectName(QStringLiteral("edit"));
    // Focus events go to the field, not to the box, so eventFilter() is how the box learns of
    // them.
    m_edit->installEventFilter(this);
    m_edit->setContentsMargins(4, 0, 0, 0);
    connect(m_edit, SIGNAL(textChanged(QString)), this, SLOT(onTextChanged(QString)));
    connect(m_edit, SIGNAL(textEdited(QString)), this, SLOT(onTextEdited(QString)));
    connect(m_edit, SIGNAL(editingFinished()), this, SLOT(onEditingFinished()));
    connect(m_edit, SIGNAL(returnPressed()), this, SIGNAL(returnPressed()));
    setFieldStyle(m_edit);
    {
        CStyleManager style(m_edit);
        style.setBorderStyle(0);
    }
    m_row->addWidget(m_edit);

    m_clear = new CPushButton;
    // Hidden until the field has text, as decided in onTextChanged() and eventFilter().
    m_clear->hide();
    connect(m_clear, SIGNAL(clicked(bool)), this, SLOT(onClear(bool)));
    setClearIcon(QStringLiteral("://Image/public/clearSearch_n.png"));
    setClearHoverImage(QStringLiteral("://Image/public/clearSearch_h.png"));
    setClearPressedImage(QStringLiteral("://Image/public/clearSearch_p.png"));
    m_row->addWidget(m_clear);
    m_row->addSpacing(2);

    // The line is a button squeezed to one pixel in height; its clicks are not connected.
    m_line = new CPushButton;
    m_line->setFixedHeight(1);
    setLineFocusColor(QColor(QStringLiteral("#ff1eb1e9")));
    setLineColor(QColor(QStringLiteral("#ffffffff")));
    {
        CStyleManager style(m_line);
        style.setBorderStyle(0);
    }
    column->addWidget(m_line);
}

void CEditBox::setText(const QString& text) {
    m_edit->setText(text);
}

QString CEditBox::text() const {
    return m_edit->text();
}

void CEditBox::setEchoMode(QLineEdit::EchoMode mode) {
    m_edit->setEchoMode(mode);
}

void CEditBox::setPlaceholderText(const QString& text) {
    m_edit->setPlaceholderText(text);
}

void CEditBox::setContentsMargins(int left, int top, int right, int bottom) {
    // Hides the QWidget method of the same name and pads only the row, so the line still spans the
    // full width of the box.
    m_row->setContentsMargins(left, top, right, bottom);
}

void CEditBox::setIcon(const QString& path) {
    setButtonImage(m_icon, path);
    // Remembered because eventFilter() puts this picture back when the field loses the focus.
    m_iconImage = path;
}

void CEditBox::setIconHoverImage(const QString& path) {
    CStyleManager style(m_icon);
    style.setHoverBackgroundImage(path);
    m_iconHoverImage = path;
}

void CEditBox::setIconVisible(bool visible) {
    m_icon->setVisible(visible);
}

void CEditBox::setClearIcon(const QString& path) {
    setButtonImage(m_clear, path);
    m_clearImage = path;
}

void CEditBox::setClearHoverImage(const QString& path) {
    CStyleManager style(m_clear);
    style.setHoverBackgroundImage(path);
    m_clearHoverImage = path;
}

void CEditBox::setClearPressedImage(const QString& path) {
    CStyleManager style(m_clear);
    style.setPressedBackgroundImage(path);
    m_clearPressedImage = path;
}

void CEditBox::setClearEnabled(bool enabled) {
    // Governs only the automatic showing and hiding of the button; its present state is not
    // touched.
    m_clearEnabled = enabled;
}

void CEditBox::clearText() {
    m_edit->clear();
    // Clearing does emit textChanged, but onTextChanged() ignores the button while the field lacks
    // the focus, so it is hidden explicitly.
    m_clear->hide();
}

void CEditBox::setLineVisible(bool visible) {
    m_line->setVisible(visible);
}

void CEditBox::setLineColor(const QColor& color) {
    m_lineColor = colourText(color);
    CStyleManager style(m_line);
    style.setBackgroundColor(color);
}

void CEditBox::setLineFocusColor(const QColor& color) {
    // Only stored; the colour is painted at the next FocusIn.
    m_lineFocusColor = colourText(color);
}

void CEditBox::setLabelVisible(bool visible) {
    m_caption->setVisible(visible);
}

void CEditBox::setLabelText(const QString& text) {
    m_caption->setText(text);
}

bool CEditBox::fieldHasFocus() const {
    return focusWidget() == m_edit;
}

void CEditBox::onClear(bool checked) {
    (void)checked;
    clearText();
}

void CEditBox::onTextChanged(const QString& text) {
    // The field itself must hold the focus: the box's focus widget still names
    // the field after the focus has left it.
    if (m_clearEnabled && m_edit->hasFocus()) {
        m_clear->setVisible(!text.isEmpty());
    }
    emit textChanged(text);
}

void CEditBox::onTextEdited(const QString& text) {
    // Follows the user's typing only, while textChanged also fires for setText() and clear().
    emit textEdited(text);
}

void CEditBox::onEditingFinished() {
    emit editingFinished(m_edit->text());
}

void CEditBox::onIconClicked() {
    emit iconClicked();
}

bool CEditBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool in = event->type() == QEvent::FocusIn;
        if (m_line->isVisible()) {
            CStyleManager style(m_line);
            style.setBackgroundColor(QColor(in ? m_lineFocusColor : m_lineColor));
        }
        const QString image = in ? m_iconHoverImage : m_iconImage;
        // An empty path leaves the present picture in place.
        if (m_icon->isVisible() && !image.isEmpty()) {
            CStyleManager style(m_icon);
            style.setBackgroundImage(image);
        }
        if (m_clearEnabled) {
            if (in) {
                m_clear->setVisible(!m_edit->text().isEmpty());
            } else if (fieldHasFocus()) {
                // Reached when the focus went outside the box. If it moved to another child, such
                // as a clear button that accepts focus, the box's focus widget is no longer the
                // field, and the button must stay so that the click can finish on it.
                m_clear->hide();
            }
        }
    }
    // The event is only observed; consuming it would keep the field from handling its own focus
    // change.
    return CWidget::eventFilter(watched, event);
}

CSearchBar::CSearchBar(QWidget* parent) : CEditBox(parent) {
    setObjectName(QStringLiteral("searchBar"));
    setFixedHeight(28);
    setContentsMargins(8, 0, 3, 0);
    setIcon(QStringLiteral("://Image/public/search.png"));
    // With the line hidden, eventFilter() skips the colour switch on focus.
    setLineVisible(false);
    setPlaceholderText(tr("搜索"));
    CStyleManager style(this);
    style.setRadius(3);
    // Replaces the white background set by the base constructor, which has already run.
    style.setBackgroundColor(QColor(QStringLiteral("#ffcfd7e2")));
}

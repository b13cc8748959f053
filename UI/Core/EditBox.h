#pragma once
// The single-line input field of forms and search areas: a 28 px strip with
// an optional icon, an optional caption, the text field, a clear button shown
// while the focused field holds text, and a 1 px underline marking the focus.
#include <QLineEdit>

#include "Widget.h"

class QHBoxLayout;
class CLabel;
class CLineEdit;
class CPushButton;

class CEditBox : public CWidget {
    Q_OBJECT
public:
    explicit CEditBox(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setEchoMode(QLineEdit::EchoMode mode);
    void setPlaceholderText(const QString& text);
    CLineEdit* lineEdit() const { return m_edit; }

    // Margins of the row that holds icon, caption, field and clear button.
    void setContentsMargins(int left, int top, int right, int bottom);
    void setIcon(const QString& path);
    void setIconHoverImage(const QString& path);
    void setIconVisible(bool visible);
    void setClearIcon(const QString& path);
    void setClearHoverImage(const QString& path);
    void setClearPressedImage(const QString& path);
    // Off: the box never shows or hides the clear button itself.
    void setClearEnabled(bool enabled);
    void clearText();
    void setLineVisible(bool visible);
    void setLineColor(const QColor& color);
    // Used from the next focus-in on.
    void setLineFocusColor(const QColor& color);
    void setLabelVisible(bool visible);
    void setLabelText(const QString& text);

    CPushButton* iconButton() const { return m_icon; }
    CPushButton* clearButton() const { return m_clear; }
    CPushButton* underline() const { return m_line; }
    CLabel* caption() const { return m_caption; }

signals:
    void editingFinished(const QString& text);
    void textChanged(const QString& text);
    void textEdited(const QString& text);
    void returnPressed();
    void iconClicked();

public slots:
    void onClear(bool checked);
    void onTextChanged(const QString& text);
    void onTextEdited(const QString& text);
    void onEditingFinished();
    void onIconClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool fieldHasFocus() const;

    QHBoxLayout* m_row = nullptr;
    CLineEdit* m_edit = nullptr;
    CPushButton* m_icon = nullptr;
    CPushButton* m_clear = nullptr;
    CPushButton* m_line = nullptr;
    QString m_lineColor;
    QString m_lineFocusColor;
    QString m_iconImage;
    QString m_iconHoverImage;
    QString m_clearImage;
    QString m_clearHoverImage;
    QString m_clearPressedImage;
    bool m_clearEnabled = true;
    CLabel* m_caption = nullptr;
};

// The edit box preset as the search field: magnifier, grey-blue with curved
// corners, no underline, placeholder "搜索".
class CSearchBar : public CEditBox {
    Q_OBJECT
public:
    explicit CSearchBar(QWidget* parent = nullptr);
};

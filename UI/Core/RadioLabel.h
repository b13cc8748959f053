#pragma once
// A radio choice shown as coloured text: a click on the text checks a hidden
// radio button, and every radio label of the group recolours itself, so a
// group of them works as exclusive text tabs.
#include <QColor>

#include "BoxLayout.h"

class QButtonGroup;
class QRadioButton;
class CLabel;

class CRadioLabel : public CHBoxLayout {
    Q_OBJECT
public:
    explicit CRadioLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setButtonGroup(QButtonGroup* group, int id);
    // -9999 without group or button.
    int id() const;
    bool isChecked() const;
    void click(int unused = 0);
    void setCheckedColor(const QColor& color);
    void setNormalColor(const QColor& color);
    QColor checkedColor() const { return QColor(m_checkedColor); }
    QColor normalColor() const { return QColor(m_normalColor); }
    CLabel* label() const { return m_label; }

public slots:
    void onGroupClicked(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recolour();

    CLabel* m_label = nullptr;
    QRadioButton* m_radio = nullptr;
    QString m_checkedColor;
    QString m_normalColor;
    QButtonGroup* m_group = nullptr;
};

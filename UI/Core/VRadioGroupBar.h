#pragma once
// A vertical bar of radio buttons in one exclusive group (the main window's
// left bar).
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QVBoxLayout;
class CRadioButton;

class CVRadioGroupBar : public QWidget {
    Q_OBJECT
public:
    explicit CVRadioGroupBar(QWidget* parent = nullptr);

    CRadioButton* addButton(int id);
    // Checks the button and reports buttonClicked(id), even when it was
    // checked already; an unknown id changes nothing.
    void setChecked(int id);
    QAbstractButton* button(int id) const;
    int checkedId() const;
    QAbstractButton* checkedButton() const;
    QList<QAbstractButton*> buttons() const;
    void setSpacing(int spacing);
    void insertWidget(int index, QWidget* widget);

signals:
    void buttonClicked(int id);
    void buttonClicked(QAbstractButton* button);

public slots:
    void onButtonClicked(int id);
    void onButtonClicked(QAbstractButton* button);

private:
    QVBoxLayout* m_layout = nullptr;
    QButtonGroup* m_group = nullptr;
};

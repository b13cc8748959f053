#pragma once
// One text tab of CTabWidget: a radio label over a 1 px underline that takes
// the checked colour while the tab is current.
#include <QColor>

#include "Widget.h"

class QButtonGroup;
class CHBoxLayout;
class CRadioLabel;

class CTabItem : public CWidget {
    Q_OBJECT
public:
    explicit CTabItem(QWidget* parent = nullptr);

    void setText(const QString& text);
    void setCheckedColor(const QColor& color);
    void setButtonGroup(QButtonGroup* group, int groupId);
    // Clicks the label when its state differs, so the group reports it.
    void setChecked(bool checked);
    bool isChecked() const;
    void setId(const QString& id);
    QString id() const;
    void setNormalBkColor(const QColor& color);
    CRadioLabel* label() const { return m_label; }
    CHBoxLayout* underline() const { return m_underline; }

public slots:
    void onGroupClicked(int id);

private:
    void updateUnderline();

    CRadioLabel* m_label = nullptr;
    CHBoxLayout* m_underline = nullptr;
    QString m_checkedUnderline;
    QString m_normalUnderline;
};

#pragma once
// The client's own drop-down selector: a 30 px box showing the current
// entry's text and an arrow, and a frameless popup listing the entries as
// plain-text rows with a tick on the current one. An entry's text is its id.
#include <QPointer>
#include <QVariant>

#include "Frame.h"

class CBaseListItemEx;
class CBaseListWidget;
class CLabelEx;
class CPushButton;
class CVBoxLayout;
class CWidget;

class CBaseComboBox : public CFrame {
    Q_OBJECT
public:
    explicit CBaseComboBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Appends an entry and makes it the current one.
    void addItem(const QString& text, const QVariant& data = QVariant());
    void setCurrentIndex(int index);
    int currentIndex() const;
    void removeItem(int index);
    bool setItemText(int index, const QString& text);
    // Removes every entry. The style manager part of the box resets its own
    // values without coming here.
    void clear() override;
    // Text indent of entries added later.
    void setItemTextIndent(int px);
    // Width of the blank left of the caption.
    void setCaptionIndent(int px);
    // The names the settings windows use for the two indents.
    void setItemWidth(int px) { setItemTextIndent(px); }
    void setIndent(int px) { setCaptionIndent(px); }
    CLabelEx* captionLabel() const { return m_caption; }
    CBaseListWidget* listWidget() const { return m_list; }
    CWidget* popup() const { return m_popup; }

    void updateSkin() override;
    void initUI() override {}

signals:
    void sigSelIndex(CBaseListItemEx* item);
    void sigSelIndex(QString str);
    void sigSelIndex(int n);
    void sigcurrenIndex(CBaseListItemEx* item);
    void sigcurrenIndex(QString str);
    void sigcurrenIndex(int n);

public slots:
    void oncurrenIndex(CBaseListItemEx* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void selectRow(CBaseListItemEx* row, int index);
    void reportNoCurrent();
    void showCurrent(CBaseListItemEx* row);

    CWidget* m_leftSpacer = nullptr;
    CLabelEx* m_caption = nullptr;
    CPushButton* m_arrow = nullptr;
    CVBoxLayout* m_arrowArea = nullptr;
    CBaseListWidget* m_list = nullptr;
    CWidget* m_popup = nullptr;
    QPointer<CBaseListItemEx> m_current;
    int m_itemHeight = 30;
    int m_itemTextIndent = 0;
};

#pragma once
// One file of the file tab (icon, name, error mark, sender, time, size), and
// with "ListItemMode" false the tab's column header.
#include "HistoryItem.h"

class CLabel;
class CHBoxLayout;
class CWidget;

class CHistoryFileItem : public CHistoryItem {
    Q_OBJECT
    Q_PROPERTY(bool ListItemMode READ isListItemMode WRITE setListItemMode)
public:
    explicit CHistoryFileItem(QWidget* parent = nullptr);

    void setFileName(const QString& name);
    // The extension's icon in a list row; "图标" in the header.
    void setIcon(const QString& fileName);
    void setSender(const QString& sender);
    void setTime(const QString& time);
    void setSize(const QString& size);
    // The show box shows it when the file is not on the disk.
    void setErrorVisible(bool visible);
    // False makes the row the column header for good.
    void setListItemMode(bool on);
    bool isListItemMode() const { return m_listItemMode; }

    QString fileName() const { return m_fileName; }
    bool isErrorVisible() const { return m_errorVisible; }

    // Asking for one builds the row.
    CLabel* iconLabel();
    CLabel* nameLabel();
    CLabel* senderLabel();
    CLabel* timeLabel();
    CLabel* sizeLabel();
    CWidget* errorMark();

    void attachToView(CHistoryView* view) override;
    int contentHeight(int width) const override;

public slots:
    bool updateItemHeight() override;
    void onViewReize() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void buildChildren() override;
    void dropChildren() override;
    QList<QObject*> clickChildren() const override;

private:
    void showIcon();
    void applyHeaderLook();

    bool m_listItemMode = true;
    bool m_headerLook = false;
    bool m_errorVisible = false;
    QString m_fileName;
    QString m_iconName;
    bool m_iconAsText = false;
    bool m_iconSet = false;
    QString m_sender;
    QString m_time;
    QString m_size;

    CLabel* m_iconLabel = nullptr;
    CLabel* m_nameLabel = nullptr;
    CLabel* m_senderLabel = nullptr;
    CLabel* m_timeLabel = nullptr;
    CLabel* m_sizeLabel = nullptr;
    CWidget* m_errorMark = nullptr;
};

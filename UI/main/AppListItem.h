#pragma once
// One application of the app centre's grid: the name as text, the
// description as tool tip, the icon, and the app's id and address template.
#include <QListWidgetItem>
#include <QString>

class CAppListItem : public QListWidgetItem {
public:
    CAppListItem(const QIcon& icon, const QString& text, QListWidget* view = nullptr,
                 int type = Type);
    ~CAppListItem() override;

    void setUrl(const QString& url);
    QString url() const;
    void setAppId(const QString& appId);
    QString appId() const;

private:
    QString m_url;
    QString m_appId;
};

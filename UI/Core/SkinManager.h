#pragma once
// The process-wide skin settings: colours, a few sizes and the image folder of
// every window, read from a GBK INI file ("://Image/skin.ini" in production).
// Skinned widgets derive from CSkin and are called back when a skin loads.
#include <QMutex>
#include <QObject>
#include <QString>

#include <list>
#include <unordered_map>

class QSettings;
class CSkin;

class CSkinManager : public QObject {
    Q_OBJECT
public:
    // Becomes the process-wide instance unless one exists, then loadSkin(path).
    explicit CSkinManager(const QString& path);
    ~CSkinManager() override;

    static CSkinManager* instance();

    // Opens the INI file at path (codec GBK) and calls every subscriber's
    // updateSkin; false, changing nothing, when the file does not exist.
    bool loadSkin(const QString& path);

    // Leaves the current group and enters the given one (groups do not nest).
    // Readers share the current group, so each enters its group right before
    // reading.
    void beginGroup(const QString& group);
    // The value of the current group, trimmed; defaultValue when missing.
    QString stringValue(const QString& key, const QString& defaultValue = QString());
    int intValue(const QString& key, int defaultValue = 0);

    // The folder of the loaded skin file ("://Image" before any load).
    QString skinPath();
    QString defaultUserHead();
    QString defaultGroupHead();
    QString systemGroupHead();
    QString appHead();
    QString logoIconPath();

    // Thin scroll bars of lists.
    static QString vScrollBarStyle();
    static QString hScrollBarStyle();

    void addSkin(CSkin* skin);
    // Removes every subscription of skin.
    void removeSkin(CSkin* skin);

    // Product texts handed over at start-up; kept in the properties
    // "projectName", "companyName" and "copyRight".
    void setProjectName(const QString& name);
    void setCompanyName(const QString& name);
    void setCopyRight(const QString& text);
    // The property, or the built-in text when the property is empty.
    QString projectName() const;
    QString companyName() const;
    QString copyRight() const;

private:
    struct Subscription {
        CSkin* skin;
        quint64 serial;
    };
    using SubscriptionList = std::list<Subscription>;

    bool isSubscribed(CSkin* skin, quint64 serial);
    QString imagePath(const char* below);

    QMutex m_lock;
    // Subscription order, with an index per subscriber so that adding and
    // removing cost constant time even with tens of thousands of list rows.
    SubscriptionList m_subscribers;
    std::unordered_multimap<CSkin*, SubscriptionList::iterator> m_index;
    quint64 m_nextSerial = 0;
    QSettings* m_settings = nullptr;
    QString m_skinFolder;
};

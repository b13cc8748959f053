#pragma once
// Placeholder until the skin subsystem is built: reads the skin file, knows the
// skin folder's default head images and carries the product texts that
// windows read from its properties "projectName", "companyName", "copyRight".
#include <QObject>
#include <QString>

class CSkinManager : public QObject {
    Q_OBJECT
public:
    // Remembers the skin file (an INI file in GBK, read only when a value is
    // asked for) and becomes the process-wide skin settings.
    explicit CSkinManager(const QString& skinFile);
    ~CSkinManager() override;

    static CSkinManager* instance();

    QString defaultUserHead() const;
    QString defaultGroupHead() const;
    QString systemGroupHead() const;
    QString appHead() const;

    void setProjectName(const QString& name);
    void setCompanyName(const QString& name);
    void setCopyRight(const QString& text);

    // The folder of the skin file, without a trailing "/".
    QString skinFolder() const { return m_skinFolder; }
    // A value of the skin file's "public" group; empty when absent.
    QString publicValue(const QString& key) const;

private:
    QString m_skinFile;
    QString m_skinFolder;
};

#pragma once
// The window of one group's shared files: the server's list, downloads into
// the user's save folder (opened safely afterwards), uploads from a file
// dialog or dropped files, pause and resume, and removal of the user's own
// uploads once the server agrees. Made once per group by the group chat
// window.
#include <QMap>
#include <QSet>

#include "BaseGroupShareWin.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/transfer/TransferObserver.h"

class CDataList;

class CGroupShareWin : public CBaseGroupShareWin, public CUIObservable, public CTransferObserver {
    Q_OBJECT
public:
    CGroupShareWin(const QString& groupId, const QString& groupName, QWidget* parent = nullptr,
                   Qt::WindowFlags flags = Qt::WindowFlags());
    ~CGroupShareWin() override;

    QString groupId() const { return m_groupId; }

    void initUI() override;
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

    void fillFileList(CDataList* list);
    void uploadLocalFile(const QString& path);

    void showItemMenu() override;
    void onFileDropped(const QString& path) override;
    // The entries the row menu offers for that row, in order ("删除",
    // "打开文件夹"); empty for no row.
    QStringList itemMenuEntries(CBaseListItemEx* row) const;

    void onTransferProgress(const UnicodeString& transferId, int percent) override;
    void onTransferFinished(const UnicodeString& transferId, int code) override;
    void onTransferText(const UnicodeString& transferId, const UnicodeString& text) override;

    // The server file ids recorded by transfer id (tests).
    QMap<QString, QString> uploadFileIds() const { return m_uploadFileIds; }

public slots:
    void onbtnUpload() override;
    void onbtnDownload(QString id) override;
    void onbtnLook(QString id) override;
    void onbtnPause(QString id) override;
    void onbtnContinue(QString id) override;
    void onRemoveItem(bool checked) override;
    void onOpenFolder(bool checked) override;

private:
    // The row with that id, or null.
    CBaseListItemEx* row(const QString& id) const;
    // An upload row whose server file id has come in takes that id.
    void adoptServerId(CBaseListItemEx* row);
    void onFileRemoved(const QString& id, bool removed, const QString& error);

    QString m_groupId;
    // Transfer id -> server file id, from the transfers' text events.
    QMap<QString, QString> m_uploadFileIds;
    // Rows hidden while the server decides on their removal.
    QSet<QString> m_pendingRemovals;
};

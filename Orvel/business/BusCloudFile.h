#pragma once
// The files shared in a group: the list ("listGroupFile", event 20), the
// thumbnails of its pictures (held ones at once, missing ones downloaded by
// the module's own transfer manager; each as event 21) and the deletion of a
// shared file over HTTP (event 40). Uploads into a group go through the
// attachment module.
#include <QJsonObject>
#include <list>
#include <mutex>

#include "BusinessBase.h"
#include "CloudFile.h"
#include "QiroHttpTransfer.h"
#include "QiroHttpTransferMamager.h"
#include "UnicodeString.h"

class CBusCloudFile : public CBusinessBase, public IQiroHttpTransfer {
public:
    CBusCloudFile();
    ~CBusCloudFile() override;

    // "listGroupFile" {"groupId", "start": 0, "limit": 1000}.
    void requestGroupFiles(const UnicodeString& groupId);
    // "base/remove.do" for the file; blocks the caller for the HTTP exchange.
    void deleteFile(const UnicodeString& fileId);

    bool onResponse(QJsonObject answer) override;
    // A thumbnail download ended (transfer id: the file id).
    void onFinished(const UnicodeString& transferId, int code) override;

    // The user's "img_thumbnail/" + file id + "." + type, one file name there.
    static UnicodeString thumbnailPath(const UnicodeString& fileId, const UnicodeString& fileType);

    // Test seam: the thumbnail downloads.
    CQiroHttpTransferMamager& transfers() { return m_transfers; }

private:
    void onGroupFiles(const QJsonObject& answer);
    // Decodes the thumbnail and posts event 21; nothing when it cannot be read.
    static void postThumbnail(const UnicodeString& fileId, const UnicodeString& path);

    CQiroHttpTransferMamager m_transfers;
    // A copy of each picture record whose thumbnail is being downloaded, from
    // the list answer to the end of that download.
    std::mutex m_pendingLock;
    std::list<CCloudFile> m_pending;
};

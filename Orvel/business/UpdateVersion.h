#pragma once
// The update check: after every accepted "login" the client asks for the
// newest version ("newest"); the server may also push it. When it is newer
// than the client, the worker fetches its description and downloads the
// installer into the user's "update/" folder, and only when the file is
// complete on disk tells the windows (event 38). The installer is never run
// here: the new-version window shows its folder.
#include <QJsonObject>
#include <mutex>

#include "BusinessBase.h"
#include "QiroHttpTransfer.h"
#include "Thread.h"
#include "UnicodeString.h"

class CUpdateVersion : public CBusinessBase, public CThread {
public:
    CUpdateVersion();
    ~CUpdateVersion() override;

    bool onResponse(QJsonObject answer) override;
    bool onServerRequest(QJsonObject push) override;

    // "newest" {"deviceType"}.
    void requestNewest();

    // The announced version, its description and where its installer lies;
    // true while that version is newer than the client's.
    bool getUpdateInfo(UnicodeString& newest, UnicodeString& description,
                       UnicodeString& installerPath);

    // The user's update folder + version + ".exe"; the version from the
    // server stays one file name there. Empty before a login.
    static UnicodeString installerPath(const UnicodeString& version);
    // Where the installer of the announced version is fetched: the announced
    // address with a mirror range "[01-12]" replaced by one of its numbers,
    // the address as it stands, or the resource server's "client/download.do".
    UnicodeString installerUrl();
    // Downloads the installer; true when it is complete on disk.
    bool downloadInstaller();

    // The installer address rule on its own: the range in url replaced by the
    // pick-th of its numbers (pick is taken modulo their count), url without a
    // range as it stands, else the fallback.
    static UnicodeString mirrorUrl(const UnicodeString& url, const UnicodeString& fallback,
                                   unsigned int pick);

protected:
    void run() override;

private:
    void onLoginAnswer(const QJsonObject& answer);
    void onNewest(const QJsonObject& message, bool isAnswer);
    UnicodeString fallbackUrl();
    UnicodeString currentNewest();

    // The four fields shared by the dispatcher, the worker and the GUI thread.
    std::mutex m_fieldsLock;
    bool hasNewVersion = false;
    UnicodeString newest;
    UnicodeString url;
    UnicodeString description;

    // The installer download, used only by the worker; it has no owner, so
    // nothing is reported while it runs.
    CQiroHttpTransfer m_installer;
};

#pragma once
// The module registry: creates and owns one instance of every business
// module, of the request time-out table and of the schema upgrader. Its
// creation order is the order in which the modules register on the business
// bus, and so the order in which each answer, push and connection change
// reaches them: the time-out table first, the login module before the modules
// that react to the same "login" answer.
//
// It also runs the facade's internal commands: {"type": command name,
// fields...}, matched without regard to case and run at once on the caller's
// thread. They never leave the process.
//
// A module that is not part of the build yet has a null pointer here; a
// command for it is logged and ignored.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

#include "UnicodeString.h"

class CConfigService;
class CMessageTimeOut;
class CDbUpgrade;
class CBusLogin;
class CBusServerConfig;
class CBusStructure;
class CBusUser;
class CBusFriend;
class CBusGroup;
class CBusMessage;
class CBusState;
class CBusPartner;
class CBusPhoto;
class CBusAttach;
class CBusSearchGroupMember;
class CUpdateVersion;
class CBusCloudFile;
class CBusBlend;
class CBusApp;
class CUser;
class CPartialPictureSweep;

// The internal commands, in code order.
enum InternalCommand : int {
    IC_login = 0,
    IC_logout = 1,
    IC_subscribeState = 2,
    IC_cancelSubscribe = 3,
    IC_createGroup = 4,
    IC_modifyGroup = 5,
    IC_setGroup = 6,
    IC_delGroup = 7,
    IC_quitGroup = 8,
    IC_addGroupMember = 9,
    IC_removeGroupMember = 10,
    IC_addGroupAdmin = 11,
    IC_delGroupAdmin = 12,
    IC_searchGroupMember = 13,
    IC_addFriend = 14,
    IC_acceptFriend = 15,
    IC_getPartners = 16,
    IC_getPartnerUsers = 17,
    IC_searchUser = 18,
    IC_setUser = 19,
    IC_getGroupFiles = 20,
    IC_setQuickReply = 21,
    IC_delFriend = 22,
    IC_delFile = 23,
    IC_COUNT = 24,
    IC_UNKNOWN = 24,  // no command
};

// The command name of a code 0..23; empty for any other code.
UnicodeString commandName(int code);
// The code of a name (compared upper-cased); IC_UNKNOWN when it is no command.
int commandCode(const UnicodeString& name);
// {"type": the code's name}; the caller adds the fields.
QJsonObject makeCommand(int code);

class CBusinessManager {
public:
    // The business bus must exist. config: the configuration service the
    // modules read and write (global settings, paths, client layout). The
    // first registry constructed becomes instance().
    explicit CBusinessManager(CConfigService* config);
    ~CBusinessManager();

    CBusinessManager(const CBusinessManager&) = delete;
    CBusinessManager& operator=(const CBusinessManager&) = delete;

    static CBusinessManager* instance();

    // For the program's end: no reconnection, and every worker of the
    // modules and of the time-out table ends for good (transfers in flight
    // are cancelled); returns once their threads are gone. HTTP exchanges
    // are to be aborted first (CHttpClient::abortAll), or this waits for
    // them. The modules stay.
    void stopWorkers();

    // Removes what downloads of message pictures and thumbnails left in the
    // user's picture folders for their resume (their ".qirotemp" files),
    // except those a download waits for or runs to; every one with all (the
    // workers stopped). Such a file is wanted within a login only: a picture
    // stepped past resumes there, and one never fetched whole again is no
    // use past it. Removed on a worker: returns at once, and with all (the
    // program's end) after kQuitSweepWait at most.
    void dropPartialPictures(bool all);
    static constexpr std::chrono::milliseconds kQuitSweepWait{1000};

    // Runs the command on the caller's thread; true in every case.
    bool dispatchCommand(const QJsonObject& command);

    // The facade's getUser, for the facade and for the modules that need a
    // user as the windows read it: the stored user, and a "getUser" request
    // (with the stored hash, empty when none) when it is not stored or
    // refresh is set. True when the user is stored.
    bool readUser(CUser& out, const UnicodeString& userId, bool refresh);

    // Appends the text of every element, in array order (non-texts give "").
    static void usersFromJson(const QJsonArray& array, std::vector<UnicodeString>& list);

    // Field readers of every handler: a missing or mistyped member gives the
    // empty text, false, an empty list.
    static UnicodeString commandText(const QJsonObject& command, const char* field);
    static bool commandFlag(const QJsonObject& command, const char* field);
    static std::vector<UnicodeString> commandUsers(const QJsonObject& command);
    // The phrases of "setQuickReply": split at every "|", empty parts kept.
    static std::vector<UnicodeString> splitPhrases(const UnicodeString& values);

    // The owned objects; null for a module that is not part of the build yet.
    CConfigService* config() const { return m_config; }
    CMessageTimeOut* messageTimeOut() const { return m_messageTimeOut; }
    CBusLogin* busLogin() const { return m_busLogin; }
    CDbUpgrade* dbUpgrade() const { return m_dbUpgrade; }
    CBusServerConfig* busServerConfig() const { return m_busServerConfig; }
    CBusStructure* busStructure() const { return m_busStructure; }
    CBusUser* busUser() const { return m_busUser; }
    CBusFriend* busFriend() const { return m_busFriend; }
    CBusGroup* busGroup() const { return m_busGroup; }
    CBusMessage* busMessage() const { return m_busMessage; }
    CBusState* busState() const { return m_busState; }
    CBusPartner* busPartner() const { return m_busPartner; }
    CBusPhoto* busPhoto() const { return m_busPhoto; }
    CBusAttach* busAttach() const { return m_busAttach; }
    CBusSearchGroupMember* busSearchGroupMember() const { return m_busSearchGroupMember; }
    CUpdateVersion* updateVersion() const { return m_updateVersion; }
    CBusCloudFile* busCloudFile() const { return m_busCloudFile; }
    CBusBlend* busBlend() const { return m_busBlend; }
    CBusApp* busApp() const { return m_busApp; }
    CPartialPictureSweep* partialPictureSweep() const { return m_partialSweep.get(); }

    // The command handlers; each reads its fields and calls its module.
    void doLogin(const QJsonObject& command);
    void doCreateGroup(const QJsonObject& command);
    void doModifyGroup(const QJsonObject& command);
    void doSetGroup(const QJsonObject& command);
    void doDelGroup(const QJsonObject& command);
    void doQuitGroup(const QJsonObject& command);
    void doAddGroupMember(const QJsonObject& command);
    void doRemoveGroupMember(const QJsonObject& command);
    void doAddGroupAdmin(const QJsonObject& command);
    void doDelGroupAdmin(const QJsonObject& command);
    void doSearchGroupMember(const QJsonObject& command);
    void doAddFriend(const QJsonObject& command);
    void doAcceptFriend(const QJsonObject& command);
    void doGetPartnerUsers(const QJsonObject& command);
    void doSearchUser(const QJsonObject& command);
    void doSetUser(const QJsonObject& command);
    void doGetGroupFiles(const QJsonObject& command);
    void doSetQuickReply(const QJsonObject& command);
    void doDelFriend(const QJsonObject& command);
    void doDelFile(const QJsonObject& command);

private:
    // Logs a command whose module is not part of the build yet.
    static void ignoreCommand(int code, const wchar_t* module, const UnicodeString& arguments);

    CConfigService* m_config = nullptr;

    // One owning pointer per object, in declaration order; the creation order
    // is in the constructor.
    CMessageTimeOut* m_messageTimeOut = nullptr;
    CBusLogin* m_busLogin = nullptr;
    CDbUpgrade* m_dbUpgrade = nullptr;
    CBusServerConfig* m_busServerConfig = nullptr;
    CBusStructure* m_busStructure = nullptr;
    CBusUser* m_busUser = nullptr;
    CBusFriend* m_busFriend = nullptr;
    CBusGroup* m_busGroup = nullptr;
    CBusMessage* m_busMessage = nullptr;
    CBusState* m_busState = nullptr;
    CBusPartner* m_busPartner = nullptr;
    CBusPhoto* m_busPhoto = nullptr;
    CBusAttach* m_busAttach = nullptr;
    CBusSearchGroupMember* m_busSearchGroupMember = nullptr;
    CUpdateVersion* m_updateVersion = nullptr;
    CBusCloudFile* m_busCloudFile = nullptr;
    CBusBlend* m_busBlend = nullptr;
    CBusApp* m_busApp = nullptr;
    std::unique_ptr<CPartialPictureSweep> m_partialSweep;
};

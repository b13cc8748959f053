// The facade's internal commands and the module operations that are no
// command (server address, transfers, profile edit).
#include "Orvel.h"

#include "business/BusAttach.h"
#include "business/BusUser.h"
#include "business/BusinessManager.h"
#include "core/ConfigService.h"
#include "core/Utility.h"
#include "data/records/ConversationType.h"
#include "data/records/Message.h"
#include "data/records/MsgAttach.h"
#include "data/User.h"

namespace {

// The key "id" carries whatever the command code works on: a group, a user, a company or a file.
// Commands whose handler looks for another key, such as "userId" or "msgId", are built from
// makeCommand() directly.
QJsonObject commandWithId(int code, const UnicodeString& id) {
    QJsonObject command = makeCommand(code);
    command.insert(QStringLiteral("id"), toQString(id));
    return command;
}

// An empty list still puts the key "users" into the command, with an empty array as its value.
QJsonObject commandWithUsers(int code, const UnicodeString& groupId,
                             const std::vector<UnicodeString>& users) {
    QJsonObject command = commandWithId(code, groupId);
    command.insert(QStringLiteral("users"), COrvel::usersToJsonArray(users));
    return command;
}

}  // namespace

// Tests the registry pointer, not m_initialised: init() sets the flag first and the pointer last,
// so a call made while init() is still building the core is refused too. shutdown() leaves the
// pointer set, so this stays true after it.
bool COrvel::ready(const char* operation) const {
    if (m_businessManager) {
        return true;
    }
    writeLog(QStringLiteral("COrvel"),
             QStringLiteral("%1 在初始化之前调用，已忽略").arg(QLatin1String(operation)));
    return false;
}

// An empty function takes the seam away again, and commands go back to the registry.
void COrvel::setCommandSeam(CommandSeam seam) {
    m_commandSeam = std::move(seam);
}

// The seam is looked at before ready(), so a test can watch commands without init() and without
// any core object. With neither seam nor registry the command is dropped, and the log line names
// "dispatchCommand" rather than the facade method that built it.
void COrvel::runCommand(const QJsonObject& command) {
    if (m_commandSeam) {
        m_commandSeam(command);
        return;
    }
    if (ready("dispatchCommand")) {
        // The registry gets its own copy.
        m_businessManager->dispatchCommand(QJsonObject(command));
    }
}

// Duplicates and empty ids are kept as they come; no list gives a null value, since an empty one
// becomes an empty array.
QJsonArray COrvel::usersToJsonArray(const std::vector<UnicodeString>& users) {
    QJsonArray array;
    for (const UnicodeString& user : users) {
        array.append(toQString(user));
    }
    return array;
}

// Name and password are put into the command without any check, so an empty one travels as an
// empty string. Returning says nothing about the login's outcome.
void COrvel::login(const UnicodeString& name, const UnicodeString& password, bool autoLogin) {
    QJsonObject command = makeCommand(IC_login);
    command.insert(QStringLiteral("name"), toQString(name));
    command.insert(QStringLiteral("password"), toQString(password));
    command.insert(QStringLiteral("auto"), autoLogin);
    runCommand(command);
}

void COrvel::logout() {
    runCommand(makeCommand(IC_logout));
}

void COrvel::subscribeState() {
    runCommand(makeCommand(IC_subscribeState));
}

void COrvel::cancelSubscribe() {
    runCommand(makeCommand(IC_cancelSubscribe));
}

// There is no "id" key, because the group has no id yet.
void COrvel::createGroup(const UnicodeString& name, const std::vector<UnicodeString>& users) {
    QJsonObject command = makeCommand(IC_createGroup);
    command.insert(QStringLiteral("name"), toQString(name));
    command.insert(QStringLiteral("users"), usersToJsonArray(users));
    runCommand(command);
}

// Both texts are part of the command whichever of them was edited, so a caller that changes just
// the name passes the current intro along with it.
void COrvel::modifyGroup(const UnicodeString& groupId, const UnicodeString& name,
                         const UnicodeString& intro) {
    QJsonObject command = commandWithId(IC_modifyGroup, groupId);
    command.insert(QStringLiteral("name"), toQString(name));
    command.insert(QStringLiteral("intro"), toQString(intro));
    runCommand(command);
}

// All four flags travel together and nothing marks which one changed. To pin a group that is
// already undisturbed, for example, the caller passes top as true and disturb as true again, with
// the current values of the other two.
void COrvel::setGroup(const UnicodeString& groupId, bool fixed, bool disturb, bool top,
                      bool showName) {
    QJsonObject command = commandWithId(IC_setGroup, groupId);
    command.insert(QStringLiteral("fixed"), fixed);
    command.insert(QStringLiteral("disturb"), disturb);
    command.insert(QStringLiteral("top"), top);
    command.insert(QStringLiteral("showName"), showName);
    runCommand(command);
}

void COrvel::deleteGroup(const UnicodeString& groupId) {
    runCommand(commandWithId(IC_delGroup, groupId));
}

void COrvel::quitGroup(const UnicodeString& groupId) {
    runCommand(commandWithId(IC_quitGroup, groupId));
}

void COrvel::addGroupMembers(const UnicodeString& groupId,
                             const std::vector<UnicodeString>& users) {
    runCommand(commandWithUsers(IC_addGroupMember, groupId, users));
}

void COrvel::removeGroupMembers(const UnicodeString& groupId,
                                const std::vector<UnicodeString>& users) {
    runCommand(commandWithUsers(IC_removeGroupMember, groupId, users));
}

void COrvel::addGroupAdmins(const UnicodeString& groupId, const std::vector<UnicodeString>& users) {
    runCommand(commandWithUsers(IC_addGroupAdmin, groupId, users));
}

void COrvel::removeGroupAdmins(const UnicodeString& groupId,
                               const std::vector<UnicodeString>& users) {
    runCommand(commandWithUsers(IC_delGroupAdmin, groupId, users));
}

void COrvel::searchGroupMember(const UnicodeString& groupId, const UnicodeString& key) {
    QJsonObject command = commandWithId(IC_searchGroupMember, groupId);
    command.insert(QStringLiteral("key"), toQString(key));
    runCommand(command);
}

void COrvel::addFriend(const UnicodeString& userId, const UnicodeString& userName,
                       const UnicodeString& msg) {
    QJsonObject command = makeCommand(IC_addFriend);
    command.insert(QStringLiteral("userId"), toQString(userId));
    command.insert(QStringLiteral("userName"), toQString(userName));
    command.insert(QStringLiteral("msg"), toQString(msg));
    runCommand(command);
}

// The request is identified by its message, not by the user who sent it.
void COrvel::acceptFriend(const UnicodeString& msgId) {
    QJsonObject command = makeCommand(IC_acceptFriend);
    command.insert(QStringLiteral("msgId"), toQString(msgId));
    runCommand(command);
}

void COrvel::getPartners() {
    runCommand(makeCommand(IC_getPartners));
}

void COrvel::getPartnerUsers(const UnicodeString& companyId) {
    runCommand(commandWithId(IC_getPartnerUsers, companyId));
}

void COrvel::searchUser(const UnicodeString& key) {
    QJsonObject command = makeCommand(IC_searchUser);
    command.insert(QStringLiteral("key"), toQString(key));
    runCommand(command);
}

// Unlike setGroup(), the command holds a single setting, so no other value has to be passed along.
void COrvel::setUserTop(const UnicodeString& userId, bool top) {
    QJsonObject command = commandWithId(IC_setUser, userId);
    command.insert(QStringLiteral("top"), top);
    runCommand(command);
}

void COrvel::getGroupFiles(const UnicodeString& groupId) {
    runCommand(commandWithId(IC_getGroupFiles, groupId));
}

// The phrases "Yes" and "Later" travel as "Yes|Later", and an empty list as an empty text. The
// separator is not escaped, so a phrase must not contain "|" itself.
void COrvel::setQuickReplies(const QStringList& phrases) {
    QJsonObject command = makeCommand(IC_setQuickReply);
    command.insert(QStringLiteral("values"), phrases.join(QLatin1Char('|')));
    runCommand(command);
}

void COrvel::deleteFriend(const UnicodeString& userId) {
    QJsonObject command = makeCommand(IC_delFriend);
    command.insert(QStringLiteral("userId"), toQString(userId));
    runCommand(command);
}

// Takes its own way to the registry, past runCommand(), because dispatchCommand() would hold up
// the calling thread here until the answer is in.
void COrvel::deleteGroupFile(const UnicodeString& fileId) {
    const QJsonObject command = commandWithId(IC_delFile, fileId);
    // A seam gets the command at once in the calling thread, as with every other command; the
    // order of the test means ready() is not even asked then.
    if (m_commandSeam || !ready("deleteGroupFile")) {
        runCommand(command);
        return;
    }
    // The deletion waits for its HTTP answer: not on the GUI thread. The
    // registry lives as long as the process; the result comes as event 40.
    CBusinessManager* registry = m_businessManager;
    // Pointer and command are captured by value, since this method may have returned, and its
    // locals be gone, before the task runs. shutdown() stops these tasks after the registry's
    // workers.
    m_background.post([registry, command] { registry->dispatchCommand(command); });
}

// ---- Other module operations ----

void COrvel::setServerAddress(const UnicodeString& host, int port) {
    if (!ready("setServerAddress")) {
        return;
    }
    // config() is not null here: init() sets the configuration service before the registry pointer
    // that ready() tests.
    config()->globalConfig.setServer(host, port);
}

// No result is returned, so a caller cannot tell from here whether a download was started.
void COrvel::downloadMessageAttachment(const CMessage& message, const UnicodeString& targetPath,
                                       bool thumbnail) {
    if (ready("downloadMessageAttachment")) {
        m_businessManager->busAttach()->downloadAttachment(message, targetPath, thumbnail);
    }
}

// Needs no ready() of its own, as each download goes through downloadMessageAttachment(), which
// checks it.
void COrvel::askForMissingPicture(const CMessage& message) {
    // Without an attachment record there is no type or id to go by, and a message still being sent
    // is left to its upload.
    if (!message.attach || message.status == MessageSending) {
        return;
    }
    switch (message.attach->msgType) {
        case MsgTypeImage:
            // A picture whose upload never began has no file at the server.
            if (!message.attach->attachId.empty()) {
                // The empty target path leaves the place of the file to the attachment module;
                // true asks for the thumbnail, not the full picture.
                downloadMessageAttachment(message, UnicodeString(), true);
            }
            break;
        case MsgTypePosition:
            // The map is asked for with thumbnail false and without looking at attachId, unlike an
            // image.
            downloadMessageAttachment(message, UnicodeString(), false);
            break;
        // Other types, files among them, are not fetched just because their row is shown.
        default:
            break;
    }
}

// An empty result means the call came before init(). Otherwise the id comes back whether or not
// the download will succeed; getTransferStatus() tells that later.
UnicodeString COrvel::downloadFile(const UnicodeString& fileId, const UnicodeString& localPath) {
    if (!ready("downloadFile")) {
        return UnicodeString();
    }
    // The file id is passed twice, as transfer id and as file id, so asking twice for the same
    // file gives the same transfer id.
    m_businessManager->busAttach()->download(fileId, fileId, localPath);
    return fileId;
}

// With fileId "F7" both ids are "F7". With an empty fileId the transfer id is a fresh UUID text,
// while the file id stays empty.
UnicodeString COrvel::uploadFile(const UnicodeString& fileId, const UnicodeString& targetId,
                                 int uploadType, const UnicodeString& localPath) {
    if (!ready("uploadFile")) {
        return UnicodeString();
    }
    // Decided before anything is queued: the caller follows this id on the
    // transfer bus.
    const UnicodeString transferId = fileId.empty() ? newUuidText() : fileId;
    // The caller's own fileId is passed on, not the generated one, so the attachment module can
    // still tell a new upload from a known one.
    m_businessManager->busAttach()->upload(transferId, fileId, targetId, uploadType, localPath);
    return transferId;
}

void COrvel::cancelTransfer(const UnicodeString& transferId) {
    if (ready("cancelTransfer")) {
        m_businessManager->busAttach()->cancel(transferId);
    }
}

// False before init(), when no end will come on the transfer bus, so a caller must not wait for
// one.
bool COrvel::dropDownload(const UnicodeString& transferId) {
    return ready("dropDownload") && m_businessManager->busAttach()->dropDownload(transferId);
}

int COrvel::getTransferStatus(const UnicodeString& transferId) {
    if (!ready("getTransferStatus")) {
        // The code for an unknown transfer; 0 would read as a success.
        return 3;
    }
    return m_businessManager->busAttach()->status(transferId);
}

CTransferFailure COrvel::getTransferFailure(const UnicodeString& transferId) {
    if (!ready("getTransferFailure")) {
        return CTransferFailure();
    }
    return m_businessManager->busAttach()->failure(transferId);
}

// True means the profile was handed to the user module, not that the server accepted it.
bool COrvel::modifyUser(const CUser& user) {
    if (!ready("modifyUser")) {
        return false;
    }
    m_businessManager->busUser()->modifyUser(user);
    return true;
}

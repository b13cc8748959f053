/*
 * Creates, owns and deletes the business modules, and turns JSON commands into calls on them. A
 * command's "type" is looked up in a name table, dispatchCommand switches on the resulting code,
 * and small helpers read the fields and hand them to the module concerned, if it exists. The
 * modules depend on each other's lifetime, so they are created in a fixed order and deleted in
 * reverse. At shutdown stopWorkers is meant to come first, while all modules are still there; the
 * destructor then removes them. The first manager built is the one instance() returns.
 */
#include "BusinessManager.h"

#include <QJsonValue>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "BusApp.h"
#include "BusAttach.h"
#include "BusBlend.h"
#include "BusCloudFile.h"
#include "BusFriend.h"
#include "BusGroup.h"
#include "BusLogin.h"
#include "BusMessage.h"
#include "BusPartner.h"
#include "BusPhoto.h"
#include "BusSearchGroupMember.h"
#include "BusServerConfig.h"
#include "BusState.h"
#include "BusStructure.h"
#include "BusUser.h"
#include "ConfigService.h"
#include "DataManager.h"
#include "DbUpgrade.h"
#include "JsonRead.h"
#include "MessageTimeOut.h"
#include "PartialPictureSweep.h"
#include "QiroHttpTransferMamager.h"
#include "UpdateVersion.h"
#include "Utility.h"

namespace {

// Set by the first manager built and cleared only by that same one; another built meanwhile does
// not replace it. Atomic, so instance() can be called from several threads without a lock.
std::atomic<CBusinessManager*> s_instance{nullptr};

// Indexed by the IC_ command code, so the order here must follow the order of those codes. A name
// too many does not compile, but a name too few does, and leaves a null entry at the end.
const wchar_t* const kCommandNames[IC_COUNT] = {
    L"login",
    L"logout",
    L"subscribeState",
    L"cancelSubscribe",
    L"createGroup",
    L"modifyGroup",
    L"setGroup",
    L"delGroup",
    L"quitGroup",
    L"addGroupMember",
    L"removeGroupMember",
    L"addGroupAdmin",
    L"delGroupAdmin",
    L"searchGroupMember",
    L"addFriend",
    L"acceptFriend",
    L"getPartners",
    L"getPartnerUsers",
    L"searchUser",
    L"setUser",
    L"getGroupFiles",
    L"setQuickReply",
    L"delFriend",
    L"delFile",
};

}  // namespace

// A code outside the table gives an empty name, so the array is never read out of bounds.
UnicodeString commandName(int code) {
    if (code < 0 || code >= IC_COUNT) {
        return UnicodeString();
    }
    return kCommandNames[code];
}

// Compares both sides in upper case, so "searchUser" and "SEARCHUSER" give the same code. A name
// not in the table, the empty one included, gives IC_UNKNOWN, which dispatchCommand ignores.
int commandCode(const UnicodeString& name) {
    const UnicodeString wanted = toUpper(name);
    for (int code = 0; code < IC_COUNT; ++code) {
        if (toUpper(kCommandNames[code]) == wanted) {
            return code;
        }
    }
    return IC_UNKNOWN;
}

// The reverse of the lookup in dispatchCommand: it sets "type" only, and the caller adds the
// fields that the command's helper reads, such as "id" and "top" for setUser.
QJsonObject makeCommand(int code) {
    QJsonObject command;
    command.insert(QStringLiteral("type"), toQString(commandName(code)));
    return command;
}

CBusinessManager::CBusinessManager(CConfigService* config) : m_config(config) {
    CBusinessManager* none = nullptr;
    // Succeeds only while no manager is registered. It runs before the modules are created, so
    // their constructors can already reach this manager through instance(), though the modules not
    // yet built are missing.
    s_instance.compare_exchange_strong(none, this);

    // Creation order = business bus order.
    m_messageTimeOut = new CMessageTimeOut;
    m_busLogin = new CBusLogin(this);
    m_dbUpgrade = new CDbUpgrade;
    m_busServerConfig = new CBusServerConfig(config);
    m_busMessage = new CBusMessage;
    m_busStructure = new CBusStructure;
    m_busUser = new CBusUser;
    m_busFriend = new CBusFriend;
    m_busGroup = new CBusGroup;
    m_busState = new CBusState;
    m_busPartner = new CBusPartner;
    m_busPhoto = new CBusPhoto;
    // The message module hears every report of its transfers first.
    m_busAttach = new CBusAttach(m_busMessage);
    m_busSearchGroupMember = new CBusSearchGroupMember;
    m_updateVersion = new CUpdateVersion;
    m_busCloudFile = new CBusCloudFile;
    m_busBlend = new CBusBlend;
    m_busApp = new CBusApp;
    // Pointers to objects that live inside the two modules, which remain their owners; the sweep
    // only borrows them. A module that does not exist contributes nothing.
    std::vector<CQiroHttpTransferMamager*> transfers;
    if (m_busAttach) {
        transfers.push_back(&m_busAttach->transferManager());
    }
    if (m_busCloudFile) {
        transfers.push_back(&m_busCloudFile->transfers());
    }
    m_partialSweep = std::make_unique<CPartialPictureSweep>(std::move(transfers));
}

CBusinessManager::~CBusinessManager() {
    // It reaches the transfers of the modules below.
    m_partialSweep.reset();
    // Reverse creation order: the attachment module's transfers end before
    // the message module, and the time-out table, which the request sender
    // and the login worker reach, goes last.
    delete m_busApp;
    // Each pointer is cleared as soon as its module is gone, so the null checks in this class
    // treat it as absent while the remaining modules are taken down.
    m_busApp = nullptr;
    delete m_busBlend;
    m_busBlend = nullptr;
    delete m_busCloudFile;
    m_busCloudFile = nullptr;
    delete m_updateVersion;
    m_updateVersion = nullptr;
    delete m_busSearchGroupMember;
    m_busSearchGroupMember = nullptr;
    delete m_busAttach;
    m_busAttach = nullptr;
    delete m_busPhoto;
    m_busPhoto = nullptr;
    delete m_busPartner;
    m_busPartner = nullptr;
    delete m_busState;
    m_busState = nullptr;
    delete m_busGroup;
    m_busGroup = nullptr;
    delete m_busFriend;
    m_busFriend = nullptr;
    delete m_busUser;
    m_busUser = nullptr;
    delete m_busStructure;
    m_busStructure = nullptr;
    delete m_busMessage;
    m_busMessage = nullptr;
    delete m_busServerConfig;
    m_busServerConfig = nullptr;
    delete m_dbUpgrade;
    m_dbUpgrade = nullptr;
    delete m_busLogin;
    m_busLogin = nullptr;
    delete m_messageTimeOut;
    m_messageTimeOut = nullptr;

    // Done last, so instance() still answers while the modules are being deleted. The exchange
    // compares with this object, so a manager that was never registered leaves the registered one
    // in place.
    CBusinessManager* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

// Null before the first manager is built and after it is gone, so callers have to check the
// result.
CBusinessManager* CBusinessManager::instance() {
    return s_instance.load();
}

// Ends the background work but deletes nothing, so a worker finishing its last step can still
// reach the other modules. Their deletion is left to the destructor.
void CBusinessManager::stopWorkers() {
    // First the login module: no reconnection starts, and the link closes.
    if (m_busLogin) {
        m_busLogin->stop();
        m_busLogin->stopForGood();
    }
    if (m_messageTimeOut) {
        m_messageTimeOut->stopForGood();
    }
    if (m_busMessage) {
        m_busMessage->stopReadRetry();
    }
    // An absent module gives a null entry, which the loop skips. The running transfers are stopped
    // before their manager is stopped for good.
    for (CQiroHttpTransferMamager* transfers :
         {m_busAttach ? &m_busAttach->transferManager() : nullptr,
          m_busCloudFile ? &m_busCloudFile->transfers() : nullptr}) {
        if (transfers) {
            transfers->stopTransfers();
            transfers->stopForGood();
        }
    }
    // The casts give the list one common type, as the modules are unrelated classes that share the
    // CThread base. Casting a null pointer to a base gives null again, so the check below works
    // for an absent module.
    for (CThread* worker :
         {static_cast<CThread*>(m_busUser), static_cast<CThread*>(m_busPhoto),
          static_cast<CThread*>(m_updateVersion), static_cast<CThread*>(m_busApp)}) {
        if (worker) {
            worker->stopForGood();
        }
    }
}

// With all false the sweep is started and the call returns without waiting for it; with all true
// it waits, but no longer than kQuitSweepWait. Both the full pictures and the thumbnails are
// covered.
void CBusinessManager::dropPartialPictures(bool all) {
    if (!m_config || !m_partialSweep) {
        return;
    }
    m_partialSweep->sweep({m_config->paths.imgDir, m_config->paths.imgThumbnailDir}, all);
    if (all) {
        // The quit waits for it a while only: a slow disk takes long over
        // thousands, and the next login removes what is left.
        m_partialSweep->finish(kQuitSweepWait);
    }
}

// Returns true for every command, also for an unknown one, so the result does not tell whether
// anything was done. For example, {"type": "SETUSER", "id": "7", "top": true} gives IC_setUser,
// and doSetUser then calls setUserTop("7", true). Results reach the windows later as events, not
// through this call.
bool CBusinessManager::dispatchCommand(const QJsonObject& command) {
    const int code = commandCode(commandText(command, "type"));
    switch (code) {
        case IC_login:
            doLogin(command);
            break;
        case IC_logout:
            if (m_busLogin) {
                m_busLogin->logout();
            }
            break;
        case IC_subscribeState:
            if (m_busState) {
                m_busState->subscribe();
            }
            break;
        case IC_cancelSubscribe:
            if (m_busState) {
                m_busState->unsubscribe();
            }
            break;
        case IC_createGroup:
            doCreateGroup(command);
            break;
        case IC_modifyGroup:
            doModifyGroup(command);
            break;
        case IC_setGroup:
            doSetGroup(command);
            break;
        case IC_delGroup:
            doDelGroup(command);
            break;
        case IC_quitGroup:
            doQuitGroup(command);
            break;
        case IC_addGroupMember:
            doAddGroupMember(command);
            break;
        case IC_removeGroupMember:
            doRemoveGroupMember(command);
            break;
        case IC_addGroupAdmin:
            doAddGroupAdmin(command);
            break;
        case IC_delGroupAdmin:
            doDelGroupAdmin(command);
            break;
        case IC_searchGroupMember:
            doSearchGroupMember(command);
            break;
        case IC_addFriend:
            doAddFriend(command);
            break;
        case IC_acceptFriend:
            doAcceptFriend(command);
            break;
        case IC_getPartners:
            if (m_busPartner) {
                m_busPartner->requestPartners();
            }
            break;
        case IC_getPartnerUsers:
            doGetPartnerUsers(command);
            break;
        case IC_searchUser:
            doSearchUser(command);
            break;
        case IC_setUser:
            doSetUser(command);
            break;
        case IC_getGroupFiles:
            doGetGroupFiles(command);
            break;
        case IC_setQuickReply:
            doSetQuickReply(command);
            break;
        case IC_delFriend:
            doDelFriend(command);
            break;
        case IC_delFile:
            doDelFile(command);
            break;
        default:
            // No command: nothing to do.
            break;
    }
    return true;
}

// Answers from the store at once and returns whether the user was there; the server's reply comes
// later as an event. A missing user is requested with an empty hash, so the full profile is sent.
// A stored one is requested only when refresh is set, with its own hash, and an unchanged profile
// then causes no event. On false, out holds no stored profile.
bool CBusinessManager::readUser(CUser& out, const UnicodeString& userId, bool refresh) {
    CDataManager* data = CDataManager::instance();
    const bool found = data && data->getUser(userId, out);
    if ((!found || refresh) && m_busUser) {
        m_busUser->requestUser(userId, found ? out.md5 : UnicodeString());
    }
    return found;
}

// Appends to the list without clearing it, one entry for each element, so order and duplicates are
// kept.
void CBusinessManager::usersFromJson(const QJsonArray& array, std::vector<UnicodeString>& list) {
    for (const QJsonValue& element : array) {
        list.push_back(jsonText(element));
    }
}

// The field name is wrapped as Latin-1 without a copy, so it has to be plain text that outlives
// the call, such as a literal. A missing field reaches jsonText as an undefined value.
UnicodeString CBusinessManager::commandText(const QJsonObject& command, const char* field) {
    return jsonText(command.value(QLatin1String(field)));
}

bool CBusinessManager::commandFlag(const QJsonObject& command, const char* field) {
    return jsonFlag(command.value(QLatin1String(field)));
}

// A missing "users" field, or one that is not an array, gives an empty list, because toArray then
// returns an empty array.
std::vector<UnicodeString> CBusinessManager::commandUsers(const QJsonObject& command) {
    std::vector<UnicodeString> users;
    usersFromJson(command.value(QStringLiteral("users")).toArray(), users);
    return users;
}

// Uses the splitting rule of CBusBlend, so the rule is kept in one place; only the string type is
// converted on the way in and out, and the order stays.
std::vector<UnicodeString> CBusinessManager::splitPhrases(const UnicodeString& values) {
    std::vector<UnicodeString> phrases;
    for (const QString& part : CBusBlend::splitPhrases(toQString(values))) {
        phrases.push_back(toUnicode(part));
    }
    return phrases;
}

void CBusinessManager::ignoreCommand(int code, const wchar_t* module,
                                     const UnicodeString& arguments) {
    UnicodeString text = commandName(code) + L": " + module + L" 尚未加入，命令已忽略";
    if (!arguments.empty()) {
        text += L" (" + arguments + L")";
    }
    writeLog(L"内部命令", text);
}

void CBusinessManager::doLogin(const QJsonObject& command) {
    const UnicodeString name = commandText(command, "name");
    const UnicodeString password = commandText(command, "password");
    // Stored with the account only; the login call below is not told about it.
    const bool autoLogin = commandFlag(command, "auto");
    // Its outcome is not consulted.
    if (m_busLogin) {
        m_busLogin->login(name, password);
    }
    // The account moves to the front of the saved accounts also when the
    // login is refused; the file is written here, on the caller's thread.
    if (m_config) {
        m_config->globalConfig.addAccount(name, password, autoLogin);
    }
}

// Like the helpers below, reads the fields first and then checks only that the module exists. The
// values are passed on as read, an empty user list included.
void CBusinessManager::doCreateGroup(const QJsonObject& command) {
    const UnicodeString name = commandText(command, "name");
    const std::vector<UnicodeString> users = commandUsers(command);
    if (m_busGroup) {
        m_busGroup->createGroup(name, users);
    }
}

// Name and intro go out together, so a command that changes one of them should also carry the
// present value of the other.
void CBusinessManager::doModifyGroup(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    const UnicodeString name = commandText(command, "name");
    const UnicodeString intro = commandText(command, "intro");
    if (m_busGroup) {
        m_busGroup->modifyGroup(id, name, intro);
    }
}

// The four flags are plain booleans with no value for "unchanged". A command must therefore carry
// the present state of all four, not just the one being switched.
void CBusinessManager::doSetGroup(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    const bool fixed = commandFlag(command, "fixed");
    const bool disturb = commandFlag(command, "disturb");
    const bool top = commandFlag(command, "top");
    const bool showName = commandFlag(command, "showName");
    if (m_busGroup) {
        m_busGroup->setGroup(id, fixed, disturb, top, showName);
    }
}

void CBusinessManager::doDelGroup(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    if (m_busGroup) {
        m_busGroup->removeGroup(id);
    }
}

void CBusinessManager::doQuitGroup(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    if (m_busGroup) {
        m_busGroup->quitGroup(id);
    }
}

void CBusinessManager::doAddGroupMember(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    const std::vector<UnicodeString> users = commandUsers(command);
    if (m_busGroup) {
        m_busGroup->addMembers(id, users);
    }
}

void CBusinessManager::doRemoveGroupMember(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    const std::vector<UnicodeString> users = commandUsers(command);
    if (m_busGroup) {
        m_busGroup->removeMembers(id, users);
    }
}

void CBusinessManager::doAddGroupAdmin(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    const std::vector<UnicodeString> users = commandUsers(command);
    if (m_busGroup) {
        m_busGroup->addAdmins(id, users);
    }
}

void CBusinessManager::doDelGroupAdmin(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    const std::vector<UnicodeString> users = commandUsers(command);
    if (m_busGroup) {
        m_busGroup->removeAdmins(id, users);
    }
}

// For an ordinary group the result event is posted before this returns; for a system group it
// follows the server's answer. Callers should be ready for both.
void CBusinessManager::doSearchGroupMember(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    const UnicodeString key = commandText(command, "key");
    if (m_busSearchGroupMember) {
        m_busSearchGroupMember->searchMember(id, key);
    }
}

void CBusinessManager::doAddFriend(const QJsonObject& command) {
    const UnicodeString userId = commandText(command, "userId");
    const UnicodeString userName = commandText(command, "userName");
    const UnicodeString msg = commandText(command, "msg");
    if (m_busFriend) {
        m_busFriend->addFriend(userId, userName, msg);
    }
}

// The request being accepted is named by its message id, not by the user id that doAddFriend and
// doDelFriend take.
void CBusinessManager::doAcceptFriend(const QJsonObject& command) {
    const UnicodeString msgId = commandText(command, "msgId");
    if (m_busFriend) {
        m_busFriend->acceptFriend(msgId);
    }
}

void CBusinessManager::doGetPartnerUsers(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    if (m_busPartner) {
        m_busPartner->requestPartnerUsers(id);
    }
}

// An empty key is passed on too. It replaces the current key, so an answer still on its way for
// the previous search is no longer shown.
void CBusinessManager::doSearchUser(const QJsonObject& command) {
    const UnicodeString key = commandText(command, "key");
    if (m_busUser) {
        m_busUser->searchUser(key);
    }
}

// The command's "id" becomes "userId" in the server request. Nothing is stored yet: the pinned
// flag changes when CBusUser handles a successful answer.
void CBusinessManager::doSetUser(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    const bool top = commandFlag(command, "top");
    if (m_busUser) {
        m_busUser->setUserTop(id, top);
    }
}

void CBusinessManager::doGetGroupFiles(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    if (m_busCloudFile) {
        m_busCloudFile->requestGroupFiles(id);
    }
}

// "values" is a single text holding all phrases, not an array like "users", so it is split here
// before the module gets the list.
void CBusinessManager::doSetQuickReply(const QJsonObject& command) {
    const std::vector<UnicodeString> phrases = splitPhrases(commandText(command, "values"));
    if (m_busBlend) {
        m_busBlend->setQuickReply(phrases);
    }
}

void CBusinessManager::doDelFriend(const QJsonObject& command) {
    const UnicodeString userId = commandText(command, "userId");
    if (m_busFriend) {
        m_busFriend->removeFriend(userId);
    }
}

// Takes the file's own id, whereas doGetGroupFiles, served by the same module, takes the id of a
// group.
void CBusinessManager::doDelFile(const QJsonObject& command) {
    const UnicodeString id = commandText(command, "id");
    if (m_busCloudFile) {
        m_busCloudFile->deleteFile(id);
    }
}

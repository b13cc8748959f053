/*
 * Copies named values of the server's JSON into records, one field at a time, through small
 * helpers that look a name up and pass the value to a typed reader. The larger parsers walk arrays
 * and call the smaller ones: a department fills its users and child departments, a user its
 * entrances and positions, a group its heads and members. A group is first replaced by its stored
 * copy from CDataManager, so that only changed parts are read. A conversation entry takes two
 * steps: the last message is parsed into a temporary record, then the entry is derived from it.
 */
#include "JsonMapper.h"

#include <QJsonArray>

#include "DataManager.h"
#include "JsonRead.h"
#include "MessageJson.h"
#include "Utility.h"

namespace {

// A name the object lacks gives QJsonValue's undefined value, not an error, and that is what the
// readers below then receive.
QJsonValue field(const QJsonObject& json, const char* name) {
    // Looked up by the Latin-1 name itself: no text is made per field.
    return json.value(QLatin1String(name));
}

UnicodeString text(const QJsonObject& json, const char* name) {
    return jsonText(field(json, name));
}

int integer(const QJsonObject& json, const char* name) {
    return jsonInt(field(json, name));
}

bool flag(const QJsonObject& json, const char* name) {
    return jsonFlag(field(json, name));
}

// A permission keeps its value unless the server says yes or no.
void readPermission(const QJsonObject& json, const char* name, bool& permission) {
    const QJsonValue value = field(json, name);
    // A missing name is undefined, and 0, 1 or "true" are no JSON booleans, so each of these
    // leaves the earlier value in place.
    if (value.isBool()) {
        permission = value.toBool();
    }
}

// The server sends a few numbers as decimal text; a JSON number there reads 0.
int decimalText(const QJsonObject& json, const char* name) {
    return textToInt(text(json, name));
}

// Only appends; a caller that wants to replace the list empties it first, as parseGroupJson()
// does.
void readMembers(const QJsonArray& array, std::vector<CGroupMember>& members) {
    for (const QJsonValue& element : array) {
        CGroupMember member;
        parseGroupMemberJson(jsonObject(element), member);
        members.push_back(member);
    }
}

}  // namespace

// The texts, numbers and flags are assigned whether or not the object has their names; only the
// four permissions can keep an earlier value.
void parseUserJson(const QJsonObject& json, CUser& user) {
    user.id = text(json, "userId");
    user.name = text(json, "name");
    user.headImg = text(json, "headImg");
    user.mobile = text(json, "mobile");
    user.telephone = text(json, "telephone");
    user.email = text(json, "email");
    user.signature = text(json, "signature");
    user.sex = integer(json, "sex");
    user.isTop = flag(json, "isTop");
    user.topTime = integer(json, "topTime");
    user.md5 = text(json, "md5");
    user.qq = text(json, "qq");
    user.weiXin = text(json, "weiXin");
    user.idNumber = text(json, "idNumber");
    user.room = text(json, "room");
    readPermission(json, "talk", user.talk);
    readPermission(json, "right", user.right);
    readPermission(json, "open", user.open);
    readPermission(json, "group", user.group);
    // Neither this list nor the positions are emptied first, so parsing two objects into one
    // record leaves the entries of both.
    for (const QJsonValue& element : jsonArray(field(json, "entrance"))) {
        CEntrance entrance;
        parseEntranceJson(jsonObject(element), entrance);
        user.entrances.push_back(entrance);
    }
    for (const QJsonValue& element : jsonArray(field(json, "position"))) {
        CPosition position;
        parsePositionJson(jsonObject(element), position);
        user.positions.push_back(position);
    }
}

void parseEntranceJson(const QJsonObject& json, CEntrance& entrance) {
    entrance.id = text(json, "corpId");
    entrance.name = text(json, "name");
}

void parsePositionJson(const QJsonObject& json, CPosition& position) {
    position.corpId = text(json, "corpId");
    position.corpName = text(json, "corpName");
    position.departmentId = text(json, "departmentId");
    position.departmentName = text(json, "name");
    position.name = text(json, "position");
}

void parseDepartmentJson(const QJsonObject& json, CDepartment& department) {
    department.id = text(json, "departmentId");
    department.name = text(json, "name");
    department.parentId = text(json, "parentId");
    department.md5 = text(json, "md5");
    department.corpId = text(json, "corpId");
    department.userCount = integer(json, "userCount");
    department.sort = decimalText(json, "sn");
    // Takes no argument and works on the record itself, so it comes after the id and the name are
    // filled in.
    department.hideOnlineStateIfVirtual();
    // The order is kept within each kind, not between them: a user A, a department B and a user C
    // give users A, C and children B.
    for (const QJsonValue& element : jsonArray(field(json, "children"))) {
        const QJsonObject child = jsonObject(element);
        if (flag(child, "department")) {
            // The child is created in the list and filled there, which saves copying a whole
            // subtree. The recursion appends to the child's own lists, so the reference from
            // back() stays valid while it runs.
            department.children.emplace_back();
            parseDepartmentJson(child, department.children.back());
        } else {
            department.users.emplace_back();
            parseUserJson(child, department.users.back());
        }
    }
}

void parseGroupMemberJson(const QJsonObject& json, CGroupMember& member) {
    member.id = text(json, "userId");
    member.name = text(json, "name");
    member.role = decimalText(json, "role");
}

void parseGroupJson(const QJsonObject& json, CGroup& group) {
    UnicodeString groupId = text(json, "groupId");
    // Settled before the look-up, which needs it as its key.
    if (groupId.empty()) {
        groupId = group.id;
    }
    const UnicodeString md5 = text(json, "md5");
    const UnicodeString headMd5 = text(json, "headMd5");
    const UnicodeString memberMd5 = text(json, "memberMd5");

    // A failed look-up must leave the caller's record as it was.
    CDataManager* manager = CDataManager::instance();
    CGroup stored;
    // Without a manager or a stored group, the hashes below are compared with those the caller's
    // record came with.
    if (manager && manager->getGroup(groupId, stored)) {
        group.copyFrom(stored);
    }

    // Each block stores its new hash together with its data, so the same object parsed again is
    // skipped. With "md5" changed from a to b and "memberMd5" still m1, the basic fields are read
    // and the members stay.
    if (md5 != group.md5) {
        group.id = groupId;
        group.ownerId = text(json, "ownerId");
        group.name = text(json, "name");
        group.intro = text(json, "intro");
        group.disturb = integer(json, "disturb");
        group.top = flag(json, "top");
        group.topTime = integer(json, "topTime");
        group.showName = flag(json, "showName");
        group.joinTime = integer(json, "joinTime");
        group.createTime = integer(json, "createTime");
        group.system = flag(json, "system");
        group.count = integer(json, "count");
        group.fixed = flag(json, "fixed");
        group.md5 = md5;
    }
    if (headMd5 != group.headMd5) {
        // readMembers() appends, so the old heads would otherwise stay in front of the new ones.
        group.heads.clear();
        group.headMd5 = headMd5;
        readMembers(jsonArray(field(json, "heads")), group.heads);
    }
    if (memberMd5 != group.memberMd5) {
        // Read here as well as in the first block, because this block can run while "md5" is
        // unchanged.
        group.count = integer(json, "count");
        group.members.clear();
        group.memberMd5 = memberMd5;
        readMembers(jsonArray(field(json, "members")), group.members);
    }
}

void parseHelloJson(const QJsonObject& json, CHello& hello) {
    hello.id = text(json, "userId");
    hello.name = text(json, "name");
    // Two ids come with a request: "userId" names the requester, "id" the message that carried it.
    hello.mesSvrId = text(json, "id");
    hello.time = jsonStamp(field(json, "time"));
    hello.message = text(json, "message");
    hello.status = integer(json, "status");
    hello.fromType = 0;
    hello.des = true;
}

void parseStateJson(const QJsonObject& json, CState& state) {
    state.id = text(json, "userId");
    const QJsonValue path = field(json, "path");
    // An empty array passes this test: it adds no path, but the status and time are still read.
    if (!path.isArray()) {
        return;
    }
    // A const array: walking a temporary one would copy it first.
    const QJsonArray paths = path.toArray();
    for (const QJsonValue& element : paths) {
        state.paths.push_back(jsonText(element));
    }
    const QJsonValue status = field(json, "status");
    // A status that is no JSON string goes to stateFromText() as an empty text.
    state.status = stateFromText(status.isString() ? status.toString() : QString());
    state.time = jsonStamp(field(json, "time"));
}

void parseCloudFileJson(const QJsonObject& json, CCloudFile& file) {
    file.id = text(json, "id");
    file.name = text(json, "name");
    file.md5 = text(json, "md5");
    file.fileType = text(json, "fileType");
    file.ownerId = text(json, "ownerId");
    file.ownerName = text(json, "ownerName");
    file.description = text(json, "description");
    // Read like the times and not by integer(), whose int result could not hold a length above
    // 2147483647.
    file.length = jsonStamp(field(json, "length"));
    file.createTime = jsonStamp(field(json, "createTime"));
}

void parseAppJson(const QJsonObject& json, CApp& app) {
    app.id = text(json, "appId");
    app.name = text(json, "appName");
    app.appType = text(json, "appType");
    app.desc = text(json, "appDesc");
    app.url = text(json, "appHomeUrl");
    app.configUrl = text(json, "appConfigUrl");
    app.iconUrl = text(json, "fileUrl");
    app.iconMd5 = text(json, "fileMd5");
    bool isNumber = false;
    // Parsed as a double, so a text such as "1.5e3" counts as 1500. An empty text or one that is
    // no number clears isNumber, and the size becomes 0.
    const double size = toQString(text(json, "fileSize")).toDouble(&isNumber);
    app.iconSize = isNumber ? truncateToInt64(size) : 0;
    app.iconId = text(json, "fileId");
    const UnicodeString status = text(json, "status");
    // "02" gives 1 and "03" gives 2; every other text, "2" without the zero included, gives 0.
    app.status = status == L"02" ? 1 : status == L"03" ? 2 : 0;
    app.isVisible = integer(json, "visible") == 1;
    app.iconExt = text(json, "ext");
    app.md5 = text(json, "md5");
}

void parseSessionJson(const QJsonObject& json, CSession& session) {
    CMessage last;
    // last lives only for this call; sessionFromMessage() takes from it what the entry needs.
    parseMessageJson(jsonObject(field(json, "lastMessage")), last);
    sessionFromMessage(last, session);
    session.unread = integer(json, "unread");
    session.top = flag(json, "top");
    // For any other conversation the entry's disturb keeps the value it had.
    if (last.belong == ConversationGroup) {
        session.disturb = integer(json, "disturb") == 1;
    }
}

void sessionFromMessage(const CMessage& message, CSession& session) {
    session.id = message.conversationId();
    session.name = message.conversationName();
    // The summary is the whole of desc, whatever the entry held before.
    session.desc.clear();
    if (message.des && message.belong == ConversationGroup) {
        session.desc = message.sourceName + L"：";
    }
    session.belong = message.belong;
    session.time = message.time;
    // Without an attachment the summary ends here: the sender's prefix for a received group
    // message, otherwise empty.
    if (!message.attach) {
        return;
    }
    // Appends to the prefix, if there is one: an image from Ann in a group reads "Ann：[图片]", one
    // in a conversation with a user just "[图片]".
    switch (message.attach->msgType) {
        case MsgTypeImage:
            session.desc += L"[图片]";
            break;
        case MsgTypePosition:
            session.desc += L"[位置]";
            break;
        case MsgTypeFile:
            session.desc += L"[文件]";
            break;
        case MsgTypeShake:
            session.desc += L"[抖动]";
            break;
        default:
            session.desc += message.attach->text;
            break;
    }
}

// The summary, time, unread and disturb of the entry are not touched.
void sessionFromUser(const CUser& user, CSession& session) {
    session.id = user.id;
    session.name = user.name;
    session.belong = ConversationUser;
    session.top = user.isTop;
}

void sessionFromGroup(const CGroup& group, CSession& session) {
    session.id = group.id;
    session.name = group.name;
    session.belong = ConversationGroup;
    session.top = group.top;
    // The group holds a number where the entry holds a yes or no: 0 gives false, 1 or 2 gives
    // true.
    session.disturb = group.disturb != 0;
}

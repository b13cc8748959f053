/*
 * Turns records into JSON and compares them as text with the values kept in case files, through
 * free functions that hold no state between calls. Dump functions build on text, int64 and one
 * another, so a message carries its attachment and a department its whole subtree. Loaders go the
 * other way through textOf, setNumber and setFlag, which keep a field's present value when its key
 * is absent. For the case files, addCaseRows yields one path per file, readCase turns a path into
 * its object, and checkCase either compares a result with a key of that object or writes the
 * result back to the file.
 */
#pragma once
// Records as JSON objects with one key per field (the field's own name), for
// the snapshot cases under tests/data/json/, and the way back from such an
// object to a record for the cases that start from one. A loader sets only
// the fields its object names.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTest>

#include "App.h"
#include "CloudFile.h"
#include "Department.h"
#include "Group.h"
#include "Hello.h"
#include "Message.h"
#include "MsgAttach.h"
#include "Session.h"
#include "State.h"
#include "User.h"

namespace RecordDump {

inline QJsonValue text(const UnicodeString& value) {
    return QJsonValue(toQString(value));
}

// Goes through double, the number type of JSON, which holds whole numbers exactly only up to 2^53.
// A millisecond time such as 1700000000123 survives, but 9007199254740993 would come out as
// 9007199254740992.
inline QJsonValue int64(qint64 value) {
    return QJsonValue(double(value));
}

// ---- Message contents ----

inline QJsonObject richLinkItem(const CRichLinkItem& item) {
    // The keys here are spelled again in loadAttach, which reads them back one by one. A key
    // renamed on one side only would load as absent and silently leave the entry's default in
    // place.
    return QJsonObject{{"title", text(item.title)}, {"desc", text(item.desc)},
                       {"type", item.type},         {"url", text(item.url)},
                       {"pubtime", item.pubtime},   {"thumburl", text(item.thumburl)},
                       {"width", item.width},       {"height", item.height}};
}

// Dumps the fields common to all contents first, then finds the actual class by dynamic_cast and
// adds that class's own fields. The content is only read; it stays with its owner.
inline QJsonValue attach(const CMsgAttachBase* content) {
    // A message without content still gets its "attach" key, with null as the value. loadMessage
    // takes only an object there, so such a null leaves the message's attachment as it is.
    if (!content) {
        return QJsonValue(QJsonValue::Null);
    }
    QJsonObject json{{"attachId", text(content->attachId)},
                     {"text", text(content->text)},
                     {"md5", text(content->md5)},
                     {"length", content->length},
                     {"attachExt", text(content->attachExt)},
                     {"msgType", content->msgType},
                     {"attachPath", text(content->attachPath)}};
    // Stays in force when none of the casts below succeeds, so a content class added without a
    // branch here is dumped under the base name and without its own fields.
    QString cls = "CMsgAttachBase";
    // The first cast that succeeds wins. A class derived from another one in this chain has to be
    // tested before it, or it would be dumped under the name of its base.
    if (dynamic_cast<const CMsgText*>(content)) {
        cls = "CMsgText";
    } else if (const auto* image = dynamic_cast<const CMsgImg*>(content)) {
        cls = "CMsgImg";
        json.insert("thumbw", image->thumbw);
        json.insert("thumbh", image->thumbh);
    } else if (const auto* audio = dynamic_cast<const CMsgAudio*>(content)) {
        cls = "CMsgAudio";
        json.insert("voicelength", audio->voicelength);
    } else if (const auto* position = dynamic_cast<const CMsgPosition*>(content)) {
        cls = "CMsgPosition";
        json.insert("lo", position->lo);
        json.insert("la", position->la);
    } else if (dynamic_cast<const CMsgFile*>(content)) {
        cls = "CMsgFile";
    } else if (const auto* link = dynamic_cast<const CMsgRichTextLink*>(content)) {
        cls = "CMsgRichTextLink";
        // The array keeps the order of the link's items, and a link without items gives an empty
        // array rather than no key, so the two sides of a comparison have the same shape.
        QJsonArray items;
        for (const CRichLinkItem& item : link->items) {
            items.append(richLinkItem(item));
        }
        json.insert("items", items);
    } else if (const auto* video = dynamic_cast<const CMsgVideo*>(content)) {
        cls = "CMsgVideo";
        json.insert("movielength", video->movielength);
    } else if (dynamic_cast<const CMsgShake*>(content)) {
        cls = "CMsgShake";
    } else if (const auto* turnback = dynamic_cast<const CMsgTurnback*>(content)) {
        cls = "CMsgTurnback";
        json.insert("id", text(turnback->id));
    }
    // Not a field of the record but the name by which loadAttach picks the class to create, so
    // each name set above has to match a name compared there.
    json.insert("class", cls);
    return json;
}

// Falls back on old only when the key is absent. A key that is present with null or a number
// counts as an empty text, because toString gives an empty string for anything but a JSON string;
// a case can therefore clear a field with "".
inline UnicodeString textOf(const QJsonObject& json, const char* key, const UnicodeString& old) {
    return json.contains(key) ? toUnicode(json.value(key).toString()) : old;
}

// T is deduced from the field, so one template serves fields of different number types. The
// conversion from double drops the fraction: 2.7 read into an int field gives 2. A key whose value
// is not a number, null included, sets the field to 0 instead of leaving it alone.
template <class T>
void setNumber(const QJsonObject& json, const char* key, T& field) {
    if (json.contains(key)) {
        field = T(json.value(key).toDouble());
    }
}

// Takes only a JSON true as true. A 1 or "true" in a case file sets the flag to false, since
// toBool does not convert other types.
inline void setFlag(const QJsonObject& json, const char* key, bool& field) {
    if (json.contains(key)) {
        field = json.value(key).toBool();
    }
}

// A new content of the class "class" names (CMsgAttachBase when absent).
inline CMsgAttachBase* loadAttach(const QJsonObject& json) {
    // For example, {"class": "CMsgImg", "thumbw": 120, "text": "x"} makes a CMsgImg with thumbw
    // 120 and text "x", while thumbh and the other fields keep what the constructor gave them. The
    // object is allocated with new and belongs to the caller.
    const QString cls = json.value("class").toString();
    CMsgAttachBase* content = nullptr;
    if (cls == "CMsgText") {
        content = new CMsgText();
    } else if (cls == "CMsgImg") {
        // Each branch with fields of its own fills them through a pointer of the exact type before
        // storing it in content, as the base pointer does not reach them.
        auto* image = new CMsgImg();
        setNumber(json, "thumbw", image->thumbw);
        setNumber(json, "thumbh", image->thumbh);
        content = image;
    } else if (cls == "CMsgAudio") {
        auto* audio = new CMsgAudio();
        setNumber(json, "voicelength", audio->voicelength);
        content = audio;
    } else if (cls == "CMsgPosition") {
        auto* position = new CMsgPosition();
        setNumber(json, "lo", position->lo);
        setNumber(json, "la", position->la);
        content = position;
    } else if (cls == "CMsgFile") {
        content = new CMsgFile();
    } else if (cls == "CMsgRichTextLink") {
        auto* link = new CMsgRichTextLink();
        // A missing "items", or one that is not an array, reads as an empty array, so the loop
        // does not run and the link keeps no items.
        for (const QJsonValue& value : json.value("items").toArray()) {
            const QJsonObject item = value.toObject();
            // A fresh entry for each item, so that a key left out of one item falls back on the
            // default and not on the value of the item before it.
            CRichLinkItem entry;
            entry.title = textOf(item, "title", entry.title);
            entry.desc = textOf(item, "desc", entry.desc);
            setNumber(item, "type", entry.type);
            entry.url = textOf(item, "url", entry.url);
            setNumber(item, "pubtime", entry.pubtime);
            entry.thumburl = textOf(item, "thumburl", entry.thumburl);
            setNumber(item, "width", entry.width);
            setNumber(item, "height", entry.height);
            link->items.push_back(entry);
        }
        content = link;
    } else if (cls == "CMsgVideo") {
        auto* video = new CMsgVideo();
        setNumber(json, "movielength", video->movielength);
        content = video;
    } else if (cls == "CMsgShake") {
        content = new CMsgShake();
    } else if (cls == "CMsgTurnback") {
        auto* turnback = new CMsgTurnback();
        turnback->id = textOf(json, "id", turnback->id);
        content = turnback;
    } else {
        // Reached for an absent class and also for a name not listed above, so a misspelled class
        // in a case file gives a plain base content and no error.
        content = new CMsgAttachBase();
    }
    // The common fields are read once for all classes, after the object exists, because the
    // fallback for an absent key is the value its constructor set. This also lets a case override
    // msgType without changing the class that was made.
    content->attachId = textOf(json, "attachId", content->attachId);
    content->text = textOf(json, "text", content->text);
    content->md5 = textOf(json, "md5", content->md5);
    setNumber(json, "length", content->length);
    content->attachExt = textOf(json, "attachExt", content->attachExt);
    setNumber(json, "msgType", content->msgType);
    content->attachPath = textOf(json, "attachPath", content->attachPath);
    return content;
}

// ---- Messages ----

inline QJsonObject message(const CMessage& message) {
    // The function's parameter has its name, so inside the body message means the record. The
    // order of the pairs does not matter, as QJsonObject keeps its keys sorted.
    return QJsonObject{{"id", text(message.id)},
                       {"name", text(message.name)},
                       {"sourceId", text(message.sourceId)},
                       {"sourceName", text(message.sourceName)},
                       {"targetId", text(message.targetId)},
                       {"targetName", text(message.targetName)},
                       {"time", int64(message.time)},
                       {"des", message.des},
                       {"status", message.status},
                       {"belong", message.belong},
                       {"isContinuity", message.isContinuity},
                       {"attach", attach(message.attach)}};
}

// Changes an existing message in place: fields whose keys are absent keep their values, so a case
// can name just the few it depends on.
inline void loadMessage(const QJsonObject& json, CMessage& message) {
    message.id = textOf(json, "id", message.id);
    message.name = textOf(json, "name", message.name);
    message.sourceId = textOf(json, "sourceId", message.sourceId);
    message.sourceName = textOf(json, "sourceName", message.sourceName);
    message.targetId = textOf(json, "targetId", message.targetId);
    message.targetName = textOf(json, "targetName", message.targetName);
    setNumber(json, "time", message.time);
    setFlag(json, "des", message.des);
    setNumber(json, "status", message.status);
    setNumber(json, "belong", message.belong);
    setNumber(json, "isContinuity", message.isContinuity);
    // Only an object replaces the attachment. With the key absent or null, the message keeps the
    // content it has, and its pointer is not touched.
    if (json.value("attach").isObject()) {
        // The message owns its content, so the old one is released before the pointer is
        // overwritten; otherwise it would leak. The new content made by loadAttach then belongs to
        // the message.
        deleteMsgAttach(message.attach);
        message.attach = loadAttach(json.value("attach").toObject());
    }
}

// ---- Address book ----

inline QJsonObject user(const CUser& user) {
    // The nested lists are built first, since the object below is written as a single expression
    // and can only take them as finished arrays.
    QJsonArray entrances;
    for (const CEntrance& entrance : user.entrances) {
        entrances.append(QJsonObject{{"id", text(entrance.id)}, {"name", text(entrance.name)}});
    }
    QJsonArray positions;
    for (const CPosition& position : user.positions) {
        positions.append(QJsonObject{{"id", text(position.id)},
                                     {"name", text(position.name)},
                                     {"corpId", text(position.corpId)},
                                     {"corpName", text(position.corpName)},
                                     {"departmentId", text(position.departmentId)},
                                     {"departmentName", text(position.departmentName)}});
    }
    return QJsonObject{{"id", text(user.id)},
                       {"name", text(user.name)},
                       {"headImg", text(user.headImg)},
                       {"headImg2", text(user.headImg2)},
                       {"mobile", text(user.mobile)},
                       {"telephone", text(user.telephone)},
                       {"email", text(user.email)},
                       {"signature", text(user.signature)},
                       {"md5", text(user.md5)},
                       {"sex", user.sex},
                       {"isTop", user.isTop},
                       {"topTime", user.topTime},
                       {"qq", text(user.qq)},
                       {"weiXin", text(user.weiXin)},
                       {"idNumber", text(user.idNumber)},
                       {"entrances", entrances},
                       {"positions", positions},
                       {"talk", user.talk},
                       {"right", user.right},
                       {"open", user.open},
                       {"group", user.group},
                       {"room", text(user.room)}};
}

inline void loadUser(const QJsonObject& json, CUser& user) {
    user.id = textOf(json, "id", user.id);
    user.name = textOf(json, "name", user.name);
    user.headImg = textOf(json, "headImg", user.headImg);
    user.headImg2 = textOf(json, "headImg2", user.headImg2);
    user.signature = textOf(json, "signature", user.signature);
    setNumber(json, "sex", user.sex);
    setFlag(json, "isTop", user.isTop);
    setFlag(json, "talk", user.talk);
    setFlag(json, "right", user.right);
    setFlag(json, "open", user.open);
    setFlag(json, "group", user.group);
    // Entrances are appended to those the user already has and do not replace them. A user with
    // one entrance, loaded from an object with two, ends up with three, so start from an empty
    // record when the list must match the case exactly.
    for (const QJsonValue& value : json.value("entrances").toArray()) {
        CEntrance entrance;
        entrance.id = textOf(value.toObject(), "id", entrance.id);
        entrance.name = textOf(value.toObject(), "name", entrance.name);
        user.entrances.push_back(entrance);
    }
}

inline QJsonObject department(const CDepartment& department) {
    QJsonArray children;
    for (const CDepartment& child : department.children) {
        // The parameter department hides the function of the same name, so the recursive call
        // needs the namespace in front. The recursion ends at departments without children, whose
        // "children" is an empty array.
        children.append(RecordDump::department(child));
    }
    QJsonArray users;
    // The loop variable is not called user because that would hide the function user called in the
    // body.
    for (const CUser& member : department.users) {
        users.append(user(member));
    }
    return QJsonObject{{"id", text(department.id)},
                       {"name", text(department.name)},
                       {"parentId", text(department.parentId)},
                       {"md5", text(department.md5)},
                       {"corpId", text(department.corpId)},
                       {"userCount", department.userCount},
                       {"sort", department.sort},
                       {"isShowOnlineState", department.isShowOnlineState},
                       {"children", children},
                       {"users", users}};
}

// Shared by group for both its heads and its members, so the two lists have the same form and
// loadMembers can read either.
inline QJsonArray members(const std::vector<CGroupMember>& list) {
    QJsonArray array;
    for (const CGroupMember& member : list) {
        array.append(QJsonObject{
            {"id", text(member.id)}, {"name", text(member.name)}, {"role", member.role}});
    }
    return array;
}

// Appends to the list without clearing it, so loading the same object twice doubles the entries.
// Passing the value of an absent key is fine: it reads as an empty array and adds nothing.
inline void loadMembers(const QJsonValue& json, std::vector<CGroupMember>& list) {
    for (const QJsonValue& value : json.toArray()) {
        CGroupMember member;
        member.id = textOf(value.toObject(), "id", member.id);
        member.name = textOf(value.toObject(), "name", member.name);
        setNumber(value.toObject(), "role", member.role);
        list.push_back(member);
    }
}

inline QJsonObject group(const CGroup& group) {
    return QJsonObject{{"id", text(group.id)},
                       {"name", text(group.name)},
                       {"ownerId", text(group.ownerId)},
                       {"intro", text(group.intro)},
                       {"disturb", group.disturb},
                       {"top", group.top},
                       {"topTime", group.topTime},
                       {"showName", group.showName},
                       {"joinTime", group.joinTime},
                       {"createTime", group.createTime},
                       {"system", group.system},
                       {"fixed", group.fixed},
                       {"count", group.count},
                       {"md5", text(group.md5)},
                       {"headMd5", text(group.headMd5)},
                       {"heads", members(group.heads)},
                       {"memberMd5", text(group.memberMd5)},
                       {"members", members(group.members)},
                       {"sort", group.sort}};
}

inline void loadGroup(const QJsonObject& json, CGroup& group) {
    group.id = textOf(json, "id", group.id);
    group.name = textOf(json, "name", group.name);
    group.ownerId = textOf(json, "ownerId", group.ownerId);
    group.intro = textOf(json, "intro", group.intro);
    setNumber(json, "disturb", group.disturb);
    setFlag(json, "top", group.top);
    setNumber(json, "topTime", group.topTime);
    setFlag(json, "showName", group.showName);
    setNumber(json, "joinTime", group.joinTime);
    setNumber(json, "createTime", group.createTime);
    setFlag(json, "system", group.system);
    setFlag(json, "fixed", group.fixed);
    // Comes from its own key and is not worked out from the member list. A case with three members
    // and no "count" leaves the group's count as it was, which lets a case describe a group whose
    // count and loaded members differ.
    setNumber(json, "count", group.count);
    group.md5 = textOf(json, "md5", group.md5);
    group.headMd5 = textOf(json, "headMd5", group.headMd5);
    loadMembers(json.value("heads"), group.heads);
    group.memberMd5 = textOf(json, "memberMd5", group.memberMd5);
    loadMembers(json.value("members"), group.members);
    setNumber(json, "sort", group.sort);
}

// ---- Small records ----

inline QJsonObject hello(const CHello& hello) {
    return QJsonObject{{"id", text(hello.id)},
                       {"name", text(hello.name)},
                       {"mesSvrId", text(hello.mesSvrId)},
                       {"fromType", hello.fromType},
                       {"sourceType", hello.sourceType},
                       {"status", hello.status},
                       {"time", int64(hello.time)},
                       {"message", text(hello.message)},
                       {"des", hello.des}};
}

inline QJsonObject state(const CState& state) {
    // Built by hand because the paths are bare texts and not records; loadState reads them back as
    // plain strings.
    QJsonArray paths;
    for (const UnicodeString& path : state.paths) {
        paths.append(text(path));
    }
    return QJsonObject{{"id", text(state.id)},
                       {"paths", paths},
                       {"status", state.status},
                       {"time", int64(state.time)}};
}

inline void loadState(const QJsonObject& json, CState& state) {
    state.id = textOf(json, "id", state.id);
    for (const QJsonValue& value : json.value("paths").toArray()) {
        // Adds after the paths already there. An array element that is not a string still adds an
        // entry, an empty one, so the number of new paths equals the length of the array.
        state.paths.push_back(toUnicode(value.toString()));
    }
    setNumber(json, "status", state.status);
    setNumber(json, "time", state.time);
}

inline QJsonObject cloudFile(const CCloudFile& file) {
    // The length and createTime pass through int64 and share its limit: above 2^53 neighbouring
    // values can no longer be told apart in a snapshot.
    return QJsonObject{{"id", text(file.id)},
                       {"name", text(file.name)},
                       {"md5", text(file.md5)},
                       {"fileType", text(file.fileType)},
                       {"ownerId", text(file.ownerId)},
                       {"ownerName", text(file.ownerName)},
                       {"description", text(file.description)},
                       {"length", int64(file.length)},
                       {"createTime", int64(file.createTime)}};
}

inline QJsonObject app(const CApp& app) {
    return QJsonObject{{"id", text(app.id)},
                       {"name", text(app.name)},
                       {"appType", text(app.appType)},
                       {"desc", text(app.desc)},
                       {"url", text(app.url)},
                       {"configUrl", text(app.configUrl)},
                       {"iconUrl", text(app.iconUrl)},
                       {"iconMd5", text(app.iconMd5)},
                       {"iconId", text(app.iconId)},
                       {"iconExt", text(app.iconExt)},
                       {"iconSize", int64(app.iconSize)},
                       {"status", app.status},
                       {"isVisible", app.isVisible},
                       {"md5", text(app.md5)}};
}

inline QJsonObject session(const CSession& session) {
    return QJsonObject{{"id", text(session.id)},     {"name", text(session.name)},
                       {"belong", session.belong},   {"unread", session.unread},
                       {"disturb", session.disturb}, {"top", session.top},
                       {"desc", text(session.desc)}, {"time", int64(session.time)}};
}

// Has no lists to append to and only assigns, so loading the same object twice leaves the session
// as after the first time.
inline void loadSession(const QJsonObject& json, CSession& session) {
    session.id = textOf(json, "id", session.id);
    session.name = textOf(json, "name", session.name);
    setNumber(json, "belong", session.belong);
    setNumber(json, "unread", session.unread);
    setFlag(json, "disturb", session.disturb);
    setFlag(json, "top", session.top);
    session.desc = textOf(json, "desc", session.desc);
    setNumber(json, "time", session.time);
}

// ---- Case files ----

// The JSON files of a case folder, sorted by name.
inline QStringList caseFiles(const QString& folder) {
    QDir dir(folder);
    // Takes plain files directly in the folder, not in its subfolders. A folder that does not
    // exist gives an empty list, which addCaseRows turns into a failure. Names are compared as
    // text, so case10.json comes before case2.json.
    QStringList names = dir.entryList({"*.json"}, QDir::Files, QDir::Name);
    for (QString& name : names) {
        // The entries are bare file names; putting the folder in front makes them paths that
        // readCase can open. A relative folder gives relative paths.
        name = dir.filePath(name);
    }
    return names;
}

// The "path" column of a test's _data table: one row per case file of the
// folder, named after the file.
inline void addCaseRows(const QString& folder) {
    // The column has to exist before the first row is added, and a test fetches it under this name
    // and type.
    QTest::addColumn<QString>("path");
    const QStringList files = caseFiles(folder);
    // A mistyped or empty folder fails here with its name, instead of leaving a table without rows
    // that would check nothing. The macro returns from this function only, so statements after the
    // call in the data function still run.
    QVERIFY2(!files.isEmpty(), qPrintable(folder));
    for (const QString& path : files) {
        // Only the last suffix is cut off, so group.empty.json gives the row "group.empty";
        // cutting at the first dot would name it "group", the same as other files starting that
        // way.
        QTest::newRow(qPrintable(QFileInfo(path).completeBaseName())) << path;
    }
}

// Gives an empty object when the file cannot be opened, is not valid JSON, or holds something
// other than an object at the top. None of these is reported here; checkCase notices them because
// the key it needs is absent.
inline QJsonObject readCase(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QJsonObject();
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Indented, keys sorted: how an expected value is compared and shown.
inline QString show(const QJsonValue& value) {
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented));
    }
    // QJsonDocument holds only an object or an array, so any other value is wrapped in an array to
    // be printed: 5 shows as [5]. A true array is printed indented over several lines and so stays
    // different from a wrapped value. An absent value shows as [null], just like a real null.
    QJsonArray holder{value};
    return QString::fromUtf8(QJsonDocument(holder).toJson(QJsonDocument::Compact));
}

// With QIRO_UPDATE_SNAPSHOTS=1 in the environment, a case's "expected" is
// rewritten with what the code gave (review the diff before committing).
inline bool updatingSnapshots() {
    // An unset variable or one that is not a number reads as 0, so a value such as "true" does not
    // turn updating on.
    return qEnvironmentVariableIntValue("QIRO_UPDATE_SNAPSHOTS") == 1;
}

inline void writeExpected(const QString& path, const QString& key, const QJsonValue& actual) {
    // The case is read again from disk, and before the file is opened below, since opening with
    // Truncate empties it. Its other keys, such as the input, are thereby kept, and two calls for
    // one path with different keys both last, as the second sees what the first wrote.
    QJsonObject json = readCase(path);
    json.insert(key, actual);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The whole object is written anew, so the first update of a handwritten case may also
        // change its indentation and sort its keys, not just the value under key.
        file.write(QJsonDocument(json).toJson(QJsonDocument::Indented));
    }
}

// Compares what the code gave with the case's value under key ("expected" or
// another), or, while snapshots are updated, writes it there.
inline void checkCase(const QString& path, const QJsonObject& test, const QString& key,
                      const QJsonValue& actual) {
    if (updatingSnapshots()) {
        // Nothing is compared in this mode: the check ends here without a failure, whatever the
        // code gave.
        writeExpected(path, key, actual);
        return;
    }
    // Tested apart from the comparison because show prints an absent value and a null alike, so a
    // null result would otherwise match a case that lacks the key. The macros return from this
    // function only; the calling test goes on after a failure.
    QVERIFY2(test.contains(key), qPrintable(path + " has no " + key));
    // Compared as texts so that a failure prints readable JSON. Key order plays no part, as both
    // sides are printed with sorted keys, but the order within arrays does count.
    QCOMPARE(show(actual), show(test.value(key)));
}

}  // namespace RecordDump

// CKeptWrites::Record: the kinds of the user's writes kept, and their
// text in the file (a JSON object whose "kind" names the kind; a kind this
// version does not know is skipped, its slots left alone).
#include "KeptWrites.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <iterator>

#include "JsonRead.h"
#include "Message.h"
#include "MsgAttachJson.h"
#include "MsgAttach.h"
#include "Utility.h"

namespace {

// The order must follow Record::Kind: encode() takes the name at the kind's number, and decode()
// turns the position found back into the kind. "path" stands at position 4, so AttachPath must be
// 4. The names are what the file holds, so changing one makes records already written unknown.
const char* const kKindNames[] = {"delete", "withdraw", "hello",   "helloStatus", "path",
                                  "clear",  "read",     "ownText", "idChange"};

// Shared by all threads. Relaxed order is enough, as the number guards no other data.
std::atomic<quint64> g_keyComparisons{0};

}  // namespace

// Writes only the fields its kind uses. Some JSON keys serve several kinds with different
// meanings, so a key can be read properly only together with "kind".
QByteArray CKeptWrites::Record::encode() const {
    const Record& record = *this;
    QJsonObject object{{QStringLiteral("kind"), QString::fromLatin1(kKindNames[record.kind])}};
    switch (record.kind) {
        // A withdrawal is a delete's pair of ids plus the marker's fields, so it writes its own
        // part and falls through for the pair.
        case Record::Withdrawal:
            object.insert(QStringLiteral("belong"), record.belong);
            object.insert(QStringLiteral("marker"), toQString(record.markerId));
            object.insert(QStringLiteral("time"), QJsonValue(record.markerTime));
            [[fallthrough]];
        case Record::Delete:
        case Record::AttachPath:
            object.insert(QStringLiteral("conv"), toQString(record.conversation));
            object.insert(QStringLiteral("id"), toQString(record.messageId));
            // Three kinds share this branch, but the path belongs to one of them.
            if (record.kind == Record::AttachPath) {
                object.insert(QStringLiteral("path"), toQString(record.path));
            }
            break;
        // Writes the request's details, then falls through for the two fields a bare status change
        // has too: who asked, and the status.
        case Record::Hello:
            object.insert(QStringLiteral("targetName"), toQString(record.hello.name));
            object.insert(QStringLiteral("mesSvrId"), toQString(record.hello.mesSvrId));
            object.insert(QStringLiteral("fromType"), record.hello.fromType);
            object.insert(QStringLiteral("sourceType"), record.hello.sourceType);
            object.insert(QStringLiteral("time"), QJsonValue(record.hello.time));
            object.insert(QStringLiteral("message"), toQString(record.hello.message));
            object.insert(QStringLiteral("des"), record.hello.des);
            [[fallthrough]];
        case Record::HelloStatus:
            object.insert(QStringLiteral("targetId"), toQString(record.hello.id));
            object.insert(QStringLiteral("status"), record.hello.status);
            break;
        case Record::Clear:
            object.insert(QStringLiteral("time"), QJsonValue(record.markerTime));
            if (record.ownTextsUpTo > 0) {
                object.insert(QStringLiteral("ownTime"), QJsonValue(record.ownTextsUpTo));
            }
            // The object is written even when the map is empty, since its presence is what tells
            // decode() that the bounds are per table. Without it, markerTime would be taken as the
            // bound of every table.
            if (record.perTable) {
                QJsonObject tables;
                for (const auto& table : record.tables) {
                    tables.insert(toQString(table.first), QJsonValue(table.second));
                }
                object.insert(QStringLiteral("tables"), tables);
            }
            break;
        case Record::Read:
            object.insert(QStringLiteral("conv"), toQString(record.conversation));
            object.insert(QStringLiteral("time"), QJsonValue(record.markerTime));
            break;
        case Record::OwnText:
            object.insert(QStringLiteral("conv"), toQString(record.conversation));
            object.insert(QStringLiteral("id"), toQString(record.messageId));
            object.insert(QStringLiteral("text"), record.text);
            break;
        case Record::IdChange:
            object.insert(QStringLiteral("conv"), toQString(record.conversation));
            object.insert(QStringLiteral("id"), toQString(record.messageId));
            object.insert(QStringLiteral("marker"), toQString(record.markerId));
            object.insert(QStringLiteral("time"), QJsonValue(record.markerTime));
            object.insert(QStringLiteral("belong"), record.belong);
            break;
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Rebuilds a record from what encode() wrote. Bytes that are not a JSON object give an empty kind,
// which matches no name, and the record is left untouched. A known kind that lacks a field it
// needs also gives false, but by then the fields have been overwritten, so the record must not be
// used.
bool CKeptWrites::Record::decode(const QByteArray& payload) {
    Record& record = *this;
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    const QString kind = object.value(QStringLiteral("kind")).toString();
    const auto known =
        std::find_if(std::begin(kKindNames), std::end(kKindNames),
                     [&kind](const char* name) { return kind == QLatin1String(name); });
    if (known == std::end(kKindNames)) {
        return false;
    }
    // The distance from the start of the names is the kind's number: "clear" is at position 5 and
    // gives Kind(5).
    record.kind = Record::Kind(known - std::begin(kKindNames));
    const auto text = [&object](const char* key) {
        return jsonText(object.value(QLatin1String(key)));
    };
    // Fields are read whatever the kind is; the switch at the end checks those that this kind
    // cannot do without.
    record.conversation = text("conv");
    record.messageId = text("id");
    record.path = text("path");
    record.belong = jsonInt(object.value(QStringLiteral("belong")));
    record.markerId = text("marker");
    record.markerTime = jsonStamp(object.value(QStringLiteral("time")));
    record.hello.id = text("targetId");
    record.hello.name = text("targetName");
    record.hello.mesSvrId = text("mesSvrId");
    record.hello.fromType = jsonInt(object.value(QStringLiteral("fromType")));
    record.hello.sourceType = jsonInt(object.value(QStringLiteral("sourceType")));
    record.hello.status = jsonInt(object.value(QStringLiteral("status")));
    record.hello.time = record.markerTime;  // "time" is the request's too
    record.hello.message = text("message");
    record.hello.des = jsonFlag(object.value(QStringLiteral("des")));
    record.text = object.value(QStringLiteral("text")).toObject();
    record.ownTextsUpTo = jsonStamp(object.value(QStringLiteral("ownTime")));
    // A clear of an older version has one bound for every table.
    const QJsonValue tables = object.value(QStringLiteral("tables"));
    record.perTable = record.kind == Record::Clear && tables.isObject();
    record.tables.clear();
    if (record.perTable) {
        const QJsonObject bounds = tables.toObject();
        for (auto it = bounds.begin(); it != bounds.end(); ++it) {
            const qint64 time = jsonStamp(it.value());
            // A bound of 0 or less need not be kept, because clearedUpTo() answers 0 for a table
            // it does not find. From {"a":5,"b":0} only a is stored, and b still gives 0.
            if (time > 0) {
                record.tables[toUnicode(it.key())] = time;
            }
        }
    }
    switch (record.kind) {
        case Record::Delete:
        case Record::Withdrawal:
        case Record::AttachPath:
            return !record.conversation.empty() && !record.messageId.empty();
        case Record::Hello:
        case Record::HelloStatus:
            return !record.hello.id.empty();
        case Record::Clear:
            // clearOf() sets at least 1, so a clear with an empty table list passes this test too.
            return record.markerTime > 0;
        case Record::Read:
            return !record.conversation.empty();
        // Builds the message once as a trial, so a text that cannot be restored is refused here.
        // Its inner id must match the record's own, because key() goes by the record's id while
        // toMessage() hands out the inner one.
        case Record::OwnText: {
            CMessage text;
            return !record.conversation.empty() && !record.messageId.empty() &&
                   record.toMessage(text) && text.id == record.messageId;
        }
        case Record::IdChange:
            return !record.conversation.empty() && !record.messageId.empty() &&
                   !record.markerId.empty();
    }
    // Each kind above returns by itself; this is reached only if a name is added to kKindNames
    // without a case here.
    return false;
}

// An id change is not counted, although it carries a conversation and a message id as well.
bool CKeptWrites::Record::onText() const {
    return kind == Delete || kind == Withdrawal || kind == AttachPath || kind == OwnText;
}

// Narrower than onText(): a stored path or the user's own text concerns a message without hiding
// it.
bool CKeptWrites::Record::hidesText() const {
    return kind == Delete || kind == Withdrawal;
}

// Both ids must be filled: encode() would write an empty one, but decode() refuses it.
CKeptWrites::Record CKeptWrites::Record::deleteOf(const UnicodeString& conversation,
                                                  const UnicodeString& messageId) {
    Record record;
    record.kind = Delete;
    record.conversation = conversation;
    record.messageId = messageId;
    return record;
}

// For the same message this has a different key from deleteOf(), since the kind is part of the
// key.
CKeptWrites::Record CKeptWrites::Record::pathOf(const UnicodeString& conversation,
                                                const UnicodeString& messageId,
                                                const UnicodeString& path) {
    Record record;
    record.kind = AttachPath;
    record.conversation = conversation;
    record.messageId = messageId;
    record.path = path;
    return record;
}

// The time goes into hello.time alone. After decode() markerTime holds it too, as both are read
// from the JSON key "time".
CKeptWrites::Record CKeptWrites::Record::helloOf(const CHello& hello) {
    Record record;
    record.kind = Hello;
    record.hello.copyFrom(hello);
    return record;
}

CKeptWrites::Record CKeptWrites::Record::statusOf(const UnicodeString& requesterId, int status) {
    Record record;
    record.kind = HelloStatus;
    record.hello.id = requesterId;
    record.hello.status = status;
    return record;
}

// One bound for all tables; it must be above 0, or decode() refuses the record.
CKeptWrites::Record CKeptWrites::Record::clearUpTo(qint64 time, qint64 ownTextsUpTo) {
    Record record;
    record.kind = Clear;
    record.markerTime = time;
    record.ownTextsUpTo = ownTextsUpTo;
    return record;
}

// Gives each table a bound of its own and uses the highest as the record's time. With a at 100 and
// b at 250, markerTime is 250, while clearedUpTo() still answers 100 for a, 250 for b and 0 for a
// table not listed.
CKeptWrites::Record CKeptWrites::Record::clearOf(const std::map<UnicodeString, qint64>& tables,
                                                 qint64 ownTextsUpTo) {
    Record record;
    record.kind = Clear;
    record.perTable = true;
    record.tables = tables;
    // Never 0: a kept clear needs a time (its key, and what an older
    // version reads).
    record.markerTime = 1;
    for (const auto& table : tables) {
        record.markerTime = std::max(record.markerTime, table.second);
    }
    record.ownTextsUpTo = ownTextsUpTo;
    return record;
}

// 0 means that this clear has no bound for the table. With per-table bounds markerTime must not be
// used instead, since it is the highest bound of them all.
qint64 CKeptWrites::Record::clearedUpTo(const UnicodeString& table) const {
    if (!perTable) {
        return markerTime;
    }
    const auto bound = tables.find(table);
    return bound != tables.end() ? bound->second : 0;
}

// The time is not part of the key, so two reads of one conversation have equal keys however far
// apart their times are.
CKeptWrites::Record CKeptWrites::Record::readOf(const UnicodeString& conversation,
                                                qint64 lastTextTime) {
    Record record;
    record.kind = Read;
    record.conversation = conversation;
    record.markerTime = lastTextTime;
    return record;
}

// Keeps the whole message as JSON, so that toMessage() can build it again from the record alone. A
// field added here must be read there too. The des flag is not kept; toMessage() sets it to false.
CKeptWrites::Record CKeptWrites::Record::ownTextOf(const CMessage& message) {
    Record record;
    record.kind = OwnText;
    record.conversation = message.conversationId();
    record.messageId = message.id;
    QJsonObject text{{QStringLiteral("id"), toQString(message.id)},
                     {QStringLiteral("time"), QJsonValue(message.time)},
                     {QStringLiteral("status"), message.status},
                     {QStringLiteral("belong"), message.belong},
                     {QStringLiteral("sourceId"), toQString(message.sourceId)},
                     {QStringLiteral("sourceName"), toQString(message.sourceName)},
                     {QStringLiteral("targetId"), toQString(message.targetId)},
                     {QStringLiteral("targetName"), toQString(message.targetName)},
                     {QStringLiteral("isContinuity"), message.isContinuity}};
    // msgType must go with the content, because parsing the content back needs the type. A message
    // without an attachment has neither key.
    if (message.attach) {
        text.insert(QStringLiteral("msgType"), message.attach->msgType);
        text.insert(QStringLiteral("message"), msgAttachToJson(*message.attach));
        // The file to send again: no content object holds a local path.
        text.insert(QStringLiteral("path"), toQString(message.attach->attachPath));
    }
    record.text = text;
    return record;
}

// Borrows fields made for other kinds: messageId holds the local id, markerId the server's id,
// markerTime the time and belong the status. Code that reads belong or markerId must look at the
// kind first.
CKeptWrites::Record CKeptWrites::Record::idChangeOf(const UnicodeString& conversation,
                                                    const UnicodeString& localId,
                                                    const UnicodeString& serverId, qint64 time,
                                                    int status) {
    Record record;
    record.kind = IdChange;
    record.conversation = conversation;
    record.messageId = localId;
    record.markerId = serverId;
    record.markerTime = time;
    record.belong = status;
    return record;
}

// The reverse of ownTextOf(). For another kind or an empty text it returns false before touching
// out; when only the id is missing, out has already been filled.
bool CKeptWrites::Record::toMessage(CMessage& out) const {
    if (kind != OwnText || text.isEmpty()) {
        return false;
    }
    const auto field = [this](const char* key) { return jsonText(text.value(QLatin1String(key))); };
    out.id = field("id");
    out.time = jsonStamp(text.value(QStringLiteral("time")));
    out.status = jsonInt(text.value(QStringLiteral("status")));
    out.belong = jsonInt(text.value(QStringLiteral("belong")));
    out.sourceId = field("sourceId");
    out.sourceName = field("sourceName");
    out.targetId = field("targetId");
    out.targetName = field("targetName");
    out.isContinuity = jsonInt(text.value(QStringLiteral("isContinuity")));
    out.des = false;
    // The attachment out came with is released before the pointer is set anew, so a message object
    // can be reused.
    deleteMsgAttach(out.attach);
    out.attach = parseMsgAttachJson(text.value(QStringLiteral("message")).toObject(),
                                    jsonInt(text.value(QStringLiteral("msgType"))));
    // The path comes from the record's own key, not from the parsed content, and must be set after
    // parsing has made the attachment.
    out.attach->attachPath = field("path");
    return !out.id.empty();
}

bool CKeptWrites::Record::sameKey(const Record& other) const {
    return key() == other.key();
}

// Says which records count as the same write. The kind is always part of it, and fields the kind
// does not use keep their initial values, so they must be alike in every new Key.
CKeptWrites::Record::Key CKeptWrites::Record::key() const {
    Key key;
    key.kind = kind;
    switch (kind) {
        case Clear:
            // Each clear is its own: none replaces an earlier one.
            key.time = markerTime;
            break;
        case Read:
            key.first = conversation;
            break;
        // Both go by the requester's id, yet a request and a status change for one person stay
        // apart through their kinds.
        case Hello:
        case HelloStatus:
            key.first = hello.id;
            break;
        // Here a message is named by its conversation and id together. An id change goes by the
        // local id, not by the server's.
        default:
            key.first = conversation;
            key.second = messageId;
            break;
    }
    return key;
}

// Counts each call, including those made through sameKey(). The numbers are compared first, so
// keys that differ in kind or time never reach the text comparison.
bool CKeptWrites::Record::Key::operator==(const Key& other) const {
    g_keyComparisons.fetch_add(1, std::memory_order_relaxed);
    return kind == other.kind && time == other.time && first == other.first &&
           second == other.second;
}

// Uses the same four fields as operator==, so equal keys hash alike; a field hashed here but not
// compared there would break lookups. Multiplying between the parts makes their order count, so
// first and second swapped will normally give another hash. Overflow simply wraps, as the type is
// unsigned.
std::size_t CKeptWrites::Record::KeyHash::operator()(const Key& key) const {
    const std::hash<UnicodeString> text;
    std::size_t hash = std::hash<qint64>()(key.time) ^ std::size_t(key.kind);
    for (const UnicodeString* part : {&key.first, &key.second}) {
        hash = hash * 1000003u ^ text(*part);
    }
    return hash;
}

// The total over all records and threads since the program started; the difference between two
// readings gives the cost of the work between them.
quint64 CKeptWrites::keyComparisons() {
    return g_keyComparisons.load(std::memory_order_relaxed);
}

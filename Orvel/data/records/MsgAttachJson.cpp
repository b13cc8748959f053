/*
 * Turns a message's content into its JSON object and back, switching on the type number in both
 * directions. The number is not part of the object, so the caller must keep it beside the JSON and
 * hand it to the parser. Writer and reader are tied only by their key names: a key renamed on one
 * side alone loses its value on the way through. Rich link items have their own pair of helpers,
 * bound by the same rule.
 */
#include "MsgAttachJson.h"

#include <QJsonArray>

#include "JsonRead.h"

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

QJsonValue textValue(const UnicodeString& text) {
    return QJsonValue(toQString(text));
}

// Null when the object is not a T. That can happen although msgType says so, because copyFrom
// carries msgType across classes; the writer then falls back to 0 or an empty value.
template <class T>
const T* as(const CMsgAttachBase& content) {
    return dynamic_cast<const T*>(&content);
}

// The file keys shared by images, voices, files and videos.
void writeFileKeys(const CMsgAttachBase& content, QJsonObject& json) {
    json.insert(key("attachId"), textValue(content.attachId));
    json.insert(key("attachExt"), textValue(content.attachExt));
    json.insert(key("length"), QJsonValue(content.length));
}

// Fills only the shared keys; the caller has already made the object of the right class, whose
// constructor set msgType.
void readFileKeys(const QJsonObject& json, CMsgAttachBase& content) {
    content.attachId = jsonText(json.value(key("attachId")));
    content.attachExt = jsonText(json.value(key("attachExt")));
    // Sizes travel as whole numbers; one beyond 32 bits reads 0.
    content.length = jsonInt(json.value(key("length")));
}

// A field added to CRichLinkItem has to be added here and in richLinkItemFromJson, or it is lost
// once the link has been through JSON.
QJsonObject richLinkItemToJson(const CRichLinkItem& item) {
    QJsonObject json;
    json.insert(key("title"), textValue(item.title));
    json.insert(key("desc"), textValue(item.desc));
    json.insert(key("type"), QJsonValue(item.type));
    json.insert(key("url"), textValue(item.url));
    json.insert(key("pubtime"), QJsonValue(item.pubtime));
    json.insert(key("thumburl"), textValue(item.thumburl));
    json.insert(key("width"), QJsonValue(item.width));
    json.insert(key("height"), QJsonValue(item.height));
    return json;
}

CRichLinkItem richLinkItemFromJson(const QJsonObject& json) {
    CRichLinkItem item;
    item.title = jsonText(json.value(key("title")));
    item.desc = jsonText(json.value(key("desc")));
    item.type = jsonInt(json.value(key("type")));
    item.url = jsonText(json.value(key("url")));
    item.pubtime = jsonInt(json.value(key("pubtime")));
    item.thumburl = jsonText(json.value(key("thumburl")));
    item.width = jsonInt(json.value(key("width")));
    item.height = jsonInt(json.value(key("height")));
    return item;
}

}  // namespace

QJsonObject msgAttachToJson(const CMsgAttachBase& content) {
    QJsonObject json;
    switch (content.msgType) {
        case MsgTypeText:
            json.insert(key("txt"), textValue(content.text));
            break;
        // The braces limit the local pointer to this case: C++ does not let a later case label
        // jump past an initialised variable.
        case MsgTypeImage: {
            writeFileKeys(content, json);
            const auto* image = as<CMsgImg>(content);
            // The key is written even when the class does not match, so an object for this type
            // has the same keys either way.
            json.insert(key("thumbw"), QJsonValue(image ? image->thumbw : 0));
            json.insert(key("thumbh"), QJsonValue(image ? image->thumbh : 0));
            break;
        }
        case MsgTypeAudio: {
            writeFileKeys(content, json);
            const auto* audio = as<CMsgAudio>(content);
            json.insert(key("voicelength"), QJsonValue(audio ? audio->voicelength : 0));
            break;
        }
        case MsgTypePosition: {
            const auto* position = as<CMsgPosition>(content);
            json.insert(key("lo"), QJsonValue(position ? position->lo : 0.0));
            json.insert(key("la"), QJsonValue(position ? position->la : 0.0));
            // The common text field travels under a different key by type: "txt" for a text,
            // "address" here, "title" for a file. The position's attachId is not written, so it
            // does not come back from the parser.
            json.insert(key("address"), textValue(content.text));
            break;
        }
        case MsgTypeFile:
            writeFileKeys(content, json);
            json.insert(key("title"), textValue(content.text));
            json.insert(key("md5"), textValue(content.md5));
            break;
        case MsgTypeRichLink: {
            QJsonArray items;
            // A content of another class marked as a rich link gives an empty array and category
            // 0.
            if (const auto* link = as<CMsgRichTextLink>(content)) {
                for (const CRichLinkItem& item : link->items) {
                    items.append(richLinkItemToJson(item));
                }
            }
            // Derived from the array, so two items give 2. The parser does not read it back; it
            // goes by the items themselves.
            json.insert(key("category"), QJsonValue(items.size()));
            json.insert(key("items"), items);
            break;
        }
        case MsgTypeVideo: {
            writeFileKeys(content, json);
            const auto* video = as<CMsgVideo>(content);
            json.insert(key("movielength"), QJsonValue(video ? video->movielength : 0));
            break;
        }
        case MsgTypeTurnback: {
            const auto* turnback = as<CMsgTurnback>(content);
            json.insert(key("id"), textValue(turnback ? turnback->id : UnicodeString()));
            break;
        }
        default:
            // A shake carries nothing; an unknown type is not sent on.
            break;
    }
    return json;
}

// Each case returns a fresh object made with new, which the caller then owns. The class's
// constructor sets msgType, so it need not be assigned here.
CMsgAttachBase* parseMsgAttachJson(const QJsonObject& json, int msgType) {
    switch (msgType) {
        case MsgTypeText: {
            auto* text = new CMsgText();
            text->text = jsonText(json.value(key("txt")));
            return text;
        }
        case MsgTypeImage: {
            auto* image = new CMsgImg();
            readFileKeys(json, *image);
            image->thumbw = jsonInt(json.value(key("thumbw")));
            image->thumbh = jsonInt(json.value(key("thumbh")));
            // Set on reading because the writer leaves this text out; the other fixed texts below
            // are set for the same reason.
            image->text = L"[图片]";
            return image;
        }
        case MsgTypeAudio: {
            auto* audio = new CMsgAudio();
            readFileKeys(json, *audio);
            audio->voicelength = jsonInt(json.value(key("voicelength")));
            audio->text = L"[语音]";
            return audio;
        }
        case MsgTypePosition: {
            auto* position = new CMsgPosition();
            // Coordinates have fractions, so they are read as reals, unlike the whole numbers of
            // the other types.
            position->lo = jsonReal(json.value(key("lo")));
            position->la = jsonReal(json.value(key("la")));
            position->text = jsonText(json.value(key("address")));
            return position;
        }
        case MsgTypeFile: {
            // The JSON has no local path, so attachPath stays empty here, and
            // CMessage::attachLocalPath returns it empty until someone fills it in.
            auto* file = new CMsgFile();
            readFileKeys(json, *file);
            file->text = jsonText(json.value(key("title")));
            file->md5 = jsonText(json.value(key("md5")));
            return file;
        }
        case MsgTypeRichLink: {
            auto* link = new CMsgRichTextLink();
            const QJsonArray items = jsonArray(json.value(key("items")));
            for (const QJsonValue& element : items) {
                link->items.push_back(richLinkItemFromJson(jsonObject(element)));
                // Only the first title with text is taken: items titled "", "A" and "B" give "A",
                // because the text is still empty at the second item and no longer at the third.
                if (link->text.empty()) {
                    link->text = link->items.back().title;
                }
            }
            return link;
        }
        case MsgTypeVideo: {
            auto* video = new CMsgVideo();
            readFileKeys(json, *video);
            video->movielength = jsonInt(json.value(key("movielength")));
            video->text = L"[视频]";
            return video;
        }
        case MsgTypeShake: {
            // Nothing is read from the object, as the writer puts nothing in it for a shake.
            auto* shake = new CMsgShake();
            shake->text = L"[抖动]";
            return shake;
        }
        case MsgTypeTurnback: {
            auto* turnback = new CMsgTurnback();
            turnback->id = jsonText(json.value(key("id")));
            turnback->text = L"[消息撤回]";
            return turnback;
        }
        default: {
            // The requested type number is not kept: 42 comes back as msgType 0. Written again,
            // such a content gives the empty object, so the keys it was read from are gone.
            auto* unsupported = new CMsgAttachBase();
            unsupported->text = L"[暂不支持该信息类型]";
            return unsupported;
        }
    }
}

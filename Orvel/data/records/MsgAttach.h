#pragma once
// The content of a chat message, one class per content type (`msgType`).
// A message owns its content; contents are copied with cloneMsgAttach and
// freed with deleteMsgAttach.
#include <vector>

#include "UnicodeString.h"

// Content types.
enum MsgType : int {
    MsgTypeText = 2,
    MsgTypeImage = 3,
    MsgTypeAudio = 4,
    MsgTypePosition = 5,
    MsgTypeFile = 6,
    MsgTypeRichLink = 7,
    MsgTypeVideo = 8,
    MsgTypeShake = 9,
    MsgTypeTurnback = 10,
};

class CMsgAttachBase {
public:
    CMsgAttachBase() = default;
    // Virtual because copyFrom carries msgType across classes: a content is
    // always freed as the class it was made as, whatever its msgType says.
    virtual ~CMsgAttachBase() = default;

    // attachId, text, md5, length, attachExt, msgType and attachPath.
    virtual void copyFrom(const CMsgAttachBase& other);

    UnicodeString attachId;  // server file id (a position: its message id)
    UnicodeString text;      // display text
    UnicodeString md5;
    double length = 0;        // file size in bytes
    UnicodeString attachExt;  // extension without the dot
    int msgType = 0;
    UnicodeString attachPath;  // local file, once known
};

class CMsgText : public CMsgAttachBase {
public:
    CMsgText() { msgType = MsgTypeText; }
};

class CMsgImg : public CMsgAttachBase {
public:
    CMsgImg() { msgType = MsgTypeImage; }
    void copyFrom(const CMsgAttachBase& other) override;
    int thumbw = 0;
    int thumbh = 0;
};

class CMsgAudio : public CMsgAttachBase {
public:
    CMsgAudio() { msgType = MsgTypeAudio; }
    void copyFrom(const CMsgAttachBase& other) override;
    int voicelength = 0;
};

class CMsgPosition : public CMsgAttachBase {
public:
    CMsgPosition() { msgType = MsgTypePosition; }
    void copyFrom(const CMsgAttachBase& other) override;
    double lo = 0;  // longitude
    double la = 0;  // latitude
};

class CMsgFile : public CMsgAttachBase {
public:
    CMsgFile() { msgType = MsgTypeFile; }
};

// One item of a rich link.
struct CRichLinkItem {
    UnicodeString title;
    UnicodeString desc;
    int type = 0;
    UnicodeString url;
    double pubtime = 0;
    UnicodeString thumburl;
    int width = 0;
    int height = 0;
};

class CMsgRichTextLink : public CMsgAttachBase {
public:
    CMsgRichTextLink() { msgType = MsgTypeRichLink; }
    // Replaces its own items by copies of the other's, in order.
    void copyFrom(const CMsgAttachBase& other) override;
    std::vector<CRichLinkItem> items;
};

class CMsgVideo : public CMsgAttachBase {
public:
    CMsgVideo() { msgType = MsgTypeVideo; }
    void copyFrom(const CMsgAttachBase& other) override;
    int movielength = 0;
};

class CMsgShake : public CMsgAttachBase {
public:
    CMsgShake() { msgType = MsgTypeShake; }
};

// Marks a withdrawn message.
class CMsgTurnback : public CMsgAttachBase {
public:
    CMsgTurnback() { msgType = MsgTypeTurnback; }
    void copyFrom(const CMsgAttachBase& other) override;
    UnicodeString id;  // the withdrawn message's id
};

// A new content of the class content->msgType names, filled by that class's
// copyFrom; a plain CMsgAttachBase with the same msgType for other types;
// null for null.
CMsgAttachBase* cloneMsgAttach(const CMsgAttachBase* content);
// Frees a content; null is ignored.
void deleteMsgAttach(CMsgAttachBase* content);

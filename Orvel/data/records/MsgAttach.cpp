/*
 * Copies, clones and frees message contents. Each overriding copyFrom lets the base take the
 * common fields, then adds its own if the source has the same class. Cloning picks the new
 * object's class by msgType and leaves the filling to that class's copyFrom.
 */
#include "MsgAttach.h"

void CMsgAttachBase::copyFrom(const CMsgAttachBase& other) {
    attachId = other.attachId;
    text = other.text;
    md5 = other.md5;
    length = other.length;
    attachExt = other.attachExt;
    // Overwrites the type set by the constructor: an image filled from a voice stays a CMsgImg but
    // then says MsgTypeAudio. Code that needs the class's own fields must therefore check the
    // class too.
    msgType = other.msgType;
    attachPath = other.attachPath;
}

// The own fields are taken only from a content of the same class: a content
// of another class has none to give.

void CMsgImg::copyFrom(const CMsgAttachBase& other) {
    CMsgAttachBase::copyFrom(other);
    if (const auto* img = dynamic_cast<const CMsgImg*>(&other)) {
        thumbw = img->thumbw;
        thumbh = img->thumbh;
    }
}

void CMsgAudio::copyFrom(const CMsgAttachBase& other) {
    CMsgAttachBase::copyFrom(other);
    if (const auto* audio = dynamic_cast<const CMsgAudio*>(&other)) {
        voicelength = audio->voicelength;
    }
}

void CMsgPosition::copyFrom(const CMsgAttachBase& other) {
    CMsgAttachBase::copyFrom(other);
    if (const auto* position = dynamic_cast<const CMsgPosition*>(&other)) {
        lo = position->lo;
        la = position->la;
    }
}

void CMsgRichTextLink::copyFrom(const CMsgAttachBase& other) {
    // Copying onto itself would otherwise clear the items before they are copied.
    if (&other == this) {
        return;
    }
    CMsgAttachBase::copyFrom(other);
    items.clear();
    if (const auto* link = dynamic_cast<const CMsgRichTextLink*>(&other)) {
        items = link->items;
    }
}

void CMsgVideo::copyFrom(const CMsgAttachBase& other) {
    CMsgAttachBase::copyFrom(other);
    if (const auto* video = dynamic_cast<const CMsgVideo*>(&other)) {
        movielength = video->movielength;
    }
}

void CMsgTurnback::copyFrom(const CMsgAttachBase& other) {
    CMsgAttachBase::copyFrom(other);
    if (const auto* turnback = dynamic_cast<const CMsgTurnback*>(&other)) {
        id = turnback->id;
    }
}

CMsgAttachBase* cloneMsgAttach(const CMsgAttachBase* content) {
    if (!content) {
        return nullptr;
    }
    CMsgAttachBase* copy = nullptr;
    // Chosen by msgType, not by the object's class: a CMsgImg marked MsgTypeAudio is cloned as a
    // CMsgAudio with voicelength 0, since its copyFrom finds no voice to read. A new content type
    // needs a case here, or its own fields are dropped.
    switch (content->msgType) {
        case MsgTypeText:
            copy = new CMsgText();
            break;
        case MsgTypeImage:
            copy = new CMsgImg();
            break;
        case MsgTypeAudio:
            copy = new CMsgAudio();
            break;
        case MsgTypePosition:
            copy = new CMsgPosition();
            break;
        case MsgTypeFile:
            copy = new CMsgFile();
            break;
        case MsgTypeRichLink:
            copy = new CMsgRichTextLink();
            break;
        case MsgTypeVideo:
            copy = new CMsgVideo();
            break;
        case MsgTypeShake:
            copy = new CMsgShake();
            break;
        case MsgTypeTurnback:
            copy = new CMsgTurnback();
            break;
        default:
            copy = new CMsgAttachBase();
            break;
    }
    // Also carries an unlisted msgType over: a content of type 42 becomes a plain CMsgAttachBase
    // that still says 42.
    copy->copyFrom(*content);
    return copy;
}

void deleteMsgAttach(CMsgAttachBase* content) {
    delete content;
}

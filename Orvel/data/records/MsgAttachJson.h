#pragma once
// The content object of a chat message as JSON. It has one shape everywhere:
// in the "message" field of a sent "message" request and of every message
// the server sends, in the message column of a conversation's table and in
// the kept file.
#include <QJsonObject>

#include "MsgAttach.h"

// The content object of the content's msgType: only the keys that type
// carries (a local path, msgType itself and the display texts of images,
// voices, links, videos, shakes and withdrawals are never written). A shake
// and any msgType outside 2 to 10 give the empty object.
QJsonObject msgAttachToJson(const CMsgAttachBase& content);

// A new content of the class msgType names, filled from the object by the
// typed reading rules; never null. Images, voices, videos, shakes and
// withdrawals get their fixed display text, a rich link the first non-empty
// item title. Any msgType outside 2 to 10 gives a plain CMsgAttachBase with
// msgType 0 and the text "[暂不支持该信息类型]". The caller frees it with
// deleteMsgAttach.
CMsgAttachBase* parseMsgAttachJson(const QJsonObject& json, int msgType);

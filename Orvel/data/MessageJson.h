#pragma once
// A server message object read into a CMessage; its content object as JSON
// is MsgAttachJson's.
#include <QJsonObject>

#include "Message.h"
#include "MsgAttachJson.h"

// Fills the message from a server message object: id, time, sender, target
// (the group's id and name for a group conversation), belong, the read mark
// (status 3 when "read" is true, otherwise status is left alone), des (false
// only when the sender is the logged-in user) and a new content. A content
// the message already held is freed first. name and isContinuity are not
// touched.
void parseMessageJson(const QJsonObject& json, CMessage& message);

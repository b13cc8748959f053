#pragma once
// The chat window's decisions that need no screen: what the editor's content
// becomes when sent, what the send keys do, the draft on the conversation
// row, the tool tips, the see-more row after a page, which entries the
// message menu shows (the save-as name and launchable files: FileOpenRules.h).
#include <QList>
#include <QString>

#include "UI/Core/FileOpenRules.h"

class CMsgElementList;

// One message to send: content type 2 text, 3 image (content: the local
// path) and its content.
struct OutgoingMessage {
    int type = 0;
    QString content;
    bool operator==(const OutgoingMessage& other) const {
        return type == other.type && content == other.content;
    }
};

// The messages the editor's content makes, in document order. html is the
// editor's HTML, plainText its plain text. Empty when there is nothing but
// white space; the caller then opens the quick replies.
QList<OutgoingMessage> editorSendPlan(const QString& html, const QString& plainText);
// The same from the elements of content that holds a face or a picture.
QList<OutgoingMessage> elementSendPlan(CMsgElementList elements);

// The draft for the conversation row: the red marker and the editor's text
// with faces as 16 x 16 pictures; empty for an editor holding only blanks.
// Everything the user typed is escaped, so only the marker and the faces are
// markup.
QString draftFromEditorHtml(const QString& html);

enum class SendKeyAction { NotConsumed, InsertLineBreak, Send };
// Return/Enter with or without Ctrl against the "sendMsgHotKey" setting
// (true: Enter sends), Alt+S; nothing while the member picker is open.
SendKeyAction sendKeyAction(int key, Qt::KeyboardModifiers modifiers, bool enterSends,
                            bool pickerVisible);

QString sendButtonToolTip(bool enterSends);
QString catchScreenToolTip(int key, int modifiers);

// See-more row after a page of count messages: 1 hidden (9 or fewer, so
// nothing older is likely), 0 the link.
int seeMoreStateAfterPage(int count);

// Entries of the message menu, in their order.
enum MessageMenuEntry { MenuCopy, MenuSave, MenuDelete, MenuForward, MenuWithdraw, MenuOpenFolder };
// Which of them show for a message row: kind 2 text, 4 file, 5 picture or
// position; contentType of the stored message (0 when it could not be read);
// fullFileExists for a picture's full-size file; own when the row's head is
// the logged-in user.
QList<int> messageMenuEntries(int kind, int contentType, bool fullFileExists, bool own);

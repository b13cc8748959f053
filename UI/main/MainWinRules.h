#pragma once
// The main window's decisions that need no window: what a notification
// changes (taskbar flashing, sounds, the new-version offer), which
// conversation a tray click opens, which search answers are shown, and what
// the local-storage tip says.
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "Orvel/core/UnicodeString.h"

class CDataList;
class CSession;

// Event 7 or 8: the taskbar button follows the total unread count; a
// conversation shown in its own window never starts the flashing.
enum class TaskbarFlash { Stop, Start, Leave };
TaskbarFlash taskbarFlashFor(int totalUnread, bool conversationShownSplit);

// Event 12: entry is the conversation's list entry, or null when the list has
// none yet (a new entry alerts by default).
enum class NewMessageSound { None, Message, Shake };
NewMessageSound newMessageSoundFor(const CSession* entry, bool soundReminder, int msgType);

// The update check. "Already the newest version" answers only a check the
// user asked for; an announced version the user chose to ignore is offered
// only when asked for; a check with a delay opens the box later.
enum class VersionOffer { None, NewestNotice, DelayedBox, Box };
VersionOffer versionOfferFor(bool newerExists, int delayMs, bool userAsked,
                             const UnicodeString& version, const UnicodeString& ignoreVersion);

// A tray click: the index in the conversation list (newest first) of the
// first entry with unread messages and alerts on; -1 when none.
int firstUnreadIndex(const std::vector<CSession>& sessions);

// The key a search is started with; empty: no search.
QString searchKeyToSend(const QString& typed);
// False when the user has typed on since the search for answerKey started.
bool isSearchAnswerCurrent(const QString& pageSearchText, const QString& answerKey);

// A search answer split into the two result groups, in answer order; entries
// of other conversation types are left out.
struct SearchHitGroups {
    QList<const CSession*> users;   // "联系人", params "user"
    QList<const CSession*> groups;  // "群聊", params "group"
};
SearchHitGroups groupSearchHits(const CDataList& results);
// The group titles in the order the page shows them.
QStringList searchGroupTitles();

// The tip the main window shows for its local storage (event 44): the
// running failure's text until writes get through again, then the one-time
// notices until their time runs out. Closing the tip drops the notices and
// hides the failure until a new failure comes.
struct StorageTip {
    QString failure;
    bool failureClosed = false;
    QStringList notices;
};
// Event 44: result 0 a failure (text the tip, empty for the general one),
// 2 writes get through again, 1 a notice (an empty one is ignored).
void applyStorageEvent(StorageTip& tip, int status, const QString& text);
void closeStorageTip(StorageTip& tip);
// The lines shown, the failure first; none: the tip is hidden.
QStringList storageTipLines(const StorageTip& tip);

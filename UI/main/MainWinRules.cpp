#include "MainWinRules.h"

#include <QStringList>

#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/data/records/ConversationType.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/Session.h"

TaskbarFlash taskbarFlashFor(int totalUnread, bool conversationShownSplit) {
    if (totalUnread <= 0) {
        return TaskbarFlash::Stop;
    }
    return conversationShownSplit ? TaskbarFlash::Leave : TaskbarFlash::Start;
}

NewMessageSound newMessageSoundFor(const CSession* entry, bool soundReminder, int msgType) {
    const bool alerts = entry ? entry->disturb : true;
    if (!alerts || !soundReminder) {
        return NewMessageSound::None;
    }
    return msgType == MsgTypeShake ? NewMessageSound::Shake : NewMessageSound::Message;
}

VersionOffer versionOfferFor(bool newerExists, int delayMs, bool userAsked,
                             const UnicodeString& version, const UnicodeString& ignoreVersion) {
    if (!newerExists) {
        return userAsked ? VersionOffer::NewestNotice : VersionOffer::None;
    }
    if (delayMs != 0) {
        return version == ignoreVersion ? VersionOffer::None : VersionOffer::DelayedBox;
    }
    return VersionOffer::Box;
}

int firstUnreadIndex(const std::vector<CSession>& sessions) {
    for (int i = 0; i < int(sessions.size()); ++i) {
        const CSession& entry = sessions[size_t(i)];
        if (entry.unread > 0 && entry.disturb) {
            return i;
        }
    }
    return -1;
}

QString searchKeyToSend(const QString& typed) {
    return typed.trimmed();
}

bool isSearchAnswerCurrent(const QString& pageSearchText, const QString& answerKey) {
    return pageSearchText.trimmed() == answerKey;
}

SearchHitGroups groupSearchHits(const CDataList& results) {
    SearchHitGroups groups;
    for (const CDataBase* element : results.elements) {
        const auto* entry = dynamic_cast<const CSession*>(element);
        if (!entry) {
            continue;
        }
        if (entry->belong == ConversationUser) {
            groups.users.append(entry);
        } else if (entry->belong == ConversationGroup) {
            groups.groups.append(entry);
        }
    }
    return groups;
}

QStringList searchGroupTitles() {
    return {QStringLiteral("联系人"), QStringLiteral("群聊")};
}

void applyStorageEvent(StorageTip& tip, int status, const QString& text) {
    switch (status) {
        case NS_FAILURE: {
            const QString failure = text.isEmpty() ? CStorageHealth::tipFor(0) : text;
            // The same failure told again (a window made while it ran reads
            // it, then its event arrives) stays as the user left it.
            if (failure != tip.failure) {
                tip.failure = failure;
                tip.failureClosed = false;
            }
            break;
        }
        case NS_SUCCESS:
            tip.failure.clear();
            tip.failureClosed = false;
            break;
        case NS_STARTED:
            if (!text.isEmpty() && !tip.notices.contains(text)) {
                tip.notices.append(text);
            }
            break;
        default:
            break;
    }
}

void closeStorageTip(StorageTip& tip) {
    tip.notices.clear();
    tip.failureClosed = !tip.failure.isEmpty();
}

QStringList storageTipLines(const StorageTip& tip) {
    QStringList lines;
    if (!tip.failure.isEmpty() && !tip.failureClosed) {
        lines << tip.failure;
    }
    return lines + tip.notices;
}

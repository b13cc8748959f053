// The main window's window-free decisions, table by table: taskbar flashing,
// the new-message sound, the new-version offer, the conversation a tray click
// opens, which search answers are shown in which group, and what the
// local-storage tip says after a run of events.
#include <QTest>

#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/records/ConversationType.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/Session.h"
#include "UI/main/MainWinRules.h"

// Checks the decision functions of MainWinRules.h by feeding them plain values and comparing what
// they return. For most rules a slot ending in _data fills a table, and the slot of the same name
// runs once per row, fetches the columns and makes its comparison. Search grouping has no table
// and builds its list in place. Only the storage tip carries state from call to call, so its rows
// hold sequences of steps and the result is read after the last one. The enums are declared as
// metatypes because Qt Test keeps table values by metatype.
Q_DECLARE_METATYPE(TaskbarFlash)
Q_DECLARE_METATYPE(NewMessageSound)
Q_DECLARE_METATYPE(VersionOffer)

namespace {

// Builds a conversation with just the fields these rules are tested on. disturb reads the opposite
// way to what one may expect: true means alerts are on, false means muted. The id is read as
// Latin-1, so keep ids plain ASCII.
CSession entry(const char* id, int belong, int unread = 0, bool disturb = true) {
    CSession s;
    s.id = QString::fromLatin1(id).toStdWString();
    s.belong = belong;
    s.unread = unread;
    s.disturb = disturb;
    return s;
}

// Keeps the order of the entries, so comparisons also check sorting. It reads through every
// pointer: none may be null, and the sessions must still be alive.
QStringList idsOf(const QList<const CSession*>& entries) {
    QStringList ids;
    for (const CSession* e : entries) {
        ids << QString::fromStdWString(e->id);
    }
    return ids;
}

}  // namespace

// Qt Test runs the private slots and pairs a table with its test by name alone, so renaming a slot
// means renaming its _data partner too.
class TestMainWinRules : public QObject {
    Q_OBJECT
private slots:
    void taskbarFlash_data();
    void taskbarFlash();
    void newMessageSound_data();
    void newMessageSound();
    void versionOffer_data();
    void versionOffer();
    void firstUnread_data();
    void firstUnread();
    void searchKeys_data();
    void searchKeys();
    void searchGroups();
    void storageTip_data();
    void storageTip();
};

void TestMainWinRules::taskbarFlash_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("split");
    QTest::addColumn<TaskbarFlash>("expected");
    QTest::newRow("last unread read") << 0 << false << TaskbarFlash::Stop;
    QTest::newRow("negative total") << -1 << false << TaskbarFlash::Stop;
    // With nothing unread the split flag makes no difference: the flashing stops either way. The
    // flag matters only above zero, where it turns Start into Leave.
    QTest::newRow("split, nothing unread") << 0 << true << TaskbarFlash::Stop;
    QTest::newRow("unread") << 1 << false << TaskbarFlash::Start;
    QTest::newRow("many unread") << 150 << false << TaskbarFlash::Start;
    QTest::newRow("shown split") << 3 << true << TaskbarFlash::Leave;
}

void TestMainWinRules::taskbarFlash() {
    QFETCH(int, total);
    QFETCH(bool, split);
    QFETCH(TaskbarFlash, expected);
    QCOMPARE(taskbarFlashFor(total, split), expected);
}

void TestMainWinRules::newMessageSound_data() {
    QTest::addColumn<int>("listed");  // -1 not in the list, 0 muted, 1 alerts on
    QTest::addColumn<bool>("soundReminder");
    QTest::addColumn<int>("msgType");
    QTest::addColumn<NewMessageSound>("expected");
    // The cast matches the int column, since Qt Test checks that each streamed value has its
    // column's type.
    QTest::newRow("text, alerts on") << 1 << true << int(MsgTypeText) << NewMessageSound::Message;
    QTest::newRow("shake") << 1 << true << int(MsgTypeShake) << NewMessageSound::Shake;
    QTest::newRow("muted conversation") << 0 << true << int(MsgTypeText) << NewMessageSound::None;
    QTest::newRow("muted shake") << 0 << true << int(MsgTypeShake) << NewMessageSound::None;
    QTest::newRow("sounds off") << 1 << false << int(MsgTypeText) << NewMessageSound::None;
    QTest::newRow("sounds off, shake") << 1 << false << int(MsgTypeShake) << NewMessageSound::None;
    // A conversation missing from the list has no mute setting to obey, so the general sound
    // switch alone decides.
    QTest::newRow("not listed yet") << -1 << true << int(MsgTypeText) << NewMessageSound::Message;
    QTest::newRow("not listed, sounds off")
        << -1 << false << int(MsgTypeText) << NewMessageSound::None;
}

void TestMainWinRules::newMessageSound() {
    QFETCH(int, listed);
    QFETCH(bool, soundReminder);
    QFETCH(int, msgType);
    QFETCH(NewMessageSound, expected);
    // For listed -1 this entry is built but not used: the call below passes null instead.
    const CSession e = entry("u1", ConversationUser, 1, listed == 1);
    QCOMPARE(newMessageSoundFor(listed < 0 ? nullptr : &e, soundReminder, msgType), expected);
}

void TestMainWinRules::versionOffer_data() {
    QTest::addColumn<bool>("newer");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("ignored");
    QTest::addColumn<VersionOffer>("expected");
    QTest::newRow("asked, newest") << false << 0 << true << ""
                                   << "" << VersionOffer::NewestNotice;
    // The delayed box of an announcement never says "already the newest".
    QTest::newRow("announced, newest") << false << 10000 << false << ""
                                       << "" << VersionOffer::None;
    // A delay of 0 does not count as asking. With nothing newer, only the asked flag separates
    // this silent row from the notice in the first one.
    QTest::newRow("timer fired, newest") << false << 0 << false << ""
                                         << "" << VersionOffer::None;
    QTest::newRow("announced") << true << 10000 << false << "2.1"
                               << "" << VersionOffer::DelayedBox;
    QTest::newRow("announced, ignored") << true << 10000 << false << "2.1"
                                        << "2.1" << VersionOffer::None;
    // Only the exact ignored version is held back: 2.1 is still offered when 2.0 was ignored.
    QTest::newRow("announced, other ignored") << true << 10000 << false << "2.1"
                                              << "2.0" << VersionOffer::DelayedBox;
    QTest::newRow("timer fired") << true << 0 << false << "2.1"
                                 << "" << VersionOffer::Box;
    // Asking shows the box even for the ignored version.
    QTest::newRow("asked, ignored") << true << 0 << true << "2.1"
                                    << "2.1" << VersionOffer::Box;
}

void TestMainWinRules::versionOffer() {
    QFETCH(bool, newer);
    QFETCH(int, delay);
    QFETCH(bool, asked);
    QFETCH(QString, version);
    QFETCH(QString, ignored);
    QFETCH(VersionOffer, expected);
    QCOMPARE(versionOfferFor(newer, delay, asked, version.toStdWString(), ignored.toStdWString()),
             expected);
}

void TestMainWinRules::firstUnread_data() {
    // Entries "id:unread:disturb", newest first.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty list") << QStringList{} << -1;
    QTest::newRow("nothing unread") << QStringList{"a:0:1", "b:0:1"} << -1;
    // Position decides, not the count: b at index 1 wins with 2 unread although c has 5.
    QTest::newRow("first unread") << QStringList{"a:0:1", "b:2:1", "c:5:1"} << 1;
    // The index refers to the whole list, muted entries included, so b is 1 and not 0.
    QTest::newRow("muted skipped") << QStringList{"a:4:0", "b:1:1"} << 1;
    QTest::newRow("only muted unread") << QStringList{"a:4:0"} << -1;
}

void TestMainWinRules::firstUnread() {
    QFETCH(QStringList, entries);
    QFETCH(int, expected);
    std::vector<CSession> list;
    for (const QString& text : entries) {
        const QStringList f = text.split(':');
        // "b:2:1" becomes id b, 2 unread, alerts on.
        list.push_back(entry(qPrintable(f[0]), ConversationUser, f[1].toInt(), f[2] == "1"));
    }
    QCOMPARE(firstUnreadIndex(list), expected);
}

void TestMainWinRules::searchKeys_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("pageTextLater");
    QTest::addColumn<bool>("shown");
    QTest::newRow("plain") << "张"
                           << "张"
                           << "张" << true;
    // Blanks are ignored on both sides: the key is sent trimmed, and the later page text still
    // matches it despite its own blanks.
    QTest::newRow("blanks around") << "  张三 "
                                   << "张三"
                                   << " 张三  " << true;
    QTest::newRow("only blanks") << "   "
                                 << ""
                                 << "   " << false;
    // The text grew after the key was sent, so the answer to the shorter key is stale and must not
    // be shown.
    QTest::newRow("typed on") << "张"
                              << "张"
                              << "张三" << false;
    QTest::newRow("cleared") << "张"
                             << "张"
                             << "" << false;
}

void TestMainWinRules::searchKeys() {
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QFETCH(QString, pageTextLater);
    QFETCH(bool, shown);
    QCOMPARE(searchKeyToSend(typed), sent);
    // A blank key leaves no answer to judge, so the shown value of the "only blanks" row is not
    // checked.
    if (!sent.isEmpty()) {
        QCOMPARE(isSearchAnswerCurrent(pageTextLater, sent), shown);
    }
}

void TestMainWinRules::searchGroups() {
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    QCOMPARE(searchGroupTitles(), (QStringList{"联系人", "群聊"}));

    CDataList none;
    const SearchHitGroups empty = groupSearchHits(none);
    QVERIFY(empty.users.isEmpty() && empty.groups.isEmpty());

    CDataList results;
    // Kinds are interleaved to show that each group keeps the list's order. The notice and system
    // entries must land in neither group.
    results.upsert(entry("g1", ConversationGroup));
    results.upsert(entry("u1", ConversationUser));
    results.upsert(entry("notice", ConversationAppRemind));
    results.upsert(entry("u2", ConversationUser));
    results.upsert(entry("g2", ConversationGroup));
    results.upsert(entry("sys", ConversationSystem));
    const SearchHitGroups groups = groupSearchHits(results);
    QCOMPARE(idsOf(groups.users), (QStringList{"u1", "u2"}));
    QCOMPARE(idsOf(groups.groups), (QStringList{"g1", "g2"}));
}

void TestMainWinRules::storageTip_data() {
    // Steps: "F:text" a failure, "S" writes get through, "N:text" a notice,
    // "close" the user closes the tip.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("nothing") << QStringList{} << QStringList{};
    QTest::newRow("failure") << QStringList{"F:磁盘空间不足"} << QStringList{"磁盘空间不足"};
    // A failure without text gets a default sentence, so the tip is not blank.
    QTest::newRow("failure without text")
        << QStringList{"F:"} << QStringList{"本地存储写入失败，消息暂未保存到本地"};
    QTest::newRow("burst of one failure") << QStringList{"F:a", "F:a", "F:a"} << QStringList{"a"};
    QTest::newRow("writes get through") << QStringList{"F:a", "S"} << QStringList{};
    QTest::newRow("success alone") << QStringList{"S"} << QStringList{};
    // Closing silences this failure while it lasts; in the next row a success ends the episode,
    // and the same text shows again.
    QTest::newRow("closed while it runs") << QStringList{"F:a", "close", "F:a"} << QStringList{};
    QTest::newRow("closed, next episode shown")
        << QStringList{"F:a", "close", "S", "F:a"} << QStringList{"a"};
    QTest::newRow("closed, other failure shown")
        << QStringList{"F:a", "close", "F:b"} << QStringList{"b"};
    // The failure comes first although n1 arrived before it, and the second n1 adds no line.
    QTest::newRow("notices under the failure, once each")
        << QStringList{"N:n1", "F:a", "N:n2", "N:n1"} << QStringList{"a", "n1", "n2"};
    QTest::newRow("a notice outlives the failure")
        << QStringList{"F:a", "N:n", "S"} << QStringList{"n"};
    QTest::newRow("close drops notices") << QStringList{"N:n", "F:a", "close"} << QStringList{};
    QTest::newRow("notice after close") << QStringList{"F:a", "close", "N:n"} << QStringList{"n"};
    QTest::newRow("empty notice") << QStringList{"N:"} << QStringList{};
}

void TestMainWinRules::storageTip() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, lines);
    StorageTip tip;
    for (const QString& step : steps) {
        // Cuts off the two-character prefix, so "F:" gives an empty text. For "close" and "S" the
        // result is not used.
        const QString text = step.mid(2);
        if (step == "close") {
            closeStorageTip(tip);
        } else if (step == "S") {
            applyStorageEvent(tip, NS_SUCCESS, QString());
        } else {
            // Any step that is not "close", "S" or "F:" is applied as a notice.
            applyStorageEvent(tip, step.startsWith("F:") ? NS_FAILURE : NS_STARTED, text);
        }
    }
    QCOMPARE(storageTipLines(tip), lines);
}

// The .moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainWinRules)
#include "tst_mainwinrules.moc"

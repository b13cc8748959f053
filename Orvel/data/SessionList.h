#pragma once
// CSessionList: the user's recent conversations, most recently active first,
// mirrored into the user's "sessions.db" (a JSON file) after every change.
// Each change replaces the file whole at once; it is synced to disk at most
// once a second (CDeferredFileSync), at logout (clear) and at exit, always
// after the store's log, so its last-sync time never gets ahead of the store
// through a sync, and a mark of texts to fetch again never leaves it before
// the rows that made it needless are on disk. The bounds of a clear of the
// chat record go the other way: the file is synced with them at once, before
// the store deletes anything (beginClearing), the window's changes meanwhile
// not waiting for that sync.
// Every public operation takes the list's mutex; the list may be used from
// any thread. The new file's text is made under the mutex, so a save never
// sees a half-made change, and written after it is let go, so readers (the
// windows) never wait for the disk; writes are ordered, and one overtaken by
// a newer one is dropped.
#include <QByteArray>
#include <QJsonObject>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Session.h"
#include "UnicodeString.h"

class CDataList;
class QJsonArray;

class CSessionList {
public:
    // While one lives on a thread, the list's changes made by that thread are
    // written to the file once, when the outermost one ends: a handled push
    // that sets the last-sync time and puts its entry first writes once. The
    // changes of other threads are written at once, as always.
    class SaveOnce {
    public:
        explicit SaveOnce(CSessionList* list);
        ~SaveOnce();
        SaveOnce(const SaveOnce&) = delete;
        SaveOnce& operator=(const SaveOnce&) = delete;

    private:
        CSessionList* m_list;
        bool m_holding = false;
    };

    CSessionList();
    ~CSessionList();
    CSessionList(const CSessionList&) = delete;
    CSessionList& operator=(const CSessionList&) = delete;

    // Replaces the entries, lastTime and the unfetched marks by the file's
    // (marks made in this process for the same file stay, as the file may
    // not have been writable since); remembers the path for later saves. A
    // missing, unreadable or damaged file gives an empty list with lastTime
    // 0. One whose bytes cannot be read, also when read again, is held as it
    // is (no copy, never written over, see readKeptFile) until a load reads
    // it whole, and its marks are unknown (marksUnknown); one that reads
    // whole but holds no list is copied beside it first,
    // "<path>.damaged-<yyyyMMddHHmmss>", and logged. Entries and
    // marks without an id are dropped. A lastTime more than a day ahead of
    // the clock and of every entry's time reads as 0 (logged): the sync
    // would ask for nothing. Does not write the file.
    void load(const UnicodeString& path);
    // The store began again without its messages: lastTime goes back to 0
    // (in the file as well) and stays there, whatever pushes come, until a
    // synchronisation begun after this has ended, so that one fetches every
    // conversation again. Marked conversations are fetched from their
    // newest message. Also after a logout: the file then takes 0 at once,
    // with the entries it had at the logout.
    void restartFromZero();
    // At logout: deletes every entry; lastTime and the unfetched marks stay in memory. The file is
    // not written but synced to disk soon (not on the caller's thread), and forgotten: until the
    // next load no change reaches any file, so late work of the ended login cannot overwrite the
    // user's list with what is left in memory.
    void clear();
    // Replaces the entries by copies of the other list's entries, in order.
    // Does not write the file.
    void copyFrom(CSessionList& other);

    // Copies the first entry with that id into the record; false, record
    // untouched, when there is none.
    bool getCopy(const UnicodeString& id, CSession& record);
    // Puts a copy at the front; an entry with the same id is removed first.
    void addToTop(const CSession& entry);
    // A text arrived: as addToTop, but the unread count, pin and no-disturb
    // are the listed entry's as they are now, under the list's mutex (a read
    // or a pin the user made since the entry was built stays), the count
    // raised by added (kReadByUser: 0, the user's own text). The record
    // receives the entry.
    static constexpr int kReadByUser = -1;
    void addArrivalToTop(const CSession& entry, int added, CSession& record);
    // Copies the entry over the stored one with its id, in place; nothing
    // (and no write) when the id is not listed.
    void update(const CSession& entry);
    // False, without writing, when the id is not listed.
    bool remove(const UnicodeString& id);
    // Sets the unread count and copies the entry into the record.
    bool setUnread(const UnicodeString& id, int count, CSession& record);
    // The conversation read as of its text of that time: its unread count
    // becomes 0 unless a newer text came since (decided under the list's
    // mutex, so a text that arrives meanwhile keeps its count).
    bool setReadUpTo(const UnicodeString& id, qint64 lastTextTime, CSession& record);
    // A read the server may not have taken (its report not answered yet, or
    // refused), or that the list's file could not take when it was made
    // (kept beside it until it could): the conversation counts as read up to
    // the time of its newest text then, whatever a count of the server's
    // says later. The newest moment of each is kept in the file ("read")
    // until a count of the server's agrees with it (dropReadMoment) or the
    // server answers that it took a read made at or after it
    // (dropReadMomentUpTo); readMoment is 0 for none.
    void noteReadMoment(const UnicodeString& id, qint64 time);
    qint64 readMoment(const UnicodeString& id);
    void dropReadMoment(const UnicodeString& id);
    void dropReadMomentUpTo(const UnicodeString& id, qint64 time);
    std::vector<std::pair<UnicodeString, qint64>> readMoments();
    // The user read the conversation: its unread count becomes 0 and its
    // moment (the time of its newest text) is noted, in one write of the
    // file; the record receives the entry. False when it is not listed.
    bool setReadPending(const UnicodeString& id, CSession& record);
    // Sets pinned and no-disturb in one step; the record receives the new entry.
    bool setTopAndDisturb(const UnicodeString& id, bool top, bool disturb, CSession& record);
    // Appends a copy of every entry whose name contains the text (case
    // matters; the empty text matches all), in list order. True when the
    // caller's list is not empty afterwards.
    bool searchByName(const UnicodeString& text, CDataList& list);
    // Sum of unread over the entries that may alert (disturb true).
    int totalUnread();
    qint64 lastTime();
    // The time the next synchronisation asks from: a millisecond before
    // lastTime (0 stays 0). The server lists only conversations with a newer
    // message, and messages share milliseconds: one that came in the
    // millisecond of the last one stored may still be missing.
    qint64 syncFromTime();
    // Ignored while a synchronisation runs (see beginSync).
    void setLastTime(qint64 time);

    // The synchronisation after a login fetches what came while the client
    // was offline, starting from lastTime. Until it has ended, a push, an
    // answer or another module must not move lastTime past conversations the
    // synchronisation has not fetched yet (a drop in the middle would leave
    // them out of the next one for good), so setLastTime is ignored and only
    // the synchronisation itself moves the time, with setSyncedTime. The state
    // is not saved: a new process, a load and a new login start without it.
    void beginSync();
    void endSync();
    // Also while a synchronisation is due after the store began again (see
    // restartFromZero): what is pushed meanwhile may follow a gap.
    bool isSyncing();
    void setSyncedTime(qint64 time);

    // A conversation whose offline messages a synchronisation failed to
    // fetch or the store refused, and the newest message before which the
    // store was complete then (empty: none). Marks are kept in the file
    // ("unfetched") until a fetch of the conversation succeeds, whatever moves
    // lastTime meanwhile, so the next synchronisation fetches them even when
    // the server no longer lists them.
    // The answer of a sent text the store refused to write: its row keeps
    // the local id (oldId) until it takes these values.
    struct IdChange {
        UnicodeString oldId;
        UnicodeString newId;
        qint64 time = 0;
        int status = 0;
    };
    struct Unfetched {
        UnicodeString id;
        int belong = ConversationNone;
        UnicodeString fromId;
        // The time of the oldest of its texts the store refused (0: none);
        // the fetch back stops below it.
        qint64 refusedTime = 0;
        // Kept in the file with the mark, so a quit before writes get
        // through again leaves no ghost row beside the server's copy.
        std::vector<IdChange> idChanges;
        // A fetch of it failed: texts after fromId may never have reached
        // the user (a clear of the chat record keeps the mark).
        bool fetchFailed = false;
        // A clear of the chat record reached the conversation up to that
        // server time (0: none): its fetch stores nothing older. Kept with
        // the mark, as the clear's own record may leave the kept writes'
        // file before the fetch is done.
        qint64 clearedUpTo = 0;
    };
    // A conversation marked already keeps its fromId: nothing after it has
    // been fetched since. fetchFailed: the server's answer failed (not the
    // store).
    void markUnfetched(const UnicodeString& id, int belong, const UnicodeString& fromId,
                       bool fetchFailed = false);
    // The store refused a text of the conversation (of that time): it is
    // marked as above, and until its fetch succeeds lastTime stays below the
    // text (moved back when it is past it), so even a file written without
    // the mark makes the next synchronisation list the conversation. A
    // refused id change (not null) is kept with the mark, in the same write.
    void markRefused(const UnicodeString& id, int belong, const UnicodeString& fromId, qint64 time,
                     const IdChange* change = nullptr);
    // The kept change of the row with that local id was written.
    void dropIdChange(const UnicodeString& id, const UnicodeString& oldId);
    // A mark that still keeps id changes stays: their texts count as not
    // stored until their rows take the server's ids.
    // A mark cleared, or an id change dropped, leaves the file only once a
    // sync of the store's log begun after it has ended: the rows that made it
    // needless may be lost with the log until then, and a file without the
    // mark would have the next sync fetch nothing.
    void clearUnfetched(const UnicodeString& id);
    // Since the last load: the file could not be read, so the marks it holds
    // are unknown; any conversation may hold texts the store refused. The
    // file keeps them for the next load that reads it.
    bool marksUnknown();
    // fromId, when not null, receives the mark's.
    bool isUnfetched(const UnicodeString& id, UnicodeString* fromId = nullptr);
    std::vector<Unfetched> unfetched();
    // Copies the conversation's mark; false when it is not marked.
    bool markOf(const UnicodeString& id, Unfetched& mark);
    // Where a clear reached each conversation (0: nowhere), asked for each
    // new mark; set once, before the first load.
    void setClearedFloorSource(std::function<qint64(const UnicodeString& id)> floorOf);
    // A clear was done or kept: each mark takes its bound from the source.
    void noteCleared();
    // The clear's bound a mark of the conversation keeps (0: none).
    qint64 clearedUpTo(const UnicodeString& id);
    // Where the user's clears of the chat record reached each store table
    // (the server's time of the newest text the user had there; all: every
    // table). Kept in the file for good: the store holds nothing to start a
    // fetch after, so a later login's sync would otherwise store the cleared
    // texts again.
    void keepCleared(const std::map<UnicodeString, qint64>& tables, qint64 all);
    // A clear of the chat record is about to delete the store's texts up to
    // these bounds (as keepCleared's): the file takes them first, synced to
    // disk at once, so no power cut leaves a store without the texts and a
    // file without the bounds (a file with them and the texts still stored
    // only keeps fetches from storing what the store holds). Until
    // endClearing they are the file's only: no fetch in memory goes by
    // them. True when the file on disk holds them (or there are none);
    // false when it could not take them (no list loaded, the write or the
    // sync failed): the clear must then not be done in the store.
    // own: the clock of this machine up to which own texts not sent yet
    // are cleared (0: none).
    bool beginClearing(const std::map<UnicodeString, qint64>& tables, qint64 all, qint64 own = 0);
    // A clear's bounds stay in the file as a clear to do ("clearing",
    // "clearingOwn") until a sync of the store's log begun after the
    // store's commit of its deletions has ended: a stop or a power cut
    // between the file's sync and that commit leaves them there, and the
    // next start does the clear in the store up to them before anything is
    // fetched (CDataManager::redoKeptWrites), so a confirmed clear is whole
    // after any stop. boundsToApply hands them out once after each load
    // (false: none); boundsApplied(true): the store holds the clear, they
    // leave as above; false: handed out again at the next call.
    struct ClearedBounds {
        std::map<UnicodeString, qint64> tables;
        qint64 own = 0;
    };
    bool boundsToApply(ClearedBounds& bounds);
    void boundsApplied(bool done);
    // The clear ended: done (its bounds kept with keepCleared first) or
    // not. The bounds only begun leave the file with its next write, now.
    void endClearing();
    // The bound of the conversation's table (0: no clear reached it, or a
    // fetch of it failed).
    qint64 clearedBound(const UnicodeString& id, const UnicodeString& table);
    // Writes the file again as the list is now: after writes failed, the
    // file may hold an older list (or none). Nothing before the first load
    // or after clear().
    void saveAgain();
    // Whether the file holds the list as it is now (every change written,
    // or none since the load); false before the first load.
    bool holdsLastChange();

    // Number of entries and a copy of the entry at a position (front is 0);
    // false when the position is outside the list.
    int count();
    bool copyAt(int index, CSession& record);

    // Tests only: runs on the changing thread between a change (its text
    // made, the mutex let go) and the write of that text (nullptr: none).
    static void setBeforeWriteHookForTests(void (*hook)());

private:
    // The file's text of one change, numbered in the order of the changes.
    struct Save {
        quint64 serial = 0;
        UnicodeString path;
        QByteArray text;  // UTF-8
    };
    // The JSON text of an entry as last saved, with the fields it was made of.
    struct EntryText {
        CSession fields;
        QByteArray text;
    };

    // addToTop, and addArrivalToTop (arrival) with its count added; the
    // record, when given, receives the entry.
    void putAtTop(const CSession& entry, bool arrival, int added, CSession* record);

    // These run with the mutex held by the caller. save() notes a change and
    // gives the file's new text to write once the mutex is let go (none
    // before the first load, or while this thread holds its changes back).
    CSession* find(const UnicodeString& id) const;
    std::vector<Unfetched>::iterator findUnfetched(const UnicodeString& id);
    // The source's bound for a new mark of the conversation (not under the
    // mutex).
    qint64 clearedFloorOf(const UnicodeString& id);
    Save save();
    Save saveWithTime(qint64 fileTime);
    // The JSON array of the entries; the file's text with that array.
    QByteArray entriesText();
    QByteArray fileText(qint64 fileTime, const QByteArray& entries) const;
    // Writes the text unless a newer one has been written; without the mutex.
    void write(const Save& change);
    // Writes it as write does and syncs the file to disk at once: true when
    // the file on disk holds that text or a newer one.
    bool writeSynced(const Save& change);
    // Changes the entry with the id, saves and copies it into the record;
    // false when there is none.
    template <class Change>
    bool changeEntry(const UnicodeString& id, CSession& record, Change change);

    bool holdSaves();
    void releaseSaves();
    // After a sync of the store's journal: the file may take the time that
    // sync covers (see m_fileTime).
    QString afterJournalSync(quint64 round);
    // Sets lastTime (with the mutex held), below every refused text.
    void noteTime(qint64 time);
    // The newest lastTime the refused texts allow.
    qint64 refusedCeiling() const;
    // The newest time the file may hold now (with the mutex held).
    qint64 safeFileTime() const;
    // With the mutex held: the mark as it was before a change took something
    // from it; the file keeps it until a round after this one. Rounds up to
    // round have synced the log: what they cover leaves (true when any did).
    // The file's marks: those in memory with the retired ones still waiting
    // (empty when there are none).
    void retireMark(const Unfetched& mark);
    bool dropCoveredMarks(quint64 round);
    QByteArray marksText() const;
    // With the mutex held: the file's "read" array; those of the file added
    // to the ones known (the newer moment of each).
    QByteArray readMomentsText() const;
    void loadReadMoments(const QJsonArray& moments);
    // The file's "cleared" object and "clearedAll": the bounds kept, with
    // those of a clear begun.
    QByteArray clearedText(const std::map<UnicodeString, qint64>& tables) const;
    // The later bound of each table of either.
    static std::map<UnicodeString, qint64> laterBounds(std::map<UnicodeString, qint64> bounds,
                                                       const std::map<UnicodeString, qint64>& more);
    void loadCleared(const QJsonObject& file);

    std::vector<std::unique_ptr<CSession>> m_entries;
    qint64 m_lastTime = 0;
    // The last-sync time the file holds. The file is renamed into place at
    // every change and the system may put it on disk at any moment, while
    // the store's commits reach the disk only when its journal is synced.
    // Messages share milliseconds, so after a power cut the file must say a
    // time older than every message the store may have lost: it holds the
    // list's time as of the start of the last round that synced the journal,
    // and stays a millisecond below every time set since that round began
    // (the messages behind them may be lost), older ones included. A kill can
    // cost the next sync a second of messages fetched again, never one left
    // out.
    qint64 m_fileTime = 0;
    // The list's time as the last completed round's journal sync covers it,
    // and the last time set while the file was known.
    qint64 m_durableTime = 0;
    qint64 m_notedTime = 0;
    // The times set in each round not yet covered by a journal sync (by the
    // number of rounds begun when they were set, ascending): the last one and
    // the oldest one of each.
    struct RoundTimes {
        quint64 round = 0;
        qint64 last = 0;
        qint64 oldest = 0;
    };
    std::vector<RoundTimes> m_uncovered;
    // The file's last text at a logout whose time waited for a journal sync.
    Save m_closing;
    // The entries' array at the last logout, and its file (empty: loaded
    // since, or no logout).
    QByteArray m_closedEntries;
    UnicodeString m_closedPath;
    int m_follower = 0;
    // The file of the last load, remembered across clear().
    UnicodeString m_knownPath;
    bool m_syncing = false;
    // Held at 0 since restartFromZero (for the file m_zeroPath), until a
    // synchronisation begun after it ends; the number of restarts, and its
    // value when the running synchronisation began.
    bool m_zeroHeld = false;
    UnicodeString m_zeroPath;
    quint64 m_restarts = 0;
    quint64 m_syncRestarts = 0;
    std::vector<Unfetched> m_unfetched;
    std::function<qint64(const UnicodeString&)> m_clearedFloorOf;
    std::vector<std::pair<UnicodeString, qint64>> m_readMoments;
    std::map<UnicodeString, qint64> m_clearedTables;
    qint64 m_clearedAll = 0;
    // The bounds of a clear begun and not ended (beginClearing).
    std::map<UnicodeString, qint64> m_clearingTables;
    qint64 m_clearingAll = 0;
    // The own texts' bound of a clear begun: this machine's clock.
    qint64 m_clearingOwn = 0;
    // The clear to do the file holds (see boundsToApply): its bounds, and
    // once done in the store, the round after which it leaves the file.
    std::map<UnicodeString, qint64> m_pendingTables;
    qint64 m_pendingOwn = 0;
    bool m_pendingDone = false;
    quint64 m_pendingRound = 0;
    // Those loaded are still to be handed out.
    bool m_boundsToApply = false;
    // With the mutex held: the clear to do leaves once its round is
    // covered (true when it left).
    bool dropCoveredClear(quint64 round);
    // Marks taken away (or id changes dropped) while the round numbered
    // round had begun, as they were before.
    struct RetiredMark {
        quint64 round = 0;
        Unfetched mark;
    };
    std::vector<RetiredMark> m_retired;
    // The last load could not read the file (held), and whether its marks
    // are unknown (none known from an earlier load of it in this process).
    bool m_unreadable = false;
    bool m_marksUnknown = false;
    UnicodeString m_path;
    std::mutex m_mutex;
    std::unordered_map<const CSession*, EntryText> m_entryTexts;
    quint64 m_saveSerial = 0;
    // The thread whose changes wait for the end of its SaveOnce.
    std::thread::id m_holder;
    int m_holdDepth = 0;
    bool m_heldChange = false;
    // Orders the file writes; the serial of the last one written.
    std::mutex m_fileMutex;
    quint64 m_writtenSerial = 0;
    // The serial of the last text the file took, and the serial as of the
    // last load (the file held that list).
    quint64 m_heldSerial = 0;
    quint64 m_loadedSerial = 0;
};

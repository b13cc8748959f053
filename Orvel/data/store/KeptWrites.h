#pragma once
// CKeptWrites: the user's writes that the store refused and that exist
// nowhere else (the server cannot give them back): a delete of a text, the
// withdrawal of one's own text, a friend request and its state, the path of
// a downloaded file, the chat record cleared, a conversation read (its
// unread count, held by the conversation list's file), an own text that
// failed and that the server never took. They are kept in a small file of the user's folder
// until the store holds them, done again once writes get through and at the
// next login, and reads show the data as if they were done.
//
// The file outlives a quit, a kill and a power cut, also on a disk full to
// its last byte: its room is taken (written with zeros and synced) while the
// disk has it, when it is made at a login and ahead of use whenever fewer
// than kRoomMargin of its slots are free, and every record goes in place
// without growing it. A record is a run of slots that begins with a header
// holding its number and a checksum, so a write torn by a crash is seen and
// skipped. The file is synced in the store's rounds (CDeferredFileSync), and
// a record leaves it only in a round after the one whose sync of the store's
// log covers the write that made it needless; a record replaced by a newer
// one of the same key waits one round more, until the newer one is on disk.
// A record the file cannot take (no file could be had at the login, another
// process holds it, its room is used up) is not kept: the caller refuses the
// user's action rather than show done what nothing holds.
//
// Every operation takes the object's lock; it may be used from any thread.
// Reads cost one atomic load while nothing is kept, and one look-up in an
// index by conversation and text while something is.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "Hello.h"
#include "UnicodeString.h"

class CDataList;
class CMessage;

class CKeptWrites {
public:
    // The file's size when this version makes it, and its slots.
    static constexpr qint64 kFileSize = 512 * 1024;
    static constexpr int kSlotSize = 512;
    // Fewer free slots than this and the file grows by kFileSize, while the
    // disk has room, up to kMostFileSize (what a login reads whole).
    static constexpr int kRoomMargin = 512;
    static constexpr qint64 kMostFileSize = 32 * kFileSize;

    struct Record {
        // New kinds go at the end: a file keeps the names, and an older
        // version skips the kinds it does not know.
        enum Kind {
            Delete,
            Withdrawal,
            Hello,
            HelloStatus,
            AttachPath,
            Clear,
            Read,
            OwnText,
            IdChange
        };
        Kind kind = Delete;
        // Delete, Withdrawal, AttachPath: the conversation and its text (the
        // one deleted, withdrawn or downloaded).
        UnicodeString conversation;
        UnicodeString messageId;
        // AttachPath: where the file was put.
        UnicodeString path;
        // Withdrawal: the conversation's type and the marker the server gave.
        int belong = 0;
        UnicodeString markerId;
        qint64 markerTime = 0;
        // Hello: the request; HelloStatus: its requester (id) and status.
        CHello hello;
        // Clear (markerTime): every text of every conversation up to that
        // server time goes, and own texts not sent yet (stamped with this
        // machine's clock) up to ownTextsUpTo (0: markerTime). With
        // perTable, each conversation's table has a bound of its own (the
        // newest text of the server's time the user had in it; a table not
        // named keeps them all) and markerTime is the newest of them, which
        // an older version takes for all.
        // Read (conversation, markerTime): its unread count is 0 as of its
        // last text of that time.
        // OwnText (conversation, messageId): the whole text, as ownTextOf
        // makes it.
        // IdChange (conversation, messageId): the answer of a sent text whose
        // row keeps its local id (messageId): the server's id (markerId),
        // time (markerTime) and status (belong).
        QJsonObject text;
        qint64 ownTextsUpTo = 0;
        bool perTable = false;
        std::map<UnicodeString, qint64> tables;

        static Record deleteOf(const UnicodeString& conversation, const UnicodeString& messageId);
        static Record pathOf(const UnicodeString& conversation, const UnicodeString& messageId,
                             const UnicodeString& path);
        static Record helloOf(const CHello& hello);
        static Record statusOf(const UnicodeString& requesterId, int status);
        static Record clearUpTo(qint64 time, qint64 ownTextsUpTo = 0);
        static Record clearOf(const std::map<UnicodeString, qint64>& tables, qint64 ownTextsUpTo);
        // The bound of a clear for the conversation's table.
        qint64 clearedUpTo(const UnicodeString& table) const;
        static Record readOf(const UnicodeString& conversation, qint64 lastTextTime);
        static Record ownTextOf(const CMessage& message);
        static Record idChangeOf(const UnicodeString& conversation, const UnicodeString& localId,
                                 const UnicodeString& serverId, qint64 time, int status);
        // The text an OwnText record holds; false when it holds none.
        bool toMessage(CMessage& out) const;
        // A newer record of the same key replaces an older one.
        bool sameKey(const Record& other) const;
        // The key as one value: records are found by it in a hash, never
        // by comparing each with every other.
        struct Key {
            Kind kind = Delete;
            UnicodeString first;
            UnicodeString second;
            qint64 time = 0;
            // Counted (see keyComparisons).
            bool operator==(const Key& other) const;
        };
        struct KeyHash {
            std::size_t operator()(const Key& key) const;
        };
        Key key() const;
        // About one text of a conversation; one that hides the text (a
        // delete, a withdrawal).
        bool onText() const;
        bool hidesText() const;
        // The text of the record in the file; decode is false for a kind
        // this version does not know (a newer version's) or a record short
        // of what its kind needs.
        QByteArray encode() const;
        bool decode(const QByteArray& payload);
    };

    CKeptWrites();
    ~CKeptWrites();
    CKeptWrites(const CKeptWrites&) = delete;
    CKeptWrites& operator=(const CKeptWrites&) = delete;

    // At each login (and once the store writes again): the user's file,
    // made with its room when it is missing (when the disk has it), and the
    // records it holds; the file open already is kept. Room is taken ahead
    // when little is left.
    void open(const UnicodeString& path);
    // Whether a record of that size can be kept at all.
    static bool fits(const Record& record);
    // Keeps the record in the file, replacing one of the same key. False
    // when the file cannot take it: nothing is kept (an older record of the
    // key stays), and the caller must not show the write done.
    bool keep(const Record& record);
    // The store holds what a record of that key kept (it did the record, or
    // took a newer write of the same data): the record goes from the file
    // in a later round. Cheap when nothing of the key is kept. With
    // otherFile, what replaces it was written to another file (already):
    // the record goes a round later, once that file's sync has come too (a
    // round syncs the files it takes in no set order).
    void done(const Record& record, bool otherFile = false);
    // Syncs the file now, on the caller's thread: true when every record
    // kept so far is on disk.
    bool syncToDisk();
    // The records the store does not hold yet, oldest first.
    std::vector<Record> waiting();
    // Records not yet removed from the file (tests).
    int count();
    // Whether the file is open with its room (tests).
    bool hasRoom();
    // Slots of the file not in use (tests).
    int freeSlots();
    // What reads of pages cost (tests): the rows they read from the store,
    // and the kept records they compared a row with.
    struct ReadCost {
        quint64 rows = 0;
        quint64 lookups = 0;
    };
    ReadCost readCost();
    // Comparisons of two records' keys made in the process so far (tests:
    // what a load and the look-ups cost).
    static quint64 keyComparisons();

    // ---- Reads as the user sees them ----

    // The text is deleted or withdrawn by a record the store does not hold.
    bool hides(const UnicodeString& conversation, const UnicodeString& messageId);
    // Gives the text the path of a file downloaded for it.
    void show(const UnicodeString& conversation, CMessage& message);
    // A page of the conversation's texts as the user sees them: load(count,
    // page) reads up to count texts of the store into page (oldest first,
    // its result whether any came). The hidden ones (deleted, withdrawn, or
    // cleared: the oldest of all, see clearedUpTo) leave the page, and the
    // read is made again larger by as many as it found hidden, no larger
    // than the page and every hidden text of the conversation; of what is
    // left, the newest count are kept when keepNewest (then put before what
    // list held, as the store's newest-first reads do), else the oldest
    // (put after it).
    bool loadShown(const UnicodeString& conversation, int count, bool keepNewest, CDataList& list,
                   const std::function<bool(int count, CDataList& page)>& load);
    // Whether reads of the conversation need loadShown and show.
    bool shapes(const UnicodeString& conversation);
    // The newest time up to which a kept clear of the chat record hides
    // every stored text of the server's time in the conversation (0: none
    // kept).
    qint64 clearedUpTo(const UnicodeString& conversation);
    // Whether a clear of the chat record is kept.
    bool clearKept();
    // Whether a kept clear hides the stored text of the conversation: one
    // of the server's time up to clearedUpTo, an own text not sent yet up to
    // the clear's time of this machine's clock.
    bool clearedAway(const UnicodeString& conversation, const CMessage& message);
    // The conversation's own texts kept (failed, stored nowhere else),
    // oldest first, without those whose delete is kept.
    std::vector<Record> ownTexts(const UnicodeString& conversation);
    // The text's other id by a kept id change of the conversation: the
    // server's for the local id its row keeps, the local one for the
    // server's (empty: none kept).
    UnicodeString renamedId(const UnicodeString& conversation, const UnicodeString& messageId);
    // Friend requests kept (with the status kept for them); a kept status
    // of a request the store holds.
    std::vector<CHello> hellos();
    bool helloOf(const UnicodeString& requesterId, CHello& out);
    bool statusOf(const UnicodeString& requesterId, int& status);

private:
    struct Entry {
        Record record;
        quint64 number = 0;
        // Where it stands in the file (-1: not written yet) and its slots.
        int slot = -1;
        int run = 0;
        // The store holds it: removed in the first round after this one.
        bool done = false;
        quint64 doneAfter = 0;
    };

    // Texts of one conversation some live record is about: how many hide
    // each (a delete and a withdrawal may both), and the path kept for each.
    struct Shaped {
        std::unordered_map<UnicodeString, int> hidden;
        std::unordered_map<UnicodeString, UnicodeString> paths;
        int live = 0;
    };

    // With the lock held.
    bool place(Entry& entry);
    void erase(int slot, int run);
    void markSlots(int first, int run, bool used);
    void reserve(const QString& path);
    void load();
    void noteChanged();
    std::vector<Entry>::iterator findLive(const Record& record);
    int unusedSlots() const;
    // The entry became live (+1) or left (-1): the reads' index and the
    // live records' keys follow.
    void index(const Entry& entry, int change);
    void reindex();
    bool hiddenLocked(const UnicodeString& conversation, const UnicodeString& messageId);
    void showLocked(const UnicodeString& conversation, CMessage& message);
    qint64 clearedUpToLocked(const UnicodeString& conversation) const;
    bool clearedAwayLocked(const UnicodeString& conversation, const CMessage& message) const;
    QString afterJournalSync(quint64 round);
    // Outside the lock: room taken ahead of use when little is left.
    void growIfLow();

    std::mutex m_lock;
    // Taken alone or before m_lock: one growth at a time, so two never
    // write zeros over the same new room.
    std::mutex m_growLock;
    std::atomic<int> m_live{0};
    std::vector<Entry> m_entries;
    quint64 m_lastNumber = 0;
    QString m_path;
    int m_file = -1;
    // Slots in use, by their index; slots of records this version cannot
    // read stay in use (a newer version's).
    std::vector<bool> m_used;
    // Slots not in use, and the first that may be one.
    int m_unused = 0;
    int m_searchFrom = 0;
    // Changes each time another file is opened (a growth begun on the old
    // one is not counted in the new one's slots).
    quint64 m_fileGeneration = 0;
    // Logged once until it changes.
    bool m_growthFailed = false;
    bool m_refusing = false;
    std::unordered_map<UnicodeString, Shaped> m_shaped;
    // The number of the live record of each key (m_entries is in the order
    // of the numbers).
    std::unordered_map<Record::Key, quint64, Record::KeyHash> m_liveKeys;
    // The live clears of the chat record: their records (those of one bound
    // for all tables, and those of a bound per table).
    std::vector<Record> m_clears;
    // And their times of own texts not sent yet.
    std::multiset<qint64> m_ownClears;
    ReadCost m_readCost;
    int m_follower = 0;
};

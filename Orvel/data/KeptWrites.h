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
// its last byte: its whole room is taken (written with zeros) when it is
// made at a login with room, and every later write goes in place without
// growing it. A record is a run of slots that begins with a header holding
// its number and a checksum, so a write torn by a crash is seen and skipped.
// The file is synced in the store's rounds (CDeferredFileSync), and a record
// leaves it only in a round after the one whose sync of the store's log
// covers the write that made it needless; a record replaced by a newer one
// of the same key waits one round more, until the newer one is on disk.
// While no file can be had (no room at the login, another process holds it,
// a read of it failed) the records are kept in memory and written once it
// can.
//
// Every operation takes the object's lock; it may be used from any thread.
// Reads cost one atomic load while nothing is kept.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>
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

    struct Record {
        // New kinds go at the end: a file keeps the names, and an older
        // version skips the kinds it does not know.
        enum Kind { Delete, Withdrawal, Hello, HelloStatus, AttachPath, Clear, Read, OwnText };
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
        // time goes. Read (conversation, markerTime): its unread count is 0
        // as of its last text of that time.
        // OwnText (conversation, messageId): the whole text, as ownTextOf
        // makes it.
        QJsonObject text;

        static Record deleteOf(const UnicodeString& conversation, const UnicodeString& messageId);
        static Record pathOf(const UnicodeString& conversation, const UnicodeString& messageId,
                             const UnicodeString& path);
        static Record helloOf(const CHello& hello);
        static Record statusOf(const UnicodeString& requesterId, int status);
        static Record clearUpTo(qint64 time);
        static Record readOf(const UnicodeString& conversation, qint64 lastTextTime);
        static Record ownTextOf(const CMessage& message);
        // The text an OwnText record holds; false when it holds none.
        bool toMessage(CMessage& out) const;
        // A newer record of the same key replaces an older one.
        bool sameKey(const Record& other) const;
        // On one text of a conversation; hiding it (a delete, a withdrawal).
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

    // At each login: the user's file, made with its room when it is missing
    // (when the disk has it), and the records it holds. The records of the
    // same file kept in memory stay (they may not have been written), and so
    // do those kept before any file was opened; those of another user's file
    // that never reached it are dropped, logged.
    void open(const UnicodeString& path);
    // Keeps the record, replacing one of the same key. False when it could
    // not be written to the file (no room, no file): it is then held in
    // memory only, and lost at a quit.
    bool keep(const Record& record);
    // The store holds what a record of that key kept (it did the record, or
    // took a newer write of the same data): the record goes from the file
    // in a later round. Cheap when nothing of the key is kept.
    void done(const Record& record);
    // The records the store does not hold yet, oldest first.
    std::vector<Record> waiting();
    // Records not yet removed from the file (tests).
    int count();
    // Whether the file is open with its room (tests).
    bool hasRoom();

    // ---- Reads as the user sees them ----

    // The text is deleted or withdrawn by a record the store does not hold.
    bool hides(const UnicodeString& conversation, const UnicodeString& messageId);
    // Gives the text the path of a file downloaded for it.
    void show(const UnicodeString& conversation, CMessage& message);
    // A page of the conversation's texts as the user sees them: load(count,
    // page) reads up to count texts of the store into page (oldest first,
    // its result whether any came). The hidden ones (deleted, withdrawn,
    // or cleared: the oldest of all, see clearedUpTo) leave the page and as
    // many more are read in their place; of what is left, the newest count
    // are kept when keepNewest (then put before what list held, as the
    // store's newest-first reads do), else the oldest (put after it).
    bool loadShown(const UnicodeString& conversation, int count, bool keepNewest, CDataList& list,
                   const std::function<bool(int count, CDataList& page)>& load);
    // Whether reads of the conversation need loadShown and show.
    bool shapes(const UnicodeString& conversation);
    // The newest time up to which a kept clear of the chat record hides
    // every stored text (0: none kept).
    qint64 clearedUpTo();
    // The conversation's own texts kept (failed, stored nowhere else),
    // oldest first, without those whose delete is kept.
    std::vector<Record> ownTexts(const UnicodeString& conversation);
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

    // With the lock held.
    void placeUnwritten();
    bool place(Entry& entry);
    void erase(int slot, int run);
    void reserve(const QString& path);
    void load();
    void noteChanged();
    std::vector<Entry>::iterator findLive(const Record& record);
    int hiddenIn(const UnicodeString& conversation) const;
    bool hiddenLocked(const UnicodeString& conversation, const UnicodeString& messageId) const;
    qint64 clearedUpToLocked() const;
    QString afterJournalSync(quint64 round);

    std::mutex m_lock;
    std::atomic<int> m_live{0};
    std::vector<Entry> m_entries;
    quint64 m_lastNumber = 0;
    QString m_path;
    int m_file = -1;
    // Slots in use, by their index; slots of records this version cannot
    // read stay in use (a newer version's).
    std::vector<bool> m_used;
    int m_follower = 0;
};

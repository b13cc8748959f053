#pragma once
// The duplicate-login guard: two clients on one machine may not be logged in
// with the same account against the same entry server. A logged-in client
// holds a named shared-memory segment whose key is
//     login name + "_" + host + "_" + port
// and whose content is the QDataStream form of one text: "登录成功" while
// logged in (12 bytes: 00 00 00 08 76 7B 5F 55 62 10 52 9F), the empty text
// after logout (00 00 00 00). Other clients read that segment before they log
// in, so its key and bytes must never change.
//
// On this platform a segment outlives a client that crashed while it held the
// marker. So the holder of a marker also holds an exclusive lock on a small
// file named after the key, taken before the marker is written and released
// after it is gone; the kernel drops the lock with the process. A marker
// whose lock nobody holds is a leftover and is cleared.
//
// The guard never waits: it reaches the segment without the toolkit's
// semaphore, which a killed process can leave locked for good.
#include <QSharedMemory>
#include <memory>

#include "UnicodeString.h"

// A segment named by setKey is locked through its semaphore around the copy;
// one named by its platform key (the guard's) is not.
// Detaches, then creates a new segment of exactly the text's serialised size
// and copies the bytes in; the object stays attached, keeping the segment
// alive. A segment nobody holds on the same system key is removed first.
// False, with nothing written, when the segment exists and another process
// holds it; an object named by its platform key (setNativeKey) also fails
// when it met a stale segment, and the next try takes a new object.
bool writeSharedText(QSharedMemory& segment, const UnicodeString& text);
// Attaches (staying attached when it already is), copies the bytes, then
// detaches. A segment that does not exist reads as the empty text.
UnicodeString readSharedText(QSharedMemory& segment);

class CLoginGuard {
public:
    static const wchar_t* const kMarker;  // "登录成功"

    CLoginGuard();
    // Releases the lock; the process's attachment ends with the segment object.
    ~CLoginGuard();

    CLoginGuard(const CLoginGuard&) = delete;
    CLoginGuard& operator=(const CLoginGuard&) = delete;

    // name + "_" + host + "_" + port in decimal; nothing normalised.
    static UnicodeString makeKey(const UnicodeString& name, const UnicodeString& host, int port);
    // "你已登录" + name + "，不能重复登录！"
    static UnicodeString refusalText(const UnicodeString& name);

    // Sets the key (leaving the segment of an earlier, different key) and
    // reads the segment. Returns the text another running client left there;
    // a marker whose holder has ended is cleared and reads as empty. A
    // non-empty result refuses the login.
    UnicodeString check(const UnicodeString& name, const UnicodeString& host, int port);
    // After an accepted login: the marker, under the holder lock. The result
    // is informative only; the login goes on without a marker.
    bool markLoggedIn();
    // At logout: the empty text, then the holder lock is released.
    bool markLoggedOut();

    UnicodeString key() const;
    QSharedMemory& segment() { return *m_segment; }

    // The holder-lock file of a key: one component in the temporary folder.
    static QString lockFilePath(const UnicodeString& key);

private:
    void setKey(const UnicodeString& key);
    // Whether a live process holds the key's lock (this object's own lock
    // counts). False too when the lock file cannot be opened: then the marker
    // stands as read.
    bool holderAlive(bool& known);
    bool takeLock();
    void releaseLock();

    // Replaces the segment object by a new one for the key (see the .cpp).
    void renewSegment();
    // Writes the text into a new segment of the key, clearing a stale
    // segment that shares its system key.
    bool writeSegment(const UnicodeString& text);

    std::unique_ptr<QSharedMemory> m_segment;
    UnicodeString m_key;
    int m_lockFd = -1;
};

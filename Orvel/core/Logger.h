#pragma once
// The client's log files: one folder per local day under the root, one file
// per level in it ("info.log", "error.log", ...). Each entry opens, appends
// and closes its file.
#include <QString>
#include <mutex>

#include "UnicodeString.h"

class CLogger {
public:
    enum Level { Debug = 0, Warning = 1, Error = 2, Fail = 3, Info = 4 };

    CLogger();
    ~CLogger();

    // The process-wide logger, set by the core's initialisation; null before.
    static CLogger* instance();
    static void setInstance(CLogger* logger);
    // A warning through the process-wide logger, or, before there is one (the
    // settings are read before it exists), held and written by the first
    // logger set.
    static void warnWhenReady(const UnicodeString& text);

    // Stored unchanged; the folder is created by the first entry.
    void setRoot(const UnicodeString& folder);

    // Appends one entry; a level outside 0..4 writes nothing.
    void write(int level, const UnicodeString& text);
    void debug(const UnicodeString& text) { write(Debug, text); }
    void warning(const UnicodeString& text) { write(Warning, text); }
    void error(const UnicodeString& text) { write(Error, text); }
    void fail(const UnicodeString& text) { write(Fail, text); }
    void info(const UnicodeString& text) { write(Info, text); }

private:
    QString m_root;
    // Entries from several threads are written one whole line at a time.
    std::mutex m_writeLock;
};

#pragma once
// What identifies the file a download's partial ("<target>.qirotemp") is
// part of, kept beside it in a hidden file of the same folder: the address
// it came from (without the login's ticket and device, which change from
// login to login and are no business of the disk), and the validator and
// total size of the answer it began with. A partial resumes only when its
// source is known and the server's answer proves the same file (If-Range
// with the validator, the total of Content-Range); a leftover without one,
// as an older client left it, starts anew.
#include <QtGlobal>
#include <string>

class CPartialSource {
public:
    std::string address;   // addressOf the download's URL
    std::string etag;      // a strong ETag; empty: none
    std::string modified;  // Last-Modified as the server sent it; empty: none
    qint64 total = -1;     // the whole file's size; -1: not told

    // The file that keeps the source of the partial at tempPath (UTF-8).
    static std::string pathOf(const std::string& tempPath);
    // The URL without its "ticket" and "mac" query items.
    static std::string addressOf(const std::string& url);
    // "bytes first-last/total" into first and total (-1 for "*"); false for
    // any other form.
    static bool parseContentRange(const std::string& value, qint64& first, qint64& total);

    // False when the partial has no readable source.
    bool read(const std::string& tempPath);
    bool write(const std::string& tempPath) const;
    static void remove(const std::string& tempPath);

    // Whether an answer can prove the file the same: by a validator or a total.
    bool provable() const { return !etag.empty() || !modified.empty() || total >= 0; }
    // The If-Range value: the strong ETag, else Last-Modified; empty: none.
    std::string ifRange() const { return etag.empty() ? modified : etag; }
};

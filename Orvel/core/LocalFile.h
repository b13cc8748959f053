#pragma once
// The owner of one buffered runtime file handle, as the HTTP client uploads from
// and downloads into files. Positions are 64-bit.
#include <QtGlobal>
#include <cstdio>
#include <string>

class CLocalFile {
public:
    CLocalFile() = default;
    ~CLocalFile();
    CLocalFile(const CLocalFile&) = delete;
    CLocalFile& operator=(const CLocalFile&) = delete;

    // Path and mode as UTF-8 ("rb", "a+b", ...); closes a handle already open.
    // A file it creates has CAppPaths::newFileMode. The handle, null on
    // failure (errno says why).
    FILE* open(const std::string& path, const std::string& mode);
    // origin: 0 (SEEK_SET) from the start, 2 (SEEK_END) from the end. 0 on success.
    int seek(qint64 offset, int origin);
    qint64 tell();
    size_t write(const void* data, size_t size, size_t count);
    size_t read(void* data, size_t size, size_t count);
    // False when buffered data could not be written out.
    bool close();
    FILE* handle() const { return m_file; }
    bool isOpen() const { return m_file != nullptr; }

private:
    FILE* m_file = nullptr;
};

#include "LocalFile.h"

CLocalFile::~CLocalFile() {
    close();
}

FILE* CLocalFile::open(const std::string& path, const std::string& mode) {
    close();
    m_file = std::fopen(path.c_str(), mode.c_str());
    return m_file;
}

int CLocalFile::seek(qint64 offset, int origin) {
    if (!m_file) {
        return -1;
    }
    return fseeko(m_file, off_t(offset), origin);
}

qint64 CLocalFile::tell() {
    if (!m_file) {
        return -1;
    }
    return qint64(ftello(m_file));
}

size_t CLocalFile::write(const void* data, size_t size, size_t count) {
    if (!m_file) {
        return 0;
    }
    return std::fwrite(data, size, count, m_file);
}

size_t CLocalFile::read(void* data, size_t size, size_t count) {
    if (!m_file) {
        return 0;
    }
    return std::fread(data, size, count, m_file);
}

bool CLocalFile::close() {
    if (!m_file) {
        return true;
    }
    const bool ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    return ok;
}

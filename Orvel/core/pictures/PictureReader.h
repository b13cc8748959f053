#pragma once
// How the picture walk (PictureWalk.h) reads a file: front to back through
// a bounded buffer, with the few shapes of reading its formats need (GIF
// sub-blocks, JPEG coded data to its next marker), and the byte orders
// they are written in.
#include <QIODevice>
#include <QtGlobal>
#include <algorithm>
#include <cstring>

// Reads a picture file front to back through a bounded buffer; a skip past
// the buffer seeks. Every read past the end of the file fails.
class CPictureReader {
public:
    explicit CPictureReader(QIODevice& file) : m_file(file), m_size(file.size()) {}

    bool byte(uchar& out) {
        if (m_at == m_end && !fill(1)) {
            return false;
        }
        out = m_buffer[m_at++];
        return true;
    }
    bool bytes(uchar* out, int count) {
        if (!fill(count)) {
            return false;
        }
        std::memcpy(out, m_buffer + m_at, size_t(count));
        m_at += count;
        return true;
    }
    bool skip(qint64 count) {
        if (count <= m_end - m_at) {
            m_at += int(count);
            return true;
        }
        return seek(position() + count);
    }
    qint64 position() const { return m_start + m_at; }
    bool seek(qint64 target) {
        if (target >= m_start && target <= m_start + m_end) {
            m_at = int(target - m_start);
            return true;
        }
        if (target > m_size || !m_file.seek(target)) {
            return false;
        }
        m_start = target;
        m_at = m_end = 0;
        return true;
    }
    // Up to most of the next bytes, as they are in the buffer; 0 at the end.
    int take(const uchar*& data, int most) {
        if (m_at == m_end && !fill(1)) {
            return 0;
        }
        const int count = std::min(most, m_end - m_at);
        data = m_buffer + m_at;
        m_at += count;
        return count;
    }

    // GIF sub-blocks up to the empty one that ends them; false at the end of
    // the file, or once data(bytes, count), given each block's bytes (or the
    // part of them the file holds), returns false. Blocks held in the buffer
    // are passed without a call to the file.
    template <typename Data>
    bool subBlocks(Data data) {
        for (;;) {
            while (m_at < m_end) {
                const int size = m_buffer[m_at];
                if (size == 0) {
                    ++m_at;
                    return true;
                }
                if (m_end - m_at <= size) {
                    break;
                }
                if (!data(m_buffer + m_at + 1, size)) {
                    return false;
                }
                m_at += size + 1;
            }
            uchar size = 0;
            if (!byte(size)) {
                return false;
            }
            if (size == 0) {
                return true;
            }
            while (size > 0) {
                const uchar* bytes = nullptr;
                const int got = take(bytes, size);
                if (got == 0 || !data(bytes, got)) {
                    return false;
                }
                size = uchar(size - got);
            }
        }
    }

    // The restarts (RST0-RST7) nextJpegMarker has passed since the last
    // startJpegScan, whether they came in their order, and whether the last
    // of them came right before the marker it stopped at.
    void startJpegScan() {
        m_jpegRestarts = 0;
        m_restartsInOrder = true;
        m_restartEnd = -1;
    }
    qint64 jpegRestarts() const { return m_jpegRestarts; }
    bool jpegRestartsInOrder() const { return m_restartsInOrder; }
    bool jpegMarkerAfterRestart() const { return m_restartEnd == m_markerAt; }

    // Moves past the next JPEG marker that has a meaning of its own and gives
    // its code. Whatever lies before it is passed as decoders pass it: coded
    // data with its stuffed zeros and restarts (RST0-RST7, which have no
    // length), fill bytes, stray bytes between segments. False at the end.
    bool nextJpegMarker(uchar& marker) {
        for (;;) {
            if (!fill(2)) {
                return false;
            }
            const uchar* p = m_buffer + m_at;
            const uchar* const end = m_buffer + m_end;
            while (p + 1 < end) {
                if (*p != 0xFF) {
                    p = static_cast<const uchar*>(std::memchr(p + 1, 0xFF, size_t(end - p - 1)));
                    if (!p) {
                        p = end;
                    }
                    continue;
                }
                const uchar code = p[1];
                if (code == 0xFF) {  // a fill byte
                    ++p;
                } else if (code == 0x00 || code == 0x01) {
                    p += 2;
                } else if (code >= 0xD0 && code <= 0xD7) {
                    // RST0 to RST7 in turn, from RST0 at a scan's start.
                    m_restartsInOrder = m_restartsInOrder && (code & 7) == (m_jpegRestarts & 7);
                    ++m_jpegRestarts;
                    p += 2;
                    m_restartEnd = m_start + (p - m_buffer);
                } else {
                    m_markerAt = m_start + (p - m_buffer);
                    m_at = int(p + 2 - m_buffer);
                    marker = code;
                    return true;
                }
            }
            m_at = int(p - m_buffer);
        }
    }

private:
    // At least count bytes in the buffer from m_at (count at most its size).
    bool fill(int count) {
        while (m_end - m_at < count) {
            if (m_at > 0) {
                std::memmove(m_buffer, m_buffer + m_at, size_t(m_end - m_at));
                m_start += m_at;
                m_end -= m_at;
                m_at = 0;
            }
            const qint64 got = m_file.read(reinterpret_cast<char*>(m_buffer) + m_end,
                                           qint64(sizeof m_buffer) - m_end);
            if (got <= 0) {
                return false;
            }
            m_end += int(got);
        }
        return true;
    }

    QIODevice& m_file;
    const qint64 m_size;
    uchar m_buffer[64 * 1024];
    qint64 m_start = 0;  // file offset of m_buffer[0]
    int m_at = 0;
    int m_end = 0;
    qint64 m_jpegRestarts = 0;
    bool m_restartsInOrder = true;
    qint64 m_restartEnd = -1;  // file offset just after the last restart
    qint64 m_markerAt = -2;    // file offset of the last marker given
};

inline quint32 bigEndian32(const uchar* b) {
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

inline int littleEndian16(const uchar* b) {
    return b[0] | b[1] << 8;
}

inline qint32 littleEndian32(const uchar* b) {
    return qint32(quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24);
}

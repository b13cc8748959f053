#include "PictureRowScaler.h"

#include <algorithm>

namespace {

// Weights across add up to this (a source value times it stays within 24
// bits), down to kDownWhole (a row's values times 256 times it within 32).
constexpr quint32 kAcrossWhole = 1u << 16;
constexpr quint32 kDownWhole = 1u << 12;

int channelsOf(const QImage& image) {
    if (image.isNull()) {
        return 0;
    }
    if (image.depth() == 32) {
        return 4;
    }
    return image.format() == QImage::Format_Grayscale8 ? 1 : 0;
}

}  // namespace

CPictureRowScaler::CPictureRowScaler(const QSize& source, QImage& target)
    : m_target(target),
      m_sourceWidth(source.width()),
      m_sourceHeight(source.height()),
      m_targetWidth(target.width()),
      m_targetHeight(target.height()) {
    if (source.isEmpty() || channelsOf(target) == 0) {
        return;
    }
    // Source pixel i covers [i * D, (i + 1) * D) and target pixel x covers
    // [x * S, (x + 1) * S), in 1/D of a source pixel: every overlap is whole.
    const qint64 s = m_sourceWidth;
    const qint64 d = m_targetWidth;
    m_first.resize(size_t(d));
    m_offset.resize(size_t(d) + 1);
    m_weights.reserve(size_t(s + d));
    for (qint64 x = 0; x < d; ++x) {
        const qint64 start = x * s;
        const qint64 end = start + s;
        const qint64 first = start / d;
        const qint64 last = (end - 1) / d;
        m_first[size_t(x)] = int(first);
        m_offset[size_t(x)] = int(m_weights.size());
        quint32 given = 0;
        for (qint64 i = first; i <= last; ++i) {
            const qint64 overlap = std::min((i + 1) * d, end) - std::max(i * d, start);
            // The last takes what rounding left, so each pixel's add up whole.
            const quint32 weight =
                i == last ? kAcrossWhole - given : quint32(overlap * kAcrossWhole / s);
            given += weight;
            m_weights.push_back(weight);
        }
    }
    m_offset[size_t(d)] = int(m_weights.size());
    m_channels = channelsOf(target);
    m_across.assign(size_t(d) * size_t(m_channels), 0);
    m_sum.assign(m_across.size(), 0);
}

qint64 CPictureRowScaler::heldBytes(int sourceWidth, int targetWidth, int channels) {
    // The taps (a first, an offset and up to two weights a pixel, plus one
    // a source pixel) and the two rows of sums.
    return (qint64(sourceWidth) + qint64(targetWidth) * 4) * 4 +
           qint64(targetWidth) * channels * 4 * 2;
}

void CPictureRowScaler::addRow(const uchar* row) {
    if (!isValid() || m_sourceRow >= m_sourceHeight) {
        return;
    }
    // Across: each target pixel the weighted sum of its source pixels.
    const quint32* weights = m_weights.data();
    quint32* across = m_across.data();
    if (m_channels == 4) {
        for (int x = 0; x < m_targetWidth; ++x) {
            const uchar* p = row + size_t(m_first[size_t(x)]) * 4;
            quint32 a0 = 0;
            quint32 a1 = 0;
            quint32 a2 = 0;
            quint32 a3 = 0;
            for (int k = m_offset[size_t(x)]; k < m_offset[size_t(x) + 1]; ++k, p += 4) {
                const quint32 w = weights[k];
                a0 += w * p[0];
                a1 += w * p[1];
                a2 += w * p[2];
                a3 += w * p[3];
            }
            quint32* out = across + size_t(x) * 4;
            out[0] = (a0 + 128) >> 8;
            out[1] = (a1 + 128) >> 8;
            out[2] = (a2 + 128) >> 8;
            out[3] = (a3 + 128) >> 8;
        }
    } else {
        for (int x = 0; x < m_targetWidth; ++x) {
            const uchar* p = row + m_first[size_t(x)];
            quint32 a = 0;
            for (int k = m_offset[size_t(x)]; k < m_offset[size_t(x) + 1]; ++k, ++p) {
                a += weights[k] * *p;
            }
            across[x] = (a + 128) >> 8;
        }
    }

    // Down: source row i covers [i * D, (i + 1) * D) and target row j
    // covers [j * S, (j + 1) * S); the row goes into every target row it
    // overlaps, and each one it ends is written.
    const qint64 s = m_sourceHeight;
    const qint64 d = m_targetHeight;
    const qint64 rowStart = qint64(m_sourceRow) * d;
    const qint64 rowEnd = rowStart + d;
    ++m_sourceRow;
    const size_t count = m_across.size();
    quint32* sum = m_sum.data();
    while (m_targetRow < m_targetHeight) {
        const qint64 start = qint64(m_targetRow) * s;
        const qint64 end = start + s;
        if (start >= rowEnd) {
            break;
        }
        const bool ends = end <= rowEnd;
        const qint64 overlap = std::min(rowEnd, end) - std::max(rowStart, start);
        const quint32 weight = ends ? kDownWhole - m_given : quint32(overlap * kDownWhole / s);
        m_given += weight;
        if (weight > 0) {
            for (size_t k = 0; k < count; ++k) {
                sum[k] += across[k] * weight;
            }
        }
        if (!ends) {
            break;
        }
        emitRow();
    }
}

void CPictureRowScaler::emitRow() {
    uchar* out = m_target.scanLine(m_targetRow);
    quint32* sum = m_sum.data();
    const size_t count = m_sum.size();
    constexpr quint32 half = 1u << 19;
    for (size_t k = 0; k < count; ++k) {
        out[k] = uchar(std::min<quint32>((sum[k] + half) >> 20, 255));
        sum[k] = 0;
    }
    m_given = 0;
    ++m_targetRow;
}

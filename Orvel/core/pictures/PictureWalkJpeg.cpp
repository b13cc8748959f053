#include "PictureWalkFormats.h"

#include <QIODevice>
#include <QPair>
#include <QVector>
#include <algorithm>

#include "PictureReader.h"
#include "PictureWalk.h"

namespace {

qint64 roundedUp(qint64 value, qint64 step) {
    return (value + step - 1) / step * step;
}

// The largest sampling factors of a JPEG's components, across and down.
QPair<int, int> jpegMaxSampling(const QVector<QPair<int, int>>& sampling) {
    QPair<int, int> most(1, 1);
    for (const auto& factors : sampling) {
        most.first = std::max(most.first, factors.first);
        most.second = std::max(most.second, factors.second);
    }
    return most;
}

// The blocks of a JPEG's component, as libjpeg counts them: rounded up to
// whole units of its sampling.
qint64 jpegComponentBlocks(const QSize& size, const QVector<QPair<int, int>>& sampling,
                           int component) {
    const int maxH = jpegMaxSampling(sampling).first;
    const int maxV = jpegMaxSampling(sampling).second;
    const qint64 h = std::max(sampling[component].first, 1);
    const qint64 v = std::max(sampling[component].second, 1);
    const qint64 across = (qint64(size.width()) * h + 8 * maxH - 1) / (8 * maxH);
    const qint64 down = (qint64(size.height()) * v + 8 * maxV - 1) / (8 * maxV);
    return roundedUp(across, h) * roundedUp(down, v);
}

// The units a JPEG scan's restart interval counts: MCUs of every component
// together, or a lone component's own blocks.
qint64 jpegScanUnits(const QSize& size, const QVector<QPair<int, int>>& sampling,
                     int loneComponent) {
    const int maxH = jpegMaxSampling(sampling).first;
    const int maxV = jpegMaxSampling(sampling).second;
    if (loneComponent < 0) {
        return ((qint64(size.width()) + 8 * maxH - 1) / (8 * maxH)) *
               ((qint64(size.height()) + 8 * maxV - 1) / (8 * maxV));
    }
    const qint64 h = std::max(sampling[loneComponent].first, 1);
    const qint64 v = std::max(sampling[loneComponent].second, 1);
    const qint64 width = (qint64(size.width()) * h + maxH - 1) / maxH;
    const qint64 height = (qint64(size.height()) * v + maxV - 1) / maxV;
    return ((width + 7) / 8) * ((height + 7) / 8);
}

// Segments with a length, in the whole picture, beyond which a JPEG is
// refused. A real one has a few dozen (tables, scans, Exif, XMP, an ICC
// profile of at most 255 pieces). The toolkit's reader is worse than
// quadratic in them (it keeps each comment and application segment at the
// end of a list it walks from the start): about 1 ms for 1,000 segments,
// 5 to 12 ms for 2,000, 70 to 95 ms for 4,000, seconds for 50,000.
constexpr int kMaxJpegSegments = 1000;

}  // namespace

namespace PictureWalking {

// Segment by segment to the first scan, then through the coded data (which
// has no markers but restarts and stuffed bytes) to the next marker; a
// progressive picture goes on with further tables and scans up to EOI. The
// size is the frame header's, which comes before the first scan.
QSize jpegWholeSize(CPictureReader& in, CPictureWalk& walk, bool countRestarts) {
    uchar b[5];
    if (!in.bytes(b, 2)) {  // SOI
        return QSize();
    }
    QSize size;
    bool scanned = false;
    int scans = 0;
    int segments = 0;
    QVector<int> componentIds;
    // countRestarts: with restarts, the coded data of a scan holds one after
    // each interval of its units but the last, RST0 to RST7 in turn: a scan
    // with fewer, or with one out of turn, lacks coded data (cut, or spliced
    // at the wrong place), and one with more holds some twice (a resume that
    // began too early: by eight intervals, or a multiple, its restarts stay
    // in turn), which a walk tells from no other bytes. A decoder takes such
    // a scan, resynchronised, as grey or garbled blocks.
    int restartInterval = 0;
    qint64 restartsWanted = -1;  // in the scan walked; -1: none counted
    for (;;) {
        uchar marker = 0;
        if (!in.nextJpegMarker(marker)) {
            return QSize();
        }
        if (restartsWanted >= 0) {
            // One restart more than the intervals need is taken only right
            // before the scan's end, after its last interval, where an
            // encoder may put one; a stretch sent twice brings its coded
            // data along.
            const qint64 more = in.jpegRestarts() - restartsWanted;
            if (more < 0 || more > 1 || (more == 1 && !in.jpegMarkerAfterRestart()) ||
                !in.jpegRestartsInOrder()) {
                return QSize();
            }
            restartsWanted = -1;
        }
        if (marker == 0xD9) {
            // A sequential picture in more than one scan (its components
            // apart) is buffered whole, as a progressive one is.
            walk.jpegWholeCoefficients = walk.jpegWholeCoefficients || scans > 1;
            return scanned ? size : QSize();
        }
        if (marker == 0xD8 || ++segments > kMaxJpegSegments) {
            return QSize();  // a second start, or no picture a camera or editor makes
        }
        uchar length[2];
        if (!in.bytes(length, 2)) {
            return QSize();
        }
        int rest = (length[0] << 8 | length[1]) - 2;
        if (rest < 0) {
            return QSize();
        }
        // Frame headers: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !size.isValid()) {
            if (rest < 6 || !in.bytes(b, 5)) {
                return QSize();
            }
            rest -= 5;
            size = QSize(b[3] << 8 | b[4], b[1] << 8 | b[2]);
            if (size.isEmpty()) {
                return QSize();  // a height given after the scan (DNL): not read by the toolkit
            }
            // Progressive: SOF2, SOF6, SOF10 and SOF14; arithmetic: SOF9 on.
            walk.jpegWholeCoefficients = (marker & 0x03) == 0x02;
            walk.jpegArithmetic = marker >= 0xC9;
            uchar count = 0;
            if (!in.byte(count) || rest < 1 + 3 * count) {
                return QSize();
            }
            rest -= 1 + 3 * count;
            for (int i = 0; i < count; ++i) {
                uchar component[3];
                if (!in.bytes(component, 3)) {
                    return QSize();
                }
                walk.jpegSampling.append({component[1] >> 4, component[1] & 0x0F});
                componentIds.append(component[0]);
            }
        } else if (marker == 0xDA) {
            uchar components = 0;
            if (!size.isValid() || rest < 1 || !in.byte(components)) {
                return QSize();
            }
            --rest;
            // A scan without every component leaves the rest to scans still
            // to come (or to none): libjpeg keeps every coefficient for them.
            if (components < walk.jpegSampling.size()) {
                walk.jpegWholeCoefficients = true;
            }
            // The decoder goes through every block of the scan's components.
            int lone = -1;
            for (int i = 0; i < components && rest >= 2; ++i, rest -= 2) {
                uchar selector[2];
                if (!in.bytes(selector, 2)) {
                    return QSize();
                }
                const int component = componentIds.indexOf(selector[0]);
                if (component >= 0) {
                    walk.jpegScanBlocks += jpegComponentBlocks(size, walk.jpegSampling, component);
                    lone = component;
                }
            }
            if (countRestarts && restartInterval > 0 &&
                (components == 1 ? lone >= 0 : components > 1)) {
                const qint64 units =
                    jpegScanUnits(size, walk.jpegSampling, components == 1 ? lone : -1);
                restartsWanted = (units + restartInterval - 1) / restartInterval - 1;
                in.startJpegScan();
            }
            scanned = true;
            ++scans;
        } else if (marker == 0xFE) {
            walk.textRanges.append({in.position() - 4, qint64(rest) + 4});
        } else if (marker == 0xDD && rest >= 2) {
            uchar interval[2];
            if (!in.bytes(interval, 2)) {
                return QSize();
            }
            rest -= 2;
            restartInterval = interval[0] << 8 | interval[1];
        }
        if (!in.skip(rest)) {
            return QSize();
        }
    }
}

// JPEG: segment by segment, each passed by its length unread, to the frame
// header (the size) and on to the first scan; whole when an end of picture
// lies in the file's last bytes after that scan's header (the coded data
// never holds one).
EndVerdict jpegEnd(QIODevice& file, QSize& size) {
    qint64 at = 2;
    int segments = 0;
    for (;;) {
        const QByteArray head = readAt(file, at, 4);
        if (head.size() < 4) {
            return EndVerdict::Cut;
        }
        const uchar* b = reinterpret_cast<const uchar*>(head.constData());
        // Fill bytes, restarts or stray bytes between segments, and an end
        // or a start before the first scan: as a walk takes them.
        if (b[0] != 0xFF || b[1] == 0xFF || b[1] == 0x00 || b[1] == 0x01 ||
            (b[1] >= 0xD0 && b[1] <= 0xD9)) {
            return EndVerdict::Unproven;
        }
        if (++segments > kMaxJpegSegments) {
            return EndVerdict::Cut;
        }
        const uchar marker = b[1];
        const int length = b[2] << 8 | b[3];
        if (length < 2) {
            return EndVerdict::Cut;
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !size.isValid()) {
            const QByteArray header = readAt(file, at + 4, 5);
            if (length < 8 || header.size() < 5) {
                return EndVerdict::Cut;
            }
            const uchar* h = reinterpret_cast<const uchar*>(header.constData());
            size = QSize(h[3] << 8 | h[4], h[1] << 8 | h[2]);
            if (size.isEmpty()) {
                return EndVerdict::Cut;
            }
        } else if (marker == 0xDA && !size.isValid()) {
            return EndVerdict::Cut;
        }
        at += 2 + length;
        if (at > file.size()) {
            return EndVerdict::Cut;
        }
        if (marker == 0xDA) {
            return endHolds(file, at, QByteArrayLiteral("\xFF\xD9")) ? EndVerdict::Whole
                                                                     : EndVerdict::Unproven;
        }
    }
}

}  // namespace PictureWalking

qint64 CPictureWalk::jpegCoefficientBytes() const {
    if (!jpegWholeCoefficients || size.isEmpty()) {
        return 0;
    }
    // As libjpeg sizes its whole-picture arrays.
    qint64 blocks = 0;
    for (int component = 0; component < jpegSampling.size(); ++component) {
        blocks += jpegComponentBlocks(size, jpegSampling, component);
    }
    return blocks * 64 * 2;
}

/*
 * Copies images into anonymous memory mappings, several to a mapping, and returns QImages that
 * point at the copies. Each returned image owns a hold on its mapping, so the pages are unmapped
 * only when the images in them and the keeper have all let go. A null image, or one for which no
 * mapping can be had, comes back as it was given.
 */
#include "ImagePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

struct CImagePages::Mapping {
    explicit Mapping(qint64 size) : size(size) {
        void* pages = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data = pages == MAP_FAILED ? nullptr : static_cast<uchar*>(pages);
    }
    ~Mapping() {
        if (data) {
            ::munmap(data, size_t(size));
        }
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    uchar* data = nullptr;
    qint64 size = 0;
};

namespace {

// Each image starts where the allocator would have put it: many small
// frames then take no more room than in its heap.
constexpr qint64 kAlignment = 16;
constexpr qint64 kPageBytes = 4096;

qint64 roundedUp(qint64 bytes, qint64 unit) {
    return (bytes + unit - 1) / unit * unit;
}

}  // namespace

// QImage calls this when the last image sharing the pixels goes; it frees the hold that keep
// allocated.
void CImagePages::letGo(void* hold) {
    delete static_cast<std::shared_ptr<Mapping>*>(hold);
}

CImagePages::CImagePages(qint64 bytesEach, int expected)
    : m_bytesEach(std::max<qint64>(bytesEach, 1)), m_expected(std::max(expected, 1)) {}

QImage CImagePages::keep(const QImage& image) {
    if (image.isNull()) {
        return image;
    }
    const qint64 bytes = roundedUp(image.sizeInBytes(), kAlignment);
    if (!m_mapping || m_used + bytes > m_mapping->size) {
        // Room for what is still expected, or at least as much again as the
        // last mapping when more come than expected.
        const qint64 last = m_mapping ? m_mapping->size : 0;
        // With 100 bytes each and 3 expected, 112 * 3 = 336 bytes become one page of 4096.
        const qint64 size =
            roundedUp(std::max({bytes, roundedUp(m_bytesEach, kAlignment) * m_expected, last}),
                      kPageBytes);
        auto mapping = std::make_shared<Mapping>(size);
        if (!mapping->data) {
            // Images already in the old mapping stay valid through their own holds; the next call
            // tries to map again.
            m_mapping.reset();
            return image;
        }
        m_mapping = std::move(mapping);
        m_used = 0;
    }
    uchar* data = m_mapping->data + m_used;
    std::memcpy(data, image.constBits(), size_t(image.sizeInBytes()));
    m_used += bytes;
    m_expected = std::max(m_expected - 1, 1);
    QImage kept(data, image.width(), image.height(), image.bytesPerLine(), image.format(), letGo,
                new std::shared_ptr<Mapping>(m_mapping));
    // The copied bytes hold pixels only, so the colour table, resolution and pixel ratio are
    // carried over separately.
    if (!image.colorTable().isEmpty()) {
        kept.setColorTable(image.colorTable());
    }
    kept.setDotsPerMeterX(image.dotsPerMeterX());
    kept.setDotsPerMeterY(image.dotsPerMeterY());
    kept.setDevicePixelRatio(image.devicePixelRatio());
    return kept;
}

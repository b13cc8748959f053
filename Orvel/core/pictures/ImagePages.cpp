#include "ImagePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

// Every mapping alive, so what they hold can be measured on its own.
std::mutex g_mappingsLock;
std::set<std::pair<uchar*, qint64>>& mappings() {
    // Never destroyed: images may let go of their pages after every other
    // static is gone.
    static auto* alive = new std::set<std::pair<uchar*, qint64>>;
    return *alive;
}

}  // namespace

struct CImagePages::Mapping {
    explicit Mapping(qint64 size) : size(size) {
        void* pages = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data = pages == MAP_FAILED ? nullptr : static_cast<uchar*>(pages);
        if (data) {
            std::lock_guard<std::mutex> hold(g_mappingsLock);
            mappings().emplace(data, size);
        }
    }
    ~Mapping() {
        if (data) {
            std::lock_guard<std::mutex> hold(g_mappingsLock);
            ::munmap(data, size_t(size));
            mappings().erase({data, size});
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
        const qint64 size = roundedUp(
            std::max({bytes, roundedUp(m_bytesEach, kAlignment) * m_expected, last}), kPageBytes);
        auto mapping = std::make_shared<Mapping>(size);
        if (!mapping->data) {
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
    if (!image.colorTable().isEmpty()) {
        kept.setColorTable(image.colorTable());
    }
    kept.setDotsPerMeterX(image.dotsPerMeterX());
    kept.setDotsPerMeterY(image.dotsPerMeterY());
    kept.setDevicePixelRatio(image.devicePixelRatio());
    return kept;
}

qint64 CImagePages::residentBytes() {
    const qint64 page = std::max<long>(::sysconf(_SC_PAGESIZE), 1);
    std::lock_guard<std::mutex> hold(g_mappingsLock);
    qint64 resident = 0;
    std::vector<unsigned char> inMemory;
    for (const auto& mapping : mappings()) {
        inMemory.assign(size_t((mapping.second + page - 1) / page), 0);
        if (::mincore(mapping.first, size_t(mapping.second), inMemory.data()) != 0) {
            continue;
        }
        for (const unsigned char pageState : inMemory) {
            resident += (pageState & 1) ? page : 0;
        }
    }
    return resident;
}

#pragma once
// Pages of memory of their own for many images that live and go together
// (an animation's frames), handed back to the system when the last of them
// goes. Frames decoded on a worker and let go on the window's thread would
// otherwise stay in the allocator's heaps of the worker, scattered between
// what lives on: a chat scrolled through its animations held twice the kept
// budget that way, in memory nothing used any more.
#include <QImage>
#include <QtGlobal>

#include <memory>

class CImagePages {
public:
    // Room is mapped for about expected images of bytesEach at a time (a
    // mapping's pages cost nothing until written).
    CImagePages(qint64 bytesEach, int expected);

    // A copy of image in these pages; the image itself when no pages can be
    // had. The pages go once every image kept in them has gone.
    QImage keep(const QImage& image);

    // What the pages of every mapping alive now hold in memory, whichever
    // holder made them: what kept images cost, apart from the rest of the
    // process.
    static qint64 residentBytes();

private:
    struct Mapping;
    // An image's hold on its mapping, let go with the image's data, on
    // whichever thread that happens.
    static void letGo(void* hold);

    std::shared_ptr<Mapping> m_mapping;
    qint64 m_used = 0;
    qint64 m_bytesEach;
    int m_expected;
};

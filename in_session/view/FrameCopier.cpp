#include "in_session/view/FrameCopier.h"

#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace
{
constexpr int kMostThreads = 3;
// A shared copy is cut in this many pieces per thread, taken in turn by
// whichever thread is free.
constexpr int kPiecesPerThread = 4;

struct RowCopy {
    const std::uint8_t* from;
    int fromRowBytes;
    std::uint8_t* to;
    qsizetype toRowBytes;
    int width;

    void rows(int first, int last) const
    {
        for (int y = first; y < last; ++y)
            std::memcpy(to + qsizetype(y) * toRowBytes, from + qsizetype(y) * fromRowBytes, size_t(width) * 4);
    }
};

// The pieces of one shared copy. Each thread takes the next piece until none
// is left, so the calling thread copies everything the others have not
// started: it never waits for a thread that a busy core keeps from running,
// only for a piece already under way. Held by every thread that may still
// look at it, as a helper may start after the copy is done.
struct PieceWork {
    RowCopy copy;
    int rows = 0;
    int pieces = 0;
    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    QSemaphore allFinished;

    void takePieces()
    {
        for (int piece = next.fetch_add(1); piece < pieces; piece = next.fetch_add(1)) {
            copy.rows(rows * piece / pieces, rows * (piece + 1) / pieces);
            if (finished.fetch_add(1) + 1 == pieces)
                allFinished.release();
        }
    }
};
}  // namespace

FrameCopier::FrameCopier()
    : m_threads(std::clamp(QThread::idealThreadCount(), 1, kMostThreads))
{
    m_pool.setMaxThreadCount(std::max(1, m_threads - 1));
    m_pool.setObjectName(QStringLiteral("frame copy"));
}

FrameCopier::~FrameCopier()
{
    m_pool.waitForDone();
}

bool FrameCopier::takes(const QImage& target)
{
    return target.format() == QImage::Format_RGB32 || target.format() == QImage::Format_ARGB32_Premultiplied;
}

bool FrameCopier::copy(const QRegion& region, const std::uint8_t* pixels, QSize size, int rowBytes, QImage& target,
                       QPoint offset)
{
    if (!takes(target))
        return false;
    std::uint8_t* to = target.bits();
    const QRect buffer(QPoint(0, 0), size);
    for (const QRect& rect : region) {
        const QRect onTarget = rect.intersected(buffer).translated(offset).intersected(target.rect());
        if (onTarget.isEmpty())
            continue;
        const QRect source = onTarget.translated(-offset);
        const RowCopy copy{pixels + qsizetype(source.y()) * rowBytes + qsizetype(source.x()) * 4,
                           rowBytes,
                           to + qsizetype(onTarget.y()) * target.bytesPerLine() + qsizetype(onTarget.x()) * 4,
                           target.bytesPerLine(),
                           source.width()};
        const int rows = source.height();
        if (m_threads == 1 || qint64(rows) * source.width() < kSharedPixels) {
            copy.rows(0, rows);
            continue;
        }
        auto work = std::make_shared<PieceWork>();
        work->copy = copy;
        work->rows = rows;
        work->pieces = std::min(rows, m_threads * kPiecesPerThread);
        for (int helper = 1; helper < m_threads; ++helper)
            m_pool.start([work] { work->takePieces(); });
        work->takePieces();
        work->allFinished.acquire();
    }
    return true;
}

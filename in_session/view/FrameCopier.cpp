#include "in_session/view/FrameCopier.h"

#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace
{
constexpr int kMostBands = 3;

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
}  // namespace

FrameCopier::FrameCopier()
    : m_bands(std::clamp(QThread::idealThreadCount(), 1, kMostBands))
{
    m_pool.setMaxThreadCount(std::max(1, m_bands - 1));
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
        const int bands = qint64(rows) * source.width() >= kBandedPixels ? m_bands : 1;
        QSemaphore done;
        for (int band = 1; band < bands; ++band) {
            const int first = rows * band / bands;
            const int last = rows * (band + 1) / bands;
            m_pool.start([copy, first, last, &done] {
                copy.rows(first, last);
                done.release();
            });
        }
        copy.rows(0, rows / bands);
        done.acquire(bands - 1);
    }
    return true;
}

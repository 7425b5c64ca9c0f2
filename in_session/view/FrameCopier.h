#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QThreadPool>

#include <cstdint>

// Copies refreshed rectangles of a decode buffer straight into a window's
// backing store image, a large region in pieces that the calling thread and
// two threads of the copier's own take in turn. A painter copies a 4K frame
// (33 MB) on the GUI thread alone: beside busy cores that thread then holds
// its core for the whole copy and waits for it after each wake-up for about
// as long again. Pieces keep each thread's share short, as Qt itself does
// for the span work of a complex clip, and the calling thread never waits
// for a helper that has not started.
class FrameCopier
{
public:
    FrameCopier();
    ~FrameCopier();

    FrameCopier(const FrameCopier&) = delete;
    FrameCopier& operator=(const FrameCopier&) = delete;

    // Whether `target` is an image this copier writes: 32-bit RGB or
    // premultiplied ARGB, into which a painter copies the buffer's pixels
    // byte for byte, as this copier does.
    static bool takes(const QImage& target);

    // Copies `region` (buffer pixels) of the buffer at `pixels` (`size`
    // pixels, rows `rowBytes` apart, 32-bit RGB) to the same rectangles
    // moved by `offset` in `target`, within the bounds of both. False, with
    // nothing written, for an image it does not take.
    bool copy(const QRegion& region, const std::uint8_t* pixels, QSize size, int rowBytes, QImage& target,
              QPoint offset);

    // Rectangles of at least this many pixels are shared between threads.
    static constexpr std::int64_t kSharedPixels = 1 << 20;

private:
    QThreadPool m_pool;
    int m_threads;
};

// The paint's copy without a painter, held against Qt's own painter doing
// the same copy into the same kinds of image.

#include "in_session/view/FrameCopier.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace frame_copier_test {

constexpr int kBufferWidth = 1200;
constexpr int kBufferHeight = 1000;
constexpr int kStridePixels = kBufferWidth + 24;  // the library's rows may be longer than the picture
constexpr std::uint32_t kUntouched = 0xff123456u;

// A decode buffer whose pixels differ everywhere, alpha bytes included: the
// library owes the alpha byte nothing.
std::vector<std::uint32_t> decodeBuffer()
{
    std::vector<std::uint32_t> pixels(size_t(kStridePixels) * kBufferHeight);
    for (int y = 0; y < kBufferHeight; ++y)
        for (int x = 0; x < kStridePixels; ++x)
            pixels[size_t(y) * kStridePixels + x] = std::uint32_t(x * 2654435761u) ^ std::uint32_t(y * 40503u) ^
                                                    (std::uint32_t(x + y) << 24);
    return pixels;
}

// What a painter leaves: the buffer drawn at `offset` within `region` moved
// there, as the widget's paint does through the window's backing store.
QImage paintedByQt(const std::vector<std::uint32_t>& pixels, const QRegion& region, QPoint offset, QImage::Format format)
{
    QImage target(kBufferWidth + 40, kBufferHeight + 30, format);
    target.fill(kUntouched);
    const QImage source(reinterpret_cast<const uchar*>(pixels.data()), kBufferWidth, kBufferHeight, kStridePixels * 4,
                        QImage::Format_RGB32);
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setClipRegion(region.translated(offset));
    painter.drawImage(offset, source);
    return target;
}

int pixelsUnlike(const QImage& ours, const QImage& qts)
{
    // Word for word: a painter copies the alpha byte of 32-bit RGB as it is.
    int differing = 0;
    for (int y = 0; y < ours.height(); ++y) {
        const auto* mine = reinterpret_cast<const std::uint32_t*>(ours.constScanLine(y));
        const auto* theirs = reinterpret_cast<const std::uint32_t*>(qts.constScanLine(y));
        for (int x = 0; x < ours.width(); ++x)
            differing += mine[x] != theirs[x];
    }
    return differing;
}

TEST(FrameCopierTest, CopiesWhatQtsPainterPaints)
{
    const std::vector<std::uint32_t> pixels = decodeBuffer();
    struct Case {
        const char* name;
        QRegion region;
        QPoint offset;
    };
    QRegion farApart(QRect(0, 0, 64, 64));
    farApart += QRect(kBufferWidth - 64, kBufferHeight - 40, 64, 40);
    QRegion rowsOfTiles(QRect(640, 0, kBufferWidth - 640, 64));
    rowsOfTiles += QRect(0, 64, kBufferWidth, kBufferHeight - 64);
    const Case cases[] = {
        {"one tile", QRegion(64, 128, 64, 64), QPoint(0, 0)},
        {"two tiles far apart, the picture moved in the window", farApart, QPoint(17, 9)},
        {"the whole picture, shared between threads", QRegion(0, 0, kBufferWidth, kBufferHeight), QPoint(20, 15)},
        {"a frame of tiles partly reported, shared between threads", rowsOfTiles, QPoint(3, 4)},
        {"a picture scrolled partly out of the window", QRegion(0, 0, kBufferWidth, kBufferHeight), QPoint(-300, -200)},
        {"a region past the buffer's edge (a smaller buffer since)", QRegion(kBufferWidth - 32, kBufferHeight - 16, 64, 64),
         QPoint(8, 8)},
    };
    ASSERT_GE(std::int64_t(kBufferWidth) * (kBufferHeight - 64), FrameCopier::kSharedPixels) << "the large cases are shared between threads";
    FrameCopier copier;
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (format == QImage::Format_RGB32 ? ", RGB32" : ", premultiplied ARGB"));
            QImage ours(kBufferWidth + 40, kBufferHeight + 30, format);
            ours.fill(kUntouched);
            ASSERT_TRUE(copier.copy(c.region, reinterpret_cast<const std::uint8_t*>(pixels.data()),
                                    QSize(kBufferWidth, kBufferHeight), kStridePixels * 4, ours, c.offset));
            EXPECT_EQ(0, pixelsUnlike(ours, paintedByQt(pixels, c.region, c.offset, format)));
        }
    }
}

// An image of another kind is left to a painter, untouched.
TEST(FrameCopierTest, OtherImagesAreLeftToAPainter)
{
    const std::vector<std::uint32_t> pixels = decodeBuffer();
    FrameCopier copier;
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_RGB16}) {
        SCOPED_TRACE(int(format));
        QImage target(64, 64, format);
        target.fill(Qt::red);
        const QImage before = target.copy();
        EXPECT_FALSE(FrameCopier::takes(target));
        EXPECT_FALSE(copier.copy(QRegion(0, 0, 64, 64), reinterpret_cast<const std::uint8_t*>(pixels.data()),
                                 QSize(kBufferWidth, kBufferHeight), kStridePixels * 4, target, QPoint(0, 0)));
        EXPECT_EQ(before, target);
    }
}

}  // namespace frame_copier_test

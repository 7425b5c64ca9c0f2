// The paint's copy without a painter, held against Qt's own painter doing
// the same copy into the same kinds of image.

#include "in_session/view/FrameCopier.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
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

// ---- a helper held in its piece --------------------------------------------------

constexpr int kPageBytes = 4096;
constexpr int kRowPixels = kPageBytes / 4;  // one row of the held buffer is one page
constexpr int kHeldRows = kRowPixels;

// A decode buffer whose pages the kernel asks this object for as each is
// first read (userfaultfd): pages are given at once, except two. The first
// page the calling thread reads is held until a helper has read one, so that
// a helper always takes a piece; the first page a helper reads is held until
// the calling thread has returned from the copy or sleeps waiting for the
// helpers. A helper is thereby in the middle of its piece when the calling
// thread has copied all the rest.
class HeldBuffer
{
public:
    explicit HeldBuffer(std::vector<std::uint32_t> pattern) : m_pattern(std::move(pattern))
    {
        m_bytes = m_pattern.size() * 4;
        m_pixels = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_faults = int(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
        m_wake = ::eventfd(0, EFD_CLOEXEC);
        m_caller = pid_t(::syscall(SYS_gettid));
        uffdio_api api{};
        api.api = UFFD_API;
        api.features = UFFD_FEATURE_THREAD_ID;
        uffdio_register range{};
        range.range.start = reinterpret_cast<std::uintptr_t>(m_pixels);
        range.range.len = m_bytes;
        range.mode = UFFDIO_REGISTER_MODE_MISSING;
        m_ready = m_pixels != MAP_FAILED && m_faults >= 0 && m_wake >= 0 && ::ioctl(m_faults, UFFDIO_API, &api) == 0 &&
                  ::ioctl(m_faults, UFFDIO_REGISTER, &range) == 0;
        if (!m_ready)
            m_problem = std::strerror(errno);
        else
            m_server = std::thread([this] { serve(); });
    }

    ~HeldBuffer()
    {
        end();
        if (m_faults >= 0)
            ::close(m_faults);
        if (m_wake >= 0)
            ::close(m_wake);
        if (m_pixels != MAP_FAILED)
            ::munmap(m_pixels, m_bytes);
    }

    bool ready() const { return m_ready; }
    const std::string& problem() const { return m_problem; }
    const std::uint8_t* pixels() const { return static_cast<const std::uint8_t*>(m_pixels); }
    bool heldAHelper() const { return m_held_once; }

    // The copy has returned: a helper still held goes on.
    void copyReturned()
    {
        m_returned = true;
        signal();
    }

    // Every reader is done: the server ends.
    void end()
    {
        if (!m_server.joinable())
            return;
        m_ended = true;
        signal();
        m_server.join();
    }

private:
    void signal()
    {
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

    void give(std::uintptr_t address)
    {
        const std::uintptr_t page = address & ~std::uintptr_t(kPageBytes - 1);
        const std::uintptr_t offset = page - reinterpret_cast<std::uintptr_t>(m_pixels);
        uffdio_copy copy{};
        copy.dst = page;
        copy.src = reinterpret_cast<std::uintptr_t>(m_pattern.data()) + offset;
        copy.len = kPageBytes;
        if (::ioctl(m_faults, UFFDIO_COPY, &copy) != 0 && errno == EEXIST) {
            uffdio_range range{page, std::uint64_t(kPageBytes)};
            ::ioctl(m_faults, UFFDIO_WAKE, &range);
        }
    }

    // Whether the calling thread sleeps in a futex wait, as it does waiting
    // for a helper; read without allocating, so that this thread never holds
    // a lock the calling thread may wait for.
    bool callerWaitsOnAFutex() const
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", int(m_caller));
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[32] = {};
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        return got > 0 && std::strtol(text, nullptr, 10) == SYS_futex;
    }

    void serve()
    {
        std::uintptr_t held = 0;
        std::uintptr_t caller_held = 0;
        bool caller_read = false;
        while (!m_ended) {
            pollfd waits[2] = {{m_faults, POLLIN, 0}, {m_wake, POLLIN, 0}};
            // While a helper is held, the calling thread's state is looked at
            // again each millisecond; nothing else is timed.
            ::poll(waits, 2, held != 0 ? 1 : -1);
            if (waits[1].revents & POLLIN) {
                std::uint64_t count = 0;
                (void)!::read(m_wake, &count, sizeof count);
            }
            uffd_msg message{};
            while (::read(m_faults, &message, sizeof message) == sizeof message) {
                if (message.event != UFFD_EVENT_PAGEFAULT)
                    continue;
                const pid_t reader = pid_t(message.arg.pagefault.feat.ptid);
                if (reader == m_caller && !caller_read && !m_held_once) {
                    caller_held = message.arg.pagefault.address;
                } else if (reader != m_caller && held == 0 && !m_held_once) {
                    held = message.arg.pagefault.address;
                    m_held_once = true;
                } else {
                    give(message.arg.pagefault.address);
                }
                caller_read = caller_read || reader == m_caller;
            }
            if (caller_held != 0 && (m_held_once || m_ended)) {
                give(caller_held);
                caller_held = 0;
            }
            if (held != 0 && (m_returned || m_ended || callerWaitsOnAFutex())) {
                give(held);
                held = 0;
            }
        }
    }

    std::vector<std::uint32_t> m_pattern;
    std::size_t m_bytes = 0;
    void* m_pixels = MAP_FAILED;
    int m_faults = -1;
    int m_wake = -1;
    pid_t m_caller = 0;
    bool m_ready = false;
    std::string m_problem;
    std::atomic<bool> m_returned{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_held_once{false};
    std::thread m_server;
};

// The calling thread copies every piece no helper has started, then waits
// for the pieces under way: when the copy returns, the whole region is in
// the image, also while a helper was still in the middle of its piece.
TEST(FrameCopierTest, ACopyReturnsOnlyOnceEveryHelpersPieceIsIn)
{
    ASSERT_GE(QThread::idealThreadCount(), 2) << "the copy has helpers only beside another core";
    std::vector<std::uint32_t> pattern(std::size_t(kRowPixels) * kHeldRows);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = std::uint32_t(i * 2654435761u) | 0xff000000u;
    const QImage expected(reinterpret_cast<const uchar*>(pattern.data()), kRowPixels, kHeldRows, kPageBytes,
                          QImage::Format_RGB32);
    ASSERT_GE(std::int64_t(kRowPixels) * kHeldRows, FrameCopier::kSharedPixels) << "the copy is shared";

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        HeldBuffer buffer(pattern);
        ASSERT_TRUE(buffer.ready()) << "userfaultfd: " << buffer.problem();
        QImage target(kRowPixels, kHeldRows, QImage::Format_RGB32);
        target.fill(kUntouched);
        auto copier = std::make_unique<FrameCopier>();
        ASSERT_TRUE(copier->copy(QRegion(0, 0, kRowPixels, kHeldRows), buffer.pixels(),
                                 QSize(kRowPixels, kHeldRows), kPageBytes, target, QPoint(0, 0)));
        // As the copy left it, before the held helper may go on.
        const QImage returned = target.copy();
        buffer.copyReturned();
        copier.reset();
        buffer.end();
        EXPECT_TRUE(buffer.heldAHelper());
        EXPECT_EQ(0, pixelsUnlike(returned, expected)) << "pixels of a helper's piece were missing at the return";
    }
}

}  // namespace frame_copier_test

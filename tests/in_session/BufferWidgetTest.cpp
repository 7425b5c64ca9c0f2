// Refreshed rectangles on their way from the session library's threads to the
// screen: how many calls and paints a frame of tiles costs the GUI thread,
// and that no rectangle is left unpainted however the reports and the GUI
// thread interleave.

#include "in_session/model/IndirectDisplay.h"
#include "in_session/view/BufferWidget.h"
#include "in_session/view/DisplayWindow.h"
#include "in_session/view/OverlayController.h"
#include "in_session/view/PerformanceIndicatorContext.h"
#include "in_session/view/SessionBranding.h"
#include "tests/fixtures/qt_patience.h"
#include "tests/in_session/GuiTestSupport.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <qpa/qplatformbackingstore.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

// A region in a failure message: its rectangles.
void PrintTo(const QRegion& region, std::ostream* out)
{
    *out << "{";
    for (const QRect& rect : region)
        *out << " " << rect.width() << "x" << rect.height() << "+" << rect.x() << "+" << rect.y();
    *out << " }";
}

namespace {

constexpr int kTile = 64;
// Ten by six tiles, the last column and row cut short as at a frame's edge.
constexpr int kWidth = 9 * kTile + 40;
constexpr int kHeight = 5 * kTile + 24;

// What reached the buffer widget: queued calls and paints, and the region
// each paint was asked for.
class DeliveryCounter : public QObject
{
public:
    int calls = 0;
    std::vector<QRegion> paints;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++calls;
        else if (event->type() == QEvent::Paint)
            paints.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

std::vector<QRect> tilesOf(int width, int height)
{
    std::vector<QRect> tiles;
    for (int y = 0; y < height; y += kTile)
        for (int x = 0; x < width; x += kTile)
            tiles.push_back(QRect(x, y, std::min(kTile, width - x), std::min(kTile, height - y)));
    return tiles;
}

using gui_test::fill;

// A decode buffer whose pixels, once armed, are handed to the next paint only
// after another thread has let them go (or a generous bound has passed): a
// paint held at its copy of the pixels.
class HeldDisplay : public IDisplay
{
public:
    explicit HeldDisplay(std::shared_ptr<IndirectDisplay> pixels) : m_pixels(std::move(pixels)) {}

    int width() const override { return m_pixels->width(); }
    int height() const override { return m_pixels->height(); }
    int stride() const override { return m_pixels->stride(); }
    uint64_t uniqueId() const override { return m_pixels->uniqueId(); }
    void setRefreshListener(IDisplayRefreshListener* listener) override { m_pixels->setRefreshListener(listener); }
    void refresh(int x, int y, int w, int h) override { m_pixels->refresh(x, y, w, h); }

    uint8_t* buffer() override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_armed) {
            m_armed = false;
            m_reading = true;
            m_changed.notify_all();
            m_released = m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_letGo; });
        }
        return m_pixels->buffer();
    }

    void arm()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_armed = true;
    }
    // Another thread: until a paint is reading the pixels.
    bool waitForReading()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_reading; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_letGo = true;
        m_changed.notify_all();
    }
    // Whether the paint was let go by the other thread, not by the bound.
    bool released() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_released;
    }

private:
    std::shared_ptr<IndirectDisplay> m_pixels;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_reading = false;
    bool m_letGo = false;
    bool m_released = false;
};

class BufferWidgetTest : public ::testing::Test
{
protected:
    gui_test::Application app;

    void SetUp() override
    {
        branding = SessionBranding::plain("Halvane Vorix Client");
        window = new DisplayWindow("Halvane Vorix Client", "Halvane Vorix Client - alice :: Pool", *branding, overlay,
                                   performance);
        window->move(50, 50);
        window->resize(kWidth + 100, kHeight + 100);
        window->show();
        display = std::make_shared<IndirectDisplay>(kWidth, kHeight, DisplayIdentifier{0, 0});
        fill(*display, QRect(0, 0, kWidth, kHeight), 0xff102030);
        window->setDisplay(display, 0);
        halv_test::qt_wait_until_exposed(window, "the session window to be shown");
        // A window repaints whole when it becomes active (its palette
        // changes); a compositor may say so well after it first showed it.
        halv_test::qt_wait_patiently([this] { return window->isActiveWindow(); }, "the session window to be active");
        halv_test::qt_wait_patiently([this] { return differingPixels() == 0; }, "the first picture to be shown");
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        window->bufferWidget()->installEventFilter(&counter);
    }

    void TearDown() override
    {
        delete window.data();
        QCoreApplication::processEvents();
    }

    // How many pixels of the window's backing store, where the buffer widget
    // lies, differ from the buffer: what the last paints put there, not a
    // fresh paint as a grab would make.
    int differingPixels() const
    {
        const QImage stored = window->backingStore()->handle()->toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint corner = window->bufferWidget()->mapTo(window.data(), QPoint(0, 0));
        if (!stored.rect().contains(QRect(corner, QSize(kWidth, kHeight))))
            return -1;
        const auto* pixels = reinterpret_cast<const uint32_t*>(display->buffer());
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                differing += stored.pixel(corner + QPoint(x, y)) != pixels[y * display->stride() + x];
        return differing;
    }

    std::shared_ptr<const SessionBranding> branding;
    OverlayController overlay;
    PerformanceIndicatorContext performance;
    QPointer<DisplayWindow> window;
    std::shared_ptr<IndirectDisplay> display;
    DeliveryCounter counter;
};

// The library reports a frame tile by tile on its own thread; however many
// tiles, the GUI thread hears of them once and paints them once, the region
// being the tiles and nothing else.
TEST_F(BufferWidgetTest, AFrameOfTilesIsOneCallAndOnePaint)
{
    struct Case {
        const char* name;
        std::vector<QRect> tiles;
    };
    const std::vector<QRect> all = tilesOf(kWidth, kHeight);
    const Case cases[] = {
        {"every tile of the frame", all},
        {"two tiles far apart", {all.front(), all.back()}},
        {"one tile", {all[11]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        counter.calls = 0;
        counter.paints.clear();
        QRegion reported;
        for (const QRect& tile : c.tiles)
            reported += tile;
        // The GUI thread waits for the reporting thread: every report is in
        // before it handles any.
        std::thread library([&] {
            for (const QRect& tile : c.tiles)
                display->refresh(tile.x(), tile.y(), tile.width(), tile.height());
        });
        library.join();
        halv_test::qt_wait_patiently([this] { return !counter.paints.empty(); }, "the paint of the tiles");
        // Anything else queued by then has been delivered too.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(1, counter.calls);
        ASSERT_EQ(1u, counter.paints.size());
        EXPECT_EQ(reported, counter.paints.front());
    }
}

// Tiles change and are reported on a library thread while the GUI thread
// goes on handling its events: whatever batch each report falls into, the
// screen ends up showing every tile's last picture.
TEST_F(BufferWidgetTest, NoRefreshedTileIsLeftUnpainted)
{
    const std::vector<QRect> tiles = tilesOf(kWidth, kHeight);
    constexpr int kFrames = 40;
    std::atomic<bool> done{false};
    std::thread library([&] {
        for (int frame = 0; frame < kFrames; ++frame)
            for (size_t i = 0; i < tiles.size(); ++i) {
                // Out of order too: odd frames from the last tile back.
                const QRect& tile = tiles[frame % 2 ? tiles.size() - 1 - i : i];
                fill(*display, tile, 0xff000000u | uint32_t(frame * 0x050301 + i * 0x010203));
                display->refresh(tile.x(), tile.y(), tile.width(), tile.height());
            }
        done = true;
    });
    halv_test::qt_wait_patiently([&] { return done.load(); }, "the library thread to report its last tile");
    library.join();
    halv_test::qt_wait_patiently([this] { return differingPixels() == 0; },
                                 "every refreshed tile to show the buffer's last picture");
    EXPECT_EQ(0, differingPixels());
}

// A 4K frame's copy takes milliseconds: a thread that takes the display
// away meanwhile goes on at once, and the paint finishes from the pixels it
// holds.
TEST_F(BufferWidgetTest, TakingTheDisplayAwayDoesNotWaitForAPaint)
{
    auto held = std::make_shared<HeldDisplay>(display);
    BufferWidget* buffer = window->bufferWidget();
    buffer->setDisplay(held);
    held->arm();
    std::atomic<bool> takenAway{false};
    std::thread other([&] {
        if (!held->waitForReading())
            return;
        buffer->setDisplay(nullptr);
        takenAway = true;
        held->letGo();
    });
    // The paint reads the held pixels on this thread, until the other
    // thread has taken the display away.
    buffer->repaint();
    other.join();
    EXPECT_TRUE(takenAway);
    EXPECT_TRUE(held->released()) << "the display was taken away only once the paint had let go of the pixels";
}

}  // namespace

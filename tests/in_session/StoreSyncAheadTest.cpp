// The session picture on X11, through a tap between the program and a
// private Xvfb: after a large paint of the rectangle the large paint before it
// covered, the round trip that makes sure the server has read the window's
// store is taken between frames, so the next frame goes from its refresh to
// the server without waiting for a reply; a small paint, a large one beside
// or partly over the last (a band of tiles), and one while which the next
// refresh came, leave the toolkit's own wait in the next paint. The picture
// each frame paints is on the screen.

#include "in_session/model/IndirectDisplay.h"
#include "in_session/view/BufferWidget.h"
#include "in_session/view/StoreSyncAhead.h"
#include "tests/fixtures/home/temporary_home.h"
#include "tests/fixtures/qt_patience.h"
#include "tests/in_session/GuiTestSupport.h"
#include "tests/in_session/XRequestTap.h"
#include "tests/in_session/XvfbServer.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using gui_test::fill;
using gui_test::XRequestTap;

// The request the toolkit's wait for the server sends, and the test's marks.
constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kNoOperation = 127;
// The shared-memory extension's request that puts a store's pixels on the
// window.
constexpr uint8_t kShmPutImage = 3;
constexpr int kWidth = 2048;
constexpr int kHeight = 1024;
const QRect kWhole(0, 0, kWidth, kHeight);
const QRect kLeftHalf(0, 0, kWidth / 2, kHeight);
const QRect kRightHalf(kWidth / 2, 0, kWidth / 2, kHeight);
const QRect kTopBand(0, 0, kWidth, 600);
const QRect kLowerBand(0, 500, kWidth, kHeight - 500);
const QRect kTile(128, 64, 64, 64);

static_assert(qint64(kWidth / 2) * kHeight >= StoreSyncAhead::kLargePixels &&
                  qint64(kWidth) * (kHeight - 500) >= StoreSyncAhead::kLargePixels,
              "halves and bands count as large");

class PaintCounter : public QObject
{
public:
    int paints = 0;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

uint8_t shmOpcode(xcb_connection_t* connection)
{
    const char name[] = "MIT-SHM";
    xcb_query_extension_reply_t* reply =
        xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr);
    const uint8_t opcode = reply != nullptr && reply->present ? reply->major_opcode : 0;
    std::free(reply);
    return opcode;
}

xcb_connection_t* toolkitConnection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// A mark in the program's request stream, once the tap has seen it.
void mark(const XRequestTap& tap, size_t& marks)
{
    xcb_no_operation(toolkitConnection());
    xcb_flush(toolkitConnection());
    tap.waitForRequests(kNoOperation, ++marks);
}

size_t markAt(const std::vector<XRequestTap::Request>& requests, size_t nth)
{
    size_t seen = 0;
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i].major == kNoOperation && ++seen == nth)
            return i;
    return requests.size();
}

void refresh(BufferWidget& widget, IndirectDisplay& display, const PaintCounter& counter, const QRect& rect,
             uint32_t colour, const char* what)
{
    fill(display, rect, colour);
    const int paintsBefore = counter.paints;
    widget.displayRefreshed(rect.x(), rect.y(), rect.width(), rect.height());
    halv_test::qt_wait_patiently([&] { return counter.paints > paintsBefore; }, what);
}

struct Case {
    const char* name;
    QRect before;
    QRect refreshed;
    // Frame two's refresh comes from the library's thread while frame one
    // is painted.
    bool nextRefreshDuringThePaint;
    bool roundTripBetweenFrames;
    bool roundTripBeforeTheNextPut;
};

}  // namespace

TEST(StoreSyncAheadTest, ALargePaintOfTheLastOnesRectangleTakesTheServersRoundTripBetweenFramesOthersLeaveItInTheNext)
{
    const halv_test::TemporaryHome home("store_sync_ahead_");
    gui_test::XvfbServer server("2048x1100x24");
    ASSERT_TRUE(server.running());
    XRequestTap tap(server.display());
    ASSERT_TRUE(tap.running());
    setenv("DISPLAY", tap.display().c_str(), 1);
    int argc = 3;
    char name[] = "store_sync_ahead_test";
    char option[] = "-platform";
    char platform[] = "xcb";
    char* argv[] = {name, option, platform, nullptr};
    QApplication application(argc, argv);
    ASSERT_NE(toolkitConnection(), nullptr);
    const uint8_t shm = shmOpcode(toolkitConnection());
    ASSERT_NE(shm, 0) << "the server offers no shared memory";

    const Case cases[] = {
        {"a whole frame after a whole frame", kWhole, kWhole, false, true, false},
        {"half the picture after the same half", kLeftHalf, kLeftHalf, false, true, false},
        {"half the picture after the other half", kLeftHalf, kRightHalf, false, false, true},
        {"a band partly over the band before", kTopBand, kLowerBand, false, false, true},
        {"a tile after the same tile", kTile, kTile, false, false, true},
        {"a whole frame after a whole frame, the next refresh come meanwhile", kWhole, kWhole, true, false, true},
    };
    size_t marks = 0;
    uint32_t colour = 0xff102030;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto display = std::make_shared<IndirectDisplay>(kWidth, kHeight, DisplayIdentifier{0, 0});
        fill(*display, kWhole, colour);
        auto widget = std::make_unique<BufferWidget>();
        PaintCounter counter;
        widget->installEventFilter(&counter);
        widget->setDisplay(display);
        widget->move(0, 0);
        widget->show();
        halv_test::qt_wait_until_exposed(widget.get(), "the picture's window is shown");
        halv_test::qt_wait_patiently([&] { return counter.paints > 0; }, "the first paint");
        QCoreApplication::sendPostedEvents();

        refresh(*widget, *display, counter, row.before, colour += 0x010101, "the paint before");
        QCoreApplication::sendPostedEvents();

        // Frame one, then whatever follows its paint before the next refresh.
        mark(tap, marks);
        refresh(*widget, *display, counter, row.refreshed, colour += 0x010101, "frame one's paint");
        const int paintsBeforeTwo = counter.paints;
        if (row.nextRefreshDuringThePaint) {
            fill(*display, row.refreshed, colour += 0x010101);
            std::thread library([&] {
                widget->displayRefreshed(row.refreshed.x(), row.refreshed.y(), row.refreshed.width(),
                                         row.refreshed.height());
            });
            library.join();
        }
        QCoreApplication::sendPostedEvents();
        mark(tap, marks);

        // Frame two over the same pixels.
        if (row.nextRefreshDuringThePaint)
            halv_test::qt_wait_patiently([&] { return counter.paints > paintsBeforeTwo; }, "frame two's paint");
        else
            refresh(*widget, *display, counter, row.refreshed, colour += 0x010101, "frame two's paint");
        mark(tap, marks);

        const std::vector<XRequestTap::Request> requests = tap.requests();
        const auto isPut = [shm](const XRequestTap::Request& r) { return r.major == shm && r.minor == kShmPutImage; };
        const auto isWait = [](const XRequestTap::Request& r) { return r.major == kGetInputFocus; };
        const auto first = requests.begin() + std::ptrdiff_t(markAt(requests, marks - 2));
        const auto markOne = requests.begin() + std::ptrdiff_t(markAt(requests, marks - 1));
        const auto markTwo = requests.begin() + std::ptrdiff_t(markAt(requests, marks));
        const auto putOne = std::find_if(first, markOne, isPut);
        ASSERT_NE(putOne, markOne) << "frame one was not put from shared memory";
        const auto putTwo = std::find_if(markOne, markTwo, isPut);
        ASSERT_NE(putTwo, markTwo) << "frame two was not put from shared memory";
        EXPECT_EQ(std::any_of(putOne, markOne, isWait), row.roundTripBetweenFrames);
        EXPECT_EQ(std::any_of(markOne, putTwo, isWait), row.roundTripBeforeTheNextPut);

        const QPoint corner = widget->mapToGlobal(row.refreshed.topLeft());
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, corner.x(), corner.y(), row.refreshed.width(), row.refreshed.height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), row.refreshed.size());
        EXPECT_EQ(shown.pixel(0, 0) & 0xffffff, colour & 0xffffff);
        EXPECT_EQ(shown.pixel(shown.width() - 1, shown.height() - 1) & 0xffffff, colour & 0xffffff);
        widget->setDisplay(nullptr);
    }
}

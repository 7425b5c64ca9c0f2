// The in-session test handler as a harness meets it: requests come from a
// second thread as from the test server, the windows are real widgets on two
// offscreen monitors (1920 x 1080 at the origin, 1280 x 1024 beside it), and
// keys and statistics go to the stand-in session library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tools/testview_client/testviewcmd.pb.h"
#include "in_session/view/impls/testView/InSessionTestHandler.h"
#include "session_base/view/impls/testView/ResponseStatus.h"
#include "tests/fixtures/home/temporary_home.h"
#include "tests/in_session/GuiTestSupport.h"
#include "vorix_client_test_control.h"

namespace
{
using TestViewCmd::Request;
using TestViewCmd::Response;
using ResponsePtr = std::shared_ptr<Response>;

// The toolkit allows one application object per process, so the first test to arrive makes it and
// later ones return early. It is kept until the process ends and is shared by all tests here.
void ensureTwoMonitorApplication()
{
    // QApplication keeps using argc and argv for as long as it lives, so the strings, the count
    // and the array are static. The count of 3 covers name, option and platform, without the
    // closing null pointer.
    static std::string platform = std::string("offscreen:configfile=") + HALV_TWO_MONITORS_CONFIG;
    static int argc = 3;
    static char name[] = "in_session_test_handler_test";
    static char option[] = "-platform";
    static char* argv[] = {name, option, platform.data(), nullptr};
    if (QCoreApplication::instance())
        return;
    // The toolkit's runtime folder goes here, removed as the program ends.
    static const halv_test::TemporaryHome home("in_session_handler_home_");
    // Made after the temporary home above, so the toolkit already finds that home when it starts.
    // Swapping the two would let it settle on a folder that is not removed.
    new QApplication(argc, argv);
}

// The part of a session window that the harness's clicks reach: it hands
// each press and release on with the relay's button mask, as the window
// hands them to the session manager.
class RelayWidget : public QWidget
{
public:
    // Keeps a reference, not a copy: the list must outlive the widget. SessionWindows sees to that
    // by declaring its list ahead of its windows, which are therefore destroyed first.
    explicit RelayWidget(std::vector<std::string>& calls) : m_calls(calls) {}

protected:
    void mousePressEvent(QMouseEvent* event) override { record(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { record(event); }

private:
    void record(QMouseEvent* event)
    {
        // Built bit by bit because the two numberings differ: the relay counts middle as 2 and
        // right as 4, while Qt's own values for these two are the other way round. Passing Qt's
        // value on would swap the buttons.
        unsigned mask = 0;
        // buttons() is the state after the event. A press therefore contains its own button and a
        // release no longer does, so a left click is noted as mask 1 and then mask 0.
        if (event->buttons() & Qt::LeftButton)
            mask |= 1;
        if (event->buttons() & Qt::MiddleButton)
            mask |= 2;
        if (event->buttons() & Qt::RightButton)
            mask |= 4;
        // The position is relative to this widget. As it fills a window without a menu bar, that
        // equals the position in the window: a left press at (40,30) reads "manager 40 30 1".
        m_calls.push_back("manager " + std::to_string(event->position().toPoint().x()) + " " +
                          std::to_string(event->position().toPoint().y()) + " " + std::to_string(mask));
    }
    std::vector<std::string>& m_calls;
};

// Session windows of their own: real top-level widgets, each filled with a
// relay widget, with what the handler starts on them written down.
class SessionWindows : public QObject, public InSessionTestTarget
{
public:
    // Adds to the windows already open, and needs the application to exist, since it makes real
    // widgets.
    void open(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto window = std::make_unique<QMainWindow>();
            // The main window takes ownership of its central widget, so nothing else deletes the
            // relay widget.
            window->setCentralWidget(new RelayWidget(calls));
            // One window for each monitor: the first starts at x 100 and the second at x 2020,
            // which lies on the second monitor, as that begins at 1920. A third would start at
            // 3940, past both.
            window->setGeometry(100 + 1920 * i, 100, 800, 600);
            window->setStyleSheet("background: #3060c0");
            window->show();
            m_windows.push_back(std::move(window));
        }
    }

    // What the handler and the relay widgets did, in order, as short texts that tests compare
    // whole. It has to stay declared ahead of m_windows, whose widgets refer to it.
    std::vector<std::string> calls;
    // While false, hostTopology() reports no layout, whatever host holds. A test must set both to
    // see a layout.
    bool hasListener = false;
    Topology host;

    QObject* guiContext() override
    {
        // The hook runs first, on whichever thread asks, so a test can tell that a hand-over to
        // the GUI is about to start. What the hook touches needs its own locking.
        guiContextAsked();
        return this;
    }
    int windowCount() const override { return int(m_windows.size()); }
    // Null for an index outside the open windows. The comparison is made on the signed value,
    // before the cast, so that -1 is refused and does not turn into a huge index.
    QWidget* window(int index) const override
    {
        return index >= 0 && index < windowCount() ? m_windows[size_t(index)].get() : nullptr;
    }
    // These windows have no menu bar, so positions in the window and in its relay widget are the
    // same and need no shift.
    int menuBarHeight(int) const override { return 0; }
    Topology clientTopology() const override
    {
        // One added display is enough to replace the whole monitor layout, not to extend it. Tests
        // rely on this: if a refused request left even one display behind, the two monitors would
        // vanish from the next query.
        if (!m_artificial.isEmpty())
            return m_artificial;
        Topology layout;
        for (const QScreen* screen : QGuiApplication::screens()) {
            Topology::DisplayInfo display;
            display.x = screen->geometry().x();
            display.y = screen->geometry().y();
            display.width = screen->geometry().width();
            display.height = screen->geometry().height();
            layout.addDisplay(display);
        }
        return layout;
    }
    bool hostTopology(Topology& layout) const override
    {
        // Without a listener the caller's layout is left as it was; the return value tells whether
        // it was filled.
        if (hasListener)
            layout = host;
        return hasListener;
    }
    unsigned artificialDisplayCount() const override { return m_artificial.numDisplays(); }
    // Hands the display on without a check of its own, so the limits on size, origin, rotation and
    // total area have to be applied by the handler before it calls this.
    void addArtificialDisplay(const Topology::DisplayInfo& display) override { m_artificial.addDisplay(display); }
    // Notes the action's numeric value, which the table of edge cases spells out: "menu 0" for
    // quit, "menu 1" for about, "menu 2" for disconnect, "menu 5" for ctrl-alt-del.
    void triggerMenu(MenuAction action) override { calls.push_back("menu " + std::to_string(int(action))); }
    void disconnectWindow0() override { calls.push_back("disconnect"); }
    void moveWindow(int x, int y) override
    {
        calls.push_back("move " + std::to_string(x) + " " + std::to_string(y));
    }
    void resizeWindow(int width, int height) override
    {
        calls.push_back("resize " + std::to_string(width) + " " + std::to_string(height));
    }
    void relayMouse(int display, int x, int y, int wheel, unsigned buttons) override
    {
        // The order is display, x, y, wheel, buttons. A left press at (9000,9000) on display 0
        // with no wheel movement reads "relay 0 9000 9000 0 1".
        calls.push_back("relay " + std::to_string(display) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                        std::to_string(wheel) + " " + std::to_string(buttons));
    }
    void placeCursor(unsigned display, int x, int y) override
    {
        calls.push_back("cursor " + std::to_string(display) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    QByteArray snapshot(int display, const QRect& rectangle) override
    {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The display must be an open window's index, as it is used directly. grab() makes an
        // image as large as the rectangle it is given, so a request has to be clipped to the
        // window before it gets here.
        m_windows[size_t(display)]->grab(rectangle).save(&buffer, "PNG");
        return png;
    }

    // Starts as a function that does nothing, because calling an empty std::function throws;
    // guiContext() can then call it unasked.
    std::function<void()> guiContextAsked = [] {};

private:
    std::vector<std::unique_ptr<QMainWindow>> m_windows;
    // Empty as long as no layout was set, which makes clientTopology() read the real screens.
    Topology m_artificial;
};

// Asks on a thread of its own, as the test server does, while this thread
// serves the GUI's events until the answer is there.
ResponsePtr ask(const std::shared_ptr<InSessionTestHandler>& handler, const Request& request)
{
    // Written by the server thread and read by the loop below, hence atomic. The answer itself
    // needs no such care: it is read only after join().
    std::atomic<bool> done{false};
    ResponsePtr answer;
    std::thread server([&] {
        answer = handler->handleInSessionRequest(std::make_shared<Request>(request));
        done = true;
        // Setting a flag wakes no event loop. This empty queued call does, and it must come after
        // the flag: posted earlier, it could be used up while done is still false, and the loop
        // would then sleep with nothing left to wake it.
        QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
    });
    // Serving events is needed, not just waiting: a request that hands work to the GUI thread gets
    // its answer only if this loop runs that work.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    server.join();
    return answer;
}

// The common start of the builders below: it sets the type and a fixed transaction id, and leaves
// the part that belongs to the type to the caller.
Request request(Request::RequestType type)
{
    Request request;
    request.set_request_trans_id(7);
    request.set_type(type);
    return request;
}

// Reads through the pointer, so the answer must not be null.
std::vector<std::string> texts(const ResponsePtr& answer)
{
    return std::vector<std::string>(answer->return_args().begin(), answer->return_args().end());
}

// Holds the windows, a handler on them and the captured log for one test. The windows are made
// with the fixture, before SetUp() makes the application; that works because no widget exists
// until open(). A test that needs other options or fresh windows replaces the members, and
// TearDown() then deals with whichever handler is there last.
class TestHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureTwoMonitorApplication();
        Vorix_Test_Reset();
        InSessionTestHandler::Options options = InSessionTestHandler::defaultOptions();
        // Notes the length of the pause instead of waiting it out, so a test spends no time
        // between keys.
        options.pause = [this](std::chrono::milliseconds pause) {
            sent.push_back("pause " + std::to_string(pause.count()));
        };
        handler = std::make_shared<InSessionTestHandler>(windows.get(), options);
    }
    void TearDown() override
    {
        // Detached while the windows still exist, since the handler was given a plain pointer to
        // them. For tests that detached it themselves this is a second call. The check covers a
        // SetUp() that ended before making a handler.
        if (handler)
            handler->detach();
        // The response status is static and outlives the fixture; a page left pending would carry
        // over into the next test.
        TestViewServer::ResponseStatus::Clear();
    }

    // The keys the library got, with the pauses between them, in order.
    std::vector<std::string> keysAndPauses()
    {
        std::vector<std::string> keys;
        sVORIX_TEST_CALL call;
        for (uint32_t i = 0; Vorix_Test_GetCall("Vorix_Keyboard_SendKey", i, &call) == 0; ++i)
            keys.push_back("key " + std::to_string(call.args[0]) + (call.args[1] ? " down" : " up"));
        return keys;
    }

    // Declared ahead of the handler, so it is destroyed after it.
    std::unique_ptr<SessionWindows> windows = std::make_unique<SessionWindows>();
    std::shared_ptr<InSessionTestHandler> handler;
    std::vector<std::string> sent;
    gui_test::LogCapture log;
};

// Takes a plain int and casts it, as changeRequest() and mouseRequest() do for their kinds.
Request menuRequest(int menu)
{
    Request r = request(Request::IN_SESSION_MENU_SELECT);
    r.mutable_trigger_in_session_menu()->set_menu_type(Request::InSessionMenuType(menu));
    return r;
}

// Puts the same pair into origin and size, so one builder serves both kinds of change: 5 and 6
// come out as "move 5 6", 640 and 480 as "resize 640 480".
Request changeRequest(int change, int a, int b)
{
    Request r = request(Request::IN_SESSION_SET_TOPOLOGY);
    auto* window = r.mutable_in_session_change_window();
    window->set_window_change_type(Request::InSessionTopologyChangeType(change));
    window->mutable_origin()->set_x(a);
    window->mutable_origin()->set_y(b);
    window->mutable_window_size()->set_width(a);
    window->mutable_window_size()->set_height(b);
    return r;
}

// The origin is relative to the window's top left corner and may be negative or past its edges,
// which several cases use.
Request snapshotRequest(int display, int width, int height, int x = 0, int y = 0)
{
    Request r = request(Request::IN_SESSION_DISPLAY_SNAPSHOT);
    auto* rectangle = r.mutable_in_session_snapshot();
    rectangle->set_display_id(display);
    rectangle->mutable_origin()->set_x(x);
    rectangle->mutable_origin()->set_y(y);
    rectangle->mutable_window_size()->set_width(width);
    rectangle->mutable_window_size()->set_height(height);
    return r;
}

// The buttons are in the harness's numbering, with one hexadecimal digit for each button: 0x001,
// 0x010 and 0x100. The relay's mask for the same buttons is 1, 2 and 4. With click set, the answer
// is a press and a release.
Request mouseRequest(int display, int motion, int x, int y, int buttons, bool click)
{
    Request r = request(Request::IN_SESSION_MOUSE_INPUT);
    auto* mouse = r.mutable_in_session_mouse_action();
    mouse->set_display_id(display);
    mouse->set_motion_type(Request::InSessionMoveCursorType(motion));
    mouse->mutable_new_location()->set_x(x);
    mouse->mutable_new_location()->set_y(y);
    mouse->set_wheel_scroll(0);
    mouse->set_button_down(buttons);
    mouse->set_button_click(click);
    return r;
}

// Each pair gives the primary mark and the width; the height is 768 throughout. Displays start
// 1024 apart whatever their width, so wide ones overlap, and the layout of five widest displays is
// accepted all the same. Rotation applies to all of them.
Request topologyRequest(const std::vector<std::pair<bool, int>>& primaryAndWidth, int firstX = 0, int rotation = 0)
{
    Request r = request(Request::IN_SESSION_SET_FULLSCREEN_TOPOLOGY);
    int x = firstX;
    for (const auto& [primary, width] : primaryAndWidth) {
        auto* entry = r.add_in_session_set_topology();
        entry->set_is_primary(primary);
        entry->set_width(width);
        entry->set_height(768);
        entry->set_offset_x(x);
        entry->set_offset_y(0);
        entry->set_rotation(rotation);
        // The sum is made in 64 bits because the first origin may lie at the edge of the int
        // range, where signed overflow would be undefined. From INT_MIN the second display starts
        // at -2147482624.
        x = int(int64_t(x) + 1024);
    }
    return r;
}

// The modifiers all have scancode 29 and the keys scancode 30, so the two groups can be told apart
// in the recorded calls.
Request keyboardRequest(int modifiers, int keys)
{
    Request r = request(Request::IN_SESSION_KEYBOARD_INPUT);
    auto* keyboard = r.mutable_in_session_keyboard();
    keyboard->set_keycode_type(Request::KEYBOARD_KEYCODE_PC_SCANCODE);
    for (int i = 0; i < modifiers; ++i)
        keyboard->add_keyboard_modifier(29);
    for (int i = 0; i < keys; ++i) {
        auto* key = keyboard->add_keyboard_key();
        key->set_scancode(30);
        // Even entries press and odd ones release, so an even count makes whole keystrokes: two
        // keys give "30 down", "30 up".
        key->set_key_down(i % 2 == 0);
    }
    return r;
}

Request navigationRequest(Request::NavigationType type)
{
    Request r = request(Request::NAVIGATION_REQ);
    r.mutable_request_dialog_navigation()->set_type(type);
    return r;
}

Request qosRequest(int rate)
{
    Request r = request(Request::IN_SESSION_SET_NETWORK_QOS);
    r.mutable_in_session_network_qos()->set_packet_drop_rate(rate);
    return r;
}

// One request with all that is expected of it: the answer's page, its status and texts, the log,
// and what reached the windows. Two numbers use 0 for absence, so a row can also demand that there
// is no answer or no status.
struct EdgeCase
{
    const char* name;
    // How many windows are opened before the request. With two the session counts as full screen,
    // so moving a window is refused.
    int windows;
    int pendingPage;  // 0: nothing pending
    Request request;
    int page;         // 0: no answer at all
    int returnCode;   // 0: no status
    std::vector<std::string> texts;
    // Must occur exactly once in the row's own log.
    const char* logLine;  // "" when none is asked for
    // Compared as a whole, so an empty list demands that the request did nothing to the windows.
    std::vector<std::string> calls;
};

// Many rows sit right at a limit. 16384 x 4096 is exactly 64 Mpx and passes. Five displays of 12
// Mpx make 60 and pass, six make 72 and fail. In the row with too many keys, 100 modifiers go down
// and up again, which with 57 keys makes 257 calls, one more than the 256 keys another test gets
// accepted. When a limit changes, both neighbours of it have to move.
std::vector<EdgeCase> edgeCases()
{
    // Plain ints, because the row's fields are ints in which 0 means absence.
    const int S = Response::IN_SESSION_STATUS;
    const int U = Response::UNEXPECTED_STATE;
    const int OK = Response::ACTION_REQUEST_OK;
    const int FAILED = Response::ACTION_REQUEST_FAILED;
    const int UNKNOWN = Response::ACTION_REQUEST_UNKNOWN;
    const std::string noWindows = "No windows have been created yet";
    return {
        {"cancel while the session is shown", 1, Response::IN_SESSION_VIEW_ACTIVE,
         navigationRequest(Request::CANCEL), U, 0, {}, "Received In-session NAVIGATION_REQ 2", {}},
        {"cancel while reconnecting without windows", 0, Response::IN_SESSION_VIEW_RECONNECTING,
         navigationRequest(Request::CANCEL), S, FAILED, {noWindows}, "", {}},
        {"cancel while reconnecting", 1, Response::IN_SESSION_VIEW_RECONNECTING,
         navigationRequest(Request::CANCEL), S, OK, {}, "", {"disconnect"}},
        {"back while reconnecting", 1, Response::IN_SESSION_VIEW_RECONNECTING, navigationRequest(Request::BACK), S,
         FAILED, {}, "", {}},
        {"menu without windows", 0, 0, menuRequest(Request::MENU_DISCONNECT_APPLICATION), S, FAILED, {noWindows},
         "TestView: receive IN_SESSION_MENU_SELECT request #3:", {}},
        {"menu quit", 1, 0, menuRequest(Request::MENU_QUIT_APPLICATION), Response::GOODBYE, 0, {}, "", {"menu 0"}},
        {"menu about", 1, 0, menuRequest(Request::MENU_ABOUT_APPLICATION), S, UNKNOWN, {}, "", {"menu 1"}},
        {"menu disconnect", 1, 0, menuRequest(Request::MENU_DISCONNECT_APPLICATION), S, OK, {}, "", {"menu 2"}},
        {"menu ctrl-alt-del", 1, 0, menuRequest(Request::MENU_SEND_CTRL_ALT_DEL), S, OK, {}, "", {"menu 5"}},
        {"move in full screen on two monitors", 2, 0, changeRequest(Request::REQUEST_TOPOLOGY_MOVE_WINDOW, 5, 6), S,
         FAILED, {"Not in windowed mode"}, "", {}},
        {"move windowed", 1, 0, changeRequest(Request::REQUEST_TOPOLOGY_MOVE_WINDOW, 5, 6), S, OK, {},
         "TestView: moving window to (5,6)", {"move 5 6"}},
        {"resize windowed", 1, 0, changeRequest(Request::REQUEST_TOPOLOGY_RESIZE_WINDOW, 640, 480), S, OK, {}, "",
         {"resize 640 480"}},
        {"resize below one pixel", 1, 0, changeRequest(Request::REQUEST_TOPOLOGY_RESIZE_WINDOW, 0, 480), S, FAILED,
         {"Invalid window size"}, "", {}},
        // The bound of a host's layout: 16384 a side, 64 Mpx in all.
        {"resize past what a display may show", 1, 0,
         changeRequest(Request::REQUEST_TOPOLOGY_RESIZE_WINDOW, 16384, 16384), S, FAILED,
         {"Display size or count out of range"}, "TestView: refused a window of 16384x16384, past what a display may show",
         {}},
        {"resize wider than a display", 1, 0, changeRequest(Request::REQUEST_TOPOLOGY_RESIZE_WINDOW, 16385, 100), S,
         FAILED, {"Display size or count out of range"}, "", {}},
        {"resize to the largest display a layout holds", 1, 0,
         changeRequest(Request::REQUEST_TOPOLOGY_RESIZE_WINDOW, 16384, 4096), S, OK, {}, "", {"resize 16384 4096"}},
        {"resize without windows", 0, 0, changeRequest(Request::REQUEST_TOPOLOGY_RESIZE_WINDOW, 640, 480), S, FAILED,
         {"Not in windowed mode"}, "", {}},
        {"maximize", 1, 0, changeRequest(Request::REQUEST_TOPOLOGY_MAXIMIZE_WINDOW, 1, 1), U, 0,
         {"Unexpected topology change request:1"}, "TestView: receive IN_SESSION_SET_TOPOLOGY request #1:", {}},
        {"close", 1, 0, changeRequest(Request::REQUEST_TOPOLOGY_CLOSE_WINDOW, 1, 1), U, 0,
         {"Unexpected topology change request:3"}, "", {}},
        {"layout with the first display primary", 1, 0, topologyRequest({{true, 1024}, {false, 1024}}), S, OK, {},
         "handleInSessionRequest:\tdisplay: 1(secondary)  x: 1024   y: 0   w: 1024   h: 768 r:0", {}},
        {"layout with the first display not primary", 1, 0, topologyRequest({{false, 1024}, {true, 1024}}), S,
         FAILED, {"display 0 is not the primary display"}, "", {}},
        {"layout of seventeen displays", 1, 0, topologyRequest(std::vector<std::pair<bool, int>>(17, {false, 1024})),
         S, FAILED, {"Display size or count out of range"}, "", {}},
        {"layout with a display too wide", 1, 0, topologyRequest({{true, 16385}}), S, FAILED,
         {"Display size or count out of range"}, "", {}},
        // 16384 x 768 is 12 Mpx: six of them pass the 64 Mpx a host layout keeps.
        {"layout of six widest displays", 1, 0,
         topologyRequest({{true, 16384}, {false, 16384}, {false, 16384}, {false, 16384}, {false, 16384},
                          {false, 16384}}),
         S, FAILED, {"Display size or count out of range"}, "", {}},
        {"layout of five widest displays", 1, 0,
         topologyRequest({{true, 16384}, {false, 16384}, {false, 16384}, {false, 16384}, {false, 16384}}), S, OK,
         {}, "", {}},
        {"layout with a display of no width", 1, 0, topologyRequest({{true, 0}}), S, FAILED,
         {"Display size or count out of range"}, "", {}},
        {"layout with an origin near the smallest int", 1, 0, topologyRequest({{true, 1024}, {false, 1024}}, INT_MIN),
         S, FAILED, {"Display size or count out of range"}, "", {}},
        {"layout with an origin past a million pixels", 1, 0, topologyRequest({{true, 1024}}, (1 << 20) + 1), S,
         FAILED, {"Display size or count out of range"}, "", {}},
        {"layout with an origin at a million pixels", 1, 0, topologyRequest({{true, 1024}}, -(1 << 20)), S, OK, {},
         "", {}},
        {"layout rotated by 45 degrees", 1, 0, topologyRequest({{true, 1024}}, 0, 45), S, FAILED,
         {"Display size or count out of range"}, "", {}},
        {"layout rotated by minus 90 degrees", 1, 0, topologyRequest({{true, 1024}}, 0, -90), S, FAILED,
         {"Display size or count out of range"}, "", {}},
        {"layout rotated by 270 degrees", 1, 0, topologyRequest({{true, 1024}}, 0, 270), S, OK, {}, "", {}},
        {"relative mouse motion", 1, 0, mouseRequest(0, Request::REQUEST_MOVE_CURSOR_RELATIVE, 1, 1, 0, false), U, 0,
         {}, "", {}},
        {"mouse on a display without a window", 1, 0,
         mouseRequest(1, Request::REQUEST_MOVE_CURSOR_ABSOLUTE, 1, 1, 1, false), S, FAILED,
         {"display_id specified is out of range"}, "TestView:  REQUEST_MOVE_CURSOR_ABSOLUTE to (1,1) wheel=0 mouse: 0x1",
         {}},
        {"mouse on a negative display", 1, 0, mouseRequest(-1, Request::REQUEST_MOVE_CURSOR_ABSOLUTE, 1, 1, 1, false),
         S, FAILED, {"display_id specified is out of range"}, "", {}},
        {"too many keys", 1, 0, keyboardRequest(100, 57), S, FAILED, {"Too many keys"}, "", {}},
        {"snapshot of display 1 with one window", 1, 0, snapshotRequest(1, 10, 10), S, FAILED,
         {"display_id specified is out of range"}, "TestView: display id (1) is out of range [0-0]", {}},
        {"snapshot wider than allowed", 1, 0, snapshotRequest(0, 16385, 10), S, FAILED,
         {"Snapshot size out of range"}, "", {}},
        {"snapshot of negative height", 1, 0, snapshotRequest(0, 10, -1), S, FAILED, {"Snapshot size out of range"},
         "", {}},
        // QRect's far edge of this one wraps round to a point on the window.
        {"snapshot placed at the end of the int range", 1, 0,
         snapshotRequest(0, 100, 100, INT_MAX - 5, INT_MAX - 5), S, FAILED, {"Snapshot size out of range"},
         "TestView: the snapshot at (2147483642,2147483642) 100x100 lies outside window 0", {}},
        {"snapshot beside the window", 1, 0, snapshotRequest(0, 10, 10, 800, 0), S, FAILED,
         {"Snapshot size out of range"}, "", {}},
        {"snapshot above the window", 1, 0, snapshotRequest(0, 10, 10, 0, -10), S, FAILED,
         {"Snapshot size out of range"}, "", {}},
        {"snapshot of no width", 1, 0, snapshotRequest(0, 0, 10), S, FAILED, {"Snapshot size out of range"}, "", {}},
        {"quality of service with drop rate 50", 1, 0, qosRequest(50), S, UNKNOWN,
         {"QOS not yet supported", "QOS drop rate not supported"}, "", {}},
        {"quality of service with drop rate 0", 1, 0, qosRequest(0), S, UNKNOWN, {"QOS not yet supported"}, "", {}},
        {"quality of service with drop rate 100", 1, 0, qosRequest(100), S, UNKNOWN, {"QOS not yet supported"}, "",
         {}},
        {"request of the sign-in phase", 1, 0, request(Request::QUERY_STATUS), 0, 0, {}, "", {}},
    };
}

TEST_F(TestHandlerTest, EdgeCasesAnswerAsTheHarnessExpects)
{
    for (const EdgeCase& c : edgeCases()) {
        SCOPED_TRACE(c.name);
        // Fresh windows for each row, so that neither recorded calls nor an added display layout
        // reaches the next one.
        windows = std::make_unique<SessionWindows>();
        windows->open(c.windows);
        handler = std::make_shared<InSessionTestHandler>(windows.get());
        // Log, library calls and response status are all cleared after the handler is made and
        // before the request, so the counts below belong to this row alone.
        log.clear();
        Vorix_Test_ClearCalls();
        TestViewServer::ResponseStatus::Clear();
        // Navigation depends on the page set last. The same cancel is answered with
        // UNEXPECTED_STATE while the session is shown, but disconnects while reconnecting. Rows
        // with 0 run with the status just cleared.
        if (c.pendingPage)
            TestViewServer::ResponseStatus::Set(
                TestViewServer::ResponseStatus::create_response(Response::ResponseType(c.pendingPage), nullptr),
                nullptr);

        const ResponsePtr answer = ask(handler, c.request);
        // A null answer is how the handler says that a request is not its own, as for the query of
        // the sign-in phase; there is nothing further to compare.
        if (c.page == 0) {
            EXPECT_FALSE(answer);
            continue;
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(int(answer->page()), c.page);
        // Pages such as GOODBYE and UNEXPECTED_STATE must come without the status part, not merely
        // with an empty one.
        EXPECT_EQ(answer->has_in_session_status_msg(), c.returnCode != 0);
        if (c.returnCode) {
            EXPECT_EQ(int(answer->in_session_status_msg().return_code()), c.returnCode);
        }
        EXPECT_EQ(texts(answer), c.texts);
        if (*c.logLine) {
            EXPECT_EQ(log.count(c.logLine), 1u) << c.logLine;
        }
        // Work the handler queued for the GUI thread may still be waiting when the answer is back;
        // it has to run before the calls are compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(windows->calls, c.calls);
        // Shows that a request with too many keys is refused as a whole, and not cut off at the
        // limit after the first keys have gone out.
        EXPECT_EQ(Vorix_Test_CallCount("Vorix_Keyboard_SendKey"), 0u);
        // The next row destroys these windows, so the handler has to let go of them first.
        handler->detach();
    }
}

TEST_F(TestHandlerTest, ClientTopologyIsTheTwoMonitorsAndARejectedLayoutAddsNothing)
{
    // The second layout begins with a valid display and fails on the 20000 wide one. It shows that
    // all entries are checked before the first is added.
    for (const auto& rejected : {topologyRequest(std::vector<std::pair<bool, int>>(17, {false, 1024})),
                                 topologyRequest({{true, 1024}, {false, 20000}})}) {
        const ResponsePtr answer = ask(handler, rejected);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->in_session_status_msg().return_code(), Response::ACTION_REQUEST_FAILED);
    }
    Request query = request(Request::IN_SESSION_QUERY);
    query.mutable_in_session_query()->set_query_type(Request::IN_SESSION_QUERY_CURRENT_CLIENT_TOPOLOGY);
    ResponsePtr answer = ask(handler, query);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->in_session_status_msg().return_code(), Response::ACTION_REQUEST_OK);
    // The fields are index, primary, x, y, width, height and rotation. Seeing both monitors here
    // also proves that neither refused layout left a display behind, since a single one would have
    // replaced them.
    EXPECT_EQ(texts(answer), (std::vector<std::string>{"0:1:0:0:1920:1080:0", "1:0:1920:0:1280:1024:0"}));
    ASSERT_EQ(answer->in_session_status_msg().topology_info_size(), 2);
    const auto& second = answer->in_session_status_msg().topology_info(1);
    EXPECT_FALSE(second.is_primary());
    EXPECT_EQ(second.offset_x(), 1920);
    EXPECT_EQ(second.width(), 1280);
    EXPECT_EQ(second.height(), 1024);
    EXPECT_EQ(log.count("TestView Topology query: display 0 (0,0) 1920x1080 primary"), 1u);

    // A layout the harness set is reported from then on, appended to.
    ASSERT_TRUE(ask(handler, topologyRequest({{true, 1024}})));
    // Sent as a primary display at x 0, but reported as number 1 and not primary: in the answer
    // only the first display is marked. Both keep origin 0, as appending does not move them.
    ASSERT_TRUE(ask(handler, topologyRequest({{true, 800}})));
    answer = ask(handler, query);
    EXPECT_EQ(texts(answer), (std::vector<std::string>{"0:1:0:0:1024:768:0", "1:0:0:0:800:768:0"}));

    // Appending keeps the bound of the layout as a whole, not only of each request.
    for (int i = 0; i < 5; ++i) {
        // The two displays already there take 1024 x 768 and 800 x 768, or 1400832 pixels. Five of
        // 12582912 bring the total to 64315392, still below the limit of 67108864.
        answer = ask(handler, topologyRequest({{true, 16384}}));
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->in_session_status_msg().return_code(), Response::ACTION_REQUEST_OK) << "display " << i;
    }
    // A sixth would make 76898304 pixels and is refused, though the same request passed on its own
    // a moment ago.
    answer = ask(handler, topologyRequest({{true, 16384}}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->in_session_status_msg().return_code(), Response::ACTION_REQUEST_FAILED);
    // Two displays from before and the five accepted ones; the refused one was not added.
    EXPECT_EQ(texts(ask(handler, query)).size(), 7u);
}

TEST_F(TestHandlerTest, VmTopologyIsTheListenersAndEmptyWithoutOne)
{
    Request query = request(Request::IN_SESSION_QUERY);
    query.mutable_in_session_query()->set_query_type(Request::IN_SESSION_QUERY_CURRENT_VM_TOPOLOGY);
    ResponsePtr answer = ask(handler, query);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::IN_SESSION_STATUS);
    EXPECT_EQ(answer->in_session_status_msg().return_code(), Response::ACTION_REQUEST_OK);
    // No listener is not an error: the answer is OK with an empty layout.
    EXPECT_EQ(answer->in_session_status_msg().topology_info_size(), 0);

    windows->hasListener = true;
    // Origin and rotation keep their defaults, which the expected text shows as zeros.
    Topology::DisplayInfo display;
    display.width = 1600;
    display.height = 900;
    windows->host.addDisplay(display);
    answer = ask(handler, query);
    EXPECT_EQ(texts(answer), (std::vector<std::string>{"0:1:0:0:1600:900:0"}));
}

TEST_F(TestHandlerTest, KeyboardSendsModifiersAroundTheKeysWithAPauseAfterEachCall)
{
    Request keys = keyboardRequest(1, 2);
    std::vector<std::string> order;
    InSessionTestHandler::Options options = InSessionTestHandler::defaultOptions();
    // Called for each pause, it looks up the newest key call and writes that down first. The list
    // therefore proves the order: a pause coming before its key would show the wrong key, or find
    // no call at all and fail.
    options.pause = [&order](std::chrono::milliseconds pause) {
        sVORIX_TEST_CALL call;
        const uint32_t n = Vorix_Test_CallCount("Vorix_Keyboard_SendKey");
        ASSERT_EQ(Vorix_Test_GetCall("Vorix_Keyboard_SendKey", n - 1, &call), 0);
        order.push_back(std::to_string(call.args[0]) + (call.args[1] ? " down" : " up"));
        order.push_back("pause " + std::to_string(pause.count()));
    };
    handler = std::make_shared<InSessionTestHandler>(windows.get(), options);
    const ResponsePtr answer = ask(handler, keys);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->in_session_status_msg().return_code(), Response::ACTION_REQUEST_OK);
    // The modifier goes down before the first key and up after the last, and the last call is
    // followed by a pause too.
    EXPECT_EQ(order, (std::vector<std::string>{"29 down", "pause 30", "30 down", "pause 30", "30 up", "pause 30",
                                               "29 up", "pause 30"}));
    // The logged number counts the keys and leaves out the modifier.
    EXPECT_EQ(log.count("TestView: receive IN_SESSION_KEYBOARD_INPUT request with 2 scancodes"), 1u);
}

TEST_F(TestHandlerTest, StatisticsAsTheLibraryReportsThem)
{
    struct Case
    {
        const char* name;
        int unreadable;  // -1: all readable
        uint32_t lost, received;
        int returnCode;
        std::vector<std::string> texts;
        float loss;
    };
    // The loss is 100 x lost / (lost + received): 10 of 1000 gives 1.0. Nothing sent gives 0, not
    // a division by zero. In the last row the sum is 4294967296, which 32 bits would wrap to 0, so
    // it has to be made in a wider type.
    const std::vector<Case> cases = {
        {"round trip unreadable", 2, 0, 0, Response::ACTION_REQUEST_FAILED, {"problem with HALV_MGMT_STAT_RTT_MS"}, 0},
        {"ten lost of a thousand", -1, 10, 990, Response::ACTION_REQUEST_OK, {}, 1.0f},
        {"nothing yet", -1, 0, 0, Response::ACTION_REQUEST_OK, {}, 0.0f},
        {"counter at its top", -1, 1, 0xFFFFFFFFu, Response::ACTION_REQUEST_OK, {}, float(100.0 / 4294967296.0)},
    };
    Request query = request(Request::IN_SESSION_QUERY);
    query.mutable_in_session_query()->set_query_type(Request::IN_SESSION_QUERY_SESSION_STATS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each statistic gets a value of its own, 100 plus its id. The round trip of 102 checked
        // below thus shows that id 2 was read and not a neighbour.
        for (uint32_t id = 0; id < 3; ++id)
            Vorix_Test_ScriptStatistic(id, 100 + id, int(id) != c.unreadable);
        // Id 3 is the received count and id 4 the lost one; swapped, the first loss would come out
        // as 99 instead of 1.
        Vorix_Test_ScriptStatistic(3, c.received, 1);
        Vorix_Test_ScriptStatistic(4, c.lost, 1);
        const ResponsePtr answer = ask(handler, query);
        ASSERT_TRUE(answer);
        EXPECT_EQ(int(answer->in_session_status_msg().return_code()), c.returnCode);
        EXPECT_EQ(texts(answer), c.texts);
        if (c.returnCode != Response::ACTION_REQUEST_OK)
            continue;
        const auto& stats = answer->in_session_status_msg().session_stats();
        EXPECT_EQ(stats.rtt_ms(), 102u);
        EXPECT_FLOAT_EQ(stats.packet_loss(), c.loss);
        // A single lost packet among four thousand million must still show as some loss, however
        // small.
        if (c.lost) {
            EXPECT_GT(stats.packet_loss(), 0.0f);
        }
    }
}

TEST_F(TestHandlerTest, ClicksOnAWindowReachTheManagerWithTheRelayMask)
{
    windows->open(1);
    // The harness's mask with the relay's mask expected for it, for left, middle and right.
    const std::vector<std::pair<int, std::string>> buttons = {{0x001, "1"}, {0x010, "2"}, {0x100, "4"}};
    for (const auto& [harness, mask] : buttons) {
        SCOPED_TRACE(harness);
        windows->calls.clear();
        const ResponsePtr answer = ask(handler, mouseRequest(0, Request::REQUEST_MOVE_CURSOR_ABSOLUTE, 40, 30, harness,
                                                             true));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->in_session_status_msg().return_code(), Response::ACTION_REQUEST_OK);
        // Delivers mouse events that are still queued; without it the release might be missing
        // from the list.
        QCoreApplication::processEvents();
        // The position arrives as sent although the window stands at (100,100), so the request's
        // coordinates are relative to the window and not to the screen.
        EXPECT_EQ(windows->calls, (std::vector<std::string>{"manager 40 30 " + mask, "manager 40 30 0"}));
    }
}

TEST_F(TestHandlerTest, AClickOutsideEveryWindowIsRelayedWithTheRelayMask)
{
    windows->open(1);
    const std::vector<std::pair<int, std::string>> buttons = {{0x001, "1"}, {0x010, "2"}, {0x100, "4"}};
    for (const auto& [harness, mask] : buttons) {
        SCOPED_TRACE(harness);
        windows->calls.clear();
        const ResponsePtr answer = ask(handler, mouseRequest(0, Request::REQUEST_MOVE_CURSOR_ABSOLUTE, 9000, 9000,
                                                             harness, true));
        ASSERT_TRUE(answer);
        // The answer is a failure with a warning, yet the click is still carried out, as the calls
        // below show. A harness must not take this status to mean that nothing happened.
        EXPECT_EQ(answer->in_session_status_msg().return_code(), Response::ACTION_REQUEST_FAILED);
        EXPECT_EQ(texts(answer), (std::vector<std::string>{"Warning: unable to determine widget for coordinates "
                                                           "(9000,9000).  Is there another window in front?  Routing "
                                                           "mouse events around Qt...."}));
        QCoreApplication::processEvents();
        // The cursor is placed first, so that press and release happen at the new spot. The
        // release has mask 0.
        EXPECT_EQ(windows->calls, (std::vector<std::string>{"cursor 0 9000 9000", "relay 0 9000 9000 0 " + mask,
                                                            "relay 0 9000 9000 0 0"}));
    }
}

TEST_F(TestHandlerTest, SnapshotIsAPngOfTheRequestedSize)
{
    windows->open(1);
    const ResponsePtr answer = ask(handler, snapshotRequest(0, 300, 200));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->in_session_status_msg().return_code(), Response::ACTION_REQUEST_OK);
    const std::string& png = answer->in_session_status_msg().png_image();
    ASSERT_GT(png.size(), 8u);
    // A PNG begins with a byte that is not text, followed by the letters PNG, hence the offset of
    // 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const QImage image = QImage::fromData(QByteArray(png.data(), int(png.size())), "PNG");
    EXPECT_EQ(image.size(), QSize(300, 200));
    EXPECT_EQ(log.count("Copying "), 1u);
}

TEST_F(TestHandlerTest, ASnapshotIsBoundToTheWindowsOwnPixels)
{
    windows->open(1);
    // The window is asked for its size, so the expected values hold even if it did not get the 800
    // x 600 requested.
    const QSize window = windows->window(0)->size();
    struct Case
    {
        const char* name;
        Request request;
        QSize size;
    };
    // Only the part on the window is kept. Starting 100 pixels before the right edge leaves 100 of
    // the 300 columns. Starting at (-250,-150) leaves 300 - 250 = 50 columns and 200 - 150 = 50
    // rows.
    const std::vector<Case> cases = {
        // As large as allowed: the grab stays the window's size, not 1 GiB.
        {"largest allowed", snapshotRequest(0, 16384, 16384), window},
        {"reaching past the right edge", snapshotRequest(0, 300, 200, window.width() - 100, 10), QSize(100, 200)},
        {"starting above and left", snapshotRequest(0, 300, 200, -250, -150), QSize(50, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResponsePtr answer = ask(handler, c.request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->in_session_status_msg().return_code(), Response::ACTION_REQUEST_OK);
        const std::string& png = answer->in_session_status_msg().png_image();
        const QImage image = QImage::fromData(QByteArray(png.data(), int(png.size())), "PNG");
        EXPECT_EQ(image.size(), c.size);
    }
}

TEST_F(TestHandlerTest, KeysStopAtTheNextKeyOnceTheWindowsGo)
{
    // 256 calls at 30 ms would go on for almost eight seconds.
    const Request keys = keyboardRequest(0, 256);
    InSessionTestHandler::Options options = InSessionTestHandler::defaultOptions();
    // The hook is made before the handler it has to detach, so it gets the address of the member
    // and reads it when it runs. A copy taken here would be the handler from SetUp().
    std::shared_ptr<InSessionTestHandler>* shared = &handler;
    options.pause = [shared](std::chrono::milliseconds) {
        // The pause follows the key, so the handler is detached with three keys sent and the
        // fourth still to come.
        if (Vorix_Test_CallCount("Vorix_Keyboard_SendKey") == 3)
            (*shared)->detach();
    };
    handler = std::make_shared<InSessionTestHandler>(windows.get(), options);
    // Called directly rather than through ask(), so detach() comes from within the very request it
    // ends, on the same thread. It must not wait for that request to finish, or the test would
    // hang.
    const ResponsePtr answer = handler->handleInSessionRequest(std::make_shared<Request>(keys));
    // Ends like a request that met no handler, not with a failure status.
    EXPECT_FALSE(answer);
    EXPECT_EQ(Vorix_Test_CallCount("Vorix_Keyboard_SendKey"), 3u);
    EXPECT_EQ(log.count("TestView: the session windows went while keys were sent; the rest are dropped"), 1u);
}

TEST_F(TestHandlerTest, ASnapshotInFlightWhileTheWindowsGoIsAnsweredAsWithoutHandler)
{
    windows->open(1);
    std::mutex lock;
    std::condition_variable asked;
    bool posting = false;
    // Tells the test that the server thread has got as far as asking for the GUI. The flag is kept
    // beside the condition, so a signal sent before the test starts waiting is not lost.
    windows->guiContextAsked = [&] {
        std::lock_guard<std::mutex> guard(lock);
        posting = true;
        asked.notify_all();
    };
    // Far beyond what the hand-over needs: only a dropped hand-over that
    // never woke the server thread runs into it.
    InSessionTestHandler::Options options = InSessionTestHandler::defaultOptions();
    options.waitLimit = std::chrono::seconds(20);
    handler = std::make_shared<InSessionTestHandler>(windows.get(), options);
    // Starts as a real answer, so that the null expected at the end can only have come from the
    // handler.
    ResponsePtr answer = TestViewServer::ResponseStatus::create_response(Response::IN_SESSION_STATUS, nullptr);
    // This thread serves no events while the request runs, unlike in ask(), so the hand-over stays
    // queued until the windows are gone.
    std::thread server([&] { answer = handler->handleInSessionRequest(std::make_shared<Request>(snapshotRequest(0, 30, 20))); });
    {
        std::unique_lock<std::mutex> guard(lock);
        asked.wait(guard, [&] { return posting; });
    }
    // The GUI goes before its thread ever ran the hand-over.
    handler->detach();
    // Only after detach(), which makes the handler let go of the windows; the pointer it was given
    // does not keep them alive.
    windows.reset();
    // Returns as soon as the dropped hand-over wakes the server thread. The answer may be read
    // only after this.
    server.join();
    EXPECT_FALSE(answer);
    // Tells being woken from running into the limit: both could end in a null answer, but only the
    // second logs this.
    EXPECT_EQ(log.count("did not answer in time"), 0u);
    // Later requests find no windows either.
    EXPECT_FALSE(handler->handleInSessionRequest(std::make_shared<Request>(snapshotRequest(0, 30, 20))));
}
}  // namespace

/*
 * Carries out a test harness's requests on the running session's windows and builds the protobuf
 * answers. handleInSessionRequest picks a handler by request type; a handler that needs the
 * windows copies its arguments into a check, and onGuiThread runs that check on the windows'
 * thread while the caller waits for a limited time. Keys are the exception: they are sent from the
 * calling thread, with a pause after each. The target pointer is shared between the threads under
 * m_lock and becomes null on detach(), after which requests get a null answer.
 */
#include "in_session/view/impls/testView/InSessionTestHandler.h"

#include "Tools/testview_client/testviewcmd.pb.h"
#include "in_session/controller/VorixWrapper.h"
#include "in_session/model/HostTopology.h"
#include "pre_session/view/impls/testView/SessionStatsQuery.h"
#include "session_base/log/ClientLog.h"
#include "session_base/view/impls/testView/ResponseStatus.h"
#include "session_base/view/impls/testView/TestServerConfig.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <future>
#include <string>
#include <thread>

using TestViewCmd::Request;
using TestViewCmd::Response;

namespace
{
using ResponsePtr = std::shared_ptr<Response>;


// Logs with the success code; the failure paths call client_log themselves to give
// HALV_ERR_FAILURE.
#define HANDLER_LOG(...) client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, __VA_ARGS__)

ResponsePtr answer(Response::ActionRequestStatusType code)
{
    auto response = TestViewServer::ResponseStatus::create_response(Response::IN_SESSION_STATUS, nullptr);
    response->mutable_in_session_status_msg()->set_return_code(code);
    return response;
}

ResponsePtr answer(Response::ActionRequestStatusType code, const std::string& text)
{
    auto response = answer(code);
    add_return_msg(response, text.c_str());
    return response;
}

ResponsePtr unexpected(const std::string& text = std::string())
{
    // Without a text the response carries no return argument at all, rather than an empty one.
    auto response = TestViewServer::ResponseStatus::create_response(Response::UNEXPECTED_STATE, nullptr);
    if (!text.empty())
        add_return_msg(response, text.c_str());
    return response;
}

ResponsePtr noWindows()
{
    return answer(Response::ACTION_REQUEST_FAILED, "No windows have been created yet");
}

// Each display goes out twice, as a topology_info entry and as a text argument
// "index:primary:x:y:width:height:rotation". A second 1920x1080 display to the right of an equal
// primary one reads "1:0:1920:0:1920:1080:0". A layout without displays gives an OK answer with no
// entries.
ResponsePtr topologyAnswer(const Topology& layout)
{
    HANDLER_LOG("TestView: Query topology");
    auto response = answer(Response::ACTION_REQUEST_OK);
    auto* status = response->mutable_in_session_status_msg();
    for (unsigned i = 0; i < layout.numDisplays(); ++i) {
        const Topology::DisplayInfo& display = layout.displayInfo(i);
        const bool primary = i == layout.getPrimaryDisplayId();
        auto* info = status->add_topology_info();
        info->set_is_primary(primary);
        info->set_width(display.width);
        info->set_height(display.height);
        info->set_offset_x(display.x);
        info->set_offset_y(display.y);
        info->set_rotation(display.rotation);
        HANDLER_LOG("TestView Topology query: display %u (%d,%d) %dx%d %s", i, display.x, display.y, display.width,
                    display.height, primary ? "primary" : "secondary");
        const std::string text = std::to_string(i) + ":" + (primary ? "1" : "0") + ":" + std::to_string(display.x) +
                                 ":" + std::to_string(display.y) + ":" + std::to_string(display.width) + ":" +
                                 std::to_string(display.height) + ":" + std::to_string(display.rotation);
        add_return_msg(response, text.c_str());
    }
    return response;
}

// The harness names buttons 0x001 left, 0x010 middle, 0x100 right.
Qt::MouseButton harnessButton(int bits)
{
    // A Qt mouse event names one button as its cause, so of several bits the first match wins:
    // 0x011 gives the left button.
    if (bits & 0x001)
        return Qt::LeftButton;
    if (bits & 0x010)
        return Qt::MiddleButton;
    if (bits & 0x100)
        return Qt::RightButton;
    return Qt::NoButton;
}

Qt::MouseButtons harnessButtons(int bits)
{
    // Unlike harnessButton this keeps each of the three bits: 0x101 gives left and right together.
    Qt::MouseButtons held;
    if (bits & 0x001)
        held |= Qt::LeftButton;
    if (bits & 0x010)
        held |= Qt::MiddleButton;
    if (bits & 0x100)
        held |= Qt::RightButton;
    return held;
}

// The window's relay takes 1 left, 2 middle, 4 right.
unsigned relayMask(int bits)
{
    // The harness's bits lie four apart, the relay's side by side: 0x110 becomes 2 | 4 = 6.
    unsigned mask = 0;
    if (bits & 0x001)
        mask |= 1;
    if (bits & 0x010)
        mask |= 2;
    if (bits & 0x100)
        mask |= 4;
    return mask;
}

void postMouse(QWidget* target, QPoint position, QPoint global, bool press, int bits)
{
    // Qt's held buttons describe the state after the event, so a release reports none held while
    // harnessButton still names the button let go.
    const Qt::MouseButtons held = press ? harnessButtons(bits) : Qt::MouseButtons();
    // The event must come from the heap: postEvent takes ownership, and Qt deletes it after
    // delivery. It is delivered once control is back in the event loop, so the answer can go out
    // before the widget has seen it.
    QApplication::postEvent(target, new QMouseEvent(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease,
                                                    QPointF(position), QPointF(global), harnessButton(bits), held,
                                                    Qt::NoModifier));
}

bool sizeInRange(int side, int low)
{
    // The lower bound is the caller's: a display needs at least 1, while a snapshot lets 0 through
    // here and is refused later, when its area turns out empty.
    return side >= low && side <= InSessionTestHandler::kMaxSnapshotSide;
}

bool originInRange(int coordinate)
{
    // Negative origins are valid, as for a display to the left of the primary one or above it.
    return coordinate >= -InSessionTestHandler::kMaxDisplayOrigin &&
           coordinate <= InSessionTestHandler::kMaxDisplayOrigin;
}

bool rotationInRange(int rotation)
{
    return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

int64_t layoutPixels(const Topology& layout)
{
    int64_t pixels = 0;
    // The width is widened before the multiplication; 65536 x 65536 is already 2^32 and would not
    // fit an int.
    for (unsigned i = 0; i < layout.numDisplays(); ++i)
        pixels += int64_t(layout.displayInfo(i).width) * layout.displayInfo(i).height;
    return pixels;
}

bool displayInRange(const TestViewCmd::TopologyInfo& entry)
{
    return sizeInRange(entry.width(), 1) && sizeInRange(entry.height(), 1) && originInRange(entry.offset_x()) &&
           originInRange(entry.offset_y()) && rotationInRange(entry.rotation());
}

// The part of the requested rectangle (x, y, width, height) that lies on a
// window of the given size, computed wide: QRect's own edges overflow for an
// origin near the end of the int range. Empty when nothing of it does.
QRect partOnWindow(long long x, long long y, long long width, long long height, QSize window)
{
    // An x of -10 with a width of 100 on a window 800 wide gives left 0 and right 90, so 90
    // columns remain. The clamped edges lie between 0 and the window's size, which is why the
    // casts back to int below lose nothing.
    const long long left = std::max(x, 0LL);
    const long long top = std::max(y, 0LL);
    const long long right = std::min(x + width, static_cast<long long>(window.width()));
    const long long bottom = std::min(y + height, static_cast<long long>(window.height()));
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}
}  // namespace

void add_return_msg(const std::shared_ptr<Response>& response, const char* text)
{
    // A null text becomes an empty argument, since a std::string must not be built from a null
    // pointer.
    response->add_return_args(text ? text : "");
}

InSessionTestHandler::Options InSessionTestHandler::defaultOptions()
{
    const TestServerConfig server = default_test_server_config();
    Options options;
    // The wait for the GUI thread is derived from the test server's own timing, its period times
    // its number of looks, so it changes when either of them does.
    options.waitLimit = server.period * server.max_looks;
    options.pause = [](std::chrono::milliseconds pause) {
        // Measured on the steady clock, so setting the system time does not stretch or cut a
        // pause.
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + pause);
    };
    return options;
}

InSessionTestHandler::InSessionTestHandler(InSessionTestTarget* target)
    : InSessionTestHandler(target, defaultOptions())
{
}

InSessionTestHandler::InSessionTestHandler(InSessionTestTarget* target, Options options)
    : m_target(target), m_options(std::move(options))
{
}

void InSessionTestHandler::detach()
{
    // Call this on the GUI thread. A queued check copies the pointer and lets go of the lock
    // before using it, so only running on the same thread keeps the target from going away in the
    // middle of a check. Checks still queued find null and give no answer.
    std::lock_guard<std::mutex> lock(m_lock);
    m_target = nullptr;
}

ResponsePtr InSessionTestHandler::onGuiThread(Check check)
{
    // The promise is shared, and it is moved into the closure below so that the closure alone owns
    // it. If the closure is destroyed or returns without setting a value, the promise breaks and
    // the waiting thread wakes at once; a copy kept here would hold it until the time limit.
    auto promise = std::make_shared<std::promise<ResponsePtr>>();
    std::future<ResponsePtr> result = promise->get_future();
    // The closure can outlive this call, since a wait that times out does not withdraw it, so it
    // keeps the handler alive. This requires the handler to be owned by a shared_ptr.
    auto self = shared_from_this();
    // Runs on the GUI thread. Without a target it drops the promise, which
    // wakes the waiting server thread with no answer.
    auto run = [self, promise = std::move(promise), check]() {
        InSessionTestTarget* target = nullptr;
        {
            // The lock covers only the reading of the pointer, so other threads do not wait for it
            // while the check runs.
            std::lock_guard<std::mutex> lock(self->m_lock);
            target = self->m_target;
        }
        if (target)
            promise->set_value(check(*target));
    };
    {
        // Held until the closure is queued, so that detach() cannot come between reading the
        // target and posting to its context object. guiContext() is therefore called on the
        // server's thread as well. The wait below happens after the lock is released; otherwise
        // the closure could never take it.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_target)
            return ResponsePtr();
        QObject* context = m_target->guiContext();
        if (context->thread() == QThread::currentThread()) {
            // Already on the GUI thread: waiting would never end.
            return check(*m_target);
        }
        QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection);
    }
    // A timeout gives up the answer, not the work: the check may still run later and move or
    // resize a window, and its result then goes to a future nobody reads.
    if (result.wait_for(m_options.waitLimit) != std::future_status::ready) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_ERR_FAILURE, "TestView: the session windows did not answer in time");
        return ResponsePtr();
    }
    try {
        return result.get();
    } catch (const std::future_error&) {
        // The windows went before the check ran: as if no handler were there.
        return ResponsePtr();
    }
}

ResponsePtr InSessionTestHandler::handleInSessionRequest(std::shared_ptr<Request> request)
{
    {
        // An early way out only; the target may still go after this block, so onGuiThread and
        // attached() look again. The lock has to be released before the switch because they take
        // the same mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_target || !request)
            return ResponsePtr();
    }
    switch (request->type()) {
    case Request::NAVIGATION_REQ:
        return navigation(*request);
    case Request::IN_SESSION_QUERY:
        return query(*request);
    case Request::IN_SESSION_MENU_SELECT:
        return menu(*request);
    case Request::IN_SESSION_SET_TOPOLOGY:
        return changeWindow(*request);
    case Request::IN_SESSION_SET_FULLSCREEN_TOPOLOGY:
        return fullScreenTopology(*request);
    case Request::IN_SESSION_MOUSE_INPUT:
        return mouse(*request);
    case Request::IN_SESSION_KEYBOARD_INPUT:
        return keyboard(*request);
    case Request::IN_SESSION_DISPLAY_SNAPSHOT:
        return snapshot(*request);
    case Request::IN_SESSION_SET_NETWORK_QOS:
        return networkQos(*request);
    default:
        return ResponsePtr();
    }
}

ResponsePtr InSessionTestHandler::navigation(const Request& request)
{
    const int type = request.request_dialog_navigation().type();
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Received In-session NAVIGATION_REQ %d", "handleInSessionRequest",
               type);
    // Navigation makes sense only while the reconnecting page is the pending one; on another page,
    // or with none, the state is unexpected. Of the navigation types just CANCEL is carried out,
    // by disconnecting window 0; the others fail without touching the windows.
    ResponsePtr pending = TestViewServer::ResponseStatus::Inspect();
    if (!pending || pending->page() != Response::IN_SESSION_VIEW_RECONNECTING)
        return unexpected();
    if (type != Request::CANCEL)
        return answer(Response::ACTION_REQUEST_FAILED);
    return onGuiThread([](InSessionTestTarget& target) {
        if (target.windowCount() == 0)
            return noWindows();
        target.disconnectWindow0();
        return answer(Response::ACTION_REQUEST_OK);
    });
}

ResponsePtr InSessionTestHandler::query(const Request& request)
{
    const int type = request.in_session_query().query_type();
    HANDLER_LOG("TestView: receive IN_SESSION_QUERY %d", type);
    switch (type) {
    case Request::IN_SESSION_QUERY_CURRENT_CLIENT_TOPOLOGY:
        // Both topologies are read on the GUI thread, and the answer is built there too, so the
        // layout does not have to be handed across threads.
        return onGuiThread([](InSessionTestTarget& target) { return topologyAnswer(target.clientTopology()); });
    case Request::IN_SESSION_QUERY_CURRENT_VM_TOPOLOGY:
        return onGuiThread([](InSessionTestTarget& target) {
            Topology layout;
            // Without a listener nothing knows the host's layout: no entries.
            if (!target.hostTopology(layout))
                layout = Topology();
            return topologyAnswer(layout);
        });
    case Request::IN_SESSION_QUERY_SESSION_STATS:
        // Called directly on the calling thread, without onGuiThread, so it does not depend on the
        // windows' event loop.
        return query_session_statistics();
    default:
        return unexpected("Unexpected topology query request:" + std::to_string(type));
    }
}

ResponsePtr InSessionTestHandler::menu(const Request& request)
{
    const int type = request.trigger_in_session_menu().menu_type();
    HANDLER_LOG("TestView: receive IN_SESSION_MENU_SELECT request #%d:%s", type, "");
    // The window test comes before the type is looked at, so without windows even an unknown menu
    // type is answered with "No windows have been created yet".
    return onGuiThread([type](InSessionTestTarget& target) {
        if (target.windowCount() == 0)
            return noWindows();
        using Action = InSessionTestTarget::MenuAction;
        switch (type) {
        case Request::MENU_QUIT_APPLICATION:
            target.triggerMenu(Action::Quit);
            // Quitting is answered with GOODBYE in place of an in-session status.
            return TestViewServer::ResponseStatus::create_response(Response::GOODBYE, nullptr);
        case Request::MENU_ABOUT_APPLICATION:
            target.triggerMenu(Action::About);
            // The entry is triggered like the others, but the answer is UNKNOWN rather than OK; a
            // harness must not read that as a refusal.
            return answer(Response::ACTION_REQUEST_UNKNOWN);
        case Request::MENU_DISCONNECT_APPLICATION:
            target.triggerMenu(Action::Disconnect);
            return answer(Response::ACTION_REQUEST_OK);
        case Request::MENU_ENABLE_FULLSCREEN:
            target.triggerMenu(Action::EnableFullScreen);
            return answer(Response::ACTION_REQUEST_OK);
        case Request::MENU_DISABLE_FULLSCREEN:
            target.triggerMenu(Action::DisableFullScreen);
            return answer(Response::ACTION_REQUEST_OK);
        case Request::MENU_SEND_CTRL_ALT_DEL:
            target.triggerMenu(Action::SendCtrlAltDel);
            return answer(Response::ACTION_REQUEST_OK);
        default:
            return unexpected("Unexpected menu trigger:" + std::to_string(type));
        }
    });
}

ResponsePtr InSessionTestHandler::changeWindow(const Request& request)
{
    const auto& change = request.in_session_change_window();
    const int type = change.window_change_type();
    HANDLER_LOG("TestView: receive IN_SESSION_SET_TOPOLOGY request #%d:%s", type, "");
    if (type == Request::REQUEST_TOPOLOGY_MOVE_WINDOW) {
        // The numbers are copied out of the request because the check may run after a timeout,
        // when the request may be gone. The resize below does the same.
        const int x = change.origin().x();
        const int y = change.origin().y();
        return onGuiThread([x, y](InSessionTestTarget& target) {
            // Exactly one window is taken as windowed mode, so no windows and several windows get
            // the same refusal.
            if (target.windowCount() != 1)
                return answer(Response::ACTION_REQUEST_FAILED, "Not in windowed mode");
            HANDLER_LOG("TestView: moving window to (%d,%d)", x, y);
            target.moveWindow(x, y);
            return answer(Response::ACTION_REQUEST_OK);
        });
    }
    if (type == Request::REQUEST_TOPOLOGY_RESIZE_WINDOW) {
        const int width = change.window_size().width();
        const int height = change.window_size().height();
        return onGuiThread([width, height](InSessionTestTarget& target) {
            if (target.windowCount() != 1)
                return answer(Response::ACTION_REQUEST_FAILED, "Not in windowed mode");
            // Tested before the layout bounds so that zero and negative sizes get a message of
            // their own.
            if (width < 1 || height < 1)
                return answer(Response::ACTION_REQUEST_FAILED, "Invalid window size");
            // The window's display is asked of the host: it keeps the bound
            // of a host's layout, or its image alone could take gigabytes.
            if (!display_size_within_layout_bounds(width, height)) {
                client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_ERR_FAILURE,
                           "TestView: refused a window of %dx%d, past what a display may show", width, height);
                return answer(Response::ACTION_REQUEST_FAILED, "Display size or count out of range");
            }
            // The harness gives the size of the picture, and the menu bar takes its height from
            // the window: with a bar of 30, a request for 1920x1080 makes the window 1920x1110.
            target.resizeWindow(width, height + target.menuBarHeight(0));
            return answer(Response::ACTION_REQUEST_OK);
        });
    }
    return unexpected("Unexpected topology change request:" + std::to_string(type));
}

ResponsePtr InSessionTestHandler::fullScreenTopology(const Request& request)
{
    const int count = request.in_session_set_topology_size();
    HANDLER_LOG("TestView: receive IN_SESSION_SET_FULLSCREEN_TOPOLOGY request for %d displays", count);
    // A copy of the entries, since the check may outlive the request.
    std::vector<TestViewCmd::TopologyInfo> entries(request.in_session_set_topology().begin(),
                                                   request.in_session_set_topology().end());
    return onGuiThread([entries](InSessionTestTarget& target) {
        // Count, each entry and the pixel sum are all tested before the first display is added, so
        // a layout refused for its range changes nothing. inRange only ever goes from true to
        // false.
        bool inRange = target.artificialDisplayCount() + entries.size() <= kMaxArtificialDisplays;
        // Each display becomes a window with a buffer of its own, so the
        // layout as a whole keeps a host layout's bound, not only each part.
        int64_t pixels = target.artificialDisplayCount() > 0 ? layoutPixels(target.clientTopology()) : 0;
        for (const auto& entry : entries) {
            inRange = inRange && displayInRange(entry);
            pixels += int64_t(entry.width()) * entry.height();
        }
        inRange = inRange && layout_pixels_within_bounds(pixels);
        if (!inRange)
            return answer(Response::ACTION_REQUEST_FAILED, "Display size or count out of range");
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            Topology::DisplayInfo display;
            display.x = entry.offset_x();
            display.y = entry.offset_y();
            display.rotation = entry.rotation();
            display.width = entry.width();
            display.height = entry.height();
            target.addArtificialDisplay(display);
            HANDLER_LOG("%s:\tdisplay: %zu(%s)  x: %d   y: %d   w: %d   h: %d r:%d", "handleInSessionRequest", i,
                        entry.is_primary() ? "primary" : "secondary", display.x, display.y, display.width,
                        display.height, display.rotation);
            // Entry 0 must be primary and the later ones must not be. A layout whose entry 1 is
            // marked primary is refused here, as true differs from 1 == 0.
            if (entry.is_primary() != (i == 0))
                return answer(Response::ACTION_REQUEST_FAILED, "display 0 is not the primary display");
        }
        return answer(Response::ACTION_REQUEST_OK);
    });
}

ResponsePtr InSessionTestHandler::mouse(const Request& request)
{
    const auto& action = request.in_session_mouse_action();
    HANDLER_LOG("TestView: receive IN_SESSION_MOVE_CURSOR request #%d for display", int(action.motion_type()));
    if (action.motion_type() != Request::REQUEST_MOVE_CURSOR_ABSOLUTE)
        return unexpected();
    const int display = action.display_id();
    const int x = action.new_location().x();
    const int y = action.new_location().y();
    const int wheel = action.wheel_scroll();
    const int buttons = action.button_down();
    const bool click = action.button_click();
    HANDLER_LOG("TestView:  REQUEST_MOVE_CURSOR_ABSOLUTE to (%d,%d) wheel=%d mouse: 0x%x%s", x, y, wheel,
                unsigned(buttons), click ? "(click" : "");
    return onGuiThread([=](InSessionTestTarget& target) {
        if (display < 0 || display >= target.windowCount())
            return answer(Response::ACTION_REQUEST_FAILED, "display_id specified is out of range");
        QWidget* window = target.window(display);
        // The harness gives coordinates within the chosen window, while the cursor and the hit
        // test below need them on the desktop.
        const QPoint position(x, y);
        const QPoint global = window->mapToGlobal(position);
        // widgetAt finds widgets of this application only, and gives null when there is none at
        // that point.
        if (QWidget* widget = QApplication::widgetAt(global)) {
            QCursor::setPos(global);
            // Any button makes this a press, none makes it a release. With 0x001 and a click, the
            // widget gets a left press with left held, then a left release with nothing held.
            postMouse(widget, position, global, buttons != 0, buttons);
            if (click)
                postMouse(widget, position, global, false, buttons);
            return answer(Response::ACTION_REQUEST_OK);
        }
        const std::string warning = "Warning: unable to determine widget for coordinates (" + std::to_string(x) +
                                    "," + std::to_string(y) +
                                    ").  Is there another window in front?  Routing mouse events around Qt....";
        // No widget was found, so the input goes to the target directly, without Qt events. The
        // relay takes the button state rather than presses and releases, so a click is the mask
        // followed by 0. The answer is FAILED with the warning even though the mouse was relayed,
        // which lets the harness know that the normal path was not tested.
        target.placeCursor(unsigned(display), x, y);
        target.relayMouse(display, x, y, wheel, relayMask(buttons));
        if (click)
            target.relayMouse(display, x, y, wheel, 0);
        return answer(Response::ACTION_REQUEST_FAILED, warning);
    });
}

ResponsePtr InSessionTestHandler::keyboard(const Request& request)
{
    const auto& keyboard = request.in_session_keyboard();
    HANDLER_LOG("TestView: receive IN_SESSION_KEYBOARD_INPUT request with %d scancodes", keyboard.keyboard_key_size());
    if (keyboard.keycode_type() != Request::KEYBOARD_KEYCODE_PC_SCANCODE)
        return answer(Response::ACTION_REQUEST_FAILED, "Unrecognized keycode_type");
    // A modifier costs two calls, down and up, and a key entry one: two modifiers and three
    // entries make 7. Counted in long long so that the doubling cannot overflow, and checked
    // before anything is sent.
    const long long calls = 2LL * keyboard.keyboard_modifier_size() + keyboard.keyboard_key_size();
    if (calls > kMaxKeyCalls)
        return answer(Response::ACTION_REQUEST_FAILED, "Too many keys");
    // A list takes up to 256 pauses; the windows may go meanwhile, and with
    // them the session the keys were meant for.
    auto send = [this](int scanCode, bool down) {
        // Asked anew before each key, with the lock free during the pause, so detach() does not
        // have to wait for the list to end. The pauses hold up the calling thread, not the GUI
        // thread.
        if (!attached())
            return false;
        VorixWrapper::sendKeyToHost(unsigned(scanCode), down);
        m_options.pause(kKeyPause);
        return true;
    };
    // Modifiers go down first and come up last, so they are held around all the keys. Once a send
    // fails, sent stays false and the short circuit skips every later call, pauses included.
    bool sent = true;
    for (int modifier : keyboard.keyboard_modifier())
        sent = sent && send(modifier, true);
    for (const auto& key : keyboard.keyboard_key())
        sent = sent && send(key.scancode(), key.key_down());
    for (int modifier : keyboard.keyboard_modifier())
        sent = sent && send(modifier, false);
    if (!sent) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_ERR_FAILURE,
                   "TestView: the session windows went while keys were sent; the rest are dropped");
        return ResponsePtr();
    }
    return answer(Response::ACTION_REQUEST_OK);
}

bool InSessionTestHandler::attached()
{
    // The answer describes this moment only; the pointer is not handed out, as it could be stale
    // once the lock is released.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_target != nullptr;
}

ResponsePtr InSessionTestHandler::snapshot(const Request& request)
{
    const auto& rectangle = request.in_session_snapshot();
    const int display = rectangle.display_id();
    const int x = rectangle.origin().x();
    const int y = rectangle.origin().y();
    const int width = rectangle.window_size().width();
    const int height = rectangle.window_size().height();
    HANDLER_LOG("TestView: receive IN_SESSION_DISPLAY_SNAPSHOT request display %d at (%d,%d) width:%d height:%d",
                display, x, y, width, height);
    // Refuses negative and oversized sides before the GUI thread is bothered. The origin is not
    // tested here, because partOnWindow copes with the whole int range.
    if (!sizeInRange(width, 0) || !sizeInRange(height, 0))
        return answer(Response::ACTION_REQUEST_FAILED, "Snapshot size out of range");
    return onGuiThread([=](InSessionTestTarget& target) {
        const int windows = target.windowCount();
        if (display < 0 || display >= windows) {
            client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_ERR_FAILURE, "TestView: display id (%d) is out of range [0-%d]",
                       display, windows - 1);
            return answer(Response::ACTION_REQUEST_FAILED, "display_id specified is out of range");
        }
        // Only the window's own pixels are grabbed, never more than it shows.
        const QRect area = partOnWindow(x, y, width, height, target.window(display)->size());
        if (area.isEmpty()) {
            client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_ERR_FAILURE,
                       "TestView: the snapshot at (%d,%d) %dx%d lies outside window %d", x, y, width, height, display);
            return answer(Response::ACTION_REQUEST_FAILED, "Snapshot size out of range");
        }
        const QByteArray png = target.snapshot(display, area);
        HANDLER_LOG("Emitted request to trigger snapshot");
        // An empty array is how the target reports that it could not make the picture.
        if (png.isEmpty()) {
            client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_ERR_FAILURE, "snapshot is empty--we failed");
            return answer(Response::ACTION_REQUEST_FAILED);
        }
        HANDLER_LOG("Copying %d bytes of data...", int(png.size()));
        auto response = answer(Response::ACTION_REQUEST_OK);
        // The bytes are copied into the response, which has to outlive the local array. The length
        // is passed because PNG data contains zero bytes.
        response->mutable_in_session_status_msg()->set_png_image(png.constData(), size_t(png.size()));
        return response;
    });
}

ResponsePtr InSessionTestHandler::networkQos(const Request& request)
{
    // The request changes nothing, whatever the rate: the answer is UNKNOWN each time. Rates 0 and
    // 100 give one argument, while 50, say, gives a second one about the rate.
    auto response = answer(Response::ACTION_REQUEST_UNKNOWN, "QOS not yet supported");
    const int rate = request.in_session_network_qos().packet_drop_rate();
    if (rate != 0 && rate != 100)
        add_return_msg(response, "QOS drop rate not supported");
    return response;
}

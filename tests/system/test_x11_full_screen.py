"""Full screen and the session's own menus on a real X server with a window
manager: Xvfb at 1920 x 1080 with openbox, the client on the xcb platform,
signed in through the test view to the scripted broker, whose desktop is the
stand-in session host. xdotool moves the pointer and types as a user would.

The window manager is what decorates the window, moves it, takes it into and
out of full screen: without one, a window's frame, its place and its full
screen state are what the client asked for and the faults below never show."""

import ctypes
import os
import shutil
import signal
import subprocess
import time

import pytest

import testview_harness as tv
from conftest import program
from test_sign_in import connection_manager_scenario
from test_x11_session import (BARS, Xvfb, bar_points, colours_at, geometry, keyboard_reaches_the_host,
                              session_window, sign_in_to_windows_a, start_passcode_sign_in, wait_for_bars, xlib)

TITLE = "Halvane Vorix Client - alice :: Windows A"
SCREEN = (1920, 1080)


class WindowManager:
    """openbox on the private X server, ready once it has claimed the screen."""

    def __init__(self, xvfb, folder):
        if not shutil.which("openbox"):
            pytest.skip("openbox is needed (scripts/install-deps.sh)")
        self.log = open(os.path.join(folder, "openbox.log"), "wb")
        # openbox keeps a log of its own in the user's cache folder: the
        # test's folder stands in for it.
        self.process = subprocess.Popen(["openbox", "--sm-disable"],
                                        env=dict(os.environ, DISPLAY=xvfb.display,
                                                 XDG_CACHE_HOME=os.path.join(folder, "openbox-cache")),
                                        stdout=self.log, stderr=subprocess.STDOUT)
        x = xlib()
        x.XGetSelectionOwner.restype = ctypes.c_ulong
        x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        display = x.XOpenDisplay(xvfb.display.encode())
        # A window manager owns the screen's WM_S0 selection.
        selection = x.XInternAtom(display, b"WM_S0", 0)
        for _ in range(600):
            if x.XGetSelectionOwner(display, selection) != 0:
                break
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        else:
            raise tv.HarnessError("openbox did not take the screen")
        x.XCloseDisplay(display)
        if self.process.poll() is not None:
            raise tv.HarnessError("openbox ended at once")

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.log.close()


@pytest.fixture
def desktop(tmp_path):
    """Xvfb with a window manager."""
    server = Xvfb()
    manager = WindowManager(server, str(tmp_path))
    server.without_server_keys()
    yield server
    manager.stop()
    server.stop()


@pytest.fixture
def session_on(tmp_path, start_broker, standin_host):
    """Starts the client on this X server with these arguments and signs in
    to the stand-in host's desktop; returns the client, its harness and the
    connection."""
    clients = []

    def begin(desktop, *args, scale="1"):
        broker = start_broker(connection_manager_scenario(standin_host.port))
        home = tmp_path / "home"
        client = tv.ClientProcess(program("VORIX_CLIENT"), str(home), args=args + ("-l", "3"),
                                  env={"SSL_CERT_FILE": broker.ca_file, "QT_QPA_PLATFORM": "xcb",
                                       "DISPLAY": desktop.display, "QT_SCALE_FACTOR": scale})
        clients.append(client)
        client.start()
        harness, connection = sign_in_to_windows_a(client, broker, standin_host)
        return client, harness, connection

    yield begin
    for client in clients:
        client.stop()


@pytest.fixture
def session_on_x(desktop, session_on):
    """The same on the X server with openbox."""
    return lambda *args: session_on(desktop, *args)


def frame_extents(xvfb, window):
    """What the window manager adds around the window: left, right, top, bottom."""
    found = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=dict(os.environ, DISPLAY=xvfb.display),
                           capture_output=True, text=True).stdout
    if "=" not in found:
        return (0, 0, 0, 0)
    return tuple(int(value) for value in found.split("=")[1].split(","))


def wait_for_geometry(xvfb, window, done, limit=30.0):
    deadline = time.monotonic() + limit
    while True:
        shown = geometry(xvfb, window)
        if done(shown):
            return shown
        if time.monotonic() > deadline:
            raise tv.HarnessError("the window stayed at %s" % (shown,))
        time.sleep(0.05)


def full_screen(shown):
    return shown == (0, 0) + SCREEN


def wait_for_picture(xvfb, window, harness):
    """The host's bars in the middle of the window, below whatever the
    window has above its picture."""
    for _ in range(200):
        seen = colours_at(xvfb, bar_points(xvfb, window))
        if seen == BARS:
            return
        time.sleep(0.05)
    raise tv.HarnessError("the window never showed the host's bars: %s" % describe_window(xvfb, window, harness, seen))


def describe_window(xvfb, window, harness, seen):
    """What the X server, the window manager and the client each say of the
    window, for a picture that did not come."""
    state = xvfb.run("xprop", "-id", window, "_NET_WM_STATE").strip()
    return "X geometry %s, %s, colours %s, client's windows %s, host's layout %s" % (
        geometry(xvfb, window), state, seen, list(harness.query_client_topology().return_args),
        list(harness.query_vm_topology().return_args))


def screenshot(xvfb, path):
    """The whole screen as a PNG, for a person to look at."""
    xvfb.run(program("X_SCREEN_PROBE"), "--png", path)


def test_a_session_started_full_screen_slides_its_menu_in_and_leaves_full_screen(tmp_path, desktop, session_on_x,
                                                                                 standin_host):
    client, harness, connection = session_on_x("-f")
    window = session_window(desktop, TITLE)
    # Named after its menu entry (StartupWMClass), so that the dock finds its launcher.
    assert desktop.run("xprop", "-id", window, "WM_CLASS").split("=")[1].split(",")[0].strip() == \
        '"com.halvane.VorixClient"'
    wait_for_geometry(desktop, window, full_screen)
    wait_for_picture(desktop, window, harness)
    desktop.run("xdotool", "windowfocus", "--sync", window)

    # The pointer rests on the top edge: the menu bar slides in there.
    slide_menu_bar_in(desktop)
    screenshot(desktop, str(tmp_path / "screen-menu.png"))

    # Its View menu leaves full screen, with the keyboard: the menu's keys
    # stay with it, also the release of the Return that chose the item,
    # which comes once the session has the keyboard again. The key typed
    # after that shows that everything before it has arrived.
    desktop.run("xdotool", "mousemove", "30", "8", "click", "1")
    desktop.run("xdotool", "key", "Right", "Right", "Down")
    back_at_host = capture_return(standin_host, connection)
    for _ in range(3):
        desktop.run("xdotool", "key", "Return")
        try:
            windowed = wait_for_geometry(desktop, window, lambda shown: not full_screen(shown), limit=5.0)
            break
        except tv.HarnessError:
            continue
    else:
        raise tv.HarnessError("the View menu did not leave full screen")
    back_at_host()
    desktop.run("xdotool", "key", "b")
    standin_host.wait_for("LINE %s KEY 48 0" % connection)
    for key in ("KEY 333 1", "KEY 336 1", "KEY 28 1", "KEY 28 0"):
        assert "LINE %s %s" % (connection, key) not in standin_host.seen, standin_host.seen

    # Never windowed before: centred, with its title bar on the screen.
    windowed = wait_for_geometry(desktop, window, lambda shown: shown[1] > 0)
    left, right, top, bottom = frame_extents(desktop, window)
    x, y, width, height = windowed
    assert y - top >= 0, "the title bar is off the screen"
    assert abs((x + width // 2) - SCREEN[0] // 2) <= 2 + max(left, right)
    assert abs((y + height // 2) - SCREEN[1] // 2) <= 2 + max(top, bottom)
    screenshot(desktop, str(tmp_path / "screen-left.png"))

    assert "opening: linearPixelDuration" in client.log_text()


def client_area(xvfb, window):
    """Where the window's own area is on the screen: xdotool counts the
    window manager's frame twice in a framed window's position."""
    values = {}
    for line in xvfb.run("xwininfo", "-id", window).splitlines():
        name, _, value = line.strip().partition(":")
        values[name] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
            int(values["Height"]))


def capture_return(standin_host, connection):
    """Returns a wait for the session to take the keyboard again after what
    follows: taking it, the session releases every modifier on the host, the
    right Super key last. The releases received so far are forgotten first."""
    last = "LINE %s KEY 348 0" % connection
    standin_host.take_received()
    standin_host.seen[:] = [event for event in standin_host.seen if event != last]
    return lambda: standin_host.wait_for(last)


def typed_while_busy(client, xvfb, *xdotool):
    """Runs xdotool while the client is held: what it does reaches the client
    in one read, as it does a client busy on a loaded machine."""
    os.kill(client.process.pid, signal.SIGSTOP)
    try:
        xvfb.run("xdotool", *xdotool)
    finally:
        os.kill(client.process.pid, signal.SIGCONT)


def slide_menu_bar_in(xvfb):
    """Rests the pointer on the top edge until the menu bar has come in. The
    bar is in where the top rows show one colour across two of the host's
    bars that differ. Under load, a bar may still be at the top from before
    the window settled full screen and go a moment later: that one goes
    first, or a click meant for the bar would find it leaving."""
    points = [(x, y) for y in (4, 12) for x in (SCREEN[0] * 52 // 100, SCREEN[0] * 94 // 100)]

    def bar_in():
        return len(set(colours_at(xvfb, points))) == 1

    # Away from the edge, where the pointer would keep a bar in.
    xvfb.run("xdotool", "mousemove", str(SCREEN[0] // 2), str(SCREEN[1] // 2))
    for _ in range(200):
        if not bar_in():
            break
        time.sleep(0.05)
    else:
        raise tv.HarnessError("the menu bar shown at the start never went: %s" % colours_at(xvfb, points))
    xvfb.run("xdotool", "mousemove", "300", "0")
    for _ in range(200):
        if bar_in():
            return
        time.sleep(0.05)
    raise tv.HarnessError("no menu bar came in at the top edge: %s" % colours_at(xvfb, points))


def host_display(harness, done, limit=60.0):
    """The host's one display (x, y, width, height), once done says it is the
    layout the client asked for: each change of mode asks for a new one."""
    deadline = time.monotonic() + limit
    while True:
        answer = harness.query_vm_topology()
        shown = None
        if tv.return_code(answer) == "OK" and len(answer.in_session_status_msg.topology_info) == 1:
            d = answer.in_session_status_msg.topology_info[0]
            shown = (d.offset_x, d.offset_y, d.width, d.height)
            if done(shown):
                return shown
        if time.monotonic() > deadline:
            raise tv.HarnessError("the host's layout stayed %s" % (shown,))
        time.sleep(0.1)


def host_pixel_of_click(desktop, standin_host, connection, point, display):
    """Clicks at this point of the screen; returns the pixel of the host's
    display that the press reached (the host reads 0..65535 over its layout)."""
    desktop.run("xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1")
    while True:
        fields = standin_host.wait_for("LINE %s MOUSE " % connection).split()
        if fields[-1] == "1":
            break
    x, y = int(fields[3]), int(fields[4])
    width, height = display[2], display[3]
    return round(x * (width - 1) / 65535), round(y * (height - 1) / 65535)


def test_a_moved_window_switched_to_full_screen_and_back_points_where_the_pointer_is(tmp_path, desktop, session_on_x,
                                                                                    standin_host):
    client, harness, connection = session_on_x("-w")
    window = session_window(desktop, TITLE)
    wait_for_picture(desktop, window, harness)

    # The user drags the window elsewhere: the window manager moves it.
    first = geometry(desktop, window)
    desktop.run("xdotool", "windowmove", window, "260", "190")
    moved = wait_for_geometry(desktop, window, lambda shown: shown[:2] != first[:2] and shown[2:] == first[2:])

    # Ctrl+Alt+Enter: full screen. The host's display stands where the
    # window now is, the whole screen, also when the window manager moves the
    # window there after it has taken the screen's size: a click in the middle
    # of the screen reaches the middle of the host's display.
    desktop.run("xdotool", "windowfocus", "--sync", window)
    desktop.run("xdotool", "key", "ctrl+alt+Return")
    wait_for_geometry(desktop, window, full_screen)
    display = host_display(harness, lambda shown: shown == (0, 0) + SCREEN)
    wait_for_picture(desktop, window, harness)
    # No layout on the way stood the host's display where the window
    # manager's frame was: the frame goes after the window takes the screen.
    assert "min:(-" not in client.log_text(), [line for line in client.log_text().splitlines() if "min:(-" in line]
    centre = (SCREEN[0] // 2, SCREEN[1] // 2)
    reached = host_pixel_of_click(desktop, standin_host, connection, centre, display)
    assert reached == centre, \
        "a click at %s of the full screen reached %s of the host's display" % (centre, reached)
    screenshot(desktop, str(tmp_path / "screen-full.png"))

    # Ctrl+Alt+Enter again: the window is back where the user had put it,
    # and a click in the middle of its picture reaches the middle of the
    # host's display, which is the window's picture again.
    desktop.run("xdotool", "key", "ctrl+alt+Return")
    wait_for_geometry(desktop, window, lambda shown: shown == moved)
    x, y, width, height = client_area(desktop, window)
    display = host_display(harness, lambda shown: shown[2] == width and height - 80 < shown[3] < height)
    wait_for_picture(desktop, window, harness)
    # The picture fills the window below its menu bar.
    middle = (display[2] // 2, display[3] // 2)
    point = (x + middle[0], y + height - display[3] + middle[1])
    reached = host_pixel_of_click(desktop, standin_host, connection, point, display)
    assert reached == middle, \
        "a click at %s of the window's picture reached %s of the host's display" % (middle, reached)
    screenshot(desktop, str(tmp_path / "screen-back.png"))

    # A menu of the window has the keyboard from the click that opens it:
    # Down and Escape typed at once after the click go to the menu, which
    # closes, and the key after them goes to the host again. A busy client
    # reads the click and the keys together.
    back_at_host = capture_return(standin_host, connection)
    typed_while_busy(client, desktop, "mousemove", str(x + 30), str(y + 8), "click", "1", "key", "Down", "Escape")
    back_at_host()
    desktop.run("xdotool", "key", "b")
    standin_host.wait_for("LINE %s KEY 48 1" % connection)
    for key in ("KEY 336 1", "KEY 1 1"):
        assert "LINE %s %s" % (connection, key) not in standin_host.seen, standin_host.seen

    # Full screen once more: the menu bar that slides in at the top edge
    # ends the session from its Connection menu.
    desktop.run("xdotool", "key", "ctrl+alt+Return")
    wait_for_geometry(desktop, window, full_screen)
    wait_for_picture(desktop, window, harness)
    slide_menu_bar_in(desktop)
    desktop.run("xdotool", "mousemove", "30", "8", "click", "1", "key", "Right", "d")
    harness.expect_page("ENTER_BROKER_URL", passing=("IN_SESSION_VIEW_ACTIVE", "IN_SESSION_VIEW",
                                                     "IN_SESSION_VIEW_DISCONNECTED", "STATUS_MSG"))
    standin_host.wait_for("CLOSED %s" % connection)


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("pad", ctypes.c_long * 24)]


class SteppedWindowManager:
    """The part of a framing window manager that takes a window into full
    screen, one step at a time, each step done when the test says: where
    openbox's answers come in whatever order they happen to, the test's
    steps come in the order a busy window manager can give them, in every
    run. It says it frames windows (the screen's supported hints list the
    frame extents), and it acts on the client's request for full screen."""

    CLIENT_MESSAGE = 33
    STRUCTURE_NOTIFY = 1 << 17

    def __init__(self, xvfb):
        x = xlib()
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.x = x
        self.display = x.XOpenDisplay(xvfb.display.encode())
        self.root = x.XDefaultRootWindow(self.display)
        self.cardinal, self.atom = (self.intern(name) for name in ("CARDINAL", "ATOM"))
        self.set_property(self.root, "_NET_SUPPORTED", self.atom,
                          [self.intern(name) for name in ("_NET_FRAME_EXTENTS", "_NET_WM_STATE",
                                                           "_NET_WM_STATE_FULLSCREEN")])
        x.XSelectInput(self.display, self.root, self.STRUCTURE_NOTIFY)
        x.XSync(self.display, 0)

    def intern(self, name):
        return self.x.XInternAtom(self.display, name.encode(), 0)

    def set_property(self, window, name, kind, values):
        data = (ctypes.c_long * len(values))(*values)
        self.x.XChangeProperty(self.display, window, self.intern(name), kind, 32, 0, data, len(values))
        self.x.XSync(self.display, 0)

    def frame(self, window, left, right, top, bottom):
        """The frame the manager says it has put around the window."""
        self.set_property(int(window), "_NET_FRAME_EXTENTS", self.cardinal, [left, right, top, bottom])

    def wait_for_full_screen_request(self, window, limit=60.0):
        """Returns once the client has asked for full screen: whatever it
        asked of the X server before that is done by then."""
        wanted, full_screen_state = self.intern("_NET_WM_STATE"), self.intern("_NET_WM_STATE_FULLSCREEN")
        deadline = time.monotonic() + limit
        event = XEvent()
        while time.monotonic() < deadline:
            if not self.x.XPending(self.display):
                time.sleep(0.02)
                continue
            self.x.XNextEvent(self.display, ctypes.byref(event))
            message = event.client
            if (event.type == self.CLIENT_MESSAGE and message.window == int(window)
                    and message.message_type == wanted and message.data[0] == 1
                    and full_screen_state in (message.data[1], message.data[2])):
                return
        raise tv.HarnessError("the client never asked for full screen")

    def place(self, window, x, y, width, height, full_screen=False):
        if full_screen:
            self.set_property(int(window), "_NET_WM_STATE", self.atom, [self.intern("_NET_WM_STATE_FULLSCREEN")])
        self.x.XMoveResizeWindow(self.display, int(window), x, y, width, height)
        self.x.XSync(self.display, 0)

    def close(self):
        self.x.XCloseDisplay(self.display)


@pytest.fixture
def stepped_desktop():
    """Xvfb whose window manager is the test's own steps."""
    server = Xvfb()
    server.without_server_keys()
    manager = SteppedWindowManager(server)
    yield server, manager
    manager.close()
    server.stop()


@pytest.mark.parametrize("scale", ["1", "2"])
def test_a_full_screen_window_asks_for_the_layout_of_where_it_settles(tmp_path, stepped_desktop, session_on,
                                                                     standin_host, scale):
    """A window manager that frames the window takes it into full screen in
    steps: the window gets the screen's size while the frame's title bar
    still holds it down, moves into the corner as the frame goes, and only
    then says the frame is gone. Each step, the host's display follows the
    window itself, not where the frame was, in device pixels on a scaled
    screen too: a click in the middle of the screen reaches the middle of
    the host's display."""
    desktop, manager = stepped_desktop
    client, harness, connection = session_on(desktop, "-w", scale=scale)
    window = session_window(desktop, TITLE)
    wait_for_picture(desktop, window, harness)
    # Even, so that a window scaled by 2 can stand there.
    left, right, top, bottom = 2, 2, 20, 2
    manager.frame(window, left, right, top, bottom)

    desktop.run("xdotool", "windowfocus", "--sync", window)
    keyboard_reaches_the_host(desktop, standin_host, connection)
    desktop.run("xdotool", "key", "ctrl+alt+Return")
    manager.wait_for_full_screen_request(window)

    # The screen's size, the frame's title bar still holding the window
    # down. The toolkit tells the window its new size before its new place.
    manager.place(window, left, top, *SCREEN, full_screen=True)
    host_display(harness, lambda shown: shown == (left, top) + SCREEN)

    # Into the screen's corner as the frame goes: a move alone, while the
    # frame is still said to be there.
    manager.place(window, 0, 0, *SCREEN)
    settled = host_display(harness, lambda shown: shown == (0, 0) + SCREEN)
    manager.frame(window, 0, 0, 0, 0)
    assert "min:(-" not in client.log_text(), [line for line in client.log_text().splitlines() if "min:(-" in line]

    wait_for_picture(desktop, window, harness)
    centre = (SCREEN[0] // 2, SCREEN[1] // 2)
    reached = host_pixel_of_click(desktop, standin_host, connection, centre, settled)
    assert reached == centre, "a click at %s of the full screen reached %s of the host's display" % (centre, reached)
    screenshot(desktop, str(tmp_path / ("screen-stepped-%s.png" % scale)))


def test_an_alert_during_a_session_is_centred_on_the_session_window(tmp_path, desktop, start_broker, standin_host):
    """The widget view signed in with a passcode; the host then ends the
    session: its message opens over the session window, centred on it, with
    the window manager placing it, not in the middle of the screen."""
    client, connection = start_passcode_sign_in(tmp_path, desktop, start_broker, standin_host)
    try:
        window = session_window(desktop, "Halvane Vorix Client - erin :: Kelm One")
        wait_for_bars(desktop, window)
        # Away from the middle of the screen.
        desktop.run("xdotool", "windowmove", window, "40", "60")
        wait_for_geometry(desktop, window, lambda shown: shown[0] < 200 and shown[1] < 200)
        x, y, width, height = client_area(desktop, window)

        standin_host.command("drop %s 258" % connection)
        alert = session_window(desktop, "Halvane Vorix Client - Alert")
        ax, ay, aw, ah = wait_for_geometry(desktop, alert, lambda shown: shown[2] > 1)
        screenshot(desktop, str(tmp_path / "screen-alert.png"))
        centre, alert_centre = (x + width // 2, y + height // 2), (ax + aw // 2, ay + ah // 2)
        assert abs(centre[0] - alert_centre[0]) <= 30 and abs(centre[1] - alert_centre[1]) <= 30, \
            "the alert is centred at %s, the session window at %s" % (alert_centre, centre)
        desktop.run("xdotool", "windowfocus", "--sync", alert)
        desktop.run("xdotool", "key", "Return")
    finally:
        client.stop()


class KeyboardControl(ctypes.Structure):
    _fields_ = [("key_click_percent", ctypes.c_int), ("bell_percent", ctypes.c_int),
                ("bell_pitch", ctypes.c_uint), ("bell_duration", ctypes.c_uint), ("led_mask", ctypes.c_ulong),
                ("global_auto_repeat", ctypes.c_int), ("auto_repeats", ctypes.c_char * 32)]


def server_key_repeat(xvfb, delay, interval):
    """Turns the X server's own key repeat on, as on a desktop: a held key
    repeats after delay ms, then every interval ms."""
    x = xlib()
    x.XAutoRepeatOn.argtypes = [ctypes.c_void_p]
    x.XkbSetAutoRepeatRate.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
    x.XkbGetAutoRepeatRate.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_uint),
                                          ctypes.POINTER(ctypes.c_uint)]
    x.XGetKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.POINTER(KeyboardControl)]
    core_keyboard = 0x100
    display = x.XOpenDisplay(xvfb.display.encode())
    try:
        x.XAutoRepeatOn(display)
        x.XkbSetAutoRepeatRate(display, core_keyboard, delay, interval)
        x.XSync(display, 0)
        control, set_delay, set_interval = KeyboardControl(), ctypes.c_uint(), ctypes.c_uint()
        x.XGetKeyboardControl(display, ctypes.byref(control))
        x.XkbGetAutoRepeatRate(display, core_keyboard, ctypes.byref(set_delay), ctypes.byref(set_interval))
    finally:
        x.XCloseDisplay(display)
    if (control.global_auto_repeat, set_delay.value, set_interval.value) != (1, delay, interval):
        raise tv.HarnessError("the X server kept key repeat %d, delay %d, interval %d" %
                              (control.global_auto_repeat, set_delay.value, set_interval.value))


def hold_full_screen_keys(xvfb, seconds):
    """Holds Ctrl+Alt+Enter down this long, then lets go of Enter, Alt and
    Ctrl, as a user does."""
    xvfb.run("xdotool", "keydown", "ctrl+alt+Return")
    try:
        time.sleep(seconds)  # how long the user holds the keys
    finally:
        xvfb.run("xdotool", "keyup", "Return", "alt", "ctrl")


SWITCH = "Creating 1 windows, "
LET_GO = "Release of key 28 not sent"


@pytest.mark.parametrize("view", ["test", "widgets"])
def test_a_held_full_screen_key_switches_once_in_a_window_already_switched(tmp_path, desktop, session_on_x,
                                                                          start_broker, standin_host, view):
    """After the window has been switched once, and made anew, a user holds
    a letter, then Ctrl+Alt+Enter, twice, the X server repeating the held
    key: the host sees the letter pressed until its one release, and each
    hold switches once, either way. The server repeats after 250 ms, every
    10 ms: many repeats in a short hold."""
    server_key_repeat(desktop, 250, 10)
    if view == "widgets":
        client, connection = start_passcode_sign_in(tmp_path, desktop, start_broker, standin_host)
        title = "Halvane Vorix Client - erin :: Kelm One"
    else:
        client, _, connection = session_on_x("-w")
        title = TITLE
    try:
        window = session_window(desktop, title)
        wait_for_bars(desktop, window)
        desktop.run("xdotool", "windowfocus", "--sync", window)
        keyboard_reaches_the_host(desktop, standin_host, connection)
        # A tap: full screen, in a window made again.
        desktop.run("xdotool", "key", "ctrl+alt+Return")
        wait_for_geometry(desktop, window, full_screen)
        keyboard_reaches_the_host(desktop, standin_host, connection)

        # A held letter there: the host gets presses and one release, at
        # the end.
        standin_host.take_received()
        standin_host.seen[:] = []
        desktop.run("xdotool", "keydown", "a")
        try:
            time.sleep(2.0)  # how long the user holds the key
        finally:
            desktop.run("xdotool", "keyup", "a")
        keyboard_reaches_the_host(desktop, standin_host, connection)
        standin_host.take_received()
        typed = [event.split()[-1] for event in standin_host.seen if event.startswith("LINE %s KEY 30 " % connection)]
        assert typed[:1] == ["1"] and typed[-1:] == ["0"] and typed.count("0") == 1, \
            "a held A reached the host as %s" % " ".join("press" if down == "1" else "release" for down in typed)

        for mode, done in (("windowed", lambda shown: not full_screen(shown)), ("fullscreen", full_screen)):
            log = client.log_text()
            switches, let_go = log.count(SWITCH), log.count(LET_GO)
            hold_full_screen_keys(desktop, 1.2)
            # A key typed after the hold reaches the host once the client
            # has read everything before it; the log has the switches once
            # it has the let-go of the Enter, which follows them.
            keyboard_reaches_the_host(desktop, standin_host, connection)
            deadline = time.monotonic() + 60.0
            while client.log_text().count(LET_GO) <= let_go:
                if time.monotonic() > deadline:
                    raise tv.HarnessError("the client never logged the let-go of the held Enter")
                time.sleep(0.05)
            log = client.log_text()
            seen = [line.split(SWITCH)[1].strip() for line in log.splitlines() if SWITCH in line][switches:]
            assert seen == [mode], "one hold of Ctrl+Alt+Enter switched %d times: %s" % (len(seen), seen)
            assert log.count(LET_GO) == let_go + 1
            wait_for_geometry(desktop, window, done)
    finally:
        if view == "widgets":
            client.stop()

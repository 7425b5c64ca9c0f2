"""A session on a real X server: Xvfb at 1920 x 1080, the client windowed on
it (the xcb platform), signed in through the test view to the scripted
broker, whose desktop is the stand-in session host. xdotool types on the
session window as a user would; the host must read the right PC scan codes,
the window must show the host's picture, and the hot keys must act.

X_SCREEN_PROBE names the program that reads pixels off the screen."""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import tempfile
import time

import pytest

import testview_harness as tv
from conftest import HostWaitError, program
from test_session_road import snapshot_until_it_shows
from test_sign_in import connection_manager_scenario, kelm_scenario, sign_in_expected, sign_in_to_desktops, start
from view_client import ViewClient

# The stand-in host's colour bars, left to right, over its top two thirds.
BARS = ["C0C0C0", "C0C000", "00C0C0", "00C000", "C000C0", "C00000", "0000C0", "101010"]

# What xdotool types and the codes the host must read for each.
KEYS = [("a", 30), ("Return", 28), ("KP_Enter", 284), ("Control_R", 285), ("Alt_R", 312), ("Delete", 339),
        ("Up", 328), ("Super_L", 347), ("Print", 311), ("Pause", 256), ("KP_Divide", 309)]


class ModifierKeymap(ctypes.Structure):
    _fields_ = [("max_keypermod", ctypes.c_int), ("modifiermap", ctypes.POINTER(ctypes.c_ubyte))]


def xlib():
    """The X library, with the calls every test here makes declared: a
    display opened and closed, an atom, a round trip. Undeclared, a display
    pointer would go to the library cut to an int."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return x


class Xvfb:
    """A private X server; its display number is its own choice."""

    def __init__(self, screen="1920x1080x24"):
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            pytest.skip("Xvfb and xdotool are needed (scripts/install-deps.sh)")
        # The runtime folder of the programs run on this server (the pixel
        # probe is a Qt program), removed with the server.
        self.runtime = tempfile.mkdtemp(prefix="xvfb_runtime_")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number.isdigit():
            self.stop()
            raise tv.HarnessError("Xvfb did not start")
        self.display = ":" + number

    def without_server_keys(self):
        """The server's keymap binds Ctrl+Alt+F1 to F12 to its own screen
        switches and keeps those keys from every client. Without those
        bindings they reach the client like any other key, as they do on a
        desktop that leaves them to its applications."""
        self.run("setxkbmap", "-option", "srvrkeys:none")

    def right_modifiers_first(self):
        """xdotool presses a modifier through the first key the server's
        modifier map lists for it: list the right Ctrl and Alt keys first, so
        that typing Control_R and Alt_R presses those keys."""
        x = xlib()
        x.XGetModifierMapping.restype = ctypes.POINTER(ModifierKeymap)
        x.XGetModifierMapping.argtypes = [ctypes.c_void_p]
        x.XSetModifierMapping.argtypes = [ctypes.c_void_p, ctypes.POINTER(ModifierKeymap)]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        display = x.XOpenDisplay(self.display.encode())
        keymap = x.XGetModifierMapping(display)
        per_modifier = keymap.contents.max_keypermod
        for modifier, name in ((2, b"Control_R"), (3, b"Alt_R")):
            keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(name))
            row = [keymap.contents.modifiermap[modifier * per_modifier + i] for i in range(per_modifier)]
            row = [keycode] + [code for code in row if code not in (0, keycode)]
            row += [0] * (per_modifier - len(row))
            for i in range(per_modifier):
                keymap.contents.modifiermap[modifier * per_modifier + i] = row[i]
        if x.XSetModifierMapping(display, keymap) != 0:
            raise tv.HarnessError("the X server refused the modifier map")
        x.XCloseDisplay(display)

    def run(self, *command):
        env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime)
        return subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout

    def stop(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


@pytest.fixture
def xvfb():
    server = Xvfb()
    yield server
    server.stop()


def session_window(xvfb, title, limit=60.0):
    """The id of the session window with this title, once it is mapped."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                               env=dict(os.environ, DISPLAY=xvfb.display), capture_output=True, text=True)
        if found.returncode == 0 and found.stdout.split():
            return found.stdout.split()[0]
    names = subprocess.run(["xdotool", "search", "--name", "."], env=dict(os.environ, DISPLAY=xvfb.display),
                           capture_output=True, text=True).stdout.split()
    titles = [xvfb.run("xdotool", "getwindowname", name).strip() for name in names]
    raise tv.HarnessError("no session window appeared; windows: %s" % titles)


def geometry(xvfb, window):
    values = {}
    for line in xvfb.run("xdotool", "getwindowgeometry", "--shell", window).splitlines():
        name, _, value = line.partition("=")
        values[name] = int(value) if value.lstrip("-").isdigit() else value
    return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]


def bar_points(xvfb, window):
    """A point in the middle of each colour bar, just above the grey ramp:
    the buffer fills the window below its menu bar."""
    x, y, width, height = geometry(xvfb, window)
    row = y + height - int(height * 0.39)
    return [(x + (2 * k + 1) * width // 16, row) for k in range(8)]


def colours_at(xvfb, points):
    arguments = [str(value) for point in points for value in point]
    return [line.split()[2] for line in xvfb.run(program("X_SCREEN_PROBE"), *arguments).splitlines()]


def wait_for_bars(xvfb, window, limit=60.0):
    """The pattern arrives with the host's frames: look until it is there."""
    deadline = time.monotonic() + limit
    seen = None
    while time.monotonic() < deadline:
        seen = colours_at(xvfb, bar_points(xvfb, window))
        if seen == BARS:
            return
    raise tv.HarnessError("the window never showed the host's bars within %.0f s: %s" % (limit, seen))


def wait_for_position(xvfb, window, position, limit=60.0):
    """The window's corner on the screen, once the X server has moved it."""
    deadline = time.monotonic() + limit
    while True:
        corner = geometry(xvfb, window)[:2]
        if corner == position or time.monotonic() > deadline:
            return corner


@pytest.fixture
def x11_client(tmp_path, xvfb):
    """The client, windowed, on the private X server."""
    clients = []

    def start_on_x(ca_file):
        # No settings: the Super keys go to the host as themselves, not as Ctrl.
        client = tv.ClientProcess(program("VORIX_CLIENT"), str(tmp_path / "home"), args=("-w", "-l", "3"),
                                  env={"SSL_CERT_FILE": ca_file, "QT_QPA_PLATFORM": "xcb",
                                       "DISPLAY": xvfb.display})
        clients.append(client)
        return client.start()

    yield start_on_x
    for client in clients:
        client.stop()


def sign_in_to_windows_a(client, broker, standin_host):
    """Signs alice in, opens "Windows A" and returns the harness and the host's connection id."""
    harness = start(client)
    with sign_in_expected(client):
        sign_in_to_desktops(harness, broker.url, "alice")
        page = harness.set_desktop("Windows A")
        harness.expect_page("IN_SESSION_VIEW_ACTIVE", first=page, passing=("STATUS_MSG", "IN_SESSION_VIEW"))
    return harness, standin_host.wait_for("ACCEPTED").split()[1]


def keyboard_reaches_the_host(xvfb, standin_host, connection):
    """Returns once a key typed now reaches the host whole. The X server
    gives the window the focus before the client has taken the keyboard for
    the session; a key typed in between goes to the window alone. Insert
    has no character on the host, so what the host shows as typed stays
    the test's."""
    release = "LINE %s KEY 338 0" % connection
    for _ in range(60):
        xvfb.run("xdotool", "key", "--window", "0", "Insert")
        try:
            standin_host.wait_for(release, timeout=2.0)
            return
        except HostWaitError:
            continue
    raise tv.HarnessError("no Insert typed on the window reached the host: %s" % standin_host.seen)


def test_keys_picture_and_hot_keys_on_a_real_x_server(tmp_path, xvfb, start_broker, x11_client, standin_host):
    broker = start_broker(connection_manager_scenario(standin_host.port))
    client = x11_client(broker.ca_file)
    harness, connection = sign_in_to_windows_a(client, broker, standin_host)
    # The title names the user who signed in and the desktop chosen.
    window = session_window(xvfb, "Halvane Vorix Client - alice :: Windows A")
    wait_for_bars(xvfb, window)

    # The harness moves the window: the X server shows it there, with the
    # host's picture.
    assert tv.return_code(harness.move_window(200, 150)) == "OK"
    assert wait_for_position(xvfb, window, (200, 150)) == (200, 150)
    wait_for_bars(xvfb, window)

    xvfb.without_server_keys()
    xvfb.right_modifiers_first()
    xvfb.run("xdotool", "windowfocus", "--sync", window)
    keyboard_reaches_the_host(xvfb, standin_host, connection)
    xvfb.run("xdotool", "key", "--window", "0", *[name for name, _ in KEYS])
    for _, code in KEYS:
        for down in (1, 0):
            standin_host.wait_for("LINE %s KEY %d %d" % (connection, code, down))

    # Ctrl+Alt+Enter is the client's own: no half of the Enter reaches the
    # host. Held, the capture repeats the Enter as presses of its own: the
    # switch to full screen happens once all the same. The key typed after
    # it shows that everything before it has arrived.
    windowed = client.log_text().count("Creating 1 windows, windowed")
    repeats = client.log_text().count("send repeated key")
    xvfb.run("xdotool", "keydown", "ctrl+alt+Return")
    try:
        deadline = time.monotonic() + 60.0
        while client.log_text().count("send repeated key") < repeats + 3:
            if time.monotonic() > deadline:
                raise tv.HarnessError("the held Enter was never repeated")
            time.sleep(0.05)
    finally:
        xvfb.run("xdotool", "keyup", "ctrl+alt+Return")
    xvfb.run("xdotool", "key", "b")
    standin_host.wait_for("LINE %s KEY 48 0" % connection)
    for key in ("KEY 28 1", "KEY 28 0"):
        assert "LINE %s %s" % (connection, key) not in standin_host.seen, standin_host.seen
    # Ctrl+Alt+Enter changes the window, and with it the layout the host is
    # asked for: each snapshot is taken at the host's display size of the
    # moment, so a change of layout during the wait is followed.
    client.wait_for_log("Key sequence intercepted. Not sending event to the host.")
    client.wait_for_log("Creating 1 windows, fullscreen")
    switches = (client.log_text().count("Creating 1 windows, fullscreen"),
                client.log_text().count("Creating 1 windows, windowed") - windowed)
    assert switches == (1, 0), "one held press switched to full screen %d and back %d times" % switches

    def host_display_size():
        host = harness.query_vm_topology()
        assert tv.return_code(host) == "OK", list(host.return_args)
        shown = host.in_session_status_msg.topology_info[0]
        return shown.width, shown.height

    # What was typed is on the host's KEYS line: A, Enter as ">", then B;
    # the other keys have no character there.
    verdict = snapshot_until_it_shows(harness, str(tmp_path / "display0.png"), display=0, size=host_display_size,
                                      typed="A>B", pointer=None)
    assert verdict.startswith("MATCH"), verdict

    # Ctrl+Alt+F12 ends the session: back to the first sign-in page, and
    # the host never sees the F12.
    xvfb.run("xdotool", "key", "ctrl+alt+F12")
    harness.expect_page("ENTER_BROKER_URL", passing=("IN_SESSION_VIEW_ACTIVE", "IN_SESSION_VIEW",
                                                     "IN_SESSION_VIEW_DISCONNECTED", "STATUS_MSG"))
    assert "LINE %s KEY 88 1" % connection not in standin_host.seen, standin_host.seen


class WidgetClient(ViewClient):
    """The client with its widget dialogs, as a user starts it: no test view,
    so the user's own keys answer its dialogs."""

    def __init__(self, *args, **kwargs):
        super().__init__("qt", *args, **kwargs)


def dialog_of_size(xvfb, size, limit=60.0):
    """The visible window of the client's name with this size: the dialogs
    share the name, and each form has a size of its own."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Halvane Vorix Client$"],
                               env=dict(os.environ, DISPLAY=xvfb.display), capture_output=True, text=True)
        for window in found.stdout.split():
            try:
                if geometry(xvfb, window)[2:] == size:
                    return window
            except subprocess.CalledProcessError:
                continue  # gone meanwhile
        time.sleep(0.05)
    raise tv.HarnessError("no dialog of %s appeared" % (size,))


def start_passcode_sign_in(tmp_path, xvfb, start_broker, standin_host):
    """Starts the widget view against a Kelm broker that asks for an RSA
    SecurID passcode alone, types erin's passcode into its form (401 x 302:
    user name first, then the passcode) and returns the client with the
    host's connection once the host accepted it."""
    broker = start_broker(kelm_scenario(standin_host.port) + "\n[kelm]\nscreens = securid-passcode\npasscode = 135790\n")
    home = tmp_path / "home"
    folder = home / "config" / "Halvane"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "Halvane Vorix Client.conf").write_text("[General]\nenable_zembra_kelm=1\n")
    client = WidgetClient(program("VORIX_CLIENT"), str(home),
                          args=("-w", "-l", "3", "-b", broker.url, "--desktop", "Kelm One"),
                          env={"SSL_CERT_FILE": broker.ca_file, "QT_QPA_PLATFORM": "xcb", "DISPLAY": xvfb.display})
    try:
        client.start()
        dialog = dialog_of_size(xvfb, (401, 302))
        xvfb.run("xdotool", "windowfocus", "--sync", dialog)
        xvfb.run("xdotool", "type", "--window", "0", "erin")
        xvfb.run("xdotool", "key", "Tab")
        xvfb.run("xdotool", "type", "--window", "0", "135790")
        xvfb.run("xdotool", "key", "Return")
        connection = standin_host.wait_for("ACCEPTED").split()[1]
    except BaseException:
        client.stop()
        raise
    return client, connection


def test_a_passcode_sign_in_titles_the_session_with_its_user(tmp_path, xvfb, start_broker, standin_host):
    """A sign-in with an RSA SecurID passcode alone, in the widget dialogs:
    the session window names the user who gave the passcode, as it does after
    a password sign-in."""
    client, _ = start_passcode_sign_in(tmp_path, xvfb, start_broker, standin_host)
    try:
        window = session_window(xvfb, "Halvane Vorix Client - erin :: Kelm One")
        wait_for_bars(xvfb, window)
    finally:
        client.stop()
    assert "135790" not in client.log_text()

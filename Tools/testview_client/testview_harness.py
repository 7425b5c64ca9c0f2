"""Drives the client's test view over TCP, as a test harness does.

Each message travels as a 4-byte big-endian body length followed by a
serialized TestViewCmd message: a Request from the harness, a Response from
the client. The client answers every request it can read with one Response,
usually the page it shows next.

    client = ClientProcess(program, home).start()       # --ui-type test:0
    harness = TestViewHarness(client.connect())
    harness.start()                                      # APPLICATION_STARTED
    harness.expect_page("ENTER_BROKER_URL")
    harness.set_broker_url("https://127.0.0.1:4443")
    ...
    harness.quit()
    assert client.wait() == 0

Only the standard library and Debian's python3-protobuf are needed.
"""

import os
import re
import socket
import struct
import subprocess
import time

import testviewcmd_pb2

Request = testviewcmd_pb2.Request
Response = testviewcmd_pb2.Response

HEADER = struct.Struct(">I")
# Larger answers than this are not trusted: the harness stops reading.
MAX_ANSWER_BYTES = 16 * 1024 * 1024
LOOPBACK = "127.0.0.1"
# The line the client logs once its test server listens.
LISTENING_LINE = re.compile(r"test server listening on (\S+) port (\d+)")
# The line the client logs for every page its test server publishes.
PAGE_NOTICE = re.compile(r"test server page (\d+) is ([A-Z_]+)")


class HarnessError(AssertionError):
    """The client did not behave as the harness expected."""


class ConnectionClosed(HarnessError):
    """The client closed the connection."""


def frame(body):
    """The bytes that carry one message body."""
    return HEADER.pack(len(body)) + body


def page_name(response):
    return Response.ResponseType.Name(response.page)


class TestViewConnection:
    """One TCP connection to the test server, with a time limit on every read."""

    __test__ = False  # not a test class

    def __init__(self, port, host=LOOPBACK, timeout=30.0):
        self.timeout = timeout
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.next_trans_id = 1

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, request):
        self.send_raw(frame(request.SerializeToString()))

    def _read_exactly(self, count, timeout):
        self.sock.settimeout(timeout)
        chunks = []
        while count > 0:
            try:
                chunk = self.sock.recv(min(count, 65536))
            except socket.timeout:
                raise HarnessError("no answer from the client within %.1f s" % timeout) from None
            except ConnectionResetError:
                raise ConnectionClosed("the client reset the connection") from None
            if not chunk:
                raise ConnectionClosed("the client closed the connection")
            chunks.append(chunk)
            count -= len(chunk)
        return b"".join(chunks)

    def receive(self, timeout=None):
        """The next Response; raises when none arrives in time."""
        timeout = self.timeout if timeout is None else timeout
        (length,) = HEADER.unpack(self._read_exactly(HEADER.size, timeout))
        if length > MAX_ANSWER_BYTES:
            raise HarnessError("answer of %d bytes is over the harness's limit" % length)
        response = Response()
        response.ParseFromString(self._read_exactly(length, timeout))
        return response

    def expect_closed(self, timeout=None):
        """Waits until the client closes this connection without answering."""
        timeout = self.timeout if timeout is None else timeout
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(1)
        except socket.timeout:
            raise HarnessError("the connection is still open after %.1f s" % timeout) from None
        except ConnectionResetError:
            return
        if data:
            raise HarnessError("the client answered instead of closing the connection")

    def make_request(self, request_type, trans_id=None):
        request = Request()
        request.request_trans_id = self.next_trans_id if trans_id is None else trans_id
        self.next_trans_id += 1
        request.type = request_type
        return request

    def ask(self, request, timeout=None):
        self.send(request)
        return self.receive(timeout)


class TestViewHarness:
    """The requests of a sign-in, one answer each."""

    __test__ = False  # not a test class

    def __init__(self, connection):
        self.connection = connection
        self.pages = []  # every page received, in order

    def _ask(self, request, timeout=None):
        response = self.connection.ask(request, timeout)
        self.pages.append(response)
        return response

    def request(self, request_type):
        return self.connection.make_request(request_type)

    def start(self):
        response = self._ask(self.request(Request.START_APPLICATION))
        if response.page != Response.APPLICATION_STARTED:
            raise HarnessError("start answered with %s" % page_name(response))
        return response

    def query(self, timeout=None):
        return self._ask(self.request(Request.QUERY_STATUS), timeout)

    def set_broker_url(self, url, direct=False):
        request = self.request(Request.SET_BROKER_URL)
        request.request_set_broker_url.url = url
        request.request_set_broker_url.url_type = Request.DIRECT if direct else Request.BROKERED
        return self._ask(request)

    def set_domain_login(self, username, password, domain=""):
        request = self.request(Request.SET_DOMAIN_LOGIN)
        login = request.request_set_domain_login
        login.username, login.password, login.domain = username, password, domain
        return self._ask(request)

    def set_desktop(self, name, reset=False):
        request = self.request(Request.SET_DESKTOP)
        request.request_set_desktop_name.desktop = name
        if reset:
            request.request_set_desktop_name.reset_desktop = True
        return self._ask(request)

    def navigate(self, navigation):
        """navigation: "BACK", "CANCEL" or "ACCEPT"."""
        request = self.request(Request.NAVIGATION_REQ)
        request.request_dialog_navigation.type = Request.NavigationType.Value(navigation)
        return self._ask(request)

    def quit(self):
        """Asks the client to end; it answers by closing the connection."""
        self.connection.send(self.request(Request.QUIT_APPLICATION))
        self.connection.expect_closed()

    # ---------------------------------------------------------- in session
    # Each answers with the client's IN_SESSION_STATUS page (or GOODBYE,
    # UNEXPECTED_STATE); the outcome is in_session_status_msg.return_code.

    def _in_session(self, request_type, fill, timeout=None):
        request = self.request(request_type)
        fill(request)
        return self._ask(request, timeout)

    def query_client_topology(self):
        return self._in_session(Request.IN_SESSION_QUERY, lambda r: setattr(
            r.in_session_query, "query_type", Request.IN_SESSION_QUERY_CURRENT_CLIENT_TOPOLOGY))

    def query_vm_topology(self):
        return self._in_session(Request.IN_SESSION_QUERY, lambda r: setattr(
            r.in_session_query, "query_type", Request.IN_SESSION_QUERY_CURRENT_VM_TOPOLOGY))

    def query_session_stats(self):
        return self._in_session(Request.IN_SESSION_QUERY, lambda r: setattr(
            r.in_session_query, "query_type", Request.IN_SESSION_QUERY_SESSION_STATS))

    def menu(self, menu_type):
        """menu_type: "MENU_QUIT_APPLICATION", "MENU_DISCONNECT_APPLICATION", ..."""
        return self._in_session(Request.IN_SESSION_MENU_SELECT, lambda r: setattr(
            r.trigger_in_session_menu, "menu_type", Request.InSessionMenuType.Value(menu_type)))

    def _change_window(self, change, x=0, y=0, width=0, height=0):
        def fill(request):
            window = request.in_session_change_window
            window.window_change_type = Request.InSessionTopologyChangeType.Value(change)
            window.origin.x, window.origin.y = x, y
            window.window_size.width, window.window_size.height = width, height
        return self._in_session(Request.IN_SESSION_SET_TOPOLOGY, fill)

    def move_window(self, x, y):
        return self._change_window("REQUEST_TOPOLOGY_MOVE_WINDOW", x=x, y=y)

    def resize_window(self, width, height):
        return self._change_window("REQUEST_TOPOLOGY_RESIZE_WINDOW", width=width, height=height)

    def set_fullscreen_topology(self, displays):
        """displays: (x, y, width, height, primary) per display, in order."""
        def fill(request):
            for x, y, width, height, primary in displays:
                entry = request.in_session_set_topology.add()
                entry.offset_x, entry.offset_y, entry.width, entry.height = x, y, width, height
                entry.is_primary, entry.rotation = primary, 0
        return self._in_session(Request.IN_SESSION_SET_FULLSCREEN_TOPOLOGY, fill)

    def mouse(self, display, x, y, buttons=0, click=False, wheel=0, motion="REQUEST_MOVE_CURSOR_ABSOLUTE"):
        """buttons: 0x001 left, 0x010 middle, 0x100 right."""
        def fill(request):
            action = request.in_session_mouse_action
            action.display_id = display
            action.motion_type = Request.InSessionMoveCursorType.Value(motion)
            action.new_location.x, action.new_location.y = x, y
            action.wheel_scroll, action.button_down, action.button_click = wheel, buttons, click
        return self._in_session(Request.IN_SESSION_MOUSE_INPUT, fill)

    def keyboard(self, keys, modifiers=()):
        """keys: (scan code, down) pairs, sent between the modifiers' downs
        and ups. The client paces the keys, so the answer takes a while."""
        def fill(request):
            keyboard = request.in_session_keyboard
            keyboard.keycode_type = Request.KEYBOARD_KEYCODE_PC_SCANCODE
            keyboard.keyboard_modifier.extend(modifiers)
            for scancode, down in keys:
                key = keyboard.keyboard_key.add()
                key.scancode, key.key_down = scancode, down
        return self._in_session(Request.IN_SESSION_KEYBOARD_INPUT, fill, timeout=60.0)

    def snapshot(self, display, x, y, width, height):
        """The answer's in_session_status_msg.png_image holds the PNG."""
        def fill(request):
            rectangle = request.in_session_snapshot
            rectangle.display_id = display
            rectangle.origin.x, rectangle.origin.y = x, y
            rectangle.window_size.width, rectangle.window_size.height = width, height
        return self._in_session(Request.IN_SESSION_DISPLAY_SNAPSHOT, fill)

    def network_qos(self, drop_rate):
        return self._in_session(Request.IN_SESSION_SET_NETWORK_QOS, lambda r: setattr(
            r.in_session_network_qos, "packet_drop_rate", drop_rate))

    def expect_page(self, expected, first=None, timeout=60.0, passing=("STATUS_MSG",), pause=0.05):
        """Asks for the status until the expected page is shown.

        first: a Response already received that counts as the first look.
        While a page named in passing (the progress page by default) is shown,
        the harness asks again after a short pause; any other page, or no
        expected page within timeout seconds, fails with the pages seen.

        Each look sees the page shown at that moment: pages shown only
        between two looks are never seen. A harness that awaits the same page
        again (the next of several sessions) first waits for something that
        only the next one brings, such as the host's new connection.
        """
        seen = []
        response = first
        deadline = time.monotonic() + timeout
        while True:
            if response is None:
                response = self.query()
            name = page_name(response)
            if not seen or seen[-1] != name:
                seen.append(name)
            if name == expected:
                return response
            if name not in passing or time.monotonic() > deadline:
                break
            response = None
            time.sleep(pause)
        raise HarnessError("expected %s, saw %s (texts: %s)"
                           % (expected, " ".join(seen), list(response.return_args)))


# Pages a harness may see while a session runs.
SESSION_PAGES = ("STATUS_MSG", "IN_SESSION_VIEW", "IN_SESSION_VIEW_ACTIVE")


def return_code(response):
    """"OK", "FAILED" or "UNKNOWN" of an in-session answer; None without one."""
    if not response.HasField("in_session_status_msg"):
        return None
    return {1: "OK", 2: "FAILED", 3: "UNKNOWN"}[response.in_session_status_msg.return_code]


class ClientProcess:
    """The client program run with the test view in a home of its own."""

    def __init__(self, program, home, args=(), env=None, port_text="0"):
        self.program = program
        self.home = home
        self.args = list(args)
        self.port_text = port_text
        self.env = dict(env or {})
        self.process = None
        self.port = None

    @property
    def log_dir(self):
        return os.path.join(self.home, "state", "Halvane", "VorixClient", "logs")

    def environment(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_STATE_HOME": os.path.join(self.home, "state"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "QT_QPA_PLATFORM": "offscreen",
            "QT_QUICK_BACKEND": "software",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH"):
            if name in os.environ:
                env[name] = os.environ[name]
        # A value of None takes the variable out of the client's environment.
        for name, value in self.env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def start(self, timeout=60.0):
        """Starts the program and waits until its test server listens."""
        os.makedirs(os.path.join(self.home, "runtime"), mode=0o700, exist_ok=True)
        command = [self.program, "--ui-type", "test:" + self.port_text] + self.args
        self.stdout_path = os.path.join(self.home, "client.stdout")
        self.stderr_path = os.path.join(self.home, "client.stderr")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(command, env=self.environment(), stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)
        self.port = self._wait_for_port(timeout)
        return self

    def _wait_for_port(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            match = LISTENING_LINE.search(self.log_text())
            if match:
                return int(match.group(2))
            if self.process.poll() is not None:
                raise HarnessError("the client ended with status %d before listening; stderr: %s"
                                   % (self.process.returncode, self.stderr_text()[-2000:]))
            if time.monotonic() > deadline:
                raise HarnessError("the client did not log a listening port within %.0f s" % timeout)
            time.sleep(0.05)

    def connect(self, timeout=30.0):
        return TestViewConnection(self.port, timeout=timeout)

    def wait(self, timeout=60.0):
        """The exit status; fails when the program is still running."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("the client is still running after %.0f s" % timeout) from None

    def is_running(self):
        return self.process.poll() is None

    def stop(self):
        """Ends the program if it still runs (cleanup after a failed test)."""
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def wait_for_log(self, text, timeout=60.0):
        """Waits until the client's log holds text: the log is written on a
        thread of its own, a little after the client acts."""
        deadline = time.monotonic() + timeout
        while text not in self.log_text():
            if time.monotonic() > deadline:
                raise HarnessError("the client's log has no %r after %.0f s" % (text, timeout))
            time.sleep(0.05)

    def pages_shown(self):
        """Every page the test server has published so far, in order, as its
        log names them: also those shown only between two of a harness's
        looks."""
        return [name for _, name in PAGE_NOTICE.findall(self.log_text())]

    def wait_for_page_shown(self, name, since=0, timeout=60.0):
        """Waits until the test server has published the page after its first
        since pages; returns how many it had published up to that one."""
        deadline = time.monotonic() + timeout
        while True:
            shown = self.pages_shown()
            if name in shown[since:]:
                return since + shown[since:].index(name) + 1
            if time.monotonic() > deadline:
                raise HarnessError("the test server showed no %s after its page %d within %.0f s; it showed %s"
                                   % (name, since, timeout, " ".join(shown[since:])))
            time.sleep(0.05)

    def log_text(self):
        """Every log file of the client, concatenated."""
        if not os.path.isdir(self.log_dir):
            return ""
        texts = []
        for name in sorted(os.listdir(self.log_dir)):
            path = os.path.join(self.log_dir, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    texts.append(f.read().decode("utf-8", "replace"))
        return "".join(texts)

    def stdout_text(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

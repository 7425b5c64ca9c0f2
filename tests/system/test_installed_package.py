"""The installed packages, from a throw-away root that no build folder is
near: the program finds its catalogue in the data folder beside its own
prefix, and the clipboard plug-in works from the folder it is installed in.

scripts/test-package.sh runs this (with the sign-in and session tests) on
the packages it built; INSTALLED_ROOT names the root they were unpacked
into and LD_LIBRARY_PATH the installed libraries.
"""

import glob
import os
import shutil
import subprocess
import tempfile
import time

import pytest

import testview_harness as tv


def installed_root():
    root = os.environ.get("INSTALLED_ROOT", "")
    if not root or not os.path.isdir(root):
        pytest.skip("INSTALLED_ROOT does not name an unpacked package tree")
    return root


def installed(pattern):
    matches = glob.glob(os.path.join(installed_root(), pattern))
    assert len(matches) == 1, "expected one %s in the installed tree, found %s" % (pattern, matches)
    return matches[0]


def start_installed_view(tmp_path, ui_type, env=None):
    """The installed program with the given view, left at its first page,
    which waits for an answer that never comes: the caller stops it."""
    program = installed("usr/bin/vorix_client")
    client = tv.ClientProcess(program, str(tmp_path / "home"), env=env)
    os.makedirs(os.path.join(client.home, "runtime"), mode=0o700)
    client.process = subprocess.Popen([program, "--ui-type", ui_type], env=client.environment(),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
    return client


def test_the_widget_view_reads_the_installed_german_catalogue(tmp_path):
    client = start_installed_view(tmp_path, "qt", env={"LANG": "de_DE.UTF-8", "LANGUAGE": None})
    try:
        client.wait_for_log("QT system locale file")
    finally:
        client.stop()
    log = client.log_text()
    folder = os.path.join(installed_root(), "usr", "bin", "..", "share", "vorix_client", "localization") + "/"
    assert "Loading translator from path %s" % folder in log, log[-3000:]
    assert "vorix_kelm_client locale file was successfully loaded." in log


def test_the_qml_view_comes_from_the_installed_module(tmp_path):
    module = installed("usr/lib/*/vorix-client/vorix_view_qml.so")
    client = start_installed_view(tmp_path, "qml")
    try:
        client.wait_for_log("Beginning pre-session")
        with open("/proc/%d/maps" % client.process.pid) as maps:
            mapped = maps.read()
    finally:
        client.stop()
    assert os.path.realpath(module) in mapped, mapped


def test_the_test_view_comes_from_the_installed_module(tmp_path):
    module = installed("usr/lib/*/vorix-client/vorix_view_test.so")
    client = tv.ClientProcess(installed("usr/bin/vorix_client"), str(tmp_path / "home")).start()
    try:
        with client.connect() as connection:
            harness = tv.TestViewHarness(connection)
            harness.start()
            harness.expect_page("ENTER_BROKER_URL")
            with open("/proc/%d/maps" % client.process.pid) as maps:
                mapped = maps.read()
            harness.quit()
        assert client.wait() == 0
    finally:
        client.stop()
    assert os.path.realpath(module) in mapped, mapped


# A machine without the maker's session library: the installed libraries
# only, without the stand-in's folder.
def without_the_session_library(**more):
    folders = [folder for folder in os.environ.get("LD_LIBRARY_PATH", "").split(":")
               if folder and "vorix-session-standin" not in folder]
    return dict(more, LD_LIBRARY_PATH=":".join(folders) or None)


NO_SESSION_LIBRARY = ("the session library libvorix_client.so cannot be loaded (libvorix_client.so: cannot open "
                      "shared object file: No such file or directory): no desktop can be opened; a site installs "
                      "the maker's libvorix_client.so into /usr/local/lib and runs ldconfig, or installs the "
                      "maker's package")


def test_without_the_session_library_the_program_says_what_is_missing_and_ends_with_four(tmp_path):
    """Offscreen, with the windowless test view: the terminal and the log
    say it, and the program ends at once instead of failing in the loader
    with 127."""
    program = installed("usr/bin/vorix_client")
    client = tv.ClientProcess(program, str(tmp_path / "home"), env=without_the_session_library())
    os.makedirs(os.path.join(client.home, "runtime"), mode=0o700)
    run = subprocess.run([program, "--ui-type", "test:0"], env=client.environment(), stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 4, run.stderr
    assert run.stderr.splitlines()[-1] == "vorix_client: " + NO_SESSION_LIBRARY, run.stderr
    assert NO_SESSION_LIBRARY in client.log_text(), client.log_text()[-3000:]


def wait_for_window(display, title, limit=60.0):
    """The id of the shown window of that title on the display."""
    deadline = time.monotonic() + limit
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                               env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
        if found.stdout.split():
            return found.stdout.split()[0]
        if time.monotonic() > deadline:
            raise tv.HarnessError("no window %r appeared on %s within %.0f s" % (title, display, limit))
        time.sleep(0.05)


@pytest.mark.parametrize("ui_type, language, title", [
    ("qml", "en_US.UTF-8", "Halvane Vorix Client - Error"),
    ("qt", "de_DE.UTF-8", "Halvane Vorix Client - Fehler"),
])
def test_without_the_session_library_a_window_says_what_is_missing(tmp_path, ui_type, language, title):
    """Started as from the menu on a display: the view's error window tells
    the user, and the program ends with 4 once it is closed."""
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        pytest.skip("Xvfb and xdotool are needed (scripts/install-deps.sh)")
    server = XServer()
    client = None
    try:
        client = start_installed_view(tmp_path, ui_type, env=without_the_session_library(
            DISPLAY=server.display, QT_QPA_PLATFORM="xcb", LANG=language, LANGUAGE=None))
        client.wait_for_log(NO_SESSION_LIBRARY)
        window = wait_for_window(server.display, title)
        # The press closes the window, so the release finds none, which
        # xdotool reports as a failure: the program's end is the verdict.
        subprocess.run(["xdotool", "key", "--window", window, "Return"], env=dict(os.environ, DISPLAY=server.display),
                       stderr=subprocess.DEVNULL)
        assert client.wait() == 4
    finally:
        if client:
            client.stop()
        server.stop()


class XServer:
    """A private Xvfb; its display number is its own choice."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset"],
                                        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number.isdigit():
            self.stop()
            raise tv.HarnessError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait()


@pytest.fixture
def two_x_servers():
    if not shutil.which("Xvfb") or not shutil.which("xclip"):
        pytest.skip("Xvfb and xclip are needed (scripts/install-deps.sh)")
    servers = []
    try:
        servers = [XServer(), XServer()]
        yield servers
    finally:
        for server in servers:
            server.stop()


class Relay:
    """One half of the channel in the installed stand-in channel host, with
    the installed plug-in."""

    def __init__(self, half, plugin, display, address):
        relay = installed("usr/lib/*/vorix-session-standin/vchan_host_relay")
        self.lines = tempfile.TemporaryFile()
        self.process = subprocess.Popen([relay, "--half", half, "--plugin", plugin] + address,
                                        env=dict(os.environ, DISPLAY=display), stdin=subprocess.DEVNULL,
                                        stdout=self.lines, stderr=subprocess.STDOUT)

    def text(self):
        self.lines.seek(0)
        return self.lines.read().decode(errors="replace")

    def wait_for(self, text, limit=60.0):
        deadline = time.monotonic() + limit
        while text not in self.text():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise tv.HarnessError("the relay never printed %r:\n%s" % (text, self.text()[-3000:]))
            time.sleep(0.05)
        return self.text()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.lines.close()


def paste(display):
    run = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, timeout=30)
    return run.stdout.decode(errors="replace") if run.returncode == 0 else None


def test_text_copied_on_one_side_is_pasted_on_the_other_through_the_installed_plugin(two_x_servers):
    plugin = installed("usr/lib/*/vorix/vchan_plugins/libvorix_vchan_clipboard.so")
    server_display, client_display = (server.display for server in two_x_servers)
    relays = []
    copier = None
    try:
        server = Relay("server", plugin, server_display, ["--listen", "127.0.0.1:0"])
        relays.append(server)
        listening = server.wait_for("listening on ")
        address = listening.split("listening on ", 1)[1].split()[0]
        client = Relay("client", plugin, client_display, ["--connect", address])
        relays.append(client)
        # The client offers its (empty) clipboard right after the handshake.
        client.wait_for("[TX] No supported formats on the clipboard")
        text = "copied on the remote desktop %d" % os.getpid()
        deadline = time.monotonic() + 60
        copier = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"],
                                  stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=dict(os.environ, DISPLAY=server_display))
        copier.stdin.write(text.encode())
        copier.stdin.close()
        while paste(client_display) != text:
            if time.monotonic() > deadline:
                raise tv.HarnessError("the client side never pasted %r; relays:\n%s\n%s"
                                      % (text, server.text()[-2000:], client.text()[-2000:]))
            time.sleep(0.1)
    finally:
        if copier and copier.poll() is None:
            copier.terminate()
            copier.wait()
        for relay in relays:
            relay.stop()

"""The client native on Wayland: a headless sway of the test's own (its own
configuration and runtime folder), the client on Qt's wayland platform,
signed in through the test view to the scripted broker, whose desktop is the
stand-in session host. wtype types through sway's virtual keyboard as a user
would; sway reports each of its own key bindings that fires.

sway refuses to run as root: where the test runs as root, sway runs as the
user nobody, with a runtime folder of that user's, and the client reaches
its socket by its full path."""

import json
import os
import queue
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import zlib

import pytest

import testview_harness as tv
from conftest import HostWaitError, program
from test_sign_in import connection_manager_scenario
from test_installed_package import XServer
from test_x11_session import sign_in_to_windows_a

APP_ID = "com.halvane.VorixClient"
SWAY_CONFIG = """output HEADLESS-1 resolution 1280x800
xwayland disable
default_border none
bindsym Mod4+a nop super-a
bindsym Mod1+Tab nop alt-tab
"""


class Sway:
    """A headless sway, ready once its IPC socket answers."""

    def __init__(self, folder):
        for tool in ("sway", "swaymsg", "wtype"):
            if not shutil.which(tool):
                pytest.skip("%s is needed (scripts/install-deps.sh)" % tool)
        # A folder the user nobody can reach: the test's own lies below
        # folders only root may enter.
        self.folder = tempfile.mkdtemp(prefix="halv_sway_", dir="/tmp")
        os.chmod(self.folder, 0o755)
        self.runtime = os.path.join(self.folder, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        config = os.path.join(self.folder, "sway.config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        command = ["sway", "-c", config]
        if os.geteuid() == 0:
            os.chown(self.runtime, 65534, 65534)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.log = open(os.path.join(folder, "sway.log"), "wb")
        self.command, self.env = command, env
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
        self.socket = self.ipc = None
        for _ in range(600):
            names = os.listdir(self.runtime)
            sockets = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipcs = [n for n in names if n.startswith("sway-ipc.")]
            if sockets and ipcs:
                self.socket = os.path.join(self.runtime, sockets[0])
                self.ipc = os.path.join(self.runtime, ipcs[0])
                if subprocess.run(["swaymsg", "-s", self.ipc, "-t", "get_version"],
                                  capture_output=True).returncode == 0:
                    break
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        else:
            self.stop()
            raise tv.HarnessError("sway did not start")
        if self.process.poll() is not None:
            raise tv.HarnessError("sway ended at once: see %s" % self.log.name)
        self.bindings = queue.Queue()
        self.watcher = subprocess.Popen(["swaymsg", "-s", self.ipc, "-m", "-t", "subscribe", '["binding"]'],
                                        stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read_bindings, daemon=True).start()
        # The seat keeps a keyboard, as a desktop with a real one does: each
        # wtype run's keyboard goes when the run ends, and a seat left with
        # none takes the keyboard focus from the window.
        self.keyboard = subprocess.Popen(["wtype", "-s", "3600000", "-k", "F24"], env=self.typing_environment())

    def start_again(self):
        """A new sway in the same runtime folder once this one has ended:
        its socket has the same name."""
        self.process = subprocess.Popen(self.command, env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)

        def answering():
            for name in [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]:
                ipc = os.path.join(self.runtime, name)
                if os.path.exists(self.socket) and subprocess.run(["swaymsg", "-s", ipc, "-t", "get_version"],
                                                                  capture_output=True).returncode == 0:
                    self.ipc = ipc
                    return True
            return False

        wait_until("the new sway's socket", answering)

    def _read_bindings(self):
        decoder = json.JSONDecoder()
        text = ""
        for line in self.watcher.stdout:
            text += line
            try:
                event, _ = decoder.raw_decode(text.strip())
            except ValueError:
                continue
            text = ""
            self.bindings.put(event.get("binding", {}).get("command", ""))

    def next_binding(self, timeout=60.0):
        try:
            return self.bindings.get(timeout=timeout)
        except queue.Empty:
            raise tv.HarnessError("sway ran none of its bindings")

    def tree(self):
        found = subprocess.run(["swaymsg", "-s", self.ipc, "-r", "-t", "get_tree"], capture_output=True, text=True)
        return json.loads(found.stdout)

    def windows(self):
        found = []

        def walk(node):
            if node.get("type") == "con" and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.tree())
        return found

    def typing_environment(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "WAYLAND_DISPLAY": self.socket}

    def type(self, *arguments):
        subprocess.run(["wtype"] + list(arguments), env=self.typing_environment(), check=True)

    def stop(self):
        for process in (getattr(self, "keyboard", None), getattr(self, "watcher", None), self.process):
            if process and process.poll() is None:
                process.terminate()
                process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def wait_until(what, found, limit=60.0):
    deadline = time.monotonic() + limit
    while True:
        value = found()
        if value:
            return value
        if time.monotonic() > deadline:
            raise tv.HarnessError("waited in vain for %s" % what)
        time.sleep(0.05)


@pytest.fixture
def sway(tmp_path):
    compositor = Sway(str(tmp_path))
    yield compositor
    compositor.stop()


@pytest.fixture
def native_session(tmp_path, sway, start_broker, standin_host):
    clients = []

    def begin(*args, env=None):
        broker = start_broker(connection_manager_scenario(standin_host.port))
        home = tmp_path / "home"
        folder = home / "config" / "Halvane"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "Halvane Vorix Client.conf").write_text("[General]\nremap_cmd_to_ctrl=0\n")
        client = tv.ClientProcess(program("VORIX_CLIENT"), str(home), args=args + ("-l", "3"),
                                  env=dict({"SSL_CERT_FILE": broker.ca_file, "QT_QPA_PLATFORM": "wayland",
                                            "WAYLAND_DISPLAY": sway.socket, "DISPLAY": None}, **(env or {})))
        clients.append(client)
        client.start()
        harness, connection = sign_in_to_windows_a(client, broker, standin_host)
        return client, harness, connection

    yield begin
    for client in clients:
        client.stop()


# wtype makes a keymap of the keys each run types, from keycode 9 up in the
# order the run uses them, and sends its modifiers (-M) as a state for the
# compositor's bindings. The capture reads keycodes as those of the usual
# keymap, so the first and second key of a run reach the host as set-1 codes
# 1 and 2 (Escape and 1): what counts here is that they reach it, and sway
# does not act on them.
FIRST, SECOND = "KEY 1", "KEY 2"
SUPER_A = ("-M", "logo", "-P", "Super_L", "-k", "a", "-p", "Super_L", "-m", "logo")
ALT_TAB = ("-M", "alt", "-P", "Alt_L", "-k", "Tab", "-p", "Alt_L", "-m", "alt")


def keys_reach_the_host(sway, standin_host, connection):
    """Returns once a key typed now reaches the host: the window may have
    the compositor's focus before the session has taken the keyboard."""
    for _ in range(60):
        sway.type("-k", "Insert")
        try:
            standin_host.wait_for("LINE %s %s 0" % (connection, FIRST), timeout=2.0)
            return
        except HostWaitError:
            continue
    raise tv.HarnessError("no key typed reached the host: %s" % standin_host.seen)


def test_full_screen_keeps_super_and_alt_tab_for_the_host_and_windowed_gives_them_back(tmp_path, sway,
                                                                                      native_session, standin_host):
    client, harness, connection = native_session("-f")

    # Named after its menu entry, so that the dock finds its launcher.
    window = wait_until("the session window full screen in sway's tree",
                        lambda: [w for w in sway.windows() if w.get("app_id") == APP_ID and w.get("fullscreen_mode")])
    assert len(window) == 1, sway.windows()
    # The compositor's own answer: it passes its shortcuts to the window.
    wait_until("the compositor's answer to the inhibitor",
               lambda: "shortcuts inhibitor active" in client.log_text())
    keys_reach_the_host(sway, standin_host, connection)

    # Super+A and Alt+Tab, which sway is bound to, reach the host whole.
    for keys in (SUPER_A, ALT_TAB):
        sway.type(*keys)
        for event in (FIRST + " 1", SECOND + " 1", SECOND + " 0", FIRST + " 0"):
            standin_host.wait_for("LINE %s %s" % (connection, event))

    # Out of full screen (the compositor's own command): the inhibitor goes,
    # and the same keys are sway's again. The first bindings sway reports are
    # the two typed now, in their order: none fired while full screen.
    window_id = window[0]["id"]
    subprocess.run(["swaymsg", "-s", sway.ipc, "[con_id=%d] fullscreen disable" % window_id], check=True,
                   capture_output=True)
    wait_until("the inhibitor released", lambda: "The compositor's shortcuts are its own again" in client.log_text())
    sway.type(*ALT_TAB)
    sway.type(*SUPER_A)
    assert [sway.next_binding(), sway.next_binding()] == ["nop alt-tab", "nop super-a"]

    # Back in full screen, the inhibitor is asked for and granted again.
    assert client.log_text().count("shortcuts inhibitor active") == 1
    subprocess.run(["swaymsg", "-s", sway.ipc, "[con_id=%d] fullscreen enable" % window_id], check=True,
                   capture_output=True)
    wait_until("the inhibitor granted again", lambda: client.log_text().count("shortcuts inhibitor active") == 2)

    # Another workspace takes the keyboard from the window: the inhibitor
    # goes; back on the window's workspace it is granted again.
    released = "The compositor's shortcuts are its own again"
    subprocess.run(["swaymsg", "-s", sway.ipc, "workspace", "2"], check=True, capture_output=True)
    wait_until("the inhibitor released with the keyboard", lambda: client.log_text().count(released) == 2)
    subprocess.run(["swaymsg", "-s", sway.ipc, "workspace", "1"], check=True, capture_output=True)
    wait_until("the inhibitor granted with the keyboard back",
               lambda: client.log_text().count("shortcuts inhibitor active") == 3)

    with open(tmp_path / "home" / "client.stderr", errors="replace") as f:
        warnings = f.read()
    # Without a tray host on the session bus no tray icon is made, and Qt's
    # X11 tray does not warn of the signal the X11 platform alone has.
    for warning in ("QWaylandShmBuffer: mmap failed", "systemTrayWindowChanged"):
        assert warning not in warnings


class Agent:
    """The host's side of the clipboard channel: the plug-in's server half in
    a relay on an X server of its own, the remote desktop's clipboard."""

    def __init__(self, folder):
        for tool in ("wl-copy", "wl-paste", "xclip", "Xvfb"):
            if not shutil.which(tool):
                pytest.skip("%s is needed (scripts/install-deps.sh)" % tool)
        self.desktop = XServer()
        self.lines = open(os.path.join(folder, "agent.log"), "w+b")
        self.plugin = program("CLIPBOARD_PLUGIN")
        self.process = subprocess.Popen(
            [program("VCHAN_HOST_RELAY"), "--half", "server", "--plugin", self.plugin, "--listen", "127.0.0.1:0"],
            env=self.environment(), stdin=subprocess.DEVNULL, stdout=self.lines, stderr=subprocess.STDOUT)
        listening = self.wait_for("listening on 127.0.0.1:")
        self.address = listening.split("listening on ", 1)[1].split()[0]
        self.copier = None

    def environment(self):
        # The host's desktop is the X server alone, whatever desktop the test runs on.
        return {name: value for name, value in dict(os.environ, DISPLAY=self.desktop.display).items()
                if name != "WAYLAND_DISPLAY"}

    def text(self):
        self.lines.seek(0)
        return self.lines.read().decode(errors="replace")

    def wait_for(self, text, limit=60.0):
        return wait_until("the agent's line %r" % text, lambda: self.text() if text in self.text() else None, limit)

    def copy(self, content, target="UTF8_STRING"):
        """A copy on the remote desktop: xclip owns its clipboard until the next copy."""
        self.stop_copier()
        self.copier = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i"],
                                       env=dict(os.environ, DISPLAY=self.desktop.display), stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.copier.stdin.write(content.encode() if isinstance(content, str) else content)
        self.copier.stdin.close()

    def paste(self, target="UTF8_STRING"):
        run = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target],
                             env=dict(os.environ, DISPLAY=self.desktop.display), capture_output=True, timeout=30)
        if run.returncode != 0:
            return None
        return run.stdout.decode(errors="replace") if target == "UTF8_STRING" else run.stdout

    def stop_copier(self):
        if self.copier and self.copier.poll() is None:
            self.copier.terminate()
            self.copier.wait()

    def stop(self):
        self.stop_copier()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                # A relay that no other end ever reached waits in accept(),
                # which SIGTERM does not end (a test skipped before its
                # client connected leaves it there).
                self.process.kill()
                self.process.wait()
        self.lines.close()
        self.desktop.stop()


@pytest.fixture
def agent(tmp_path):
    host_side = Agent(str(tmp_path))
    yield host_side
    host_side.stop()


def test_the_clipboard_goes_both_ways_between_wayland_and_the_host_while_the_session_window_has_focus(
        sway, native_session, standin_host, agent):
    client, harness, connection = native_session(env={"VORIX_STANDIN_CLIPBOARD_PLUGIN": agent.plugin,
                                                      "VORIX_STANDIN_CLIPBOARD_AGENT": agent.address})
    wait_until("the session window in sway's tree", lambda: [w for w in sway.windows() if w.get("app_id") == APP_ID])
    # Typed keys reach the host: the window has the seat's keyboard, and with
    # it the clipboard.
    keys_reach_the_host(sway, standin_host, connection)
    wait_until("the clipboard offered to the plug-in",
               lambda: "the session window's own clipboard is offered" in client.log_text())
    # The channel is open once the agent has the client's version.
    agent.wait_for("Clipboard client protocol version")
    wayland = sway.typing_environment()

    for round_number in (1, 2):
        copied = "from Wayland %d: \u00e9t\u00e9 \u2192 h\u00f4te" % round_number
        copier = subprocess.Popen(["wl-copy", "--foreground", "--type", "text/plain;charset=utf-8", copied],
                                  env=wayland, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until("%r on the host's clipboard" % copied, lambda: agent.paste() == copied)
        finally:
            copier.terminate()
            copier.wait()

        put = "from the host %d: line one\nline two \u00fc" % round_number
        agent.copy(put)

        def pasted():
            run = subprocess.run(["wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"], env=wayland,
                                 capture_output=True, timeout=30)
            return run.returncode == 0 and run.stdout.decode(errors="replace") == put

        wait_until("%r on the Wayland clipboard" % put, pasted)
    # A picture each way: PNG from Wayland, BMP on the host's side, and back.
    copier = subprocess.Popen(["wl-copy", "--foreground", "--type", "image/png"], env=wayland, stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    copier.stdin.write(png_of(PICTURE))
    copier.stdin.close()
    try:
        wait_until("the picture on the host's clipboard", lambda: pixels_of_bmp(agent.paste("image/bmp")) == PICTURE)
    finally:
        copier.terminate()
        copier.wait()
    turned = [list(reversed(row)) for row in PICTURE]
    agent.copy(png_of(turned), "image/png")

    def pasted_picture():
        run = subprocess.run(["wl-paste", "--type", "image/png"], env=wayland, capture_output=True, timeout=30)
        return run.returncode == 0 and pixels_of_png(run.stdout) == turned

    wait_until("the host's picture on the Wayland clipboard", pasted_picture)
    # Both ways went through the session window's clipboard.
    assert "[Desktop] Sharing the clipboard the program offers" in client.stdout_text()


def clipboard_session(sway, native_session, standin_host, agent):
    """A session whose window has the keyboard and whose clipboard channel
    is open, its far end the agent; returns the client."""
    client, harness, connection = native_session(env={"VORIX_STANDIN_CLIPBOARD_PLUGIN": agent.plugin,
                                                      "VORIX_STANDIN_CLIPBOARD_AGENT": agent.address})
    wait_until("the session window in sway's tree", lambda: [w for w in sway.windows() if w.get("app_id") == APP_ID])
    keys_reach_the_host(sway, standin_host, connection)
    wait_until("the clipboard offered to the plug-in",
               lambda: "the session window's own clipboard is offered" in client.log_text())
    agent.wait_for("Clipboard client protocol version")
    return client


def copy_on_wayland(wayland, text, kind="text/plain;charset=utf-8"):
    """A copy another program makes: wl-copy holds the clipboard until the
    next copy takes it, or until it is ended."""
    return subprocess.Popen(["wl-copy", "--foreground", "--type", kind, text], env=wayland,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def crowded_owner(wayland, count, name_length, text):
    """A program whose copy offers `count` types besides its text, once the
    compositor has it."""
    owner = subprocess.Popen([program("CROWDED_WAYLAND_SOURCE"), str(count), str(name_length), text], env=wayland,
                             stdout=subprocess.PIPE, text=True)
    assert owner.stdout.readline().strip() == "offered"
    return owner


def end_all(processes):
    for process in processes:
        if process.poll() is None:
            process.terminate()
        process.wait()


REFUSED = "the compositor did not take the host's copy"
SENT = "Successfully sent clipboard format"


def host_copy_handled(client, agent, copied):
    """A copy on the host, once the client's half has put it on its clipboard."""
    added = "Added to clipboard with result"
    before = client.stdout_text().count(added)
    agent.copy(copied)
    wait_until("the host's copy %r handled" % copied, lambda: client.stdout_text().count(added) > before)


def test_a_host_copy_the_compositor_refuses_goes_on_the_clipboard_at_the_next_key_and_copies_keep_reaching_the_host(
        sway, native_session, standin_host, agent):
    client = clipboard_session(sway, native_session, standin_host, agent)
    wayland = sway.typing_environment()
    text = "text/plain;charset=utf-8"
    copiers = []
    try:
        # Another program copies, no key typed into the window since: the
        # host gets it.
        copiers.append(copy_on_wayland(wayland, "first from Wayland"))
        wait_until("the first copy on the host's clipboard", lambda: agent.paste() == "first from Wayland")
        # A host copy now carries the serial of a key older than that copy:
        # the compositor refuses it without a word.
        host_copy_handled(client, agent, "from the host, refused")
        assert wayland_paste(wayland, text) == b"first from Wayland"
        # Copies made on Wayland keep reaching the host: none is taken for
        # the client's own.
        copiers.append(copy_on_wayland(wayland, "second from Wayland"))
        wait_until("the second copy on the host's clipboard", lambda: agent.paste() == "second from Wayland")
        # The client knew.
        assert REFUSED in client.log_text()
        # A refused host copy goes on the clipboard with the next key typed
        # into the window, which brings a newer serial.
        refusals = client.log_text().count(REFUSED)
        agent.copy("from the host, at the next key")
        wait_until("the second refusal", lambda: client.log_text().count(REFUSED) > refusals)
        assert wayland_paste(wayland, text) == b"second from Wayland"
        sway.type("-k", "Insert")
        wait_until("the refused host copy on the Wayland clipboard",
                   lambda: wayland_paste(wayland, text) == b"from the host, at the next key")
        assert agent.paste() == "from the host, at the next key"

        # A host copy made while the window has not the keyboard waits for
        # the next key in it too.
        subprocess.run(["swaymsg", "-s", sway.ipc, "workspace", "2"], check=True, capture_output=True)
        refusals = client.log_text().count(REFUSED)
        agent.copy("from the host while away")
        wait_until("the host copy waiting", lambda: client.log_text().count(REFUSED) > refusals
                   or "waits for the next key or click in the session window" in client.log_text())
        subprocess.run(["swaymsg", "-s", sway.ipc, "workspace", "1"], check=True, capture_output=True)
        sway.type("-k", "Insert")
        wait_until("the host copy made while away on the Wayland clipboard",
                   lambda: wayland_paste(wayland, text) == b"from the host while away")
    finally:
        end_all(copiers)
    assert client.is_running()


def test_a_copy_offering_thousands_of_types_is_ignored_and_the_session_and_its_clipboard_go_on(
        sway, native_session, standin_host, agent):
    client = clipboard_session(sway, native_session, standin_host, agent)
    wayland = sway.typing_environment()
    sent = client.stdout_text().count(SENT)
    # Thousands of types, within what the compositor's socket holds at once.
    owner = crowded_owner(wayland, 2000, 28, "crowded text")
    try:
        wait_until("the client's word that it ignored the copy",
                   lambda: "ignored another program's copy: it offers 2003 types" in client.log_text())
        copier = copy_on_wayland(wayland, "after the crowd")
        wait_until("the next copy on the host's clipboard", lambda: agent.paste() == "after the crowd")
        # Only that copy went to the host.
        assert client.stdout_text().count(SENT) == sent + 1
        copier.terminate()
        copier.wait()
    finally:
        end_all([owner])
    agent.copy("from the host after the crowd")
    wait_until("the host's copy on the Wayland clipboard",
               lambda: wayland_paste(wayland, "text/plain;charset=utf-8") == b"from the host after the crowd")
    assert client.is_running()


class Relay:
    """The client's side of the clipboard channel in a relay, as a program
    without a window on the Wayland desktop: the plug-in's client half with
    no X display and no clipboard offered by its process."""

    def __init__(self, folder, sway, agent, plugin=None, options=()):
        self.lines = open(os.path.join(folder, "relay.log"), "w+b")
        self.process = subprocess.Popen(
            [program("VCHAN_HOST_RELAY"), "--half", "client", "--plugin", plugin or agent.plugin, "--connect",
             agent.address] + list(options),
            env=dict(sway.typing_environment(), XDG_RUNTIME_DIR=sway.runtime), stdin=subprocess.DEVNULL,
            stdout=self.lines, stderr=subprocess.STDOUT)

    def text(self):
        self.lines.seek(0)
        return self.lines.read().decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                # The plug-in's exit stops the body's thread: it never waits on the compositor.
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise
        self.lines.close()


def wayland_paste(wayland, kind):
    run = subprocess.run(["wl-paste", "--no-newline", "--type", kind], env=wayland, capture_output=True, timeout=30)
    return run.stdout if run.returncode == 0 else None


def test_the_relays_carry_the_clipboard_between_wayland_and_the_host_through_data_control(tmp_path, sway, agent):
    relay = Relay(str(tmp_path), sway, agent)
    try:
        wayland = sway.typing_environment()
        agent.wait_for("Clipboard client protocol version")
        log = relay.text()
        assert "Clipboard body: Wayland data control" in log, log
        assert "zwlr_data_control_manager_v1 version 2" in log, log
        # The host's agent, on its X server alone, says why it keeps X11.
        assert "Clipboard body: X11, as WAYLAND_DISPLAY is not set" in agent.text(), agent.text()
        sent = "Successfully sent clipboard format"

        # The primary selection is not the clipboard: it stays on Wayland,
        # and its events (the protocol's second version) end nothing.
        subprocess.run(["wl-copy", "--primary", "primary only"], env=wayland, check=True, timeout=30)
        for round_number in (1, 2):
            copied = "from Wayland %d: \u00e9t\u00e9 \u2192 h\u00f4te" % round_number
            subprocess.run(["wl-copy", "--type", "text/plain;charset=utf-8", copied], env=wayland, check=True,
                           timeout=30)
            wait_until("%r on the host's clipboard" % copied, lambda: agent.paste() == copied)

            put = "from the host %d: line one\nline two \u00fc" % round_number
            agent.copy(put)
            wait_until("%r on the Wayland clipboard" % put,
                       lambda: wayland_paste(wayland, "text/plain;charset=utf-8") == put.encode())
            # Only the copies made on Wayland went to the host: what the host
            # put there did not come back.
            assert relay.text().count(sent) == round_number, relay.text()
        assert agent.paste() != "primary only"

        # A program that never finishes handing its content over holds the
        # relay's reading up to the time limit only, and says so.
        stuck = subprocess.Popen([program("STUCK_WAYLAND_SOURCE"), "text/plain;charset=utf-8"], env=wayland,
                                 stdout=subprocess.DEVNULL)
        try:
            wait_until("the relay giving up a content that never ends",
                       lambda: "text/plain;charset=utf-8 was not read in time" in relay.text())
        finally:
            stuck.terminate()
            stuck.wait()

        # A picture each way: PNG from Wayland, BMP on the host's side, and back.
        subprocess.run(["wl-copy", "--type", "image/png"], input=png_of(PICTURE), env=wayland, check=True,
                       timeout=30)
        wait_until("the picture on the host's clipboard", lambda: pixels_of_bmp(agent.paste("image/bmp")) == PICTURE)
        turned = [list(reversed(row)) for row in PICTURE]
        agent.copy(png_of(turned), "image/png")
        wait_until("the host's picture on the Wayland clipboard",
                   lambda: pixels_of_png(wayland_paste(wayland, "image/png")) == turned)
        assert relay.text().count(sent) == 3, relay.text()
        assert "no longer shared" not in relay.text()
        # A compositor that answers nothing does not hold the relay's exit.
        os.kill(sway.process.pid, signal.SIGSTOP)
        try:
            relay.stop()
        finally:
            os.kill(sway.process.pid, signal.SIGCONT)
    finally:
        relay.stop()
    # The half ended whole, everything it held released (the sanitizer build fails a leak).
    assert relay.process.returncode == 0



def test_a_relay_whose_compositor_goes_says_so_connects_to_the_next_and_ends_whole(tmp_path, sway, agent):
    relay = Relay(str(tmp_path), sway, agent)
    try:
        agent.wait_for("Clipboard client protocol version")
        assert "Clipboard body: Wayland data control" in relay.text(), relay.text()
        sway.process.terminate()
        sway.process.wait()
        wait_until("the relay's word that the compositor went",
                   lambda: "The connection to the Wayland compositor ended" in relay.text())
        # It tries again, with pauses that grow to a bound, and says so.
        wait_until("the relay's word of a try in vain",
                   lambda: relay.text().count("Could not connect to the Wayland compositor again") >= 2)
        sway.start_again()
        wait_until("the relay connected to the next compositor",
                   lambda: "Connected to the Wayland compositor again; the clipboard is shared again" in relay.text())
        wayland = sway.typing_environment()
        subprocess.run(["wl-copy", "--type", "text/plain;charset=utf-8", "on the next compositor"], env=wayland,
                       check=True, timeout=30)
        wait_until("a copy on the next compositor on the host's clipboard",
                   lambda: agent.paste() == "on the next compositor")
    finally:
        relay.stop()
    assert relay.process.returncode == 0


def test_a_relay_ignores_a_copy_of_thousands_of_types_and_connects_again_when_the_compositor_drops_it(
        tmp_path, sway, agent):
    relay = Relay(str(tmp_path), sway, agent)
    try:
        wayland = sway.typing_environment()
        agent.wait_for("Clipboard client protocol version")
        owner = crowded_owner(wayland, 2000, 28, "crowded text")
        try:
            wait_until("the relay's word that it ignored the copy",
                       lambda: "Ignored another program's copy: it offers 2003 types" in relay.text())
            subprocess.run(["wl-copy", "--type", "text/plain;charset=utf-8", "after the crowd"], env=wayland,
                           check=True, timeout=30)
            wait_until("the next copy on the host's clipboard", lambda: agent.paste() == "after the crowd")
            # Only that copy went to the host.
            assert relay.text().count(SENT) == 1, relay.text()
        finally:
            end_all([owner])

        # A relay that reads nothing while an owner offers more than the
        # compositor's socket holds is dropped by the compositor.
        os.kill(relay.process.pid, signal.SIGSTOP)
        try:
            flood = subprocess.Popen([program("CROWDED_WAYLAND_SOURCE"), "20000", "100", "flood"], env=wayland,
                                     stdout=subprocess.PIPE, text=True)
            flood.stdout.readline()
        finally:
            os.kill(relay.process.pid, signal.SIGCONT)
        try:
            wait_until("the relay's word that its connection ended",
                       lambda: "The connection to the Wayland compositor ended" in relay.text())
        finally:
            end_all([flood])
        wait_until("the relay connected again",
                   lambda: "Connected to the Wayland compositor again; the clipboard is shared again" in relay.text())
        subprocess.run(["wl-copy", "--type", "text/plain;charset=utf-8", "after the new connection"], env=wayland,
                       check=True, timeout=30)
        wait_until("a copy on the host's clipboard again", lambda: agent.paste() == "after the new connection")
        agent.copy("from the host again")
        wait_until("the host's copy on the Wayland clipboard again",
                   lambda: wayland_paste(wayland, "text/plain;charset=utf-8") == b"from the host again")
    finally:
        relay.stop()
    assert relay.process.returncode == 0


class SelectionWatcher:
    """A clipboard manager's view of the seat's clipboard: each change the
    compositor reports, as the list of types offered (empty for none)."""

    def __init__(self, wayland):
        self.process = subprocess.Popen([program("WAYLAND_SELECTION_WATCHER")], env=wayland, stdout=subprocess.PIPE,
                                        text=True)
        self.changes = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            words = line.split()
            if words and words[0] == "selection":
                self.changes.append([] if words[1:] == ["none"] else words[1:])

    def stop(self):
        end_all([self.process])


def test_each_update_from_the_host_changes_the_wayland_clipboard_once_and_with_its_text(tmp_path, sway, agent):
    """The data-control body's twin of the X11 body's test: an update is one
    change of the selection, and never one without its text."""
    relay = Relay(str(tmp_path), sway, agent)
    wayland = sway.typing_environment()
    watcher = SelectionWatcher(wayland)
    try:
        agent.wait_for("Clipboard client protocol version")
        wait_until("the watcher's first look", lambda: watcher.changes)
        updates = ["update %d" % number for number in range(6)]
        for update in updates:
            agent.copy(update)
            wait_until("%r on the Wayland clipboard" % update,
                       lambda: wayland_paste(wayland, "text/plain;charset=utf-8") == update.encode())
        # Another program's copy last: the watcher has seen every change before it.
        subprocess.run(["wl-copy", "--type", "application/x-test-last", "last"], env=wayland, check=True, timeout=30)
        wait_until("the last copy seen", lambda: ["application/x-test-last"] in watcher.changes)
        seen = watcher.changes[1:watcher.changes.index(["application/x-test-last"])]
        marker = "application/x-halvane-vorix-clipboard;pid=%d;half=client" % relay.process.pid
        assert all(marker in types and "text/plain;charset=utf-8" in types for types in seen), seen
        assert len(seen) == len(updates), seen
    finally:
        watcher.stop()
        relay.stop()


class SlowPaste:
    """wl-paste into a pipe this test reads only when told to, as a program
    that takes its time over a paste."""

    def __init__(self, wayland):
        self.process = subprocess.Popen(["wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"],
                                        env=wayland, stdout=subprocess.PIPE)
        self.received = 0
        self.ended = threading.Event()
        self.go_on = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            if self.received > 0:
                self.go_on.wait()
            piece = self.process.stdout.read1(16384)
            if not piece:
                break
            self.received += len(piece)
        self.ended.set()

    def stop(self):
        self.go_on.set()
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()


def test_slow_pastes_of_an_earlier_content_keep_the_relay_within_its_body_limit(tmp_path, sway, agent):
    """Pastes under way hold their content's bytes: with the content now on
    the clipboard they stay within the body limit, as the X11 owner's
    outstanding requests do, and a paste of an earlier content past it is
    cut short."""
    limit = 2 << 20
    # The test build takes a small body limit, and a stall limit out of the
    # way: the paused paste is cut for the bound, never for its pause.
    relay = Relay(str(tmp_path), sway, agent, plugin=program("CLIPBOARD_X11_TEST_PLUGIN"),
                  options=["--body-limit", str(limit), "--x11-limits", "2000,600000,0"])
    paste = None
    try:
        wayland = sway.typing_environment()
        agent.wait_for("Clipboard client protocol version")
        # Each arrives within the limit (1.2 MB as UTF-16) and takes 1.8 MB
        # as UTF-8: two of them pass it.
        first, second = "\u2192" * 600000, "\u2190" * 600000
        agent.copy(first)
        wait_until("the first content on the Wayland clipboard",
                   lambda: wayland_paste(wayland, "text/plain;charset=utf-8") == first.encode())
        paste = SlowPaste(wayland)
        wait_until("the slow paste under way", lambda: paste.received > 0)
        agent.copy(second)
        wait_until("the slow paste cut short", lambda: "Cut short a paste of an earlier content" in relay.text())
        paste.go_on.set()
        wait_until("the end of the slow paste", paste.ended.is_set)
        assert 0 < paste.received < len(first.encode())
        wait_until("the second content on the Wayland clipboard",
                   lambda: wayland_paste(wayland, "text/plain;charset=utf-8") == second.encode())
    finally:
        if paste:
            paste.stop()
        relay.stop()
    assert relay.process.returncode == 0


# A 3 x 2 picture whose pixels differ by position and channel.
PICTURE = [[(20 + 60 * x, 30 + 70 * y, 200 - 40 * x - 10 * y) for x in range(3)] for y in range(2)]


def png_of(rows):
    """An 8-bit RGB PNG, each row unfiltered."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(channel for pixel in row for channel in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def pixels_of_png(data):
    """The RGB pixels of an 8-bit RGB or RGBA PNG, or None."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return None
    at, idat, width = 8, b"", 0
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                return None
            step = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, rows, previous = zlib.decompress(idat), [], bytes(width * step)
    stride = width * step
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                near = min((abs(p - left), 0, left), (abs(p - up), 1, up), (abs(p - corner), 2, corner))[2]
                line[i] = (line[i] + near) & 255
        previous = bytes(line)
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
    return rows


def pixels_of_bmp(data):
    """The pixels of a 24-bit bottom-up BMP, or None."""
    if not data or len(data) < 54 or data[:2] != b"BM":
        return None
    offset, = struct.unpack("<I", data[10:14])
    width, height, _, bits = struct.unpack("<iiHH", data[18:30])
    if bits != 24 or height <= 0:
        return None
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        line = data[offset + y * stride:offset + y * stride + width * 3]
        rows.append([(line[x * 3 + 2], line[x * 3 + 1], line[x * 3]) for x in range(width)])
    return rows

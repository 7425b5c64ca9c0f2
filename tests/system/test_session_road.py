"""The whole road of a session, headless: the client signs in to the scripted
broker of either kind, whose desktop is the stand-in session host, on two
offscreen monitors, and the harness drives the session through the test
view's in-session requests."""

import os
import subprocess
import time

import pytest

import testview_harness as tv
from conftest import program

from test_sign_in import (PASSWORD, connection_manager_scenario, kelm_scenario, sign_in_expected,
                          sign_in_to_desktops, start)

HERE = os.path.dirname(os.path.abspath(__file__))
# 1920 x 1080 at (0, 0), 1280 x 1024 at (1920, 0).
TWO_MONITORS = {"QT_QPA_PLATFORM": "offscreen:configfile=" +
                os.path.join(HERE, "..", "in_session", "two_monitors.json")}

BROKERS = {
    "connection_manager": (connection_manager_scenario, {}, "alice", "Windows A"),
    "kelm": (kelm_scenario, {"enable_zembra_kelm": 1}, "erin", "Kelm One"),
}

def ask_until(ask, done, limit=60.0):
    """Asks again while the answer is not yet what the host will make it."""
    deadline = time.monotonic() + limit
    while True:
        answer = ask()
        if done(answer) or time.monotonic() > deadline:
            return answer
        time.sleep(0.1)


# What the client sends by itself whenever its keyboard capture starts (the
# session's start, the session window taking the keyboard): every modifier
# released on the host.
CAPTURE_RELEASES = ["KEY %d 0" % key for key in (56, 29, 42, 347, 312, 285, 54, 348)]


def ends_with_keys(seen, expected):
    """Whether seen ends with the expected lines in order, with nothing but
    the capture's releases between and after them. The harness types from
    its own thread while the window sends the releases from the toolkit's,
    so a release can come between a key's press and its release."""
    left = list(expected)
    for line in reversed(seen):
        if left and line == left[-1]:
            left.pop()
            if not left:
                return True
        elif line not in CAPTURE_RELEASES:
            return False
    return False


def host_keys_until(host, connection, expected):
    """The host's KEY lines until the expected ones have come, in order; the
    capture's releases are left out: the window may take the keyboard while
    the harness types."""
    seen = []
    while not ends_with_keys(seen, expected):
        try:
            seen.append(host.wait_for("LINE %s KEY" % connection).split(" ", 2)[2])
        except tv.HarnessError as error:
            raise tv.HarnessError("waited for %s after %s: %s" % (expected, seen, error))
    return expected


def click(harness, host, connection, x, y, attempts=3):
    """A left click on display 0; the host's press and the line after it.

    The pointer moves to the point first, as a real pointer does, without
    buttons. While the client swaps the display buffers for the host's answer
    to its layout, the window shows no display and a click on it goes
    nowhere: then the harness clicks again, as a user would."""
    prefix = "LINE %s MOUSE" % connection
    for attempt in range(attempts):
        assert tv.return_code(harness.mouse(0, x, y, buttons=0x001, click=True)) == "OK"
        try:
            # The move may reach the host and the press still go nowhere,
            # when the swap comes between the two.
            press = host.wait_for(prefix, timeout=10.0).split(" ", 2)[2]
            while press.endswith(" 0 0"):
                press = host.wait_for(prefix, timeout=10.0).split(" ", 2)[2]
        except tv.HarnessError:
            if attempt + 1 == attempts:
                raise
            continue
        return press, host.wait_for(prefix).split(" ", 2)[2]


def snapshot_until_it_shows(harness, png_file, display, size, typed, pointer, limit=60.0):
    """Takes snapshots until the pattern checker finds the host's picture in
    one (the host draws a few frames after an input); returns its verdict.
    size: the display's (width, height), or a function that tells it anew
    before each snapshot, for a display whose size may still change."""
    size_now = size if callable(size) else (lambda: size)
    deadline = time.monotonic() + limit
    while True:
        width, height = size_now()
        command = [program("PATTERN_CHECK"), "--display", str(display), "--size", "%dx%d" % (width, height),
                   "--typed", typed]
        if pointer is not None:
            # The cross is on the pixel clicked: the client and the host
            # both round on the absolute scale.
            command += ["--pointer", "%d,%d" % pointer, "--slack", "0"]
        command.append(png_file)
        answer = harness.snapshot(display, 0, 0, width, height)
        assert tv.return_code(answer) == "OK", list(answer.return_args)
        with open(png_file, "wb") as f:
            f.write(answer.in_session_status_msg.png_image)
        checked = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        assert checked.returncode in (0, 1), checked.stdout
        if checked.returncode == 0 or time.monotonic() > deadline:
            return checked.stdout
        time.sleep(0.2)


def sign_in_to_session(harness, client, broker, user, desktop):
    with sign_in_expected(client):
        sign_in_to_desktops(harness, broker.url, user)
        page = harness.set_desktop(desktop)
        return harness.expect_page("IN_SESSION_VIEW_ACTIVE", first=page, passing=("STATUS_MSG", "IN_SESSION_VIEW"))


@pytest.mark.parametrize("broker_kind", sorted(BROKERS))
def test_the_whole_road(start_broker, start_client, standin_host, broker_kind, tmp_path):
    scenario, settings, user, desktop = BROKERS[broker_kind]
    broker = start_broker(scenario(standin_host.port))
    client = start_client(broker.ca_file, settings=settings, args=["-f"], env=TWO_MONITORS)
    harness = start(client)
    sign_in_to_session(harness, client, broker, user, desktop)
    connection = standin_host.wait_for("ACCEPTED").split()[1]

    topology = harness.query_client_topology()
    assert tv.return_code(topology) == "OK"
    assert list(topology.return_args) == ["0:1:0:0:1920:1080:0", "1:0:1920:0:1280:1024:0"]
    # The host answers the layout the client asked for, once it has seen it.
    # The client may ask once more when its windows reach their full-screen
    # size after the session began, so the host's layout of the moment
    # before is no failure.
    sizes = [(1920, 1080), (1280, 1024)]
    host = ask_until(harness.query_vm_topology, lambda a: [d[2:] for d in host_layout(a)] == sizes)
    assert tv.return_code(host) == "OK"
    assert [d[2:] for d in host_layout(host)] == sizes

    stats = harness.query_session_stats()
    assert tv.return_code(stats) == "OK"
    assert stats.in_session_status_msg.session_stats.packet_loss == 0

    keys = harness.keyboard([(30, True), (30, False)], modifiers=[29])
    assert tv.return_code(keys) == "OK"
    assert host_keys_until(standin_host, connection, ["KEY 29 1", "KEY 30 1", "KEY 30 0", "KEY 29 0"])

    qos = harness.network_qos(50)
    assert tv.return_code(qos) == "UNKNOWN"
    assert list(qos.return_args) == ["QOS not yet supported", "QOS drop rate not supported"]

    assert tv.return_code(harness.menu("MENU_SEND_CTRL_ALT_DEL")) == "OK"
    assert host_keys_until(standin_host, connection, [
        "KEY 56 1", "KEY 29 1", "KEY 339 1", "KEY 339 0", "KEY 29 0", "KEY 56 0"])

    press, release = click(harness, standin_host, connection, 400, 300)
    assert press.endswith(" 0 1") and release.endswith(" 0 0")

    # The host's picture, with the key typed and its pointer where the click was.
    verdict = snapshot_until_it_shows(harness, str(tmp_path / "display0.png"), display=0, size=(1920, 1080),
                                      typed="A", pointer=(400, 300))
    assert verdict.startswith("MATCH"), verdict

    assert tv.return_code(harness.menu("MENU_DISCONNECT_APPLICATION")) == "OK"
    assert standin_host.wait_for("LINE %s BYE" % connection)
    harness.expect_page("ENTER_BROKER_URL", passing=tv.SESSION_PAGES + ("IN_SESSION_VIEW_DISCONNECTED",))

    harness.quit()
    assert client.wait() == 0
    assert PASSWORD not in client.log_text()


def open_descriptors(pid):
    """The client's open descriptors, less the event descriptor each of Qt's
    pooled worker threads holds: the painting spreads large fills over that
    pool, which grows on demand up to the core count and ends idle threads
    by itself."""
    pooled = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                pooled += comm.read().strip() == "Thread (pooled)"
        except OSError:
            pass  # the thread ended meanwhile
    return len(os.listdir("/proc/%d/fd" % pid)) - pooled


def test_repeated_sessions_each_answered_by_their_own_handler(start_broker, start_client, standin_host):
    scenario, settings, user, desktop = BROKERS["connection_manager"]
    broker = start_broker(scenario(standin_host.port))
    client = start_client(broker.ca_file, settings=settings, env=TWO_MONITORS, args=[
        "-f", "--repeat-sessions", "2", "-b", broker.url, "-u", user, "-p", PASSWORD, "-d", "CORP",
        "--desktop", desktop, "--remember-credential"])
    harness = start(client)
    descriptors = []
    for session in range(3):
        # The session before showed its disconnected page before this one
        # connected: once the host has this session's connection, the page
        # seen is this session's. (Polled pages alone can miss the quick
        # change from one session's page to the next.)
        connection = standin_host.wait_for("ACCEPTED").split()[1]
        harness.expect_page("IN_SESSION_VIEW_ACTIVE", passing=("STATUS_MSG", "IN_SESSION_VIEW",
                                                               "IN_SESSION_VIEW_DISCONNECTED", "ENTER_BROKER_URL"))
        descriptors.append(open_descriptors(client.process.pid))
        # This session's handler answers, not one left from the session before;
        # every session opens full screen, as the first one was.
        topology = harness.query_client_topology()
        assert tv.return_code(topology) == "OK"
        assert list(topology.return_args) == ["0:1:0:0:1920:1080:0", "1:0:1920:0:1280:1024:0"], session
        keys = harness.keyboard([(30 + session, True), (30 + session, False)])
        assert tv.return_code(keys) == "OK"
        assert host_keys_until(standin_host, connection, ["KEY %d 1" % (30 + session),
                                                                  "KEY %d 0" % (30 + session)])
        standin_host.command("drop %s 258" % connection)
    assert descriptors[2] == descriptors[1], descriptors
    # After the last session the client ends by itself, the harness still
    # connected: its server stops before the test view goes.
    harness.connection.expect_closed()
    assert client.wait() == 0
    assert "Exception" not in client.stderr_text()


def test_the_menus_quit_ends_the_client_with_the_harness_still_connected(start_broker, start_client, standin_host):
    scenario, settings, user, desktop = BROKERS["connection_manager"]
    broker = start_broker(scenario(standin_host.port))
    client = start_client(broker.ca_file, settings=settings, args=["-f"], env=TWO_MONITORS)
    harness = start(client)
    sign_in_to_session(harness, client, broker, user, desktop)
    connection = standin_host.wait_for("ACCEPTED").split()[1]

    assert tv.page_name(harness.menu("MENU_QUIT_APPLICATION")) == "GOODBYE"
    assert standin_host.wait_for("LINE %s BYE" % connection)
    # The client closes the harness's connection as it ends; it is never
    # dropped by a crash or left waiting.
    harness.connection.expect_closed()
    assert client.wait() == 0
    assert "Exception" not in client.stderr_text()


def host_layout(answer):
    return [(d.offset_x, d.offset_y, d.width, d.height) for d in answer.in_session_status_msg.topology_info]


def test_a_windowed_session_moves_resizes_and_goes_full_screen_on_a_given_layout(start_broker, start_client,
                                                                                 standin_host):
    scenario, settings, user, desktop = BROKERS["connection_manager"]
    broker = start_broker(scenario(standin_host.port))
    client = start_client(broker.ca_file, settings=settings, args=["-w"], env=TWO_MONITORS)
    harness = start(client)
    sign_in_to_session(harness, client, broker, user, desktop)

    assert tv.return_code(harness.move_window(200, 150)) == "OK"
    assert tv.return_code(harness.resize_window(1000, 700)) == "OK"
    # The window's new size is the display the host is asked for.
    host = ask_until(harness.query_vm_topology, lambda a: [s[2:] for s in host_layout(a)] == [(1000, 700)])
    assert [s[2:] for s in host_layout(host)] == [(1000, 700)]
    assert list(harness.resize_window(0, 700).return_args) == ["Invalid window size"]
    # A window past what a display may show is refused on the wire, and the
    # window keeps its size: a snapshot right after it is answered at once.
    refused = harness.resize_window(16384, 16384)
    assert tv.return_code(refused) == "FAILED"
    assert list(refused.return_args) == ["Display size or count out of range"]
    snapshot = harness.snapshot(0, 0, 0, 320, 240)
    assert tv.return_code(snapshot) == "OK"
    assert snapshot.in_session_status_msg.png_image.startswith(b"\x89PNG")
    assert [s[2:] for s in host_layout(harness.query_vm_topology())] == [(1000, 700)]

    # Two displays of the harness's own, side by side, the first primary.
    layout = [(0, 0, 1600, 900, True), (1600, 0, 1024, 768, False)]
    assert tv.return_code(harness.set_fullscreen_topology(layout)) == "OK"
    assert tv.return_code(harness.menu("MENU_ENABLE_FULLSCREEN")) == "OK"
    expected = [(x, y, w, h) for x, y, w, h, _ in layout]
    host = ask_until(harness.query_vm_topology, lambda a: host_layout(a) == expected)
    assert host_layout(host) == expected
    topology = harness.query_client_topology()
    assert list(topology.return_args) == ["0:1:0:0:1600:900:0", "1:0:1600:0:1024:768:0"]

    moved = harness.move_window(10, 10)
    assert tv.return_code(moved) == "FAILED"
    assert list(moved.return_args) == ["Not in windowed mode"]

    assert tv.return_code(harness.menu("MENU_DISCONNECT_APPLICATION")) == "OK"
    harness.expect_page("ENTER_BROKER_URL", passing=tv.SESSION_PAGES + ("IN_SESSION_VIEW_DISCONNECTED",))
    harness.quit()
    assert client.wait() == 0

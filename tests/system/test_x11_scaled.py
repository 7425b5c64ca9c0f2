"""A session on a scaled screen: Xvfb at 1600 x 1000 with openbox, the client
on the xcb platform scaling by 2 or 1.5 (QT_SCALE_FACTOR), windowed, signed
in through the test view to the scripted broker, whose desktop is the stand-in
session host. The window must open on the screen, and a click on any device
pixel of the picture must reach that pixel of the host's display: scaled by
2, a pixel of the picture is half a scaled unit wide."""

import time

import pytest

import testview_harness as tv
from conftest import HostWaitError, program
from test_sign_in import connection_manager_scenario
from test_x11_full_screen import (TITLE, WindowManager, client_area, frame_extents, host_display, host_pixel_of_click,
                                  screenshot)
from test_x11_session import Xvfb, colours_at, session_window, sign_in_to_windows_a

SCREEN = (1600, 1000)


@pytest.fixture
def small_desktop(tmp_path):
    """Xvfb with a window manager, on a screen smaller than a scaled window."""
    server = Xvfb("%dx%dx24" % SCREEN)
    manager = WindowManager(server, str(tmp_path))
    yield server
    manager.stop()
    server.stop()


@pytest.fixture
def scaled_session(tmp_path, small_desktop, start_broker, standin_host):
    clients = []

    def begin(scale, mode="-w"):
        broker = start_broker(connection_manager_scenario(standin_host.port))
        home = tmp_path / "home"
        client = tv.ClientProcess(program("VORIX_CLIENT"), str(home), args=(mode, "-l", "3"),
                                  env={"SSL_CERT_FILE": broker.ca_file, "QT_QPA_PLATFORM": "xcb",
                                       "DISPLAY": small_desktop.display, "QT_SCALE_FACTOR": scale})
        clients.append(client)
        client.start()
        harness, connection = sign_in_to_windows_a(client, broker, standin_host)
        return client, harness, connection

    yield begin
    for client in clients:
        client.stop()


@pytest.mark.parametrize("scale", ["2", "1.5"])
def test_a_scaled_window_opens_on_the_screen_and_every_device_pixel_reaches_its_host_pixel(
        tmp_path, small_desktop, scaled_session, standin_host, scale):
    client, harness, connection = scaled_session(scale)
    window = session_window(small_desktop, TITLE)

    # The window, its frame and title bar, all on the screen.
    x, y, width, height = client_area(small_desktop, window)
    left, right, top, bottom = frame_extents(small_desktop, window)
    assert x - left >= 0 and y - top >= 0, "window at %s with frame %s" % ((x, y, width, height), (left, top))
    assert x + width + right <= SCREEN[0] and y + height + bottom <= SCREEN[1], \
        "window at %s with frame %s on %s" % ((x, y, width, height), (left, right, top, bottom), SCREEN)

    # The host's display is the window's picture below its menu bar, in
    # device pixels.
    display = host_display(harness, lambda shown: shown[2] == width and height // 2 < shown[3] < height)
    corner = (x, y + height - display[3])
    screenshot(small_desktop, str(tmp_path / ("screen-scale-%s.png" % scale)))

    # Neighbouring device pixels, odd and even, and both ends of the picture.
    middle = (display[2] // 2, display[3] // 2)
    pixels = [(middle[0] + k, middle[1] + k) for k in range(4)] + [(1, 1), (display[2] - 2, display[3] - 2)]
    reached = [host_pixel_of_click(small_desktop, standin_host, connection, (corner[0] + px, corner[1] + py), display)
               for px, py in pixels]
    assert reached == pixels, "clicks on %s of the picture reached %s of the host's display" % (pixels, reached)


TOP_ROW_POINTS = [(SCREEN[0] * 52 // 100, 4), (SCREEN[0] * 94 // 100, 4)]


def menu_bar_shown(xvfb):
    """Whether the full-screen menu bar lies over the host's top rows (they
    show two bars of the host's colours otherwise)."""
    return len(set(colours_at(xvfb, TOP_ROW_POINTS))) != 2


def wait_for_no_menu_bar(xvfb):
    """With the pointer away from the top edge, waits until the top rows show
    the host's bars again, not the full-screen menu bar over them."""
    xvfb.run("xdotool", "mousemove", str(SCREEN[0] // 2), str(SCREEN[1] // 2))
    for _ in range(400):
        if not menu_bar_shown(xvfb):
            return
        time.sleep(0.05)
    raise tv.HarnessError("the menu bar stayed over the top rows: %s" % colours_at(xvfb, TOP_ROW_POINTS))


def click_top_row(xvfb, standin_host, connection, point, display):
    """A click on the picture's top row in full screen. The pointer entering
    the strip over that row brings the menu bar in a moment later; on loaded
    cores that moment can pass between the pointer's move and its press, and
    the press is then rightly the menu bar's. Only a click the menu bar took
    is made again, with the menu closed first."""
    for attempt in range(3):
        wait_for_no_menu_bar(xvfb)
        try:
            return host_pixel_of_click(xvfb, standin_host, connection, point, display)
        except HostWaitError:
            if attempt == 2 or not menu_bar_shown(xvfb):
                raise
            print("the menu bar took the click on %s; closing its menu and clicking again" % (point,), flush=True)
            xvfb.run("xdotool", "key", "Escape")


@pytest.mark.parametrize("mode", ["-w", "-f"])
@pytest.mark.parametrize("scale", ["1", "1.5", "2"])
def test_a_click_on_each_corner_pixel_of_the_picture_reaches_that_corner_of_the_host(
        tmp_path, small_desktop, scaled_session, standin_host, scale, mode):
    """The very edge pixels, windowed and full screen: scaled by 2 the last
    device column and row lie half a scaled unit inside the picture's edge,
    and in full screen the strip that brings the menu bar in lies over the
    top row. Each corner must reach the host's corner."""
    client, harness, connection = scaled_session(scale, mode)
    window = session_window(small_desktop, TITLE)
    x, y, width, height = client_area(small_desktop, window)
    if mode == "-f":
        display = host_display(harness, lambda shown: shown[2:] == SCREEN)
        corner = (0, 0)
    else:
        display = host_display(harness, lambda shown: shown[2] == width and height // 2 < shown[3] < height)
        x, y, width, height = client_area(small_desktop, window)
        corner = (x, y + height - display[3])
    screenshot(small_desktop, str(tmp_path / ("screen-corners-%s%s.png" % (scale, mode))))

    last = (display[2] - 1, display[3] - 1)
    reached = []
    for pixel in [(0, last[1]), last, (0, 0), (last[0], 0)]:
        click = click_top_row if mode == "-f" and pixel[1] == 0 else host_pixel_of_click
        point = (corner[0] + pixel[0], corner[1] + pixel[1])
        try:
            reached.append(click(small_desktop, standin_host, connection, point, display))
        except HostWaitError:
            raise AssertionError("a click on the corner %s of the picture (%s on the screen) reached nothing; "
                                 "the corners before it reached %s" % (pixel, point, reached))
    wanted = [(0, last[1]), last, (0, 0), (last[0], 0)]
    assert reached == wanted, "clicks on the corners %s of the picture reached %s of the host's display" % (
        wanted, reached)


@pytest.mark.parametrize("scale", ["2", "1.5"])
def test_a_click_on_the_last_row_of_the_menu_bar_stays_off_the_host(tmp_path, small_desktop, scaled_session,
                                                                     standin_host, scale):
    """Scaled, the menu bar's last device row lies half a scaled unit above
    the picture's first and the toolkit rounds a click there onto the
    picture. It is the menu bar's: the first press the host sees is that of
    the next click, on the picture."""
    client, harness, connection = scaled_session(scale)
    window = session_window(small_desktop, TITLE)
    x, y, width, height = client_area(small_desktop, window)
    display = host_display(harness, lambda shown: shown[2] == width and height // 2 < shown[3] < height)
    x, y, width, height = client_area(small_desktop, window)
    corner = (x, y + height - display[3])
    # Right of the bar's menus, where a click opens none.
    bar_row = (corner[0] + display[2] - 8, corner[1] - 1)
    small_desktop.run("xdotool", "mousemove", str(bar_row[0]), str(bar_row[1]), "click", "1")
    screenshot(small_desktop, str(tmp_path / ("screen-menu-bar-row-%s.png" % scale)))
    pixel = (display[2] // 3, display[3] // 3)
    reached = host_pixel_of_click(small_desktop, standin_host, connection, (corner[0] + pixel[0], corner[1] + pixel[1]),
                                  display)
    assert reached == pixel, "after a click on the menu bar's last row (%s on the screen), the host's first press " \
                             "was at %s, not at %s where the next click was" % (bar_row, reached, pixel)

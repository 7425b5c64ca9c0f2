"""A session on a scaled screen: Xvfb at 1600 x 1000 with openbox, the client
on the xcb platform scaling by 2 or 1.5 (QT_SCALE_FACTOR), windowed, signed
in through the test view to the scripted broker, whose desktop is the stand-in
session host. The window must open on the screen, and a click on any device
pixel of the picture must reach that pixel of the host's display: scaled by
2, a pixel of the picture is half a scaled unit wide."""

import pytest

import testview_harness as tv
from conftest import program
from test_sign_in import connection_manager_scenario
from test_x11_full_screen import (TITLE, WindowManager, client_area, frame_extents, host_display, host_pixel_of_click,
                                  screenshot)
from test_x11_session import Xvfb, session_window, sign_in_to_windows_a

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

    def begin(scale):
        broker = start_broker(connection_manager_scenario(standin_host.port))
        home = tmp_path / "home"
        client = tv.ClientProcess(program("VORIX_CLIENT"), str(home), args=("-w", "-l", "3"),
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

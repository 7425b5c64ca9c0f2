"""The widget sign-in dialogs on a real X server with a window manager (Xvfb
with openbox, the client on the xcb platform), as a user meets them: xdotool
presses the keys. Escape on the address dialog starts the sign-in again and
shows the dialog again where it stood; the window manager's close (Alt+F4,
as its close box) ends the program.

Without a window manager a window is mapped again where the client asks, so
the dialog's walk down the screen only shows here."""

import os
import subprocess
import time

import pytest

import testview_harness as tv
from conftest import program
from test_x11_full_screen import WindowManager
from test_x11_session import WidgetClient, Xvfb, dialog_of_size, geometry

# The address dialog's form.
ADDRESS_DIALOG = (401, 276)


@pytest.fixture
def desktop(tmp_path):
    """Xvfb with a window manager."""
    server = Xvfb()
    manager = WindowManager(server, str(tmp_path))
    yield server
    manager.stop()
    server.stop()


def viewable(xvfb, window):
    try:
        return "IsViewable" in xvfb.run("xwininfo", "-id", window)
    except subprocess.CalledProcessError:
        return False


def place(xvfb, window):
    try:
        return geometry(xvfb, window)
    except subprocess.CalledProcessError:
        return None  # gone meanwhile


def wait_until(what, done, describe, limit=60.0):
    """Polls until done() holds; a wait that runs out fails with what it
    waited for and what it saw."""
    deadline = time.monotonic() + limit
    while not done():
        if time.monotonic() > deadline:
            raise tv.HarnessError("waited in vain for %s; %s" % (what, describe()))
        time.sleep(0.05)


def address_pages(client):
    return client.log_text().count("Entered GettingUrl state")


def test_escape_shows_the_address_dialog_again_in_its_place_and_the_close_box_ends(tmp_path, desktop):
    client = WidgetClient(program("VORIX_CLIENT"), str(tmp_path / "home"), args=("-l", "3"),
                          env={"QT_QPA_PLATFORM": "xcb", "DISPLAY": desktop.display})
    try:
        client.start()
        dialog = dialog_of_size(desktop, ADDRESS_DIALOG)
        wait_until("the address dialog on the screen", lambda: viewable(desktop, dialog),
                   lambda: "it is not viewable")
        first = geometry(desktop, dialog)
        for round in range(3):
            shown = address_pages(client)
            desktop.run("xdotool", "windowfocus", "--sync", dialog)
            desktop.run("xdotool", "key", "Escape")
            wait_until("the sign-in to start again", lambda: address_pages(client) > shown,
                       lambda: "the log names %d address pages" % address_pages(client))
            # Shown again, the dialog may have a window of its own.
            dialog = dialog_of_size(desktop, ADDRESS_DIALOG)
            wait_until("the address dialog shown again", lambda: viewable(desktop, dialog),
                       lambda: "it is not viewable")
            wait_until("the address dialog at %s (round %d)" % (first, round + 1),
                       lambda: place(desktop, dialog) == first,
                       lambda: "it stands at %s" % (place(desktop, dialog),), limit=10.0)
            assert client.process.poll() is None, "Escape ended the program"
        # The window manager's close ends the program.
        desktop.run("xdotool", "windowfocus", "--sync", dialog)
        desktop.run("xdotool", "key", "alt+F4")
        wait_until("the program to end", lambda: client.process.poll() is not None, lambda: "it still runs")
        assert client.process.returncode == 0
    finally:
        client.stop()

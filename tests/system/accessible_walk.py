"""What the screen-reader walks of the client share: the client started in a
view with its accessibility bridge on and its tree read over the session
bus this process runs on (CTest runs the walks under dbus-run-session), and
the few checks and acts of a screen-reader user on what the tree shows."""

import contextlib
import os

import pytest

from atspi_reader import atspi
from conftest import program
from test_x11_session import Xvfb
from view_client import ViewClient

# Every kind of control a user reads or acts on: none may be nameless.
CONTROL_ROLES = ("push button", "text", "password text", "check box", "combo box", "list", "table", "tree",
                 "tree table", "list item", "table cell", "menu item", "menu", "popup menu")


@pytest.fixture
def reader_module():
    module = atspi()
    if module is None:
        pytest.skip("a session bus and pyatspi are needed (run under dbus-run-session)")
    return module


@pytest.fixture
def xvfb():
    server = Xvfb()
    yield server
    server.stop()


def start_accessible_client(view, home, xvfb, settings="", args=(), env=None):
    """The client in the view asked for, as a user starts it, on the X
    server with its accessibility bridge on; `settings` are lines of the
    user's [General] settings."""
    folder = os.path.join(str(home), "config", "Halvane")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Halvane Vorix Client.conf"), "w") as f:
        f.write("[General]\n" + settings)
    environment = {"QT_QPA_PLATFORM": "xcb", "DISPLAY": xvfb.display,
                   "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
                   "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1", "LANG": "C.UTF-8"}
    environment.update(env or {})
    return ViewClient(view, program("VORIX_CLIENT"), str(home), args=("-w", "-l", "3") + tuple(args),
                      env=environment).start()


def tail(path, size=3000):
    """The end of a file; where a sanitizer reported, its report from the
    start, whose first frames say where the program broke."""
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except OSError as error:
        return "(unread: %s)" % error
    report = text.find("ERROR: AddressSanitizer")
    if report >= 0:
        return text[report:report + 2 * size]
    return text[-size:]


@contextlib.contextmanager
def walking(client):
    """Stops the client when the walk ends; a walk that fails first shows
    how the client fared: running or not, the end of its error output and
    of its log."""
    try:
        yield
    except BaseException:
        print("the client %s; its error output ends:\n%s\nits log ends:\n%s"
              % ("still runs" if client.process.poll() is None else "ended with %s" % client.process.returncode,
                 tail(client.stderr_path), client.log_text()[-3000:]))
        raise
    finally:
        client.stop()


def tree_text(nodes):
    return "\n".join(map(repr, nodes))


def named(nodes, role):
    return sorted(n.name for n in nodes if n.role == role)


def one(nodes, role, name):
    found = [n for n in nodes if n.role == role and n.name == name]
    assert found, "no %s named %r; the tree shows:\n%s" % (role, name, tree_text(nodes))
    return found[0]


def type_into(reader, xvfb, node, text):
    """Focuses the field as a screen reader does and types as the user does."""
    reader.focus(node)
    reader.wait_for("the focus in %r" % node.name,
                    lambda nodes: any(n.role == node.role and n.name == node.name and "focused" in n.states
                                      for n in nodes))
    xvfb.run("xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace")
    xvfb.run("xdotool", "type", "--delay", "5", text)


def every_control_is_named(nodes):
    unnamed = [n for n in nodes if n.role in CONTROL_ROLES and not n.name.strip()]
    assert not unnamed, "controls without a name:\n%s\nin the tree:\n%s" % (tree_text(unnamed), tree_text(nodes))

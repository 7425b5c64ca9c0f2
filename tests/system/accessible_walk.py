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
    """Focuses the field as a screen reader does and types as the user does.
    A secret typed into password text is then looked for in every text the
    tree offers, once Tab has left the field (keys are taken in order, so
    every key of the secret has reached the field by then)."""
    reader.focus(node)
    reader.wait_for("the focus in %r" % node.name,
                    lambda nodes: any(n.role == node.role and n.name == node.name and "focused" in n.states
                                      for n in nodes))
    xvfb.run("xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace")
    xvfb.run("xdotool", "type", "--delay", "5", text)
    if node.role != "password text":
        # The next act goes on once the keys are in: a focus moved on by the
        # screen reader's next step would take the rest of them.
        reader.wait_for("%r typed into %r" % (text, node.name), lambda nodes: any(
            n.role == node.role and n.name == node.name and text_of(n) == text for n in nodes))
    else:
        def in_field(nodes):
            return any(n.role == node.role and n.name == node.name and "focused" in n.states for n in nodes)
        xvfb.run("xdotool", "key", "Tab")
        reader.wait_for("Tab to leave %r" % node.name, lambda nodes: not in_field(nodes))
        no_text_reads(reader.showing(), text)
        xvfb.run("xdotool", "key", "shift+Tab")
        reader.wait_for("Shift+Tab back into %r" % node.name, in_field)


def text_of(node):
    try:
        return node.accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return ""
    except Exception:  # gone while read
        return ""


def no_text_reads(nodes, secret):
    """No object of the tree gives the secret to a screen reader: neither
    the field's text nor any other's, nor a name or description."""
    telling = [n for n in nodes if secret in text_of(n) or secret in n.name or secret in description_of(n)]
    assert not telling, "the secret typed is read from:\n%s" % tree_text(telling)


def description_of(node):
    try:
        return node.accessible.description or ""
    except Exception:  # gone while read
        return ""


def box(node):
    """The node's place on the screen: x, y, width, height."""
    extents = node.accessible.queryComponent().getExtents(0)
    return extents.x, extents.y, extents.width, extents.height


FIELD_ROLES = ("text", "password text")
# A label further than this from a field is not read as its label (a form
# puts its fields in a column after the widest label).
LABEL_REACH = 160


def windows_of(nodes):
    """The top-level window (its node's place in the list) each node is in."""
    window = {}
    current = None
    for index, node in enumerate(nodes):
        if node.depth <= 1:
            current = index
        window[id(node)] = current
    return window


def labels_beside(field, nodes):
    """The labels a sighted user reads as the field's own: left of it on its
    row, or above it, with no other control between them, in its window
    (ending with a colon, as every field's label does)."""
    window = windows_of(nodes)
    nodes = [n for n in nodes if window[id(n)] == window[id(field)]]
    fx, fy, fw, fh = box(field)
    if fw <= 0 or fh <= 0:
        return []
    others = [box(n) for n in nodes if n.role in CONTROL_ROLES and n is not field and n.showing]
    found = []
    # A field's label ends with a colon in both views; an address, a heading
    # or a notice beside a field is not its label.
    for label in (n for n in nodes if n.role == "label" and n.name.strip().endswith(":") and n.showing):
        lx, ly, lw, lh = box(label)
        if lw <= 0 or lh <= 0:
            continue
        if ly < fy + fh and ly + lh > fy and lx + lw <= fx + 1 and fx - (lx + lw) <= LABEL_REACH:
            between = [o for o in others if o[1] < fy + fh and o[1] + o[3] > fy
                       and o[0] >= lx + lw - 1 and o[0] + o[2] <= fx + 1]
        elif ly + lh <= fy + 1 and lx < fx + fw and lx + lw > fx and fy - (ly + lh) <= LABEL_REACH:
            between = [o for o in others if o[0] < fx + fw and o[0] + o[2] > fx
                       and o[1] >= ly + lh - 1 and o[1] + o[3] <= fy + 1]
        else:
            continue
        if not between:
            found.append(label)
    return found


def fields_are_named_by_their_labels(nodes):
    """Each field that has a label beside it is named by one of them; one
    without (its hint names it) carries no other field's label."""
    fields = [n for n in nodes if n.role in FIELD_ROLES and n.showing and n.name.strip()]
    beside = {id(f): labels_beside(f, nodes) for f in fields}
    wrong = []
    for field in fields:
        own = [label.name for label in beside[id(field)]]
        others = {label.name for f in fields if f is not field for label in beside[id(f)]}
        if (own and field.name not in own) or (not own and field.name in others):
            wrong.append("%s %r beside the labels %r" % (field.role, field.name, own))
    assert not wrong, "fields not named by their labels:\n%s\nin the tree:\n%s" % ("\n".join(wrong),
                                                                                  tree_text(nodes))


def every_control_is_named(nodes):
    """Every control has a name, and each field the name of its label."""
    unnamed = [n for n in nodes if n.role in CONTROL_ROLES and not n.name.strip()]
    assert not unnamed, "controls without a name:\n%s\nin the tree:\n%s" % (tree_text(unnamed), tree_text(nodes))
    fields_are_named_by_their_labels(nodes)


def luminance(colour):
    def channel(value):
        c = value / 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    red, green, blue = (int(colour[i:i + 2], 16) for i in (0, 2, 4))
    return 0.2126 * channel(red) + 0.7152 * channel(green) + 0.0722 * channel(blue)


def ratio(first, second):
    a, b = luminance(first) + 0.05, luminance(second) + 0.05
    return max(a, b) / min(a, b)


# Pixels closer to the background than this are a glyph's faint edge or a
# gradient's shading, not ink.
FAINT = 1.5
# A text's ink is what its strongest tenth of ink pixels reach: the full
# stems of a glyph, not one stray pixel where a hair-thin stroke happens to
# fall on a pixel's middle.
STEMS = 10


def contrast_at(xvfb, region):
    """The contrast of what is drawn in a region of the screen: its
    background is its commonest shade, its ink what the strongest tenth of
    the pixels that stand out from that reach."""
    x, y, width, height = region
    points = [str(v) for row in range(y, y + height) for column in range(x, x + width) for v in (column, row)]
    colours = [line.split()[2] for line in xvfb.run(program("X_SCREEN_PROBE"), *points).splitlines()]
    shades = {}
    for colour in colours:
        shade = colour[0] + colour[2] + colour[4]
        shades.setdefault(shade, []).append(colour)
    background = max(shades.values(), key=len)[0]
    inks = sorted((c for c in colours if ratio(c, background) >= FAINT), key=lambda c: ratio(c, background),
                  reverse=True)
    if not inks:
        return 1.0, background, background
    ink = inks[len(inks) // STEMS]
    return ratio(ink, background), ink, background


# The least contrast of a text with its background (the common guidelines'
# for text of this size).
READABLE = 4.5


def texts_read_clearly(xvfb, nodes):
    """Every enabled button, check box and label of `nodes` reads 4.5:1 or
    more from the pixels where the tree places it (X_SCREEN_PROBE reads
    them)."""
    weak = []
    for node in nodes:
        if node.role not in ("push button", "label", "check box") or "enabled" not in node.states:
            continue
        region = box(node)
        if region[2] < 3 or region[3] < 3:
            continue
        contrast, ink, background = contrast_at(xvfb, region)
        if contrast < READABLE:
            weak.append("%s %r: %.2f:1 (#%s on #%s)" % (node.role, node.name, contrast, ink, background))
    assert not weak, "texts below %.1f:1 where the tree places them:\n%s" % (READABLE, "\n".join(weak))


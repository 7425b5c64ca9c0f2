"""What a screen reader reads of a running program: its AT-SPI tree, read
through pyatspi over the accessibility bus of the session bus this process
runs on (dbus-run-session), and the few things a screen-reader user does
with it (focus a control, press a button)."""

import os
import time

import testview_harness as tv

# How long a wait may take before it counts as a hang, and how often a wait
# says what it still sees.
WAIT_LIMIT = 240.0
REPORT_EVERY = 10.0


def atspi():
    """pyatspi, once a session bus is there to carry it."""
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        return None
    try:
        import pyatspi
    except ImportError:
        return None
    return pyatspi


class Node:
    """One accessible object as read at one moment."""

    def __init__(self, accessible, role, name, states, depth):
        self.accessible = accessible
        self.role = role
        self.name = name
        self.states = states
        self.depth = depth

    @property
    def showing(self):
        return "showing" in self.states

    def __repr__(self):
        return "%s%s %r%s" % ("  " * self.depth, self.role, self.name,
                              " [focused]" if "focused" in self.states else "")


class Reader:
    """Reads the tree of the program of this process (a subprocess.Popen):
    a wait for it ends as soon as the program does."""

    def __init__(self, pyatspi, process):
        self.pyatspi = pyatspi
        self.process = process
        self.pid = process.pid

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except Exception:  # an application that left meanwhile
                continue
        return None

    def applications(self):
        """(name, process) of each application on the bus."""
        desktop = self.pyatspi.Registry.getDesktop(0)
        found = []
        for index in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(index)
                found.append((app.name, app.get_process_id()))
            except Exception:  # an application that left meanwhile
                continue
        return found

    def showing(self, limit=4000):
        """Every object of the program's tree that shows, depth first, as it
        is now: the cache is dropped first, so a page just shown is read
        afresh."""
        app = self.application()
        if app is None:
            return []
        app.clear_cache()
        found = []

        def walk(accessible, depth):
            if accessible is None or len(found) >= limit:
                return
            try:
                states = {self.pyatspi.stateToString(s) for s in accessible.getState().getStates()}
                # A hidden window or item is not read, nor is anything in
                # it: each object costs the program a few round trips.
                if depth > 0 and "showing" not in states:
                    return
                node = Node(accessible, accessible.getRoleName(), accessible.name or "", states, depth)
                count = accessible.childCount
            except Exception:  # gone while read: the next read sees the page that replaced it
                return
            found.append(node)
            for index in range(count):
                try:
                    child = accessible.getChildAtIndex(index)
                except Exception:
                    continue
                walk(child, depth + 1)

        walk(app, 0)
        return found

    def wait_for(self, what, predicate, limit=WAIT_LIMIT):
        """The showing nodes once predicate(nodes) holds. The limit only
        guards against a hang: a loaded machine can take minutes to show a
        page. The wait says what it waits for and, every few seconds, what
        the tree shows meanwhile (in the test's output); one that runs out
        fails with what it waited for and the tree it last read."""
        started = time.monotonic()
        next_report = started + REPORT_EVERY
        print("waiting for %s" % what, flush=True)
        while True:
            nodes = self.showing()
            if predicate(nodes):
                return nodes
            if self.process.poll() is not None:
                raise tv.HarnessError("the program ended (status %d) while a wait was for %s"
                                      % (self.process.returncode, what))
            now = time.monotonic()
            if now > started + limit:
                raise tv.HarnessError("waited %d s in vain for %s; the tree shows:\n%s"
                                      % (now - started, what, "\n".join(map(repr, nodes)) or self.absent()))
            if now >= next_report:
                print("  still waiting for %s after %d s; the tree shows: %s"
                      % (what, now - started, self.in_a_line(nodes)), flush=True)
                next_report = now + REPORT_EVERY
            time.sleep(0.1)

    def absent(self):
        """Why a read found nothing."""
        if self.application() is None:
            return "(nothing: no application of process %d on the accessibility bus, which has %s)" % (
                self.pid, self.applications() or "none")
        return "(nothing: the application shows no window)"

    def in_a_line(self, nodes, width=400):
        """The named nodes of a read, in one line."""
        if not nodes:
            return self.absent()
        text = " | ".join("%s %r" % (n.role, n.name) for n in nodes if n.name or n.depth <= 1)
        return text if len(text) <= width else text[:width] + "..."

    def wait_for_node(self, role, name, limit=WAIT_LIMIT):
        nodes = self.wait_for("a showing %s named %r" % (role, name),
                              lambda nodes: any(n.role == role and n.name == name for n in nodes), limit)
        return next(n for n in nodes if n.role == role and n.name == name)

    def focused(self):
        return [node for node in self.showing() if "focused" in node.states]

    def press(self, node):
        """The button's own action, as a screen reader's activation does it."""
        action = node.accessible.queryAction()
        for index in range(action.nActions):
            if action.getName(index) in ("press", "Press", "click", "toggle", "Toggle"):
                action.doAction(index)
                return
        action.doAction(0)

    def focus(self, node):
        node.accessible.queryComponent().grabFocus()

"""What a screen reader reads of a running program: its AT-SPI tree, read
through pyatspi over the accessibility bus of the session bus this process
runs on (dbus-run-session), and the few things a screen-reader user does
with it (focus a control, press a button)."""

import os
import time

import testview_harness as tv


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
    def __init__(self, pyatspi, pid):
        self.pyatspi = pyatspi
        self.pid = pid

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

    def wait_for(self, what, predicate, limit=60.0):
        """The showing nodes once predicate(nodes) holds; a wait that runs
        out fails with what it waited for and the tree it last read."""
        deadline = time.monotonic() + limit
        while True:
            nodes = self.showing()
            if predicate(nodes):
                return nodes
            if time.monotonic() > deadline:
                raise tv.HarnessError("waited in vain for %s; the tree shows:\n%s"
                                      % (what, "\n".join(map(repr, nodes))))
            time.sleep(0.1)

    def wait_for_node(self, role, name, limit=60.0):
        nodes = self.wait_for("a showing %s named %r" % (role, name),
                              lambda nodes: any(n.role == role and n.name == name for n in nodes), limit)
        return next(n for n in nodes if n.role == role and n.name == name)

    def focused(self):
        return [node for node in self.showing() if "focused" in node.states]

    def press(self, node):
        """The button's own action, as a screen reader's activation does it."""
        action = node.accessible.queryAction()
        for index in range(action.nActions):
            if action.getName(index) in ("press", "Press", "click", "toggle"):
                action.doAction(index)
                return
        action.doAction(0)

    def focus(self, node):
        node.accessible.queryComponent().grabFocus()

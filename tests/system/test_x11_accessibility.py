"""What a screen reader finds on every sign-in page, in both views: the
client on Xvfb with accessibility on, its AT-SPI tree read over a private
session bus (CTest runs this under dbus-run-session) while a Kelm broker
leads one client per view through every page: the address, the SecurID
passcode, the new PIN and the wait for the next code, the passcode again,
the sign-in, the expired password's change, the disclaimer and the desktop
list. Each field, button, list and text must have its role and the name
the user sees; the password, passcode and PIN fields are password text.
The walk itself is a screen-reader user's: fields are focused and typed
into, buttons pressed through their accessible action."""

from accessible_walk import (box, every_control_is_named, named, one, reader_module,  # noqa: F401
                             start_accessible_client, texts_read_clearly, type_into, walking, xvfb)
from atspi_reader import Reader
from test_x11_full_screen import WindowManager
from test_sign_in import PASSWORD, kelm_scenario

USER = "erin"
NEW_PASSWORD = "New-Pa55"
PASSCODE = "135790"
NEW_PIN_PASSCODE = "24682468"
DISCLAIMER = "Sessions on these desktops are recorded."
DESKTOPS = ("Kelm One", "Kelm Two")


def scenario(port):
    # The system tests' Kelm template with the pages of this walk.
    text = kelm_scenario(port)
    return (text.replace("[account]\n", "[account]\npassword-expired = yes\ndisclaimer = %s\n" % DISCLAIMER, 1)
            + "\n[desktop]\nid = kd-2\nname = Kelm Two\nip-address = 127.0.0.1\nport = %d\nconnect-tag = CT-2\n"
            % port
            + "\n[kelm]\nscreens = securid-passcode windows-password disclaimer\nsecurid-mode = new-pin\n"
            + "passcode = %s\nnew-pin-passcode = %s\n" % (PASSCODE, NEW_PIN_PASSCODE))


def start_client(view, tmp_path, xvfb, broker):
    return start_accessible_client(view, tmp_path / "home", xvfb, settings="enable_zembra_kelm=1\n",
                                   env={"SSL_CERT_FILE": broker.ca_file})


def past_the_expiry_notice(reader, role, name):
    """The broker says the password has expired before the change page
    comes: the notice is a dialog a screen reader reads, answered with its
    button. Returns the change page's nodes."""
    nodes = reader.wait_for("the expired password's notice or its change", lambda nodes: any(
        (n.role == "password text" and n.name == name) or "must be changed" in n.name for n in nodes))
    notice = [n for n in nodes if "must be changed" in n.name]
    if notice:
        every_control_is_named(nodes)
        buttons = [n for n in nodes if n.role == "push button" and n.depth >= notice[0].depth - 1
                   and n.name in ("OK", "Close")]
        assert buttons, "the notice has no button to answer it:\n%s" % "\n".join(map(repr, nodes))
        reader.press(buttons[-1])
    return reader.wait_for("the password change", lambda nodes: any(
        n.role == role and n.name == name for n in nodes))


def walk_the_securid_dialogs(reader, xvfb):
    """The SecurID dialogs, widget dialogs in both views: passcode, new PIN,
    the wait for the next code and the passcode made with the new PIN."""
    nodes = reader.wait_for("the passcode dialog",
                            lambda nodes: any(n.role == "password text" and n.name == "Passcode:" for n in nodes))
    every_control_is_named(nodes)
    type_into(reader, xvfb, one(nodes, "text", "User name:"), USER)
    type_into(reader, xvfb, one(nodes, "password text", "Passcode:"), PASSCODE)
    reader.press(one(nodes, "push button", "OK"))

    nodes = reader.wait_for("the new PIN dialog",
                            lambda nodes: any(n.role == "password text" and n.name == "Again:" for n in nodes))
    every_control_is_named(nodes)
    type_into(reader, xvfb, one(nodes, "password text", "PIN:"), "4321")
    type_into(reader, xvfb, one(nodes, "password text", "Again:"), "4321")
    reader.press(one(nodes, "push button", "OK"))

    nodes = reader.wait_for("the wait for the next code",
                            lambda nodes: any(n.role == "label" and n.name.startswith("Wait for the next token")
                                              for n in nodes))
    every_control_is_named(nodes)
    reader.press(one(nodes, "push button", "OK"))

    nodes = reader.wait_for("the passcode dialog again",
                            lambda nodes: any(n.role == "password text" and n.name == "Passcode:" for n in nodes))
    type_into(reader, xvfb, one(nodes, "password text", "Passcode:"), NEW_PIN_PASSCODE)
    reader.press(one(nodes, "push button", "OK"))


def wait_for_enabled(reader, button):
    """The page once its button reads as enabled."""
    return reader.wait_for("%s to read as enabled" % button, lambda nodes: any(
        n.role == "push button" and n.name == button and "enabled" in n.states for n in nodes))


def inside(nodes, top):
    """The nodes in `top`'s subtree, itself included."""
    start = nodes.index(top)
    found = [top]
    for node in nodes[start + 1:]:
        if node.depth <= top.depth:
            break
        found.append(node)
    return found


def test_every_widget_dialog_names_its_controls_for_a_screen_reader(tmp_path, xvfb, reader_module, start_broker,
                                                                   refused_port):
    broker = start_broker(scenario(refused_port))
    client = start_client("qt", tmp_path, xvfb, broker)
    with walking(client):
        reader = Reader(reader_module, client.process)

        # The address: the box is named by the label tied to it.
        nodes = reader.wait_for("the address dialog", lambda nodes: any(
            n.role == "text" and n.name == "Host name or IP address:" for n in nodes))
        every_control_is_named(nodes)
        assert "Direct connect to Vorix host card" in named(nodes, "check box")
        type_into(reader, xvfb, one(nodes, "text", "Host name or IP address:"), broker.url)
        reader.press(one(nodes, "push button", "OK"))

        walk_the_securid_dialogs(reader, xvfb)

        # The sign-in: user name, password (password text) and domain.
        nodes = reader.wait_for("the sign-in dialog",
                                lambda nodes: any(n.role == "password text" and n.name == "Password:" for n in nodes))
        every_control_is_named(nodes)
        # A combo box reads as its value; the field in it as the label.
        box = next(n for n in nodes if n.role == "combo box")
        assert box.name == "CORP", nodes
        assert any(n.role == "text" and n.name == "Domain:" and n.depth > box.depth for n in nodes), nodes
        type_into(reader, xvfb, one(nodes, "text", "User name:"), USER)
        type_into(reader, xvfb, one(nodes, "password text", "Password:"), PASSWORD)
        reader.press(one(nodes, "push button", "OK"))

        # The expired password's change: three password fields.
        nodes = past_the_expiry_notice(reader, "password text", "Confirm New Password:")
        every_control_is_named(nodes)
        type_into(reader, xvfb, one(nodes, "password text", "Old Password:"), PASSWORD)
        type_into(reader, xvfb, one(nodes, "password text", "New Password:"), NEW_PASSWORD)
        type_into(reader, xvfb, one(nodes, "password text", "Confirm New Password:"), NEW_PASSWORD)
        reader.press(one(nodes, "push button", "OK"))

        # The disclaimer is read as its text.
        nodes = reader.wait_for("the disclaimer", lambda nodes: any(n.name == DISCLAIMER for n in nodes))
        every_control_is_named(nodes)
        reader.press(one(nodes, "push button", "OK"))

        # The desktop list: named by its caption, a cell per desktop; Tab
        # leaves it for the buttons.
        nodes = reader.wait_for("the desktop list", lambda nodes: any(
            n.role == "table" and n.name == "Select your desktop" for n in nodes))
        every_control_is_named(nodes)
        cells = [n.name for n in nodes if n.role == "table cell"]
        assert cells == list(DESKTOPS), cells
        reader.focus(one(nodes, "table", "Select your desktop"))
        reader.wait_for("the focus in the desktop list",
                        lambda nodes: any("focused" in n.states and n.role in ("table", "table cell") for n in nodes))
        xvfb.run("xdotool", "key", "Tab")
        reader.wait_for("Tab to leave the desktop list for a button", lambda nodes: any(
            "focused" in n.states and n.role == "push button" for n in nodes))


def test_every_qml_page_names_its_controls_for_a_screen_reader(tmp_path, xvfb, reader_module, start_broker,
                                                              refused_port):
    broker = start_broker(scenario(refused_port))
    client = start_client("qml", tmp_path, xvfb, broker)
    with walking(client):
        reader = Reader(reader_module, client.process)

        # The address page: both fields named by their labels, the check
        # box and the buttons by their texts.
        nodes = reader.wait_for("the address page", lambda nodes: any(
            n.role == "text" and n.name == "Host Address:" for n in nodes))
        every_control_is_named(nodes)
        assert "Connect to Vorix Remote Workstation card" in named(nodes, "check box")
        assert {"NEXT", "SAVE"} <= set(named(nodes, "push button")), named(nodes, "push button")
        one(nodes, "text", "*Connection Name:")
        type_into(reader, xvfb, one(nodes, "text", "Host Address:"), broker.url)
        # Each page's texts and enabled buttons read clearly from their
        # pixels; what is drawn faded reads as disabled.
        texts_read_clearly(xvfb, wait_for_enabled(reader, "NEXT"))
        reader.press(reader.wait_for_node("push button", "NEXT"))

        walk_the_securid_dialogs(reader, xvfb)

        # The sign-in page.
        nodes = reader.wait_for("the sign-in page", lambda nodes: any(
            n.role == "password text" and n.name == "Password" for n in nodes))
        every_control_is_named(nodes)
        assert {"LOGIN", "BACK"} <= set(named(nodes, "push button")), named(nodes, "push button")
        type_into(reader, xvfb, one(nodes, "text", "Username"), USER)
        type_into(reader, xvfb, one(nodes, "password text", "Password"), PASSWORD)
        texts_read_clearly(xvfb, wait_for_enabled(reader, "LOGIN"))
        reader.press(reader.wait_for_node("push button", "LOGIN"))

        # The expired password's change.
        nodes = past_the_expiry_notice(reader, "password text", "Confirm")
        every_control_is_named(nodes)
        type_into(reader, xvfb, one(nodes, "password text", "Old Password"), PASSWORD)
        type_into(reader, xvfb, one(nodes, "password text", "New Password"), NEW_PASSWORD)
        type_into(reader, xvfb, one(nodes, "password text", "Confirm"), NEW_PASSWORD)
        texts_read_clearly(xvfb, wait_for_enabled(reader, "DONE"))
        reader.press(reader.wait_for_node("push button", "DONE"))

        # The disclaimer: a dialog named by its title, its text read as it
        # is shown, its two answers.
        nodes = reader.wait_for("the disclaimer", lambda nodes: any(
            n.role == "dialog" and n.name == "Disclaimer" for n in nodes))
        assert any(DISCLAIMER in n.name for n in nodes if n.role == "label"), "\n".join(map(repr, nodes))
        assert {"Accept", "Decline"} <= set(named(nodes, "push button")), named(nodes, "push button")
        # It opens with the focus on its default answer, as every page
        # opens on a control.
        nodes = reader.wait_for("the focus on Accept", lambda nodes: any(
            n.role == "push button" and n.name == "Accept" and "focused" in n.states for n in nodes))
        texts_read_clearly(xvfb, inside(nodes, one(nodes, "dialog", "Disclaimer")))
        reader.press(one(nodes, "push button", "Accept"))

        # The desktop list: a list named by its label, an item per desktop.
        nodes = reader.wait_for("the desktop list", lambda nodes: any(
            n.role == "list" and n.name == "Desktop:" for n in nodes))
        every_control_is_named(nodes)
        assert [n.name for n in nodes if n.role == "list item"] == list(DESKTOPS)
        assert {"WINDOWED", "FULL-SCREEN", "CONNECT", "BACK"} <= set(named(nodes, "push button"))
        # The keys move the selection, and the focus goes with it: a screen
        # reader reads the desktop chosen.
        reader.wait_for("the focus in the desktop list", lambda nodes: any(
            "focused" in n.states and n.role in ("list", "list item") for n in nodes))
        for key, desktop in (("Down", DESKTOPS[0]), ("End", DESKTOPS[1]), ("Home", DESKTOPS[0])):
            xvfb.run("xdotool", "key", key)
            reader.wait_for("%s to focus %r" % (key, desktop), lambda nodes: [
                n.name for n in nodes if n.role == "list item" and "focused" in n.states
                and "selected" in n.states] == [desktop])
        texts_read_clearly(xvfb, wait_for_enabled(reader, "CONNECT"))


def test_the_qml_pages_controls_are_where_the_tree_places_them_and_read_clearly(tmp_path, xvfb, reader_module):
    """Under a window manager, which frames and places the window: a click
    at the middle of where the tree places a field focuses that field, and
    every enabled button and text the tree lists reads 4.5:1 or more from
    the pixels at its place."""
    manager = WindowManager(xvfb, str(tmp_path))
    client = start_accessible_client("qml", tmp_path / "home", xvfb)
    try:
        with walking(client):
            reader = Reader(reader_module, client.process)
            nodes = reader.wait_for("the address page", lambda nodes: any(
                n.role == "text" and n.name == "Host Address:" for n in nodes))
            type_into(reader, xvfb, one(nodes, "text", "Host Address:"), "broker.example.com")
            nodes = reader.wait_for("NEXT to read as enabled", lambda nodes: any(
                n.role == "push button" and n.name == "NEXT" and "enabled" in n.states for n in nodes))
            # SAVE (kept for a direct or edited connection) is drawn faded:
            # the tree says it is disabled.
            save = one(nodes, "push button", "SAVE")
            assert "enabled" not in save.states and "sensitive" not in save.states, save.states

            x, y, width, height = box(one(nodes, "text", "*Connection Name:"))
            xvfb.run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
            reader.wait_for("the click at its place to focus the name field", lambda nodes: any(
                n.role == "text" and n.name == "*Connection Name:" and "focused" in n.states for n in nodes))

            texts_read_clearly(xvfb, reader.showing())
    finally:
        manager.stop()

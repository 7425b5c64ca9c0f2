"""What a screen reader finds on the smart-card pages and in the session
window, in both views: the client on Xvfb with accessibility on, its AT-SPI
tree read over a private session bus (CTest runs this under
dbus-run-session). A SoftHSM2 token holds two keys with certificates of the
card CA the scripted broker insists on; its desktop is the stand-in host.
A screen-reader user tabs to "Sign in with a smart card" on the address page
and checks it, types a wrong PIN and then the right one on the PIN page,
moves the certificate choice to the other certificate and reaches the
session window, whose menu they open. Each field, button, check box, list,
notice and menu must have its role and the name the user sees; the PIN
field is password text, the desktop's picture a named canvas."""

import pytest

from accessible_walk import (description_of, every_control_is_named, named, one, reader_module,  # noqa: F401
                             start_accessible_client, tree_text, type_into, walking, xvfb)
from atspi_reader import Reader
from demo_card import add_identity, card_environment, make_card

FIRST = "Alice Card"
SECOND = "Alice Second Card"
PIN = "802461"
WRONG_PIN = "111111"
DESKTOP = "Card Desk"
CARD_BOX = "Sign in with a smart card"
PIN_FIELD = "Enter the PIN of your smart card:"
REFUSED = "The PIN was not accepted."
CHOICE = "Choose the certificate to sign in with:"
CAPTION = "Halvane Vorix Client - " + DESKTOP
PICTURE = "Remote desktop"
MENUS = {"Halvane Vorix Client", "Connection", "View"}
CONNECTION_MENU = {"Disconnect", "Send CTRL-ALT-DEL"}
# The address field and the button that goes on, in each view.
ADDRESS = {"qt": "Host name or IP address:", "qml": "Host Address:"}
GO_ON = {"qt": "OK", "qml": "NEXT"}
LIST_ROLES = ("list", "tree", "tree table", "table")
# A certificate's row: a list item, or the table cells of its line.
ROW_ROLES = ("list item", "table cell")


@pytest.fixture
def card(tmp_path):
    folder, pin = make_card(str(tmp_path / "card"), FIRST, PIN)
    add_identity(folder, pin, SECOND, "02")
    return folder, pin


def scenario(card_folder, port):
    return ("[connection]\nclient-certificate = require\nclient-ca = %s/card_ca.pem\n\n"
            "[desktop]\nid = card-desk\nname = %s\nip-address = 127.0.0.1\nport = %d\n"
            "connect-tag = CT-CARD-0123456789\n" % (card_folder, DESKTOP, port))


def focused(nodes):
    return [(n.role, n.name) for n in nodes if "focused" in n.states]


def tab_to(reader, xvfb, role, name, most=6):
    """Tab from the focused control on until the named one has the focus,
    as a keyboard user gets there."""
    nodes = reader.showing()
    for _ in range(most):
        if (role, name) in focused(nodes):
            return
        left = focused(nodes)
        xvfb.run("xdotool", "key", "Tab")
        nodes = reader.wait_for("Tab to move the focus on from %s" % left,
                                lambda nodes: focused(nodes) and focused(nodes) != left)
    assert (role, name) in focused(nodes), "%d Tabs did not reach the %s %r:\n%s" % (most, role, name,
                                                                                    tree_text(nodes))


def chosen_certificates(nodes):
    """The certificates whose rows read as selected."""
    return {who for n in nodes if n.role in ROW_ROLES and "selected" in n.states
            for who in (FIRST, SECOND) if n.name == who or n.name.endswith("CN = " + who)}


@pytest.mark.parametrize("view", ["qt", "qml"])
def test_the_card_pages_and_the_session_window_are_read_by_a_screen_reader(view, tmp_path, xvfb, reader_module, card,
                                                                            start_broker, standin_host):
    folder, pin = card
    broker = start_broker(scenario(folder, standin_host.port))
    client = start_accessible_client(view, tmp_path / "home", xvfb, args=("--desktop", DESKTOP),
                                     env=dict(card_environment(folder), SSL_CERT_FILE=broker.ca_file))
    with walking(client):
        reader = Reader(reader_module, client.process)

        # The address page: the card's check box is named and on the way
        # Tab takes from the address; Space checks it.
        nodes = reader.wait_for("the address page", lambda nodes: any(
            n.role == "text" and n.name == ADDRESS[view] for n in nodes))
        every_control_is_named(nodes)
        type_into(reader, xvfb, one(nodes, "text", ADDRESS[view]), broker.url)
        tab_to(reader, xvfb, "check box", CARD_BOX)
        xvfb.run("xdotool", "key", "space")
        reader.wait_for("%r to read as checked" % CARD_BOX, lambda nodes: any(
            n.role == "check box" and n.name == CARD_BOX and "checked" in n.states for n in nodes))
        if view == "qml":
            # Return on the focused box toggles it too, as Space does.
            for key, checked in (("Return", False), ("KP_Enter", True)):
                xvfb.run("xdotool", "key", key)
                reader.wait_for("%s to %s %r" % (key, "check" if checked else "uncheck", CARD_BOX), lambda nodes: any(
                    n.role == "check box" and n.name == CARD_BOX and ("checked" in n.states) == checked
                    and "focused" in n.states for n in nodes))
        reader.press(reader.wait_for_node("push button", GO_ON[view]))

        # The PIN: password text named by the prompt above it. A wrong PIN
        # first: the card's word on it is read on the page that asks again.
        nodes = reader.wait_for("the PIN page", lambda nodes: any(
            n.role == "password text" and n.name == PIN_FIELD for n in nodes))
        every_control_is_named(nodes)
        type_into(reader, xvfb, one(nodes, "password text", PIN_FIELD), WRONG_PIN)
        reader.press(reader.wait_for_node("push button", GO_ON[view]))
        nodes = reader.wait_for("the PIN page with the card's refusal", lambda nodes: any(
            n.role == "label" and n.name.startswith(REFUSED) for n in nodes) and any(
            n.role == "password text" and n.name == PIN_FIELD for n in nodes))
        every_control_is_named(nodes)
        if view == "qml":
            # The refusal is said where the focus is: the PIN field, which a
            # screen reader reads with its description.
            reader.wait_for("the focused PIN field to say the refusal", lambda nodes: any(
                n.role == "password text" and n.name == PIN_FIELD and "focused" in n.states
                and REFUSED in description_of(n) for n in nodes))
        type_into(reader, xvfb, one(nodes, "password text", PIN_FIELD), pin)
        reader.press(reader.wait_for_node("push button", GO_ON[view]))

        # The certificate choice: a list named by its prompt, each row read
        # by its holder; the arrow key moves the choice.
        nodes = reader.wait_for("the certificate choice", lambda nodes: any(
            n.role in LIST_ROLES and n.name == CHOICE for n in nodes))
        every_control_is_named(nodes)
        listing = next(n for n in nodes if n.role in LIST_ROLES and n.name == CHOICE)
        rows = [n.name for n in nodes if n.role in ROW_ROLES and n.depth > listing.depth and n.name in (FIRST, SECOND)]
        assert sorted(rows) == sorted([FIRST, SECOND]), tree_text(nodes)
        chosen = chosen_certificates(nodes)
        assert len(chosen) == 1, "not one chosen certificate:\n%s" % tree_text(nodes)
        other = ({FIRST, SECOND} - chosen).pop()
        reader.focus(listing)
        reader.wait_for("the focus in the certificate list", lambda nodes: any(
            "focused" in n.states and n.depth >= listing.depth and (n.name in (CHOICE, FIRST, SECOND)
                                                                    or "CN = Alice" in n.name)
            for n in nodes))
        xvfb.run("xdotool", "key", "Down")
        reader.wait_for("the choice of %r" % other, lambda nodes: chosen_certificates(nodes) == {other})
        reader.press(reader.wait_for_node("push button", GO_ON[view]))

        # The session window: named by its caption, the picture that takes
        # the keyboard a named canvas, the menus named by their titles, and
        # so is each item of a menu opened as a screen reader opens it.
        nodes = reader.wait_for("the session window with its picture", lambda nodes: any(
            n.role == "frame" and n.name == CAPTION for n in nodes) and any(
            n.role == "canvas" and n.name == PICTURE for n in nodes))
        every_control_is_named(nodes)
        assert MENUS <= set(named(nodes, "menu item")), tree_text(nodes)
        reader.press(one(nodes, "menu item", "Connection"))
        nodes = reader.wait_for("the Connection menu", lambda nodes: any(
            n.role == "popup menu" and n.name == "Connection" for n in nodes))
        every_control_is_named(nodes)
        assert CONNECTION_MENU <= set(named(nodes, "menu item")), tree_text(nodes)

"""The QML view on Xvfb, where no window manager hands the keyboard back to
the window when a dialog closes. The broker insists on the card and its own
certificate is not trusted, so the user is warned about it first (the widget
dialog). Once the user takes the certificate, the probe connects again and
the card signs in the handshake; here the card never answers (the tests'
card module holds C_Sign). The window shows the wait on its status page, and
the page has the keyboard: an Escape typed by xdotool, where the X server
sends the keys, stops the wait, the address page comes back and the card is
closed. The pages are read as a screen reader reads them (CTest runs this
under dbus-run-session)."""

import os
import secrets
import time

import pytest

import testview_harness as tv
from accessible_walk import reader_module, start_accessible_client, tree_text, type_into, walking, xvfb  # noqa: F401
from atspi_reader import Reader
from demo_card import card_environment, make_card

ADDRESS = "Host Address:"
PIN_FIELD = "Enter the PIN of your smart card:"
STATUS = "Determining endpoint type"


def wait_until(done, what, client, limit=60.0):
    deadline = time.monotonic() + limit
    while not done():
        if time.monotonic() > deadline:
            raise tv.HarnessError("waited in vain for %s; the log ends %s" % (what, client.log_text()[-2000:]))
        time.sleep(0.05)


def test_escape_on_the_status_page_after_the_warning_stops_a_signature_that_never_comes(tmp_path, xvfb,
                                                                                       reader_module, start_broker,
                                                                                       make_certs):
    module = os.environ.get("TEST_CARD_MODULE", "")
    if not os.path.exists(module):
        pytest.skip("TEST_CARD_MODULE does not name the tests' card module")
    folder, pin = make_card(str(tmp_path / "card"), "alice", "".join(secrets.choice("0123456789") for _ in range(8)))
    control = str(tmp_path / "card" / "reader")
    with open(control, "w") as f:
        f.write("journal=1\nhang=C_Sign\n")

    def signed():
        if not os.path.exists(control + ".journal"):
            return False
        with open(control + ".journal") as f:
            return "C_Sign" in f.read().split()

    # A self-signed broker: its certificate warns, and the user may take it.
    broker = start_broker("[connection]\nclient-certificate = require\nclient-ca = %s/card_ca.pem\n" % folder,
                          certificate=make_certs + "/self_signed.pem", key=make_certs + "/self_signed.key")
    client = start_accessible_client("qml", tmp_path / "home", xvfb, settings="smartcard_module=%s\n" % module,
                                     args=("-s", "1", "-b", broker.url, "--use-smartcard"),
                                     env=dict(card_environment(folder), HALV_TEST_CARD_CONTROL=control))
    try:
        with walking(client):
            reader = Reader(reader_module, client.process)
            nodes = reader.wait_for("the PIN page", lambda nodes: any(
                n.role == "password text" and n.name == PIN_FIELD for n in nodes))
            type_into(reader, xvfb, next(n for n in nodes if n.role == "password text"), pin)
            xvfb.run("xdotool", "key", "Return")

            # The warning, a dialog of its own: the user connects insecurely.
            nodes = reader.wait_for("the broker-certificate warning", lambda nodes: any(
                n.role == "push button" and n.name.strip() == "Connect Insecurely" for n in nodes))
            assert not signed(), "the card signed before the user took the broker's certificate"
            reader.press(next(n for n in nodes if n.role == "push button" and n.name.strip() == "Connect Insecurely"))
            client.wait_for_log("presenting client certificate")
            wait_until(signed, "the card's signature in the probe's handshake", client)

            # The status page, with its STOP, has the keyboard.
            nodes = reader.wait_for("the status page", lambda nodes: any(
                n.role == "label" and n.name == STATUS for n in nodes) and any(
                n.role == "push button" and n.name == "STOP" for n in nodes))
            assert not any(n.role == "text" and n.name == ADDRESS for n in nodes), tree_text(nodes)
            # The user presses Escape wherever the X server sends the keys.
            xvfb.run("xdotool", "key", "Escape")
            client.wait_for_log("The user stopped the wait: " + STATUS)
            client.wait_for_log("The smart card is closed: its PIN is asked for again")
            reader.wait_for("the address page again", lambda nodes: any(
                n.role == "text" and n.name == ADDRESS for n in nodes))
            assert client.is_running()
    finally:
        # The card answers at last: nothing is left inside it.
        with open(control, "w") as f:
            f.write("journal=1\n")


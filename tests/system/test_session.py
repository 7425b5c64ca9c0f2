"""A session through the test view: the client signs in to the scripted
broker, whose desktop is the stand-in session host, and the host ends the
session with a disconnect cause."""

import testview_harness as tv

from test_sign_in import connection_manager_scenario, finish, sign_in_expected, sign_in_to_desktops, start

# Pages a harness may see while a session runs: the session library's
# activity report publishes the plain session page as well.
IN_SESSION = ("STATUS_MSG", "IN_SESSION_VIEW", "IN_SESSION_VIEW_ACTIVE")


def test_the_hosts_cause_ends_the_session_and_the_sign_in_comes_back(start_broker, start_client, standin_host):
    broker = start_broker(connection_manager_scenario(standin_host.port))
    client = start_client(broker.ca_file)
    harness = start(client)
    with sign_in_expected(client):
        sign_in_to_desktops(harness, broker.url, "alice")
        page = harness.set_desktop("Windows A")
        harness.expect_page("IN_SESSION_VIEW_ACTIVE", first=page, passing=("STATUS_MSG", "IN_SESSION_VIEW"))
    accepted = standin_host.wait_for("ACCEPTED")
    assert standin_host.wait_for("LINE %s HELLO S-100" % accepted.split()[1])
    shown = len(client.pages_shown())
    standin_host.command("drop %s 258" % accepted.split()[1])
    # The page lasts only until the next sign-in starts, often shorter than
    # a harness's look: the test server's own notice of it counts.
    client.wait_for_page_shown("IN_SESSION_VIEW_DISCONNECTED", since=shown)
    harness.expect_page("ENTER_BROKER_URL", passing=IN_SESSION + ("IN_SESSION_VIEW_DISCONNECTED", "STATUS_MSG"))
    client.wait_for_log("In-session processing complete (disconnect=258)")
    client.wait_for_log("Connection status has changed:connected")
    finish(harness, client)

"""A session on the older in-session path ("--use-old-in-session"): the
client signs in to the scripted broker, shows the stand-in host's session in
its own windows, and returns to the sign-in (or ends) when the host drops the
session."""

from test_sign_in import connection_manager_scenario, finish, sign_in_expected, sign_in_to_desktops, start

# Windowed, with the topology lines (level 3) in the log.
OLDER_PATH = ("--use-old-in-session", "-w", "-l", "3")
# Pages a harness may see from choosing the desktop until the session ends.
ON_THE_WAY = ("STATUS_MSG", "IN_SESSION_VIEW", "IN_SESSION_VIEW_ACTIVE", "IN_SESSION_VIEW_DISCONNECTED",
              "SELECT_DESKTOP")


def session_on_the_older_path(start_broker, start_client, standin_host, extra=()):
    broker = start_broker(connection_manager_scenario(standin_host.port))
    client = start_client(broker.ca_file, args=OLDER_PATH + tuple(extra))
    harness = start(client)
    with sign_in_expected(client):
        sign_in_to_desktops(harness, broker.url, "alice")
        harness.set_desktop("Windows A")
    connection = standin_host.wait_for("ACCEPTED").split()[1]
    assert standin_host.wait_for("LINE %s HELLO S-100" % connection)
    return harness, client, connection


def test_the_host_drops_the_session_and_the_sign_in_comes_back(start_broker, start_client, standin_host):
    harness, client, connection = session_on_the_older_path(start_broker, start_client, standin_host)
    standin_host.command("drop %s 258" % connection)
    harness.expect_page("ENTER_BROKER_URL", passing=ON_THE_WAY)
    # The log is written on a thread of its own, a little later.
    client.wait_for_log("Setting topology for 1 display.")
    client.wait_for_log("In-session processing complete")
    finish(harness, client)


def test_quit_after_disconnect_ends_the_client_after_the_drop(start_broker, start_client, standin_host):
    harness, client, connection = session_on_the_older_path(start_broker, start_client, standin_host,
                                                            extra=("--quit-after-disconnect",))
    standin_host.command("drop %s 258" % connection)
    status = client.wait()
    assert status == 0, client.stderr_text()[-3000:] + client.log_text()[-3000:]

"""The built client signs in as a user would, driven through its test view
against the scripted broker over HTTPS, with no window."""

import contextlib
import os

import pytest

import testview_harness as tv

PASSWORD = "Sekr1t-Pa55-word"
CONNECT_TAG = "CONNECT-TAG-0123456789abcdef"

# Pages a harness may see between choosing a desktop and the next sign-in:
# progress, and the session's end when its target refuses.
AFTER_A_SESSION = ("STATUS_MSG", "IN_SESSION_VIEW_DISCONNECTED")

# Log lines that name why a sign-in stopped before its first page; a failed
# sign-in says which, so the report names the cause rather than a timeout.
# The program under test always has its sign-in and both broker kinds, so
# none of these is a reason to skip: a probe that found no broker kind (the
# second line) is a failure like any other.
SIGN_IN_STOPPED = {
    "This build has no sign-in phase": "the program has only its placeholder sign-in controller",
    "No ConnectionBrokerClient client instantiated!": "the broker-type probe found no broker kind",
}


SCENARIOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "broker", "scenarios")


def scenario(name, target_port, **values):
    """A shared scenario template with this test's password, target port and
    connect tag filled in."""
    with open(os.path.join(SCENARIOS, name), encoding="utf-8") as template:
        text = template.read()
    return text % dict(values, password=PASSWORD, port=target_port, tag=CONNECT_TAG)


@contextlib.contextmanager
def sign_in_expected(client):
    """Fails with the cause the program's log names when the sign-in stopped
    before its first page."""
    try:
        yield
    except tv.HarnessError as error:
        log = client.log_text()
        for line, reason in SIGN_IN_STOPPED.items():
            if line in log:
                pytest.fail("%s (%s): %s" % (reason, line, error))
        raise


def connection_manager_scenario(target_port, extra=""):
    return scenario("system_connection_manager.scenario", target_port, extra=extra)


def kelm_scenario(target_port):
    return scenario("system_kelm.scenario", target_port)


def start(client):
    harness = tv.TestViewHarness(client.connect())
    harness.start()
    return harness


def sign_in_to_desktops(harness, url, user, domain="CORP"):
    harness.expect_page("ENTER_BROKER_URL")
    page = harness.set_broker_url(url)
    page = harness.expect_page("ENTER_DOMAIN_LOGIN", first=page)
    page = harness.set_domain_login(user, PASSWORD, domain)
    return harness.expect_page("SELECT_DESKTOP", first=page)


def finish(harness, client):
    harness.quit()
    assert client.wait() == 0


def assert_password_never_written(client, broker):
    for name, text in (("log", client.log_text()), ("stdout", client.stdout_text()),
                       ("stderr", client.stderr_text()), ("broker record", broker.records())):
        assert PASSWORD not in text, "the password is in the client's %s" % name


def test_connection_manager_password_sign_in_and_desktop_by_name(start_broker, start_client, refused_port):
    broker = start_broker(connection_manager_scenario(refused_port))
    client = start_client(broker.ca_file)
    harness = start(client)
    with sign_in_expected(client):
        desktops = sign_in_to_desktops(harness, broker.url, "alice")
        assert sorted(desktops.return_args) == ["Windows A", "Windows B"]
        assert desktops.security_mode.mode == tv.Response.SECURITY_GOOD
        page = harness.set_desktop("Windows A")
        # The session ends at once (its target refuses); the client then
        # offers a new sign-in.
        harness.expect_page("ENTER_BROKER_URL", first=page, passing=AFTER_A_SESSION)
    client.wait_for_log("Instantiating VorixBrokerClient")
    client.wait_for_log("Session details: 127.0.0.1::%d::" % refused_port)
    assert CONNECT_TAG not in client.log_text(), "the connect tag is shown in full"
    assert "get-resource-list" in broker.records()
    finish(harness, client)
    assert_password_never_written(client, broker)


def test_the_heap_is_readied_while_the_address_page_waits(start_client, make_certs):
    client = start_client(os.path.join(make_certs, "ca.pem"), args=("--log-level", "3"))
    harness = start(client)
    with sign_in_expected(client):
        harness.expect_page("ENTER_BROKER_URL")
        client.wait_for_log("Heap made resident ahead of the sign-in")
    finish(harness, client)


def test_kelm_password_sign_in_and_desktop_by_name(start_broker, start_client, refused_port):
    broker = start_broker(kelm_scenario(refused_port))
    client = start_client(broker.ca_file, settings={"enable_zembra_kelm": 1})
    harness = start(client)
    with sign_in_expected(client):
        desktops = sign_in_to_desktops(harness, broker.url, "erin")
        assert list(desktops.return_args) == ["Kelm One"]
        page = harness.set_desktop("Kelm One")
        harness.expect_page("ENTER_BROKER_URL", first=page, passing=AFTER_A_SESSION)
    client.wait_for_log("Instantiating KelmBrokerClient")
    client.wait_for_log("Session details: 127.0.0.1::%d::" % refused_port)
    assert CONNECT_TAG not in client.log_text()
    assert "get-desktop-connection" in broker.records()
    finish(harness, client)
    assert_password_never_written(client, broker)


@pytest.mark.parametrize("answer, next_page", [("ACCEPT", "ENTER_DOMAIN_LOGIN"), ("CANCEL", "ENTER_BROKER_URL")])
def test_certificate_failure_answered(start_broker, start_client, make_certs, refused_port, answer, next_page):
    # A self-signed broker certificate: a warning the user may accept.
    broker = start_broker(connection_manager_scenario(refused_port), certificate=make_certs + "/self_signed.pem",
                          key=make_certs + "/self_signed.key")
    client = start_client(make_certs + "/ca.pem")
    harness = start(client)
    with sign_in_expected(client):
        harness.expect_page("ENTER_BROKER_URL")
        page = harness.set_broker_url(broker.url)
        failure = harness.expect_page("CERTIFICATE_FAIL_MSG", first=page)
        details = failure.certificate_failure
        assert details.warning_only
        assert details.host_name == "127.0.0.1"
        assert details.cert_info.issued_to.common_name
        assert [f.type for f in details.cert_info.fingerprints] == [tv.Response.SIGNATURE_ALGORITHM_MD5,
                                                                    tv.Response.SIGNATURE_ALGORITHM_SHA1]
        assert failure.HasField("security_mode")
        page = harness.navigate(answer)
        harness.expect_page(next_page, first=page)
    finish(harness, client)


def test_a_word_as_security_mode_still_warns(start_broker, start_client, make_certs, refused_port):
    # "warn" is no mode number: it counts as unset, so the default (warn)
    # holds and the self-signed certificate is shown, not let through.
    broker = start_broker(connection_manager_scenario(refused_port), certificate=make_certs + "/self_signed.pem",
                          key=make_certs + "/self_signed.key")
    client = start_client(make_certs + "/ca.pem", settings={"security_mode": "warn"})
    harness = start(client)
    with sign_in_expected(client):
        harness.expect_page("ENTER_BROKER_URL")
        page = harness.set_broker_url(broker.url)
        failure = harness.expect_page("CERTIFICATE_FAIL_MSG", first=page)
        assert failure.certificate_failure.warning_only
    client.wait_for_log("The setting security_mode in ")
    finish(harness, client)


def test_a_certificate_store_that_cannot_be_written_is_told(start_broker, start_client, make_certs, refused_port,
                                                            tmp_path):
    # A folder where the file of accepted certificates belongs: the
    # certificate cannot be remembered, and the user is told before deciding.
    store = tmp_path / "home" / ".cert_store"
    store.mkdir(parents=True)
    broker = start_broker(connection_manager_scenario(refused_port), certificate=make_certs + "/self_signed.pem",
                          key=make_certs + "/self_signed.key")
    client = start_client(make_certs + "/ca.pem")
    harness = start(client)
    with sign_in_expected(client):
        harness.expect_page("ENTER_BROKER_URL")
        page = harness.set_broker_url(broker.url)
        error = harness.expect_page("ERROR_MSG", first=page)
        assert "could not be remembered" in error.return_args[0]
        assert str(store) in error.return_args[0]
        page = harness.navigate("ACCEPT")
        harness.expect_page("CERTIFICATE_FAIL_MSG", first=page)
    finish(harness, client)


def test_unknown_desktop_name_is_unexpected(start_broker, start_client, refused_port):
    broker = start_broker(connection_manager_scenario(refused_port))
    client = start_client(broker.ca_file)
    harness = start(client)
    with sign_in_expected(client):
        sign_in_to_desktops(harness, broker.url, "alice")
        answer = harness.set_desktop("Windows C")
    assert tv.page_name(answer) == "UNEXPECTED_STATE"
    assert list(answer.return_args) == ["Could not find a match for desktop:Windows C"]
    assert not answer.HasField("cursor_mode")
    finish(harness, client)
    assert_password_never_written(client, broker)

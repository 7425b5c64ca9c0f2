"""The built client against hostile peers: a broker (or anything on the path
to it) that sends replies built to crash or stall a parser, and input typed
through the test view that the requests cannot carry. Each case must leave
the client running, show the error the user would see, and let the next,
sound exchange sign in."""

import time

import pytest

import testview_harness as tv

PASSWORD = "Sekr1t-Pa55-word"
# What the user sees of any failed exchange with the broker; the log says why.
COMMUNICATION_FAILED = "Error:Failed to communicate with the Connection Manager."


def scenario(extra=""):
    return """
[account]
user = alice
password = %s
domain = CORP

[desktop]
id = win-a
name = Windows A
%s
""" % (PASSWORD, extra)


def inject(request, **keys):
    lines = ["[inject]", "request = %s" % request]
    lines += ["%s = %s" % (key.replace("_", "-"), value) for key, value in keys.items()]
    return "\n".join(lines) + "\n"


def resource_list(name, identifier):
    return ('<?xml version="1.0"?><vorix-broker version="2.1"><get-resource-list-resp><result>'
            '<result-id>LIST_SUCCESSFUL</result-id><result-str></result-str></result><resource>'
            '<resource-name>%s</resource-name><resource-id>%s</resource-id><resource-type>DESKTOP</resource-type>'
            '<resource-state>READY</resource-state><protocols><protocol>VORIX</protocol></protocols></resource>'
            '</get-resource-list-resp></vorix-broker>' % (name, identifier))


def start(client):
    harness = tv.TestViewHarness(client.connect())
    harness.start()
    return harness


def error_text(page):
    assert tv.page_name(page) == "ERROR_MSG", "expected an error page, saw %s %s" % (
        tv.page_name(page), list(page.return_args))
    return page.return_args[0]


def sign_in(harness, url, password=PASSWORD):
    page = harness.set_broker_url(url)
    page = harness.expect_page("ENTER_DOMAIN_LOGIN", first=page)
    page = harness.set_domain_login("alice", password, "CORP")
    return harness.expect_page("SELECT_DESKTOP", first=page)


def settled(harness, page):
    """The first page after page that is not the progress page."""
    deadline = time.monotonic() + 60
    while tv.page_name(page) == "STATUS_MSG" and time.monotonic() < deadline:
        time.sleep(0.05)
        page = harness.query()
    return page


def back_to_address(harness, page):
    """Dismisses an error page and follows the client back to the address page."""
    page = settled(harness, harness.navigate("ACCEPT"))
    for _ in range(5):
        name = tv.page_name(page)
        if name == "ENTER_BROKER_URL":
            return page
        page = settled(harness, harness.navigate("CANCEL"))
    raise tv.HarnessError("never back at the address page: %s" % tv.page_name(page))


def finish(harness, client):
    harness.quit()
    assert client.wait() == 0


# A reply that fails one step of the sign-in; the next try gets sound replies.
@pytest.mark.parametrize("keys, logged", [
    ({"deep_nesting": 100000}, "Reply refused: elements nested deeper than 64 levels"),
    ({"raw": "<vorix-broker version=\"2.1\">" + "<a>" * 64 + "</a>" * 64 + "</vorix-broker>"},
     "Reply refused: elements nested deeper than 64 levels"),
])
def test_hostile_reply_gives_an_error_and_the_next_sign_in_works(start_broker, start_client, keys, logged):
    broker = start_broker(scenario(inject("hello", **keys)))
    client = start_client(broker.ca_file)
    harness = start(client)
    harness.expect_page("ENTER_BROKER_URL")
    page = harness.set_broker_url(broker.url)
    page = harness.expect_page("ERROR_MSG", first=page, passing=("STATUS_MSG", "ENTER_BROKER_URL"))
    assert error_text(page) == COMMUNICATION_FAILED
    client.wait_for_log(logged)
    # The client may go back to the address or try the broker again at once.
    page = settled(harness, harness.navigate("ACCEPT"))
    if tv.page_name(page) == "ENTER_BROKER_URL":
        desktops = sign_in(harness, broker.url)
    else:
        harness.expect_page("ENTER_DOMAIN_LOGIN", first=page)
        page = harness.set_domain_login("alice", PASSWORD, "CORP")
        desktops = harness.expect_page("SELECT_DESKTOP", first=page)
    assert list(desktops.return_args) == ["Windows A"]
    assert client.process.poll() is None, "the client ended"
    finish(harness, client)


# The same reply framed as an attacker would trickle it still signs in.
def test_reply_trickled_byte_by_byte_signs_in(start_broker, start_client):
    broker = start_broker(scenario(inject("*", trickle=1, times=100)))
    client = start_client(broker.ca_file)
    harness = start(client)
    harness.expect_page("ENTER_BROKER_URL")
    desktops = sign_in(harness, broker.url)
    assert list(desktops.return_args) == ["Windows A"]
    finish(harness, client)


def test_password_with_a_nul_is_refused_with_an_error(start_broker, start_client):
    broker = start_broker(scenario())
    client = start_client(broker.ca_file)
    harness = start(client)
    harness.expect_page("ENTER_BROKER_URL")
    page = harness.set_broker_url(broker.url)
    harness.expect_page("ENTER_DOMAIN_LOGIN", first=page)
    page = harness.set_domain_login("alice", "Sekr1t\x00-Pa55", "CORP")
    page = harness.expect_page("ERROR_MSG", first=page, passing=("STATUS_MSG", "ENTER_DOMAIN_LOGIN"))
    assert error_text(page) == COMMUNICATION_FAILED
    client.wait_for_log("Request not sent: control character 0")
    assert client.process.poll() is None, "the client ended"
    assert "Sekr1t" not in broker.records()
    back_to_address(harness, page)
    assert list(sign_in(harness, broker.url).return_args) == ["Windows A"]
    finish(harness, client)


def test_broker_identifier_with_a_nul_never_reaches_a_request(start_broker, start_client):
    broker = start_broker(scenario(inject("get-resource-list", raw=resource_list("Windows N", "win-a&#0;x"))))
    client = start_client(broker.ca_file)
    harness = start(client)
    harness.expect_page("ENTER_BROKER_URL")
    desktops = sign_in(harness, broker.url)
    assert list(desktops.return_args) == ["Windows N"]
    page = harness.set_desktop("Windows N")
    page = harness.expect_page("ERROR_MSG", first=page, passing=("STATUS_MSG", "SELECT_DESKTOP"))
    assert error_text(page) == COMMUNICATION_FAILED
    client.wait_for_log("Request not sent: control character 0")
    assert "win-a" not in broker.records().split("get-resource-list", 1)[1]
    assert client.process.poll() is None, "the client ended"
    finish(harness, client)


def test_broker_text_that_is_not_utf8_reaches_the_harness_as_replacement_characters(start_broker, start_client):
    name = "Win\udcff\udcfe A"  # bytes 0xFF 0xFE in the scenario file
    broker = start_broker(scenario(inject("get-resource-list", raw=resource_list(name, "win-a"))))
    client = start_client(broker.ca_file)
    harness = start(client)
    harness.expect_page("ENTER_BROKER_URL")
    desktops = sign_in(harness, broker.url)
    assert list(desktops.return_args) == ["Win\ufffd\ufffd A"]
    finish(harness, client)


@pytest.mark.parametrize("length", [2049, 100000])
def test_overlong_address_is_refused_and_a_sound_one_signs_in(start_broker, start_client, length):
    broker = start_broker(scenario())
    client = start_client(broker.ca_file)
    harness = start(client)
    harness.expect_page("ENTER_BROKER_URL")
    page = harness.set_broker_url("https://" + "b" * (length - 8))
    page = harness.expect_page("ERROR_MSG", first=page, passing=("STATUS_MSG", "ENTER_BROKER_URL"))
    assert "longer than 2048 characters" in error_text(page)
    back_to_address(harness, page)
    assert list(sign_in(harness, broker.url).return_args) == ["Windows A"]
    finish(harness, client)

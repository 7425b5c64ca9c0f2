"""The built client's test server as a harness meets it: start-up, status,
framing faults and the end of the program."""

import pytest

import testview_harness as tv


@pytest.fixture
def client(start_client, tmp_path):
    return start_client(str(tmp_path / "no-ca.pem"))


def test_start_then_status_then_quit(client):
    with client.connect() as connection:
        harness = tv.TestViewHarness(connection)
        started = harness.start()
        assert started.response_trans_id == 1
        assert not started.HasField("cursor_mode")
        page = harness.expect_page("ENTER_BROKER_URL")
        assert page.HasField("cursor_mode")
        assert page.response_trans_id > 1
        harness.quit()
    assert client.wait() == 0
    assert "Received quit command" in client.log_text()


def test_starts_without_a_display_or_a_chosen_platform(start_client, tmp_path):
    # The test view shows no window, so a machine without a display (a CI
    # runner, a session over ssh) runs it as it is, with no toolkit platform
    # named for it.
    client = start_client(str(tmp_path / "no-ca.pem"),
                          env={"DISPLAY": None, "WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": None})
    assert not {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"} & set(client.environment())
    with client.connect() as connection:
        harness = tv.TestViewHarness(connection)
        harness.start()
        harness.expect_page("ENTER_BROKER_URL")
        harness.quit()
    assert client.wait() == 0


def test_oversized_frame_closes_only_its_connection(client):
    with client.connect() as bad:
        bad.send_raw(tv.HEADER.pack(1024 * 1024 + 1))
        bad.expect_closed()
    with client.connect() as good:
        harness = tv.TestViewHarness(good)
        harness.start()
        harness.expect_page("ENTER_BROKER_URL")
        harness.quit()
    assert client.wait() == 0


@pytest.mark.parametrize("frame", [tv.HEADER.pack(0), tv.frame(b"\xff\xff\xff")],
                         ids=["zero_length", "malformed"])
def test_unreadable_frame_is_skipped_and_the_connection_stays_open(client, frame):
    with client.connect() as connection:
        connection.send_raw(frame)
        harness = tv.TestViewHarness(connection)
        started = harness.start()
        assert started.page == tv.Response.APPLICATION_STARTED, "the unreadable frame was answered"
        harness.expect_page("ENTER_BROKER_URL")
        harness.quit()
    assert client.wait() == 0
    assert "could not be read: skipped" in client.log_text()


def test_harness_leaving_keeps_the_client(client):
    with client.connect() as first:
        harness = tv.TestViewHarness(first)
        harness.start()
        harness.expect_page("ENTER_BROKER_URL")
        # A request that waits for a page change, then the harness leaves.
        first.send(harness.request(tv.Request.SET_DOMAIN_LOGIN))
    with client.connect() as second:
        harness = tv.TestViewHarness(second)
        assert harness.start().page == tv.Response.APPLICATION_STARTED
        harness.quit()
    assert client.wait() == 0

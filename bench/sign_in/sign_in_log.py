"""The client's log as the sign-in benchmarks read it: its stamped lines,
and the marks of a sign-in (the address's arrival, the end of the sign-in,
the hand-over, the session's first page) with the time its pages waited for
the user."""
import calendar
import re
import time

SIGNED_IN = "Pre-session processing complete"
# The session library's first line inside Vorix_Connect: the hand-over.
HAND_OVER = re.compile(r":Connect: ip=")
STAMP = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})Z> .*?:(.*)$")
# The test server's notice for every page it publishes.
NOTICE = re.compile(r"test server page \d+ is ([A-Z_]+)")
# Pages the user answers: the client waits from their notice to the answer.
USER_PAGES = {"ENTER_DOMAIN_LOGIN": ":SET_DOMAIN_LOGIN,", "SELECT_DESKTOP": ":SET_DESKTOP,"}


def log_events(text):
    """(seconds, message) of every stamped line of the client's log. The
    stamps are UTC, as the fault sampler's wall clock is."""
    events = []
    for line in text.splitlines():
        match = STAMP.match(line)
        if match:
            stamp = match.group(1)
            when = calendar.timegm(time.strptime(stamp[:19], "%Y-%m-%dT%H:%M:%S")) + int(stamp[20:23]) / 1000.0
            events.append((when, match.group(2)))
    return events


def sign_in_marks(text):
    """When the address arrived, the sign-in ended, `Connect` came and the
    session's first page showed (seconds; None for a line not found, and for
    the session's page when the first page after `Connect` is not one), and
    how long the pages waited for the user in between."""
    start = end = signed_in = session_page = None
    awaited = None  # the request that answers the page shown, while it waits
    waiting_since = None
    waited = 0.0
    for when, message in log_events(text):
        if start is None:
            if "receive request" in message and ":SET_BROKER_URL," in message:
                start = when
            continue
        notice = NOTICE.search(message)
        if notice and notice.group(1) in USER_PAGES:
            awaited, waiting_since = USER_PAGES[notice.group(1)], when
        elif awaited is not None and "receive request" in message and awaited in message:
            waited += when - waiting_since
            awaited = waiting_since = None
        elif signed_in is None and SIGNED_IN in message:
            signed_in = when
        elif signed_in is not None and end is None and HAND_OVER.search(message):
            end = when
        elif end is not None and notice:
            if notice.group(1).startswith("IN_SESSION_VIEW"):
                session_page = when
            break
    return (start, signed_in, end, session_page), waited

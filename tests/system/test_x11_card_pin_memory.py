"""No copy of a smart card's PIN is left in the running client once the card
has checked it. The client signs in with a SoftHSM2 token (made here, with a
PIN of random digits) to the scripted broker, which insists on the card's
certificate, and reaches the stand-in host; the PIN comes from --sc-pin, or
is typed by xdotool into the QML page or the widget dialog on Xvfb. Then
every page the process holds is read through /proc/PID/mem and searched for
the PIN as ASCII (which is its UTF-8) and as UTF-16LE, Qt's own encoding.

The address sanitizer keeps freed memory unchanged for a while (its
quarantine), so a copy freed without being wiped is found as surely as a
live one."""

import os
import re
import secrets
import struct
import subprocess
import time

import pytest

import testview_harness as tv
from conftest import program
from demo_card import card_environment, make_card
from test_x11_session import Xvfb
from view_client import ViewClient

PAGE = 4096
# Larger mappings than this are the sanitizer's shadow memory (some 15 TiB of
# address space, most of it never touched): it holds shadow bytes, never the
# program's data, and reading it whole would take hours.
SHADOW_SIZE = 1 << 40
# Mappings larger than this are read page by page, only where pages exist.
SPARSE_SIZE = 64 << 20

PIN_DIALOG_WIDTH = 380  # the widget PIN dialog's form, the only one of its width


def readable_mappings(pid):
    """(start, end, description) of every readable mapping with pages in memory."""
    mappings = []
    current = None
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            head = re.match(r"^([0-9a-f]+)-([0-9a-f]+) (\S+)", line)
            if head:
                current = None
                if head.group(3).startswith("r"):
                    current = [int(head.group(1), 16), int(head.group(2), 16), line.strip()]
            elif line.startswith("Rss:") and current and int(line.split()[1]) > 0:
                mappings.append(tuple(current))
    return mappings


def present_runs(pid, start, end):
    """The runs of pages of [start, end) that are in memory or swapped out."""
    with open("/proc/%d/pagemap" % pid, "rb") as pagemap:
        pagemap.seek(start // PAGE * 8)
        entries = pagemap.read((end - start) // PAGE * 8)
    runs = []
    for index in range(len(entries) // 8):
        (entry,) = struct.unpack_from("<Q", entries, index * 8)
        if not entry & (3 << 62):
            continue
        address = start + index * PAGE
        if runs and runs[-1][1] == address:
            runs[-1][1] = address + PAGE
        else:
            runs.append([address, address + PAGE])
    return runs


def find_in_memory(pid, needles):
    """Where each needle (name -> bytes) is in the process's memory, and how
    many bytes were read."""
    found = []
    read = 0
    with open("/proc/%d/mem" % pid, "rb", buffering=0) as memory:
        for start, end, description in readable_mappings(pid):
            if end - start >= SHADOW_SIZE:
                continue
            runs = present_runs(pid, start, end) if end - start > SPARSE_SIZE else [(start, end)]
            for run_start, run_end in runs:
                try:
                    memory.seek(run_start)
                    data = memory.read(run_end - run_start)
                except OSError:
                    continue  # a guard page, or unmapped meanwhile
                read += len(data)
                for name, needle in needles.items():
                    for match in re.finditer(re.escape(needle), data):
                        found.append("%s at 0x%x in %s" % (name, run_start + match.start(), description))
    return found, read


def encodings(text):
    return {"ASCII/UTF-8": text.encode("utf-8"), "UTF-16LE": text.encode("utf-16-le")}


def wait_until(what, done, describe, limit=60.0):
    deadline = time.monotonic() + limit
    while not done():
        if time.monotonic() > deadline:
            raise tv.HarnessError("waited in vain for %s; %s" % (what, describe()))
        time.sleep(0.05)


def visible_windows(xvfb, pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           env=dict(os.environ, DISPLAY=xvfb.display), capture_output=True, text=True)
    return found.stdout.split()


def window_width(xvfb, window):
    try:
        shape = xvfb.run("xdotool", "getwindowgeometry", "--shell", window)
    except subprocess.CalledProcessError:
        return None  # gone meanwhile
    return int(re.search(r"WIDTH=(\d+)", shape).group(1))


def pin_window(xvfb, client, ui_type):
    """The window that asks for the PIN: the QML view's one window, or the
    widget view's PIN dialog."""
    chosen = []

    def shown():
        for window in visible_windows(xvfb, client.process.pid):
            if ui_type == "qml" or window_width(xvfb, window) == PIN_DIALOG_WIDTH:
                chosen.append(window)
                return True
        return False

    wait_until("the window asking for the PIN", shown,
               lambda: "windows: %s; log ends %s" % (visible_windows(xvfb, client.process.pid),
                                                    client.log_text()[-1500:]))
    return chosen[0]


@pytest.fixture
def card(tmp_path):
    """A SoftHSM2 token with alice's key and certificate, under a PIN of
    twelve random digits: (folder, PIN)."""
    return make_card(str(tmp_path / "card"), "alice", "".join(secrets.choice("0123456789") for _ in range(12)))


@pytest.fixture
def xvfb():
    server = Xvfb("1280x1024x24")
    yield server
    server.stop()


@pytest.mark.parametrize("ui_type,given", [("qml", True), ("qml", False), ("qt", False)],
                         ids=["sc-pin option", "QML page", "widget dialog"])
def test_no_copy_of_the_pin_is_left_in_memory_after_a_card_sign_in(tmp_path, xvfb, card, start_broker,
                                                                   standin_host, ui_type, given):
    folder, pin = card
    desktop = "Card Desk %s" % secrets.token_hex(6)
    broker = start_broker("[connection]\nclient-certificate = require\nclient-ca = %s/card_ca.pem\n\n"
                          "[desktop]\nid = card-desk\nname = %s\nip-address = 127.0.0.1\nport = %d\n"
                          "connect-tag = CT-CARD-0123456789\n" % (folder, desktop, standin_host.port))
    args = ["-w", "-l", "3", "-b", broker.url, "--use-smartcard", "--desktop", desktop]
    if given:
        args += ["--sc-pin", pin]
    client = ViewClient(ui_type, program("VORIX_CLIENT"), str(tmp_path / "home"), args=args,
                        env={"QT_QPA_PLATFORM": "xcb", "DISPLAY": xvfb.display, "SSL_CERT_FILE": broker.ca_file,
                             **card_environment(folder)})
    try:
        client.start()
        if not given:
            wait_until("the card to be opened", lambda: "Smart card \"Halvane Demo Card\" opened" in client.log_text(),
                       lambda: "the log ends %s" % client.log_text()[-1500:])
            window = pin_window(xvfb, client, ui_type)
            xvfb.run("xdotool", "windowfocus", "--sync", window)
            xvfb.run("xdotool", "type", "--delay", "20", pin)
            xvfb.run("xdotool", "key", "Return")
        wait_until("the card to accept the PIN", lambda: "The smart card accepted the PIN" in client.log_text(),
                   lambda: "the log ends %s" % client.log_text()[-1500:])
        standin_host.wait_for("ACCEPTED")
        wait_until("the session's start in the log", lambda: "Connect: ip=127.0.0.1" in client.log_text(),
                   lambda: "the log ends %s" % client.log_text()[-1500:])
        assert client.is_running()

        found, read = find_in_memory(client.process.pid,
                                     dict(("PIN as " + name, needle) for name, needle in encodings(pin).items()))
        assert not found, "the PIN is still in the client's memory:\n" + "\n".join(found[:20])
        # The scan sees the program's data: the desktop's name the broker
        # sent is there.
        control, _ = find_in_memory(client.process.pid, encodings(desktop))
        assert control, "the scan of %d bytes did not find the desktop's name either" % read
        assert pin not in client.log_text()
    finally:
        client.stop()

#!/usr/bin/python3
"""Many sessions in one client run: descriptors, threads and resident memory
at the start of each session, driven through the test view.

The client signs in by itself ("--repeat-sessions N" with the broker, user,
password, domain and desktop on its command line and "--remember-credential")
to the scripted broker, whose desktop is the stand-in session host. Each
session: statistics, one snapshot, then the end from the menu (or from the
host, in a build whose session shows no windows). At each
IN_SESSION_VIEW_ACTIVE the script samples /proc/<pid>: open descriptors,
threads, VmRSS, and the seconds since the sign-in of that session began.
Prints a row per session and the growth from session 10 on.

  PYTHONPATH=<build>/Tools/testview_client/python \\
  /usr/bin/python3 session_soak.py --client <build>/client/vorix_client \\
      --broker <build>/tests/fixtures/broker/scripted_broker \\
      --host <build>/stand_in/vorix_session/vorix_standin_host [--kind kelm] [--sessions 50]

Run against a Release build (-DCMAKE_BUILD_TYPE=Release -DHALV_BUILD_TESTS=ON
-DHALV_BUILD_BENCH=ON). Targets: descriptors and threads flat, RSS within
4 MiB from session 10 on.
"""

import argparse
import os
import queue
import subprocess
import tempfile
import threading
import time

import sys


sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from harness_path import find_harness  # noqa: E402

find_harness()
import testview_harness as tv  # noqa: E402

PASSWORD = "Soak-Pa55"

ACCOUNT = """
[account]
user = %(user)s
password = %(password)s
domain = CORP

[desktop]
id = d-1
name = %(desktop)s
ip-address = 127.0.0.1
port = %(port)d
connect-tag = CONNECT-TAG-0123456789
"""

# The connection-manager path answers only HTTP errors, so the client's probe
# finds the Kelm broker at the same address.
KELM_ONLY = """
[inject]
protocol = vorix
request = *
times = 1000000
http-status = 404
"""

KINDS = {"connection-manager": ("alice", "Windows A", "", {}),
         "kelm": ("erin", "Kelm One", KELM_ONLY, {"enable_zembra_kelm": 1})}

SESSION_PAGES = ("STATUS_MSG", "IN_SESSION_VIEW", "IN_SESSION_VIEW_DISCONNECTED", "ENTER_BROKER_URL")


class Host:
    """The stand-in session host; its event lines are read on a thread."""

    def __init__(self, program):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline().split()
        self.port = int(first[1])
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.events.put(line.rstrip("\n"))

    def wait_for(self, prefix, timeout=60.0):
        deadline = time.monotonic() + timeout
        while True:
            event = self.events.get(timeout=max(0.1, deadline - time.monotonic()))
            if event.startswith(prefix):
                return event

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.stdin.close()
        self.process.wait(10)


class Broker:
    def __init__(self, program, folder, scenario):
        path = os.path.join(folder, "soak.scenario")
        with open(path, "w") as f:
            f.write(scenario)
        certs = os.path.join(folder, "certs")
        os.makedirs(certs)
        self.process = subprocess.Popen([program, "--scenario", path, "--port", "0", "--cert-dir", certs,
                                         "--stdin-lifeline"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.port = int(self.process.stdout.readline())
        self.ca_file = os.path.join(certs, "ca.pem")

    def stop(self):
        self.process.stdin.close()
        self.process.wait(10)


def sample(pid):
    descriptors = len(os.listdir("/proc/%d/fd" % pid))
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, value = line.partition(":")
            values[name] = value.split()
    return descriptors, int(values["Threads"][0]), int(values["VmRSS"][0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--client", required=True)
    parser.add_argument("--broker", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--kind", choices=sorted(KINDS), default="connection-manager")
    parser.add_argument("--sessions", type=int, default=50)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="session_soak_") as folder:
        return soak(args, folder)


def soak(args, folder):
    user, desktop, extra, settings = KINDS[args.kind]
    host = Host(args.host)
    broker = Broker(args.broker, folder, ACCOUNT % dict(user=user, password=PASSWORD, desktop=desktop,
                                                        port=host.port) + extra)
    home = os.path.join(folder, "home")
    if settings:
        os.makedirs(os.path.join(home, "config", "Halvane"))
        with open(os.path.join(home, "config", "Halvane", "Halvane Vorix Client.conf"), "w") as f:
            f.write("[General]\n" + "".join("%s=%s\n" % item for item in settings.items()))
    client = tv.ClientProcess(args.client, home, env={"SSL_CERT_FILE": broker.ca_file}, args=[
        "-f", "--repeat-sessions", str(args.sessions - 1), "-b", "https://127.0.0.1:%d" % broker.port, "-u", user,
        "-p", PASSWORD, "-d", "CORP", "--desktop", desktop, "--remember-credential"]).start()
    harness = tv.TestViewHarness(client.connect(timeout=120.0))
    harness.start()
    rows = []
    print("session  seconds  descriptors  threads  VmRSS_KiB")
    began = time.monotonic()
    try:
        for session in range(args.sessions):
            # The host's new connection tells this session from the one
            # before, whose page may still be up or come back at once.
            connection = host.wait_for("ACCEPTED", timeout=120.0).split()[1]
            harness.expect_page("IN_SESSION_VIEW_ACTIVE", passing=SESSION_PAGES, timeout=120.0)
            descriptors, threads, rss = sample(client.process.pid)
            seconds = time.monotonic() - began
            rows.append((descriptors, threads, rss))
            print("%7d  %7.2f  %11d  %7d  %9d" % (session + 1, seconds, descriptors, threads, rss), flush=True)
            stats = harness.query_session_stats()
            snapshot = harness.snapshot(0, 0, 0, 1920, 1080)
            ended = harness.menu("MENU_DISCONNECT_APPLICATION")
            if tv.return_code(ended) != "OK":
                host.command("drop %s 258" % connection)
            host.wait_for("CLOSED %s" % connection)
            if tv.return_code(stats) != "OK":
                print("  statistics: %s" % list(stats.return_args))
            if session == 0:
                print("  snapshot: %s %s" % (tv.return_code(snapshot), list(snapshot.return_args)))
            began = time.monotonic()
        # After its last session the client ends by itself.
        harness.connection.expect_closed(timeout=120.0)
        status = client.wait()
    finally:
        client.stop()
        broker.stop()
        host.stop()
    if len(rows) > 10:
        first, last = rows[9], rows[-1]
        print("growth from session 10 to %d: descriptors %+d, threads %+d, VmRSS %+d KiB (%+.2f MiB)"
              % (len(rows), last[0] - first[0], last[1] - first[1], last[2] - first[2],
                 (last[2] - first[2]) / 1024.0))
        peak = max(r[2] for r in rows[9:]) - first[2]
        print("largest VmRSS above session 10: %+d KiB" % peak)
    print("exit status %d" % status)
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Whole sign-ins through the built client and its test view, driven by the
harness over TCP, against the scripted broker program on 127.0.0.1.

Per broker kind and run: a fresh broker (it counts handshakes, requests and
its own time, written to a stats file when it stops) and a fresh client. The
broker serves a connection of its own before it names its port (--warm-up),
as a broker in service long has: the in-process bare client below meets a
broker that has served before, and so does the client.
Times from the broker address being given to the session library's
hand-over (its "Connect:" line, logged inside `Vorix_Connect`):

- the harness's: until the session's first page after the hand-over shows
  in the log, with the harness's own round trips to the client;
- the client's own, from its log, in two parts: the sign-in, from the
  address request's arrival to the end of the sign-in ("Pre-session
  processing complete"), less the time its pages waited for the user (from
  the test server's notice that the page shows to the harness's answer
  arriving); and the hand-over, from the end of the sign-in to `Connect`;
- the client's minor page faults from the address to the session's first
  page (its /proc/PID/stat, read by the harness once it sees that page, so
  the session windows' first drawing is in it, and what the client did in
  the harness's settling time after it): the pages it touched fresh;
- with --fault-sampler (bench/sign_in's halv_fault_sampler library, which
  the client then loads first and which writes its fault count whenever it
  moved, four thousand times a second at most), the faults of each stretch:
  from the address to the end of the sign-in, from there to `Connect`, and
  from `Connect` to the session's first page, each read at the log's line
  (its stamp's millisecond); the sampler's wakes take the client's cores, so
  such a run gives counts, not times;
- beside them, from `Connect` to the session's first page (the test view's
  notice of the state the library reported, shown once the session windows
  are open and the report handled): what the user waits for after the
  hand-over, the host's answer included.

The harness never asks the client for its page while the progress page
shows: each request is answered with the next page published, and when that
is the progress page the harness waits, on inotify, for the test server's
notice of the next page in the client's log, then asks once for that page.
So the client spends no time on the harness while it signs in. Nor does the
harness take the client's cores for every line the client logs: after each
wake on the log it lets the client write on for --settle-ms (20) before it
looks again, so it wakes a few times per sign-in (counted per run), not once
per line; a page is answered that much later, which is the user's time and
not counted. With
--sign-in-bench, each round also runs the
in-process benchmark once, whose bare OpenSSL client replays the sign-in's
requests over as many connections (resuming as the sign-in resumed): that is
the bare client beside the client's own time, and the sign-in less the bare
client (run by run) is what the client adds to the network and TLS floor.
That bare client is warm and shares its process with its broker. With
--bare-program (bench/sign_in's bare_replay), after each run a bare client
program, started for it as the client is, replays the requests the run's
broker captured (--capture) against a broker program of its own, started
as the run's was: the floor for a program's first sign-in, with the
process's first use of OpenSSL and a broker in another process, and the
sign-in less that (run by run) beside it; --bare-warm-up has that program
make one connection of its own first, untimed.
With --compare-client, a second build of the client (the one before a
change) takes its turn in every round too. With --system-trust the client
trusts as an installed one does: the system's certificate file and folder
(OpenSSL's defaults), with the test CA added in a folder of its own under
its hashed name, instead of a file holding the test CA alone. With
--returning-user each run's home starts with the accepted-certificate store
its client's run before left: a user who has signed in to this broker before,
whose sign-in finds the broker's certificate recorded and rewrites no file;
without it every sign-in is the first in a fresh home, which records the
certificate and syncs the store to disk. Prints median [quartiles] and
the load average.

  PYTHONPATH=<build>/Tools/testview_client/python \\
  /usr/bin/python3 client_sign_in_bench.py --client <build>/client/vorix_client \\
      --broker <build>/tests/fixtures/broker/scripted_broker \\
      --make-certs <build>/tests/fixtures/tls/halv_make_test_certs \\
      [--sign-in-bench <build>/bench/sign_in/sign_in_bench] [--compare-client <other vorix_client>] [--system-trust]
      [--bare-program <build>/bench/sign_in/bare_replay [--bare-warm-up]]
      [--fault-sampler <build>/bench/sign_in/halv_fault_sampler.so]
      [--runs 20] [--settle-ms 20] [--address-think-ms 0] [--short]

--address-think-ms: the user reads the address page that long before
typing the address (the harness answers at once by default). The client
readies some of what the sign-in and the session's first window need while
that page waits; answered at once, that work falls inside the sign-in.
"""

import argparse
import bisect
import ctypes
import ctypes.util
import os
import re
import select
import socket
import statistics
import subprocess
import tempfile
import time

import sys


sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from harness_path import find_harness  # noqa: E402

find_harness()
import testview_harness as tv  # noqa: E402
from sign_in_log import HAND_OVER, NOTICE, sign_in_marks  # noqa: E402

PASSWORD = "Bench-Pa55"
# The accepted-certificate store in the client's home.
CERT_STORE = ".cert_store"
# Pages a sign-in may publish that neither end it nor ask the user anything.
PASSING = ("STATUS_MSG",)
# Pages that may answer the desktop's choice besides the progress page.
AFTER_DESKTOP = ("SELECT_DESKTOP", "IN_SESSION_VIEW", "IN_SESSION_VIEW_ACTIVE", "IN_SESSION_VIEW_DISCONNECTED",
                 "ENTER_BROKER_URL")

CONNECTION_MANAGER = """
[account]
user = alice
password = %(password)s
domain = CORP

[desktop]
id = win-a
name = Windows A
ip-address = 127.0.0.1
port = %(port)d
connect-tag = CONNECT-TAG-0123456789
"""

KELM = CONNECTION_MANAGER.replace("alice", "erin").replace("Windows A", "Kelm One") + """
[inject]
protocol = vorix
request = *
times = 1000000
http-status = 404
"""

KINDS = [("connection-manager", CONNECTION_MANAGER, "alice", "Windows A"),
         ("Kelm", KELM, "erin", "Kelm One")]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p * (len(ordered) - 1) + 0.5))]


def spread(values):
    return "%.2f [%.2f..%.2f]" % (percentile(values, 0.5), percentile(values, 0.25), percentile(values, 0.75))


def own_times_ms(marks, waited):
    """The client's own time from the address to the end of the sign-in, less
    the waits for the user, from there to the hand-over, and from the
    hand-over to the session's first page (None when it did not show); None
    when the log lacks a line it needs."""
    start, signed_in, end, session_page = marks
    if start is None or end is None:
        return None
    to_page = (session_page - end) * 1000 if session_page is not None else None
    return (signed_in - start - waited) * 1000, (end - signed_in) * 1000, to_page


def stretch_faults(marks, samples_path):
    """The sampler's fault counts between the marks, each read at the end of
    its line's millisecond; the last stretch only when the session's page
    showed. Empty when the sampler wrote nothing or a mark is missing."""
    samples = []
    with open(samples_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                samples.append((float(parts[0]), int(parts[1])))
    if not samples or None in marks[:3]:
        return {}
    stamps = [when for when, _ in samples]

    def count_at(when):
        index = bisect.bisect_right(stamps, when + 0.001) - 1
        return samples[index][1] if index >= 0 else 0

    counts = [count_at(mark) if mark is not None else None for mark in marks]
    stretches = {"faults_sign_in": counts[1] - counts[0], "faults_hand_over": counts[2] - counts[1]}
    if counts[3] is not None:
        stretches["faults_to_page"] = counts[3] - counts[2]
    return stretches


_LIBC = None


def libc():
    """The C library, looked up once: the look-up runs ldconfig."""
    global _LIBC
    if _LIBC is None:
        _LIBC = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    return _LIBC


class LogWatch:
    """Follows the client's log as it grows, waking on inotify when the log
    writer writes instead of looking at the files now and then.

    The client writes a line at a time. A harness that woke for every line
    would take the core from the client dozens of times per request (on two
    busy cores, each time handing the rest of the slice to a busy loop),
    which a user's screen never does. So after each wake that found nothing
    awaited, the watch lets the client write on for `settle` seconds: the
    kernel folds the writes meanwhile into one pending event, and the
    harness wakes at most once per settle while the client works. Only the
    harness notices later; the client's own times come from its log."""

    IN_MODIFY, IN_CREATE = 0x2, 0x100

    def __init__(self, folder, settle=0.0):
        self.folder = folder
        self.settle = settle
        self.offsets = {}
        self.order = []  # the files, in the order they were first seen
        self.pending = {}  # per file, its last line while it is unfinished
        self.lines = []  # every whole line read so far
        self.delivered = 0  # of which wait_for has looked at this many
        self.wakes = 0  # times the watch woke for the log
        self.fd = libc().inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc().inotify_add_watch(self.fd, folder.encode(), self.IN_MODIFY | self.IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify on %s" % folder)

    def close(self):
        os.close(self.fd)

    def read_new(self):
        """Reads what was written since the last look (whole lines only), the
        files in the order they appeared: a log file restarted for the next
        sign-in gets a random name that may sort before the one it follows."""
        for name in sorted(os.listdir(self.folder)):
            if name not in self.offsets:
                self.order.append(name)
                self.offsets[name] = 0
        for name in self.order:
            path = os.path.join(self.folder, name)
            with open(path, "rb") as f:
                f.seek(self.offsets.get(name, 0))
                data = f.read()
            self.offsets[name] = self.offsets.get(name, 0) + len(data)
            *whole, self.pending[name] = (self.pending.get(name, b"") + data).split(b"\n")
            self.lines.extend(line.decode("utf-8", "replace") for line in whole)

    def wait_for(self, found, timeout=60.0):
        """Goes on through the log, line by line from where the last call
        stopped, until found(line) gives something other than None, and
        returns that."""
        deadline = time.monotonic() + timeout
        while True:
            while self.delivered < len(self.lines):
                line = self.lines[self.delivered]
                self.delivered += 1
                result = found(line)
                if result is not None:
                    return result
            left = deadline - time.monotonic()
            if left <= 0:
                raise tv.HarnessError("the client's log showed nothing awaited within %.0f s; its last lines:\n%s"
                                      % (timeout, "\n".join(self.lines[-20:])))
            if select.select([self.fd], [], [], left)[0]:
                self.wakes += 1
                if self.settle > 0:
                    time.sleep(min(self.settle, max(0.0, deadline - time.monotonic())))
                try:
                    os.read(self.fd, 65536)
                except BlockingIOError:
                    pass
            self.read_new()


def notice_of(line):
    """The page a test server notice names, or None."""
    match = NOTICE.search(line)
    return match.group(1) if match else None


def page_after_progress(watch):
    """The first page published after the progress page that answered the
    last request; notices before that progress page's own (a page published
    again while the harness was reading it) are passed over."""
    while watch.wait_for(notice_of) not in PASSING:
        pass
    while True:
        page = watch.wait_for(notice_of)
        if page not in PASSING:
            return page


def await_page(harness, watch, answer, expected, answered):
    """The page expected after a request made on page answered, which the
    client answered with answer: when that is the progress page (or the page
    answered, published again just before the request came), waits for the
    test server's notice of the next page, then asks once for it."""
    if tv.page_name(answer) == expected:
        # Published before the server looked: its notice is passed over here.
        while watch.wait_for(notice_of) != expected:
            pass
        return answer
    if tv.page_name(answer) not in PASSING + (answered,):
        raise tv.HarnessError("expected %s, saw %s" % (expected, tv.page_name(answer)))
    shown = page_after_progress(watch)
    if shown != expected:
        raise tv.HarnessError("expected %s, saw %s %s" % (expected, tv.page_name(answer), shown))
    page = harness.query()
    if tv.page_name(page) != expected:
        raise tv.HarnessError("the notice named %s, the client answered %s" % (expected, tv.page_name(page)))
    return page


def await_hand_over(watch, answer):
    """Waits for the session library's hand-over line after the desktop was
    chosen; a page
    other than the progress page published after it fails the run. The answer
    may be the list published again before the request came, or, when the
    server looked late, a page of the session or of its end."""
    if tv.page_name(answer) not in PASSING + AFTER_DESKTOP:
        raise tv.HarnessError("after the desktop: %s" % tv.page_name(answer))
    seen = []
    handed_over = []

    def look(line):
        if HAND_OVER.search(line):
            handed_over.append(True)
            return None
        page = notice_of(line)
        if page and handed_over:
            return True  # the session's first page, or the sign-in's when the session showed none
        if page and page.startswith("IN_SESSION_VIEW"):
            return None
        if page and (seen or page in PASSING):  # pages before the progress page's were published before the request
            seen.append(page)
            if page not in PASSING:
                raise tv.HarnessError("no hand-over; pages after the desktop: %s" % " ".join(seen))
        return None

    watch.wait_for(look)


def minor_faults(pid):
    """The process's minor page faults so far: the pages it touched for
    the first time (/proc/PID/stat, the tenth field)."""
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[7])


def bare_client_ms(program):
    """The in-process benchmark's bare client figure per broker kind, one run."""
    output = subprocess.run([program, "1"], check=True, capture_output=True, text=True).stdout
    figures, kind = {}, None
    for line in output.splitlines():
        heading = re.match(r"^(\S+) sign-in, ", line)
        if heading:
            kind = heading.group(1)
        row = re.match(r"^\s+bare TLS client, total\s+([0-9.]+)", line)
        if row and kind:
            figures[kind] = float(row.group(1))
    return figures


def trust_environment(args, certs):
    """What the client trusts: the test CA alone, or the system's trust with
    the test CA in a hashed folder of its own beside it."""
    if not args.system_trust:
        return {"SSL_CERT_FILE": certs + "/ca.pem"}
    folder = os.path.join(certs, "hashed")
    if not os.path.isdir(folder):
        os.makedirs(folder)
        subject_hash = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", certs + "/ca.pem"], check=True,
                                      capture_output=True, text=True).stdout.strip()
        with open(certs + "/ca.pem") as source, open(os.path.join(folder, subject_hash + ".0"), "w") as hashed:
            hashed.write(source.read())
    default_folder = subprocess.run(["openssl", "version", "-d"], check=True, capture_output=True,
                                    text=True).stdout.split('"')[1] + "/certs"
    return {"SSL_CERT_DIR": folder + ":" + default_folder}


def start_broker(args, folder, scenario, certs, capture=None):
    scenario_file = os.path.join(folder, "broker.scenario")
    with open(scenario_file, "w") as f:
        f.write(scenario)
    stats = os.path.join(folder, "broker.stats")
    process = subprocess.Popen([args.broker, "--scenario", scenario_file, "--cert", certs + "/leaf_chain.pem",
                                "--key", certs + "/leaf.key", "--port", "0", "--stats", stats, "--stdin-lifeline",
                                "--warm-up"] + (["--capture", capture] if capture else []),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(process.stdout.readline())
    return process, port, stats


def stop_broker(process, stats):
    process.stdin.close()
    process.wait(30)
    with open(stats) as f:
        return {name: int(value) for name, value in (line.split() for line in f if line.strip())}


def bare_program_run(args, folder, scenario, certs, capture):
    """The bare client program's replay of a sign-in's requests (the broker's
    capture of them) against a broker of its own, started as the sign-in's was."""
    folder = os.path.join(folder, "bare")
    os.makedirs(folder)
    broker, port, stats = start_broker(args, folder, scenario, certs)
    try:
        command = [args.bare_program, str(port), os.path.join(certs, "ca.pem"), capture]
        if args.bare_warm_up:
            command.append("--warm-up")
        output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        counted = stop_broker(broker, stats)
    finally:
        if broker.poll() is None:
            broker.kill()
            broker.wait()
    return {"bare_program": float(output), "bare_program_full": counted["full_handshakes"],
            "bare_program_resumed": counted["resumed_handshakes"]}


def one_sign_in(args, client_program, folder, kind, certs, refused_port, known_store=None):
    name, scenario, user, desktop = kind
    scenario = scenario % {"password": PASSWORD, "port": refused_port}
    capture = os.path.join(folder, "captured_requests") if args.bare_program else None
    broker, port, stats = start_broker(args, folder, scenario, certs, capture)
    home = os.path.join(folder, "home")
    config = os.path.join(home, "config", "Halvane")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "Halvane Vorix Client.conf"), "w") as f:
        f.write("[General]\nenable_zembra_kelm=1\n")
    store = os.path.join(home, CERT_STORE)
    if known_store is not None:
        with open(os.open(store, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as f:
            f.write(known_store)
    client_args = ["--log-level", str(args.log_level)] if args.log_level is not None else []
    environment = trust_environment(args, certs)
    samples = os.path.join(folder, "fault_samples.txt")
    if args.fault_sampler:
        environment["LD_PRELOAD"] = os.path.abspath(args.fault_sampler)
        environment["HALV_FAULT_SAMPLES"] = samples
        # A sanitizer build's client wants its runtime loaded first.
        environment["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                             "verify_asan_link_order=0"]))
    client = tv.ClientProcess(client_program, home, args=client_args, env=environment)
    try:
        client.start()
        watch = LogWatch(client.log_dir, args.settle_ms / 1000.0)
        harness = tv.TestViewHarness(client.connect())
        harness.start()
        harness.expect_page("ENTER_BROKER_URL")
        while watch.wait_for(notice_of) != "ENTER_BROKER_URL":
            pass
        # A user reads the page before typing; what the client readies while
        # the page waits is done by then.
        time.sleep(args.address_think_ms / 1000.0)
        started = time.monotonic()
        wakes_before = watch.wakes
        faults_before = minor_faults(client.process.pid)
        page = harness.set_broker_url("https://127.0.0.1:%d" % port)
        page = await_page(harness, watch, page, "ENTER_DOMAIN_LOGIN", "ENTER_BROKER_URL")
        page = harness.set_domain_login(user, PASSWORD, "CORP")
        page = await_page(harness, watch, page, "SELECT_DESKTOP", "ENTER_DOMAIN_LOGIN")
        page = harness.set_desktop(desktop)
        await_hand_over(watch, page)
        total = time.monotonic() - started
        faults = minor_faults(client.process.pid) - faults_before
        wakes = watch.wakes - wakes_before
        watch.close()
        harness.quit()
        client.wait()
        counted = stop_broker(broker, stats)
    finally:
        # A failed run leaves neither the client nor the broker behind.
        client.stop()
        if broker.poll() is None:
            broker.kill()
            broker.wait()
    marks, waited = sign_in_marks(client.log_text())
    own = own_times_ms(marks, waited)
    if own is None:
        raise tv.HarnessError("the client's log lacks the sign-in's lines")
    result = {"total": total * 1000, "sign_in": own[0], "hand_over": own[1], "own": own[0] + own[1],
            "broker": counted["busy_us"] / 1000.0, "faults": faults, "wakes": wakes,
            "requests": counted["requests"], "full": counted["full_handshakes"],
            "resumed": counted["resumed_handshakes"]}
    if own[2] is not None:
        result["to_page"] = own[2]
    if args.bare_program:
        result.update(bare_program_run(args, folder, scenario, certs, capture))
        result["over_bare_program"] = result["sign_in"] - result["bare_program"]
    if args.returning_user and os.path.exists(store):
        with open(store, "rb") as f:
            result["cert_store"] = f.read()
    if args.fault_sampler:
        stretches = stretch_faults(marks, samples)
        if not stretches:
            raise tv.HarnessError("the fault sampler wrote no counts, or the log lacks a line it needs")
        result.update(stretches)
    return result


ROWS = (("client's own time, address to hand-over", "own", "ms"),
        ("  sign-in: address to sign-in done", "sign_in", "ms"),
        ("  hand-over: sign-in done to Connect", "hand_over", "ms"),
        ("  sign-in less the bare client (run by run)", "over_floor", "ms"),
        ("  sign-in less the bare client program (run by run)", "over_bare_program", "ms"),
        ("bare client program, the same requests", "bare_program", "ms"),
        ("Connect to the session's first page", "to_page", "ms"),
        ("harness's time (its round trips included)", "total", "ms"),
        ("minor page faults, address to session's page", "faults", ""),
        ("harness's wakes on the log, address to hand-over", "wakes", ""),
        ("minor page faults, address to sign-in done", "faults_sign_in", ""),
        ("minor page faults, sign-in done to Connect", "faults_hand_over", ""),
        ("minor page faults, Connect to session's page", "faults_to_page", ""),
        ("inside the broker", "broker", "ms"), ("requests", "requests", ""),
        ("full handshakes", "full", ""), ("resumed handshakes", "resumed", ""),
        ("bare client program's full handshakes", "bare_program_full", ""),
        ("bare client program's resumed handshakes", "bare_program_resumed", ""))


def print_figures(label, results):
    for title, key, unit in ROWS:
        values = [run[key] for run in results if key in run]
        if values:
            print("  %-46s %26s %s" % (title, spread(values), unit))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--compare-client", help="another build of the client, run in the same rounds")
    parser.add_argument("--broker", required=True)
    parser.add_argument("--make-certs", required=True)
    parser.add_argument("--sign-in-bench")
    parser.add_argument("--bare-program", help="bench/sign_in's bare_replay: after each run the bare client, in a "
                        "process of its own, replays the run's requests against a broker of its own")
    parser.add_argument("--bare-warm-up", action="store_true",
                        help="the bare client program first makes a connection of its own, not timed (its "
                             "broker counts that connection's full handshake too)")
    parser.add_argument("--fault-sampler", help="the halv_fault_sampler library: page faults per stretch (counts, not times)")
    parser.add_argument("--system-trust", action="store_true",
                        help="the system's trust with the test CA added, as an installed client has")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--address-think-ms", type=float, default=0.0,
                        help="how long the user reads the address page before typing the address (0: at once)")
    parser.add_argument("--settle-ms", type=float, default=20.0,
                        help="how long the harness lets the client write on after each wake on its log (0: wake "
                             "for every line)")
    parser.add_argument("--log-level", type=int, help="the client's log level, for a profile from its time stamps")
    parser.add_argument("--returning-user", action="store_true",
                        help="each client's home starts with the accepted-certificate store its run before left")
    parser.add_argument("--keep", help="a folder to keep every run's home folder and broker files in")
    parser.add_argument("--short", action="store_true", help="one run, to show the benchmark still works")
    args = parser.parse_args()
    if args.short:
        args.runs = 1
    clients = [("this client", args.client)]
    if args.compare_client:
        clients.append(("compared client", args.compare_client))
    print("machine: %d hardware threads, load average %.2f at start" % (os.cpu_count(), os.getloadavg()[0]))
    holder = socket.socket()  # a session target that refuses, so the session ends at once
    holder.bind(("127.0.0.1", 0))
    refused_port = holder.getsockname()[1]
    loads = []
    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        certs = os.path.join(folder, "certs")
        os.makedirs(certs)
        subprocess.run([args.make_certs, certs], check=True)
        runs = {(client, kind[0]): [] for client, _ in clients for kind in KINDS}
        bare = {kind[0]: [] for kind in KINDS}
        known_stores = {}  # per client: the accepted-certificate store its last run left
        for i in range(args.runs + 1):  # the first round warms up
            # The kinds and clients take turns, run by run, and the bare client
            # runs in the same round.
            turns = [(client, kind) for client in clients for kind in KINDS]
            round_results = []
            for (label, program), kind in turns if i % 2 == 0 else list(reversed(turns)):
                run_folder = os.path.join(folder, "%s-%s-%d" % (kind[0], label.split()[0], i))
                os.makedirs(run_folder)
                result = one_sign_in(args, program, run_folder, kind, certs, refused_port, known_stores.get(label))
                if "cert_store" in result:
                    known_stores[label] = result.pop("cert_store")
                round_results.append((label, kind[0], result))
            if args.sign_in_bench:
                figures = bare_client_ms(args.sign_in_bench)
                for label, name, result in round_results:
                    if name in figures:
                        result["over_floor"] = result["sign_in"] - figures[name]
                if i > 0:
                    for name, ms in figures.items():
                        bare.setdefault(name, []).append(ms)
            if i > 0:
                loads.append(os.getloadavg()[0])
                for label, name, result in round_results:
                    runs[(label, name)].append(result)
        for kind in KINDS:
            name = kind[0]
            for label, _ in clients:
                results = runs[(label, name)]
                print("%s sign-in through the built client (%s), %d runs%s, median [quartiles]:"
                      % (name, label, len(results), ", a returning user" if args.returning_user else ""))
                print_figures(label, results)
            if bare.get(name):
                print("  %-46s %26s ms" % ("bare OpenSSL client, the same requests", spread(bare[name])))
    if loads:
        print("machine: load average %s over the rounds, %.2f at the end" % (spread(loads), os.getloadavg()[0]))
    else:
        print("machine: load average %.2f at the end" % os.getloadavg()[0])
    holder.close()


if __name__ == "__main__":
    main()

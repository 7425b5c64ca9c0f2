#!/usr/bin/python3
"""Whole sign-ins through the built client and its test view, driven by the
harness over TCP, against the scripted broker program on 127.0.0.1.

Per broker kind and run: a fresh broker (it counts handshakes, requests and
its own time, written to a stats file when it stops) and a fresh client. Two
times run from the broker address being given to the session hand-over:

- the harness's: until the page that follows the hand-over, with the
  harness's own round trips to the client;
- the client's own, from its log: from the address request's arrival to the
  end of the sign-in ("Pre-session processing complete"), less the time its
  pages waited for the harness's answers (from the page's sending to the next
  request). A page is sent when the harness next asks, at most one pause
  (2 ms) after it showed, so this errs against the client.

The harness waits on the client's answers: each request is answered when the
page it leads to shows; only while the progress page shows does it ask
again, after a 2 ms pause. With --sign-in-bench, each round also runs the
in-process benchmark once, whose bare OpenSSL client replays the sign-in's
requests over as many connections (resuming as the sign-in resumed): that is
the bare client beside the client's own time. Prints median [quartiles].

  PYTHONPATH=<build>/Tools/testview_client/python \\
  /usr/bin/python3 client_sign_in_bench.py --client <build>/client/vorix_client \\
      --broker <build>/tests/fixtures/broker/scripted_broker \\
      --make-certs <build>/tests/fixtures/tls/halv_make_test_certs \\
      [--sign-in-bench <build>/bench/sign_in/sign_in_bench] [--runs 20] [--short]
"""

import argparse
import datetime
import os
import re
import socket
import statistics
import subprocess
import tempfile
import time

import testview_harness as tv

PASSWORD = "Bench-Pa55"
PAUSE = 0.002
# Pages that follow the hand-over: the session's own, or its end at once (the
# session target refuses), after which the client may be back at the address
# or at the desktop list before the harness looks again. The client's log
# shows whether the hand-over happened.
AFTER_HAND_OVER = ("IN_SESSION_VIEW", "IN_SESSION_VIEW_ACTIVE", "IN_SESSION_VIEW_DISCONNECTED", "ENTER_BROKER_URL",
                   "SELECT_DESKTOP")
STAMP = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})Z> .*?:(.*)$")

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


def log_events(text):
    """(seconds, message) of every stamped line of the client's log."""
    events = []
    for line in text.splitlines():
        match = STAMP.match(line)
        if match:
            when = datetime.datetime.strptime(match.group(1), "%Y-%m-%dT%H:%M:%S.%f")
            events.append((when.timestamp(), match.group(2)))
    return events


def own_time_ms(text):
    """The client's own time from the address to the hand-over, less the waits
    for the harness; None when the log lacks a line it needs."""
    events = log_events(text)
    start = end = None
    waiting_since = None
    waited = 0.0
    for when, message in events:
        if start is None:
            if "receive request" in message and ":SET_BROKER_URL," in message:
                start = when
            continue
        if "Sending response ENTER_DOMAIN_LOGIN" in message or "Sending response SELECT_DESKTOP" in message:
            waiting_since = when
        elif waiting_since is not None and "receive request" in message and (
                ":SET_DOMAIN_LOGIN," in message or ":SET_DESKTOP," in message):
            waited += when - waiting_since
            waiting_since = None
        elif "Pre-session processing complete" in message:
            end = when
            break
    if start is None or end is None:
        return None
    return (end - start - waited) * 1000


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


def start_broker(args, folder, scenario, certs):
    scenario_file = os.path.join(folder, "broker.scenario")
    with open(scenario_file, "w") as f:
        f.write(scenario)
    stats = os.path.join(folder, "broker.stats")
    process = subprocess.Popen([args.broker, "--scenario", scenario_file, "--cert", certs + "/leaf_chain.pem",
                                "--key", certs + "/leaf.key", "--port", "0", "--stats", stats, "--stdin-lifeline"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(process.stdout.readline())
    return process, port, stats


def stop_broker(process, stats):
    process.stdin.close()
    process.wait(30)
    with open(stats) as f:
        return {name: int(value) for name, value in (line.split() for line in f if line.strip())}


def one_sign_in(args, folder, kind, certs, refused_port):
    name, scenario, user, desktop = kind
    broker, port, stats = start_broker(args, folder, scenario % {"password": PASSWORD, "port": refused_port}, certs)
    home = os.path.join(folder, "home")
    config = os.path.join(home, "config", "Halvane")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "Halvane Vorix Client.conf"), "w") as f:
        f.write("[General]\nenable_zembra_kelm=1\n")
    client = tv.ClientProcess(args.client, home, env={"SSL_CERT_FILE": certs + "/ca.pem"})
    try:
        client.start()
        harness = tv.TestViewHarness(client.connect())
        harness.start()
        harness.expect_page("ENTER_BROKER_URL", pause=PAUSE)
        started = time.monotonic()
        page = harness.set_broker_url("https://127.0.0.1:%d" % port)
        page = harness.expect_page("ENTER_DOMAIN_LOGIN", first=page, pause=PAUSE)
        page = harness.set_domain_login(user, PASSWORD, "CORP")
        page = harness.expect_page("SELECT_DESKTOP", first=page, pause=PAUSE)
        page = harness.set_desktop(desktop)
        while tv.page_name(page) == "STATUS_MSG":
            time.sleep(PAUSE)
            page = harness.query()
        total = time.monotonic() - started
        if tv.page_name(page) not in AFTER_HAND_OVER:
            raise tv.HarnessError("after the desktop: %s" % tv.page_name(page))
        client.wait_for_log("Pre-session processing complete")
        harness.quit()
        client.wait()
        counted = stop_broker(broker, stats)
    finally:
        # A failed run leaves neither the client nor the broker behind.
        client.stop()
        if broker.poll() is None:
            broker.kill()
            broker.wait()
    own = own_time_ms(client.log_text())
    if own is None:
        raise tv.HarnessError("the client's log lacks the sign-in's lines")
    return {"total": total * 1000, "own": own, "broker": counted["busy_us"] / 1000.0,
            "requests": counted["requests"], "full": counted["full_handshakes"],
            "resumed": counted["resumed_handshakes"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--broker", required=True)
    parser.add_argument("--make-certs", required=True)
    parser.add_argument("--sign-in-bench")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--short", action="store_true", help="one run, to show the benchmark still works")
    args = parser.parse_args()
    if args.short:
        args.runs = 1
    print("machine: %d hardware threads, load average %.2f at start" % (os.cpu_count(), os.getloadavg()[0]))
    holder = socket.socket()  # a session target that refuses, so the session ends at once
    holder.bind(("127.0.0.1", 0))
    refused_port = holder.getsockname()[1]
    with tempfile.TemporaryDirectory() as folder:
        certs = os.path.join(folder, "certs")
        os.makedirs(certs)
        subprocess.run([args.make_certs, certs], check=True)
        runs = {kind[0]: [] for kind in KINDS}
        bare = {kind[0]: [] for kind in KINDS}
        for i in range(args.runs + 1):  # the first round warms up
            # The kinds take turns, run by run, and the bare client runs in the same round.
            for kind in KINDS if i % 2 == 0 else list(reversed(KINDS)):
                run_folder = os.path.join(folder, "%s-%d" % (kind[0], i))
                os.makedirs(run_folder)
                result = one_sign_in(args, run_folder, kind, certs, refused_port)
                if i > 0:
                    runs[kind[0]].append(result)
            if args.sign_in_bench:
                figures = bare_client_ms(args.sign_in_bench)
                if i > 0:
                    for name, ms in figures.items():
                        bare.setdefault(name, []).append(ms)
        for kind in KINDS:
            name = kind[0]
            print("%s sign-in through the built client, %d runs, median [quartiles]:" % (name, len(runs[name])))
            for label, key, unit in (("client's own time, address to hand-over", "own", "ms"),
                                     ("harness's time (its round trips included)", "total", "ms"),
                                     ("inside the broker", "broker", "ms"), ("requests", "requests", ""),
                                     ("full handshakes", "full", ""), ("resumed handshakes", "resumed", "")):
                print("  %-44s %26s %s" % (label, spread([run[key] for run in runs[name]]), unit))
            if bare.get(name):
                print("  %-44s %26s ms" % ("bare OpenSSL client, the same requests", spread(bare[name])))
    print("machine: load average %.2f at the end" % os.getloadavg()[0])
    holder.close()


if __name__ == "__main__":
    main()

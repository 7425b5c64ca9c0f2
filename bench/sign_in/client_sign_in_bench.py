#!/usr/bin/python3
"""Whole sign-ins through the built client and its test view, driven by the
harness over TCP, against the scripted broker program on 127.0.0.1.

Per broker kind and run: a fresh broker (it counts handshakes, requests and
its own time, written to a stats file when it stops) and a fresh client; the
time runs from the broker address being given to the page that follows the
session hand-over. Prints median and p95 of the total, the time inside the
broker, the requests and the handshakes (full and resumed). The total
includes the harness's own round trips to the client.

  PYTHONPATH=<build>/Tools/testview_client/python \\
  /usr/bin/python3 client_sign_in_bench.py --client <build>/client/vorix_client \\
      --broker <build>/tests/fixtures/broker/scripted_broker \\
      --make-certs <build>/tests/fixtures/tls/halv_make_test_certs [--runs 20]
"""

import argparse
import os
import socket
import statistics
import subprocess
import tempfile
import time

import testview_harness as tv

PASSWORD = "Bench-Pa55"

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
    client = tv.ClientProcess(args.client, home, env={"SSL_CERT_FILE": certs + "/ca.pem"}).start()
    harness = tv.TestViewHarness(client.connect())
    harness.start()
    harness.expect_page("ENTER_BROKER_URL", pause=0)
    started = time.monotonic()
    page = harness.set_broker_url("https://127.0.0.1:%d" % port)
    page = harness.expect_page("ENTER_DOMAIN_LOGIN", first=page, pause=0)
    page = harness.set_domain_login(user, PASSWORD, "CORP")
    page = harness.expect_page("SELECT_DESKTOP", first=page, pause=0)
    page = harness.set_desktop(desktop)
    harness.expect_page("ENTER_BROKER_URL", first=page, pause=0)
    total = time.monotonic() - started
    harness.quit()
    client.wait()
    counted = stop_broker(broker, stats)
    return {"total": total * 1000, "broker": counted["busy_us"] / 1000.0, "requests": counted["requests"],
            "full": counted["full_handshakes"], "resumed": counted["resumed_handshakes"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--broker", required=True)
    parser.add_argument("--make-certs", required=True)
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    holder = socket.socket()  # a session target that refuses, so the session ends at once
    holder.bind(("127.0.0.1", 0))
    refused_port = holder.getsockname()[1]
    with tempfile.TemporaryDirectory() as folder:
        certs = os.path.join(folder, "certs")
        os.makedirs(certs)
        subprocess.run([args.make_certs, certs], check=True)
        for kind in KINDS:
            runs = []
            for i in range(args.runs + 1):  # the first run warms up
                run_folder = os.path.join(folder, "%s-%d" % (kind[0], i))
                os.makedirs(run_folder)
                result = one_sign_in(args, run_folder, kind, certs, refused_port)
                if i > 0:
                    runs.append(result)
            print("%s sign-in through the built client, %d runs:" % (kind[0], len(runs)))
            print("  %-36s %10s %10s" % ("", "median", "p95"))
            for label, key, unit in (("total (harness included)", "total", "ms"), ("inside the broker", "broker", "ms"),
                                     ("requests", "requests", ""), ("full handshakes", "full", ""),
                                     ("resumed handshakes", "resumed", "")):
                values = [run[key] for run in runs]
                print("  %-36s %10.2f %10.2f %s" % (label, statistics.median(values), percentile(values, 0.95), unit))
    holder.close()


if __name__ == "__main__":
    main()

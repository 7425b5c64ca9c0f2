#!/usr/bin/env python3
"""refresh_bench in interleaved rounds, for one build or several side by side.

    refresh_rounds.py [--runs 7] [--seconds 3] [--cpus 4,5] [--only TEXT] NAME=PROGRAM[:LIBDIR] ...

Each round runs every build's refresh_bench once (offscreen, and on xcb when
DISPLAY is set), the build that goes first rotating; LIBDIR, when given, is
put first in LD_LIBRARY_PATH (a build's own session library). --cpus pins
the benchmark with taskset; --only is handed to refresh_bench. Prints per build, platform and load the median
[quartiles] over the rounds of: the refresh-to-screen p50 and p99, the p50 as
a multiple of the bare drawImage of the same frame in the same run (the
one printed last before the load), frames/s
sent and painted, and the CPU of the GUI thread, the host's picture thread
(builds that print it) and the process; and the machine's load average at
the start and end of every round.
"""
import argparse
import os
import re
import subprocess
import sys


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    return values[min(len(values) - 1, int(p * (len(values) - 1) + 0.5))]


def spread(values, fmt):
    return "%s [%s..%s]" % (fmt % percentile(values, 0.5), fmt % percentile(values, 0.25), fmt % percentile(values, 0.75))


LOAD = re.compile(r"^(\d+x\d+ (?:full frames|64x64 tiles))\s+refresh-to-screen p50\s+([\d.]+) ms.*?p99\s+([\d.]+) ms")
BARE = re.compile(r"^(\d+)x(\d+)\s+bare drawImage p50\s+([\d.]+) ms")
PLATFORM = re.compile(r"^== platform (\S+),")
FIELDS = {
    "sent": re.compile(r"frames/s sent\s+([\d.]+)"),
    "painted": re.compile(r"painted\s+([\d.]+)"),
    "gui": re.compile(r"GUI thread ([\d.]+)"),
    "host": re.compile(r"host thread ([\d.]+)"),
    "process": re.compile(r"process ([\d.]+) cores"),
}


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def one_run(program, libdir, seconds, cpus, only):
    env = dict(os.environ)
    if libdir:
        env["LD_LIBRARY_PATH"] = libdir + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    command = [program, str(seconds)] + (["--only", only] if only else [])
    if cpus:
        command = ["taskset", "-c", cpus] + command
    out = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         timeout=1800).stdout
    figures = {}  # (platform, load) -> {field: value}
    bare = {}     # (platform, width) -> p50
    platform = "?"
    for line in out.splitlines():
        m = PLATFORM.match(line)
        if m:
            platform = m.group(1)
            continue
        m = BARE.match(line)
        if m:
            bare[(platform, m.group(1))] = float(m.group(3))
            continue
        m = LOAD.match(line)
        if m:
            row = {"p50": float(m.group(2)), "p99": float(m.group(3))}
            width = m.group(1).split("x")[0]
            if bare.get((platform, width)):
                row["ratio"] = row["p50"] / bare[(platform, width)]
            for name, pattern in FIELDS.items():
                found = pattern.search(line)
                if found:
                    row[name] = float(found.group(1))
            figures[(platform, m.group(1))] = row
    # A build that prints its bare draws after the loads.
    for (platform, load), row in figures.items():
        width = load.split("x")[0]
        if "ratio" not in row and bare.get((platform, width)):
            row["ratio"] = row["p50"] / bare[(platform, width)]
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=3)
    parser.add_argument("--cpus", default="")
    parser.add_argument("--only", default="")
    parser.add_argument("builds", nargs="+", help="NAME=PROGRAM[:LIBDIR]")
    args = parser.parse_args()
    builds = []
    for build in args.builds:
        name, _, rest = build.partition("=")
        program, _, libdir = rest.partition(":")
        builds.append((name, program, libdir))
    results = {name: [] for name, _, _ in builds}
    loads = []
    for round_index in range(args.runs):
        before = load_average()
        for k in range(len(builds)):
            name, program, libdir = builds[(k + round_index) % len(builds)]
            results[name].append(one_run(program, libdir, args.seconds, args.cpus, args.only))
        loads.append((before, load_average()))
        print("round %d: load %.2f -> %.2f" % (round_index + 1, loads[-1][0], loads[-1][1]), flush=True)
    print("load average over the rounds: %.2f..%.2f; %d rounds of %.0f s per load%s" %
          (min(min(l) for l in loads), max(max(l) for l in loads), args.runs, args.seconds,
           ", on cpus " + args.cpus if args.cpus else ""))
    keys = sorted({key for runs in results.values() for run in runs for key in run})
    for key in keys:
        print("== %s, %s" % key)
        for name, _, _ in builds:
            rows = [run[key] for run in results[name] if key in run]
            if not rows:
                continue

            def column(field, fmt):
                values = [row[field] for row in rows if field in row]
                return spread(values, fmt) if values else "-"

            print("  %-6s p50 %s ms (%s bare drawImage)  p99 %s ms  frames/s sent %s painted %s  "
                  "CPU GUI %s host %s process %s" %
                  (name, column("p50", "%.2f"), column("ratio", "%.2fx"), column("p99", "%.1f"),
                   column("sent", "%.1f"), column("painted", "%.1f"), column("gui", "%.2f"),
                   column("host", "%.2f"), column("process", "%.2f")))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Where a sign-in's time went on the client's cores: for each run that
client_sign_in_bench.py kept (--keep DIR), from the address request's arrival
to the end of the sign-in ("Pre-session processing complete"), the processor
time of each of the client's threads, the time its main thread was ready to
run but waited for a core (and over how many of its wakes), and who else held
those cores meanwhile (busy loops, the broker, the harness).

The scheduler's own record is the source, taken while the benchmark runs:

  perf sched record -k monotonic -C 2,3 -o sched.data -- sleep 40 &
  /usr/bin/python3 -c 'import time; print(time.clock_gettime(time.CLOCK_REALTIME)
      - time.clock_gettime(time.CLOCK_MONOTONIC))' > offset
  taskset -c 2,3 /usr/bin/python3 client_sign_in_bench.py ... --keep DIR
  /usr/bin/python3 sched_stretches.py sched.data DIR offset

(-C: the cores the benchmark runs on; the offset turns the log's wall-clock
stamps into the record's clock.) Needs root or a low perf_event_paranoid.
The log's stamps are whole milliseconds, so each window is widened by a
millisecond at its ends.
"""
import collections
import glob
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
from sign_in_log import sign_in_marks  # noqa: E402

SWITCH = re.compile(r"prev_comm=(.*) prev_pid=(\d+) .*prev_state=(\S+) ==> next_comm=(.*) next_pid=(\d+)")
EVENT = re.compile(r"^\s*(.+?)\s+(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+sched:(\w+):\s+(.*)$")


def scheduler_events(data):
    text = subprocess.run(["perf", "script", "-i", data, "-F", "comm,tid,cpu,time,event,trace"],
                          capture_output=True, text=True, check=True).stdout
    events = []
    for line in text.splitlines():
        found = EVENT.match(line)
        if found:
            events.append((float(found.group(4)), int(found.group(3)), found.group(5), found.group(6)))
    return events


def sign_in_window(run, offset):
    """The client's process id and its sign-in's window on the record's
    clock (from the address's arrival to the end of the sign-in), or None."""
    logs = sorted(glob.glob(os.path.join(run, "home/state/Halvane/VorixClient/logs/*.txt")), key=os.path.getsize)
    named = re.search(r"_([0-9a-f]{8})-[^/]*\.txt$", logs[-1]) if logs else None
    if not named:
        return None
    with open(logs[-1], errors="replace") as log:
        (start, signed_in, _, _), _ = sign_in_marks(log.read())
    if start is None or signed_in is None:
        return None
    return int(named.group(1), 16), start - offset - 0.001, signed_in - offset + 0.001


def overlap(a0, a1, b0, b1):
    return max(0.0, min(a1, b1) - max(a0, b0))


def account(events, pid, start, end):
    """Processor time per holder of the cores, and the main thread's waits."""
    held = collections.Counter()
    running = {}
    ready_since = None
    waits = []
    for when, cpu, name, trace in events:
        if name == "sched_waking":
            woken = re.search(r"pid=(\d+)", trace)
            if woken and int(woken.group(1)) == pid and ready_since is None:
                ready_since = when
            continue
        if name != "sched_switch":
            continue
        switch = SWITCH.search(trace)
        if not switch:
            continue
        previous, following = int(switch.group(2)), int(switch.group(5))
        if cpu in running:
            since, holder = running[cpu]
            held[holder] += overlap(since, when, start, end)
        if switch.group(4).startswith("vorix_client"):
            holder = "client main thread" if following == pid else "client thread +%d" % (following - pid)
        else:
            holder = switch.group(4)
        running[cpu] = (when, holder)
        if following == pid and ready_since is not None:
            waited = overlap(ready_since, when, start, end)
            if waited > 0:
                waits.append(waited)
            ready_since = None
        if previous == pid and switch.group(3).startswith("R"):
            ready_since = when  # preempted: still ready to run
    return held, waits


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    data, keep, offset_file = sys.argv[1:]
    with open(offset_file) as f:
        offset = float(f.read())
    events = scheduler_events(data)
    for run in sorted(glob.glob(os.path.join(keep, "*"))):
        window = sign_in_window(run, offset)
        if window is None:
            continue
        pid, start, end = window
        held, waits = account(events, pid, start, end)
        longest = sorted(waits, reverse=True)[:5]
        print("%s: sign-in %.1f ms (pages' waits for the harness included); main thread waited for a core "
              "%.1f ms over %d wakes, longest %s ms" % (os.path.basename(run), (end - start) * 1000,
                                                          sum(waits) * 1000, len(waits),
                                                          ", ".join("%.1f" % (w * 1000) for w in longest)))
        for holder, seconds in held.most_common(8):
            print("    %-28s %6.1f ms on the cores" % (holder, seconds * 1000))


if __name__ == "__main__":
    main()

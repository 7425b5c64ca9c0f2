#!/usr/bin/env bash
# Time from exec to the first mapped window, and resident memory then, of the
# client started over saved-connection files of growing size: none, three
# entries, the hundred the program keeps at most, a count of 2147483647 over
# three entries, a file at the 1 MiB the client reads, and files of 10 and
# 100 MB (ten thousand and a hundred thousand entries). Each start gets its
# own fresh Xvfb display and a fresh home holding a copy of the file. Runs
# interleave: every round starts each file once, in an order that rotates;
# prints median [quartiles].
#
#   bash bench/startup/saved_connections_bench.sh --client BUILD/client/vorix_client
#        [--probe BUILD/bench/startup/first_window] [--ui-type qml|qt] [--runs 7] [--short]
#
# --short (the test run) starts each file once with no warm-up and leaves the
# 100 MB file out: it only shows that the benchmark still works.
set -euo pipefail

client="" probe="" ui_type=qml runs=7 short=0
while [ $# -gt 0 ]; do
  case "$1" in
    --client) client=$2; shift 2 ;;
    --probe) probe=$2; shift 2 ;;
    --ui-type) ui_type=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --short) short=1; runs=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -n "$client" ] || { echo "--client is required" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/saved_connections_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -z "$probe" ]; then
  probe="$work/first_window"
  cc -O2 -o "$probe" "$here/first_window.c" -lxcb
fi

# The files, written once: "name|file" (an empty file name: no file at all).
/usr/bin/python3 - "$work" "$short" <<'PY'
import os, sys
work, short = sys.argv[1], sys.argv[2] == "1"

def entry(i):
    return "%d\\info=Desktop %07d, https://broker-%d.example.com/, user%d, CORP, pool-%d, 2\n" % (i, i, i, i, i)

def entries(count, size=None):
    # As Qt writes an array: its elements, then its count.
    head = "[General]\nwindow_size=800, 600\n\n[connection]\n"
    return head + "".join(entry(i) for i in range(1, count + 1)) + "size=%d\n" % (count if size is None else size)

def filling(limit):
    """The most entries whose file stays within limit bytes."""
    size, count = len(entries(0)), 0
    while size + len(entry(count + 1)) <= limit:
        count += 1
        size += len(entry(count))
    return count

files = [("no file", None), ("3 entries", entries(3)), ("100 entries", entries(100)),
         ("size 2147483647", entries(3, 2147483647))]
at_limit = filling(1024 * 1024)
files.append(("1 MiB, %d entries" % at_limit, entries(at_limit)))
files.append(("10 MB, 10^5 entries", entries(100000)))
if not short:
    files.append(("100 MB, 10^6 entries", entries(1000000)))
with open(os.path.join(work, "files"), "w") as listing:
    for index, (name, text) in enumerate(files):
        path = ""
        if text is not None:
            path = os.path.join(work, "file%d.conf" % index)
            with open(path, "w") as f:
                f.write(text)
        listing.write("%s|%s\n" % (name, path))
PY
mapfile -t rows < "$work/files"

# One start over one file, on a fresh display and in a fresh home.
one_start() {
  local file=$1 home display
  home=$(mktemp -d "$work/home.XXXXXX")
  if [ -n "$file" ]; then
    mkdir -p "$home/.config/Halvane"
    cp "$file" "$home/.config/Halvane/Vorix Client Connection Info.conf"
  fi
  for display in $(seq 90 130); do [ -e "/tmp/.X11-unix/X$display" ] || break; done
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
  env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home" \
    DISPLAY=":$display" LANG=C.UTF-8 \
    "$probe" --settle 0 --timeout 120 -- "$client" --ui-type "$ui_type" 2>/dev/null || echo "failed"
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true
  rm -rf "$home"
}

echo "machine: $(nproc) hardware threads, load average $(cut -d' ' -f1 /proc/loadavg) at start; view $ui_type"
count=${#rows[@]}
for round in $(seq "$short" "$runs"); do  # round 0 warms up (file caches)
  for k in $(seq 0 $((count - 1))); do
    i=$(( (k + round) % count ))
    result=$(one_start "${rows[$i]#*|}")
    [ "$round" = 0 ] || echo "$i $round $result" >> "$work/results"
  done
done
echo "machine: load average $(cut -d' ' -f1 /proc/loadavg) at the end"

names=()
for row in "${rows[@]}"; do names+=("${row%%|*}"); done
/usr/bin/python3 - "$work/results" "$short" "${names[@]}" <<'PY'
import sys
path, short, names = sys.argv[1], sys.argv[2] == "1", sys.argv[3:]
rows = {i: [] for i in range(len(names))}
for line in open(path):
    index, _round, *fields = line.split()
    figures = dict(f.split("=", 1) for f in fields if "=" in f)
    if "ms" in figures:
        rows[int(index)].append(figures)
def spread(values, form="%.0f"):
    values = sorted(values)
    pick = lambda p: values[min(len(values) - 1, int(p * (len(values) - 1) + 0.5))]
    return ("%s [%s..%s]" % (form, form, form)) % (pick(0.5), pick(0.25), pick(0.75))
print("%-24s %5s %26s %20s" % ("saved connections", "runs", "exec to first map, ms", "RSS then, MiB"))
for i, name in enumerate(names):
    runs = rows[i]
    if not runs:
        print("%-24s %5d   (no window)" % (name, 0))
        continue
    print("%-24s %5d %26s %20s" % (name, len(runs), spread([float(r["ms"]) for r in runs]),
          spread([int(r["rss_kib"]) / 1024 for r in runs], "%.1f")))
if short and any(not rows[i] for i in rows):
    sys.exit("a start showed no window")
PY

#!/usr/bin/env bash
# Time from exec to the first mapped window, and resident memory then and
# three seconds later, of the client's two views beside bare Qt programs that
# show the same first window (bare_address_dialog: the widget view's first
# dialog; bare_address_page: the QML view's first page, software renderer)
# and beside other remote-desktop viewers (TigerVNC's viewer, Remmina, KRDC;
# Remmina as installed, again with GTK not using GL, and, run as root, again
# without its plug-ins), each on its own fresh Xvfb display with a fresh home folder and, as on
# every desktop, a session bus of its own (dbus-run-session). Runs
# interleave: every round starts each contender once, in an order that
# rotates; prints median [quartiles], and each view's ratio to its bare
# program as the median [quartiles] of the ratios within a round.
#
#   bash bench/startup/startup_bench.sh --client BUILD/client/vorix_client
#        [--probe BUILD/bench/startup/first_window] [--bare-dialog BUILD/bench/startup/bare_address_dialog]
#        [--bare-page BUILD/bench/startup/bare_address_page] [--runs 10] [--install-peers] [--short]
#        [--no-session-bus] [--smaps DIR] [--was OTHER_BUILD/client/vorix_client]
#
# --install-peers installs the peers' Debian packages first (never done by the
# tests); peers that are not installed are left out. --no-session-bus starts
# every contender without a session bus (a desktop-less machine; programs
# that look for one then load and start less, or more, than a user's would). The QML view runs with
# its default renderer and again with Qt Quick's OpenGL renderer (on this
# machine Mesa's llvmpipe) for comparison. --short (the test run) starts each
# of the client's views once, with no warm-up, no peers and no wait after
# the window (the bare programs too, when given): it only shows that the
# benchmark still works. --smaps DIR keeps each start's /proc/PID/smaps at
# its first map in DIR and prints, per contender, where its resident memory
# was then (smaps_breakdown.py: medians over the rounds). --was adds both
# views of another build of the client (the build before a change) to the
# same rounds.
set -euo pipefail

client="" probe="" bare_dialog="" bare_page="" runs=10 install=0 short=0 settle=3 bus=1 smaps="" was=""
while [ $# -gt 0 ]; do
  case "$1" in
    --client) client=$2; shift 2 ;;
    --probe) probe=$2; shift 2 ;;
    --bare-dialog) bare_dialog=$2; shift 2 ;;
    --bare-page) bare_page=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --install-peers) install=1; shift ;;
    --short) short=1; runs=1; settle=0; shift ;;
    --no-session-bus) bus=0; shift ;;
    --smaps) smaps=$2; shift 2 ;;
    --was) was=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -n "$client" ] || { echo "--client is required" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/startup_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -z "$probe" ]; then
  probe="$work/first_window"
  cc -O2 -o "$probe" "$here/first_window.c" -lxcb
fi
# Remmina as apt installs it for a user: with the protocol plug-ins its
# package recommends (without them it opens no RDP or VNC desktop); KRDC
# without its recommendations, which are much of a KDE desktop.
if [ "$install" = 1 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    tigervnc-viewer remmina remmina-plugin-rdp remmina-plugin-vnc remmina-plugin-secret krdc >/dev/null
fi

# Where the installed Remmina loads its plug-ins from, when it has any.
remmina_plugin_folder() {
  local folder
  for folder in /usr/lib/*/remmina/plugins /usr/lib/remmina/plugins; do
    if compgen -G "$folder/*.so" >/dev/null; then echo "$folder"; return; fi
  done
}

names=("vorix widgets" "vorix qml" "vorix qml, OpenGL")
commands=("$client --ui-type qt" "$client --ui-type qml" "env QT_QUICK_BACKEND=rhi $client --ui-type qml")
# Each view beside its bare program: "view index:bare index" pairs.
pairs=()
if [ -n "$bare_dialog" ]; then names+=("bare Qt dialog"); commands+=("$bare_dialog"); pairs+=("0:$((${#names[@]} - 1))"); fi
if [ -n "$bare_page" ]; then names+=("bare Qt Quick page"); commands+=("$bare_page"); pairs+=("1:$((${#names[@]} - 1))"); fi
if [ -n "$was" ]; then
  names+=("was: widgets" "was: qml"); commands+=("$was --ui-type qt" "$was --ui-type qml")
fi
if [ "$short" = 0 ]; then
  if command -v xtigervncviewer >/dev/null; then names+=("TigerVNC viewer"); commands+=("xtigervncviewer"); fi
  if command -v remmina >/dev/null; then
    names+=("Remmina"); commands+=("remmina")
    # GTK without OpenGL: where the display offers GL only through Mesa's
    # software driver, that driver (with LLVM) is most of Remmina's memory;
    # a machine without GL on its display sees this figure.
    names+=("Remmina, GTK no GL"); commands+=("env GDK_GL=disable remmina")
    # The same without its plug-ins (a Remmina that can open no RDP or VNC
    # desktop): their folder hidden behind an empty one in a mount namespace
    # of the start's own, which needs root; left out otherwise.
    plugins=$(remmina_plugin_folder)
    if [ -n "$plugins" ] && [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
      mkdir -p "$work/no-plugins"
      # A script of its own, as the probe splits a command at its spaces;
      # every step execs, so the probe still measures Remmina's process.
      printf '#!/bin/sh\nexec unshare -m sh -c %s\n' \
        "'mount --make-rprivate / && mount --bind $work/no-plugins $plugins && exec env GDK_GL=disable remmina'" \
        > "$work/remmina-no-plugins"
      chmod +x "$work/remmina-no-plugins"
      names+=("Remmina, GTK no GL, no plug-ins"); commands+=("$work/remmina-no-plugins")
    fi
  fi
  if command -v krdc >/dev/null; then names+=("KRDC"); commands+=("krdc"); fi
fi

# One fresh display and home folder for one start.
one_start() {
  local command=$1 smaps_file=${2:-} home display
  home=$(mktemp -d "$work/home.XXXXXX")
  for display in $(seq 90 130); do [ -e "/tmp/.X11-unix/X$display" ] || break; done
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
  # The bus wraps the probe, so that the probe still measures the program.
  local with_bus=()
  if [ "$bus" = 1 ]; then with_bus=(dbus-run-session --); fi
  local keep_smaps=()
  if [ -n "$smaps_file" ]; then keep_smaps=(--smaps "$smaps_file"); fi
  # Only the probe's line: services the bus starts may print on the same
  # output.
  local output
  # shellcheck disable=SC2086
  output=$(env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" DISPLAY=":$display" LANG=C.UTF-8 \
    "${with_bus[@]}" "$probe" --settle "$settle" "${keep_smaps[@]}" -- $command 2>/dev/null) || output="failed"
  grep -m1 '^ms=' <<<"$output" || echo "failed"
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true
  rm -rf "$home"
}

echo "machine: $(nproc) hardware threads, load average $(cut -d' ' -f1 /proc/loadavg) at start"
if [ "$bus" = 1 ]; then echo "every contender with a session bus of its own"; else echo "no session bus"; fi
count=${#names[@]}
for round in $(seq "$short" $((runs))); do  # round 0 warms up (file caches)
  for k in $(seq 0 $((count - 1))); do
    i=$(( (k + round) % count ))
    smaps_file=""
    if [ -n "$smaps" ] && [ "$round" != 0 ]; then mkdir -p "$smaps"; smaps_file="$smaps/$i-$round.smaps"; fi
    result=$(one_start "${commands[$i]}" "$smaps_file")
    [ "$round" = 0 ] || echo "$i $round $result" >> "$work/results"
  done
done
echo "machine: load average $(cut -d' ' -f1 /proc/loadavg) at the end"

/usr/bin/python3 - "$work/results" "$settle" "$short" "${pairs[*]:-}" "${names[@]}" <<'PY'
import sys
path, settle, short, pairs, names = sys.argv[1], sys.argv[2], sys.argv[3] == "1", sys.argv[4].split(), sys.argv[5:]
rows = {i: [] for i in range(len(names))}
by_round = {}
for line in open(path):
    index, round_, *fields = line.split()
    figures = dict(f.split("=", 1) for f in fields if "=" in f)
    if "ms" in figures:
        rows[int(index)].append(figures)
        by_round.setdefault(round_, {})[int(index)] = figures
def spread(values, form="%.0f"):
    values = sorted(values)
    pick = lambda p: values[min(len(values) - 1, int(p * (len(values) - 1) + 0.5))]
    return ("%s [%s..%s]" % (form, form, form)) % (pick(0.5), pick(0.25), pick(0.75))
print("%-32s %5s %24s %24s %24s" % ("", "runs", "exec to first map, ms", "RSS then, MiB", "RSS %s s later, MiB" % settle))
for i, name in enumerate(names):
    runs = rows[i]
    if not runs:
        print("%-32s %5d   (no window)" % (name, 0))
        continue
    print("%-32s %5d %24s %24s %24s" % (name, len(runs), spread([float(r["ms"]) for r in runs]),
          spread([int(r["rss_kib"]) / 1024 for r in runs]), spread([int(r["rss_settled_kib"]) / 1024 for r in runs])))
# Each view against its bare program, round by round.
figures = (("ms", "time"), ("rss_kib", "RSS then"), ("rss_settled_kib", "RSS %s s later" % settle))
for pair in pairs:
    view, bare = (int(k) for k in pair.split(":"))
    rounds = [r for r in by_round.values() if view in r and bare in r]
    if not rounds:
        continue
    ratios = []
    for key, label in figures:
        values = [float(r[view][key]) / float(r[bare][key]) for r in rounds if float(r[bare][key]) > 0]
        if values:
            ratios.append("%s %s" % (label, spread(values, "%.2f")))
    print("%s / %s (%d rounds): %s" % (names[view], names[bare], len(rounds), ", ".join(ratios)))
# The test run's single start of each view must have shown a window.
if short and any(not rows[i] for i in rows):
    sys.exit("a view showed no window")
PY

if [ -n "$smaps" ]; then
  for i in $(seq 0 $((count - 1))); do
    files=("$smaps/$i"-*.smaps)
    [ -e "${files[0]}" ] || continue
    echo
    echo "${names[$i]}:"
    /usr/bin/python3 "$here/smaps_breakdown.py" --top 15 "${files[@]}"
  done
fi

#!/usr/bin/env bash
# Runs tests again and again on two loaded cores, as CI's small machines run
# them, to show a test that fails now and then before CI does.
#
#   scripts/stress-tests.sh [ROUNDS] [-L LABEL] [REGEX]
#
# ROUNDS (default 10) runs of the chosen tests, each round under `taskset` on
# two cores beside as many busy loops as those cores, which the script starts
# and ends. The tests are those whose CTest labels match LABEL and whose CTest
# names match REGEX (either may be left out; neither: all). Labels name whole
# groups (`ctest --test-dir build/test --print-labels` lists them: system,
# clipboard, view...); names are those `ctest -N` shows: a GoogleTest
# program's name (GTEST_FILTER=Suite.Case in the environment narrows it to
# some of its cases), or each case's own for the programs registered case by
# case. At the end it prints,
# per test, the rounds it failed in and the last lines of each failure's
# output, and what the tests left behind: processes that outlived their round,
# files in the round's own temporary folder (TMPDIR) and new names in
# /dev/shm. Exit status 1 when any run failed, 2 when the arguments select no
# test.
#
# The tests must be built (scripts/test.sh, or a build of the same folder).
# Environment: HALV_BUILD_DIR (default build/test), HALV_STRESS_CPUS (two
# cores, default the last two this shell may use), HALV_STRESS_LOAD (busy
# loops, default one per core), HALV_STRESS_LABEL (LABEL when -L is not given).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [ROUNDS] [-L LABEL] [REGEX]" >&2
  exit 2
}

label=${HALV_STRESS_LABEL:-}
positional=()
while [ $# -gt 0 ]; do
  case $1 in
    -L) [ $# -ge 2 ] || usage; label=$2; shift 2 ;;
    -L?*) label=${1#-L}; shift ;;
    -*) usage ;;
    *) positional+=("$1"); shift ;;
  esac
done
[ "${#positional[@]}" -le 2 ] || usage
rounds=${positional[0]:-10}
regex=${positional[1]:-}
build=${HALV_BUILD_DIR:-build/test}
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  usage
fi
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "no tests in $build: build them first (bash scripts/test.sh)" >&2
  exit 2
fi

# The last two cores of this shell's affinity, unless named.
if [ -z "${HALV_STRESS_CPUS:-}" ]; then
  allowed=$(/usr/bin/python3 -c 'import os; print(" ".join(map(str, sorted(os.sched_getaffinity(0)))))')
  read -r -a allowed <<< "$allowed"
  if [ "${#allowed[@]}" -ge 2 ]; then
    HALV_STRESS_CPUS="${allowed[-2]},${allowed[-1]}"
  else
    HALV_STRESS_CPUS="${allowed[0]}"
  fi
fi
cpus=$HALV_STRESS_CPUS
cores=$(awk -F, '{print NF}' <<< "$cpus")
load=${HALV_STRESS_LOAD:-$cores}

# A pattern that picks nothing would run empty rounds and report success.
selection=()
[ -n "$regex" ] && selection+=(-R "$regex")
[ -n "$label" ] && selection+=(-L "$label")
what="${label:+label $label}${label:+${regex:+, }}${regex:+name $regex}"
what=${what:-all}
count=$(ctest --test-dir "$build" -N "${selection[@]}" | sed -n 's/^Total Tests: //p')
if [ "${count:-0}" -eq 0 ]; then
  echo "stress: no test in $build matches ($what); labels: $(ctest --test-dir "$build" --print-labels |
       sed -n 's/^  //p' | tr '\n' ' ')" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/halv-stress.XXXXXX")
busy=()
stop_load() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap 'stop_load; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

for ((i = 0; i < load; i++)); do
  taskset -c "$cpus" bash -c 'while :; do :; done' &
  busy+=("$!")
done

echo "stress: $rounds rounds of $count tests (${what}) on cores $cpus beside $load busy loops"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# ctest runs under a small reaper: a process a test leaves behind is handed
# to it when its parent ends, so that it can be named and ended after the
# round instead of running on unseen.
reaper='
import ctypes, os, signal, subprocess, sys, time
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
status = subprocess.call(sys.argv[2:])
left = []
for pid in os.listdir("/proc"):
    try:
        with open("/proc/%s/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        # A child that has already ended (a zombie, state Z) waits only to
        # be reaped below: it was not left running.
        if int(fields[1]) == os.getpid() and fields[0] != "Z":
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                left.append((int(pid), f.read().replace(b"\0", b" ").decode(errors="replace").strip()))
    except (OSError, ValueError, IndexError):
        pass
with open(sys.argv[1], "w") as out:
    for pid, command in left:
        out.write("%d %s\n" % (pid, command))
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
while True:
    try:
        os.waitpid(-1, 0)
    except ChildProcessError:
        break
sys.exit(status)
'

ls /dev/shm > "$work/shm.before" 2>/dev/null || true
started=$SECONDS
failed_runs=0
for ((round = 1; round <= rounds; round++)); do
  round_started=$SECONDS
  # Each round's tests get an empty temporary folder of their own, so that
  # what they leave in it shows.
  mkdir -p "$work/tmp.$round"
  set +e
  TMPDIR="$work/tmp.$round" taskset -c "$cpus" /usr/bin/python3 -c "$reaper" "$work/left.$round" \
    ctest --test-dir "$build" "${selection[@]}" -j "$cores" --timeout 600 \
    --output-junit "$work/round.$round.xml" > "$work/round.$round.log" 2>&1
  set -e
  failures=$(/usr/bin/python3 - "$work/round.$round.xml" <<'PY'
import sys, xml.etree.ElementTree as tree
try:
    cases = tree.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, tree.ParseError):
    print("(no results: see the round's log)")
    sys.exit()
for case in cases:
    if case.get("status") not in ("run", "notrun", "disabled"):
        print(case.get("name"))
PY
)
  n=$(grep -c . <<< "$failures" || true)
  failed_runs=$((failed_runs + n))
  echo "round $round/$rounds: $((SECONDS - round_started)) s, $n failed${failures:+: $(tr '\n' ' ' <<< "$failures")}"
  if [ -s "$work/left.$round" ]; then
    echo "  left running after the round (ended now):"
    sed 's/^/    /' "$work/left.$round"
  fi
  left_files=$(ls -A "$work/tmp.$round")
  if [ -n "$left_files" ]; then
    echo "  left in the round's temporary folder (TMPDIR):"
    sed 's/^/    /' <<< "$left_files"
  fi
  rm -rf "$work/tmp.$round"
done
elapsed=$((SECONDS - started))
stop_load

# Per test: the rounds it failed in, and the end of each failure's output.
/usr/bin/python3 - "$work" "$rounds" <<'PY'
import collections, os, sys, xml.etree.ElementTree as tree
work, rounds = sys.argv[1], int(sys.argv[2])
failed = collections.OrderedDict()
for round in range(1, rounds + 1):
    try:
        cases = tree.parse(os.path.join(work, "round.%d.xml" % round)).getroot().iter("testcase")
    except (OSError, tree.ParseError):
        continue
    for case in cases:
        if case.get("status") in ("run", "notrun", "disabled"):
            continue
        output = case.findtext("system-out") or ""
        failed.setdefault(case.get("name"), []).append((round, output))
for name, runs in failed.items():
    print("\n=== %s: failed %d of %d rounds (%s)" % (name, len(runs), rounds, " ".join(str(r) for r, _ in runs)))
    for round, output in runs:
        lines = output.rstrip().splitlines()
        print("--- round %d, last %d lines:" % (round, min(40, len(lines))))
        print("\n".join(lines[-40:]))
PY

ls /dev/shm > "$work/shm.after" 2>/dev/null || true
new_shm=$(comm -13 <(sort "$work/shm.before") <(sort "$work/shm.after") || true)
if [ -n "$new_shm" ]; then
  echo
  echo "new in /dev/shm since the start (other programs on this machine may have made some):"
  sed 's/^/  /' <<< "$new_shm"
fi

echo
echo "stress: $rounds rounds of $count tests in ${elapsed} s on cores $cpus: $failed_runs failed runs"
[ "$failed_runs" -eq 0 ]

#!/usr/bin/env bash
# Installs the dependencies, configures the sanitizer build, builds everything
# and runs every test: the Linux build's, the Debian packages' (built, then
# run from where they install), then the Windows build's under Wine. This is
# the README's test command and what CI runs. Every half always runs; each
# prints its summary, and the command fails if any failed. The Windows build
# runs beside the Linux half (below).
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/caches.sh

bash scripts/install-deps.sh || exit 1

build=${HALV_BUILD_DIR:-build/test}
jobs=$HALV_JOBS

# The two builds and their caches take about 5 GB. A disk that fills up makes
# the linker fail late and vaguely, so say it first.
warn_if_disk_is_short() {
  local free_kb
  free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
  if [ "${free_kb:-0}" -lt $((8 * 1024 * 1024)) ]; then
    echo "warning: only $((free_kb / 1024)) MB free here; the builds need about 5 GB" >&2
  fi
}

# Line tables only (-g1): all the sanitizers' reports need, and a third less
# disk than full debug information.
linux_half() {
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
    -DHALV_SANITIZE=ON -DHALV_BUILD_TESTS=ON -DHALV_BUILD_BENCH=ON || return 1
  cmake --build "$build" -j "$jobs" || return 1
  run_linux_tests
}

# The tests run with HOME and the XDG folders on a folder of this run's own,
# empty at the start, so that nothing they start (the client, Wine, a window
# manager) writes into the user's own folders. Whatever is in it once the
# tests have ended, a test or a program it started wrote there, and the run
# fails naming it. The XDG folders themselves are there from the start, as
# in a desktop user's home (libraries make them where they are missing);
# what counts is what lands in them. The caches the builds share are named
# before (scripts/caches.sh), so the builds keep theirs.
in_private_home() {
  local home=$1
  shift
  mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$home/.local/state" || return 1
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
  XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state "$@"
}

# Fails, naming them, when the tests left anything in FOLDER (the empty XDG
# folders of a private home aside).
check_left_in() {
  local folder=$1 what=$2 left
  left=$(cd "$folder" && find . -mindepth 1 -not \( -type d \( -path ./.config -o -path ./.cache -o -path ./.local \
         -o -path ./.local/share -o -path ./.local/state \) \) | sed 's|^\./||' | sort)
  rm -rf "$folder"
  [ -z "$left" ] && return 0
  echo
  echo "The tests left these in $what ($(wc -l <<< "$left") in all):"
  head -n 40 <<< "$left" | sed 's/^/  /'
  return 1
}

# The tests run with TMPDIR on a folder of this run's own, empty at the start:
# whatever is in it once every test has ended, a test left behind, and the
# run fails naming it. Tests that run side by side see only each other's
# folders while they run, never as leftovers. Twice as many tests run as
# there are jobs: alone on its cores the suite keeps them busy either way,
# but on cores other work shares, a test mostly waits for a core between its
# hops to a peer (broker, host, display), and more tests at once fill those
# waits.
run_linux_tests() {
  local scratch="$logs/tmp" status left
  mkdir -p "$scratch" || return 1
  TMPDIR=$scratch HALV_SKIP_IS_FAILURE=1 \
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    in_private_home "$logs/linux-home" ctest --test-dir "$build" --output-on-failure -j "$((2 * jobs))" --timeout 600
  status=$?
  check_left_in "$logs/linux-home" "the home they ran with (HOME and the XDG folders)" || status=1
  left=$(cd "$scratch" && find . -mindepth 1 -maxdepth 1 | sed 's|^\./||' | sort)
  if [ -n "$left" ]; then
    echo
    echo "The tests left these in their temporary folder (TMPDIR, $(wc -l <<< "$left") in all);" \
         "a test removes what it makes, on failure too:"
    head -n 40 <<< "$left" | sed 's/^/  /'
    status=1
  fi
  rm -rf "$scratch"
  return "$status"
}

# The Debian packages, built as Debian builds them and tried where they
# install; the fixtures come from the Linux half's build.
package_half() {
  HALV_BUILD_DIR=$build bash scripts/test-package.sh
}

# The Windows build needs nothing of the Linux half, so it runs beside it and
# takes the processor time the Linux half leaves (its configure, its links);
# on cores that other work keeps busy, it also gets this run a larger share
# of them. Its output is kept in a log of its own and shown
# with the Windows half's tests, which wait for the Linux build: one of them
# pairs the Windows client half with the Linux build's server half.
windows_build_half() {
  bash scripts/test-windows.sh --build-only
}

start_windows_build() {
  run_half windows_build "$logs/windows-build.log" > /dev/null &
  windows_build_pid=$!
}

finish_windows_build() {
  wait "$windows_build_pid"
  windows_build_pid=""
  [ -s "$logs/windows-build.log.status" ] || echo "1 0" > "$logs/windows-build.log.status"
}

# The Windows build of the libraries, under Wine.
windows_half() {
  local status seconds
  read -r status seconds < "$logs/windows-build.log.status"
  echo "=== the Windows build, beside the Linux half ($seconds s):"
  cat "$logs/windows-build.log"
  if [ "$status" -ne 0 ]; then
    echo "=== the Windows build failed (status $status); its tests did not run"
    return "$status"
  fi
  in_private_home "$logs/windows-home" bash scripts/test-windows.sh --tests-only
  status=$?
  check_left_in "$logs/windows-home" "the home Wine ran with (HOME and the XDG folders)" || status=1
  return "$status"
}

# Runs one half, keeping its output and its end in a log of its own so that
# the summary can be shown again at the end.
run_half() {
  local name=$1 log=$2
  local started=$SECONDS
  "${name}_half" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  echo "$status $((SECONDS - started))" > "$log.status"
  return "$status"
}

warn_if_disk_is_short
logs=$(mktemp -d)
windows_build_pid=""
# A run ended early ends the Windows build too, compiler processes included.
end_tree() {
  local child
  for child in $(pgrep -P "$1"); do end_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
trap '[ -z "$windows_build_pid" ] || end_tree "$windows_build_pid"; rm -rf "$logs"' EXIT

start_windows_build
run_half linux "$logs/linux.log"
run_half package "$logs/package.log"
finish_windows_build
run_half windows "$logs/windows.log"

# Why a half failed, from its log: the failed cases, their failed assertions,
# the sanitizers' reports and the waits of a test that hung.
failure_details() {
  local cases
  cases=$(grep -E '^\[  FAILED  \] [^0-9]' "$1" | sed -E 's/ \([0-9]+ ms\)$//' | sort -u | head -n 20)
  [ -z "$cases" ] || printf 'Failed cases:\n%s\n' "$cases"
  grep -E -A4 ': Failure$|ERROR: (Address|Leak|Thread|Undefined)Sanitizer|: runtime error: ' "$1" | head -n 60
  # A test that hung until its timeout said what it waited for.
  grep -F '[ waiting  ]' "$1" | tail -n 10
  # The runner's verdicts: a case that ended its program, hung or skipped.
  grep -F 'halv-gtest-runner: FAILED' "$1" | head -n 20
}

# Both summaries: ctest's closing lines (the pass rate and any failed tests),
# or the last lines when a half ended before its tests ran.
failed_halves=()
for half in linux package windows; do
  read -r status seconds < "$logs/$half.log.status"
  echo
  beside=""
  if [ "$half" = windows ]; then
    beside=" (its build, beside the Linux half: $(cut -d' ' -f2 "$logs/windows-build.log.status") s)"
  fi
  echo "=== $half half: $([ "$status" -eq 0 ] && echo passed || echo "FAILED (status $status)") in ${seconds} s$beside"
  summary=$(sed -n '/tests passed, .* tests failed out of/,$p' "$logs/$half.log")
  if [ -n "$summary" ]; then
    echo "$summary"
  else
    tail -n 15 "$logs/$half.log"
  fi
  [ "$status" -eq 0 ] || failed_halves+=("$half")
done
# Last, where a reader of only the end of the output sees it.
for half in "${failed_halves[@]}"; do
  echo
  echo "=== why the $half half failed"
  failure_details "$logs/$half.log"
done
[ "${#failed_halves[@]}" -eq 0 ]

#!/usr/bin/env bash
# Cross-builds the parts that need no Qt for Windows with mingw-w64 and runs
# their tests under Wine, one Wine start per test program. OpenSSL (built once
# per machine from Debian's source package) and Boost's headers come from
# scripts/mingw-deps.sh. scripts/test.sh runs the build beside the Linux half
# (--build-only) and the tests after it (--tests-only); with no argument this
# does both.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/caches.sh

build=${HALV_WINDOWS_BUILD_DIR:-build/windows}
jobs=$HALV_JOBS

case "${1:-}" in
  "") do_build=1 do_tests=1 ;;
  --build-only) do_build=1 do_tests=0 ;;
  --tests-only) do_build=0 do_tests=1 ;;
  *) echo "usage: $0 [--build-only | --tests-only]" >&2; exit 2 ;;
esac

# Line tables only (-g1), as in the Linux half: what a crash's report needs,
# and less to compile and link into every statically linked test program.
build_windows() {
  local deps openssl headers
  deps=$(bash scripts/mingw-deps.sh)
  openssl=$(sed -n 's/^openssl=//p' <<<"$deps")
  headers=$(sed -n 's/^headers=//p' <<<"$deps")
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DHALV_BUILD_TESTS=ON \
    -DHALV_MINGW_OPENSSL="$openssl" -DHALV_MINGW_HEADERS="$headers"
  cmake --build "$build" -j "$jobs"
}

if [ "$do_build" -eq 1 ]; then
  build_windows
fi
if [ "$do_tests" -eq 0 ]; then
  exit 0
fi

# Like the Linux half, the tests run with TMPDIR on an empty folder of this
# run's own, and whatever is in it once Wine has ended, a test left behind.
# The Wine server keeps its socket and lock in a folder of its own there
# ("wine-XXXXXX"), which it leaves when it ends: once it has ended, that
# folder is removed, not reported.
scratch=$(mktemp -d)
export TMPDIR=$scratch
leftovers() {
  find "$scratch" -mindepth 1 -maxdepth 1 -name 'wine-??????' -type d -exec rm -rf {} +
  (cd "$scratch" && find . -mindepth 1 -maxdepth 1 | sed 's|^\./||' | sort)
}
trap 'rm -rf "$scratch"' EXIT

# One Wine prefix for the whole run, owned by this build and made once; no
# .NET or browser engine installers, no crash dialog, no debug chatter, and
# no menu builder, which would make the user's menu and file-type folders
# (~/.config/menus, ~/.local/share/applications, ...) for the prefix.
export WINEPREFIX="$(pwd)/$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 wineboot --init
  timeout 120 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
  timeout 120 wineserver --wait || true
fi

# One virtual display for the whole run, for programs that need a window or
# the clipboard; ended with the run.
if command -v Xvfb >/dev/null; then
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
  read -r -t 30 -u "$display_fd" display_number
  export DISPLAY=":$display_number"
fi

# The interop test joins this build's client half with the Linux build's
# server half; without that build it is skipped.
linux_build=${HALV_LINUX_BUILD_DIR:-${HALV_BUILD_DIR:-build/test}}
if [ -d "$linux_build" ]; then
  export HALV_LINUX_BUILD_DIR="$(cd "$linux_build" && pwd)"
fi

# Wine's services (services.exe, plugplay...) and its desktop (explorer.exe
# /desktop) start with the first Wine program of a server and inherit its
# output: started by a test, they would hold that test's output open until
# the server ends, and ctest would wait for them. They start here, on a
# server kept until the tests have ended, with the desktop keeper: the
# desktop ends a second after the last program using it, so without a
# program holding it a test started after a quiet second would start it
# again. The keeper says "ready" once it holds the desktop.
wineserver --persistent
trap 'wineserver --kill 2>/dev/null || true; kill "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
exec {keeper_fd}< <(exec wine "$build/tests/fixtures/wine/wine_desktop_keeper.exe" 2>/dev/null </dev/null)
keeper_said=
read -r -t 120 -u "$keeper_fd" keeper_said || true
if [ "${keeper_said%$'\r'}" != ready ]; then
  echo "Wine's desktop keeper did not start; the tests would lend Wine's desktop their output" >&2
  exit 1
fi

# Inside the prefix, which every run shares, the Windows temporary folder
# (not TMPDIR) and the log rotor's rotation folder get what the tests make
# there: what is new in them after the tests, a test left behind too.
wine_shared_folders() {
  local folder
  for folder in "$WINEPREFIX"/drive_c/users/*/Temp "$WINEPREFIX/drive_c/ProgramData/Halvane/logs/ROTATE"; do
    if [ -d "$folder" ]; then
      find "$folder" -mindepth 1 -maxdepth 1 | sed "s|^$WINEPREFIX/||"
    fi
  done | sort
}
shared_before=$(wine_shared_folders)

status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 || status=$?
wineserver --kill || true
timeout 60 wineserver --wait || true
left=$(leftovers; comm -13 <(echo "$shared_before") <(wine_shared_folders) | sed '/^$/d')
if [ -n "$left" ]; then
  echo
  echo "The tests left these in their temporary folders (TMPDIR, Wine's Temp and the rotation folder," \
       "$(wc -l <<< "$left") in all); a test removes what it makes, on failure too:"
  head -n 40 <<< "$left" | sed 's/^/  /'
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"

#!/usr/bin/env bash
# Builds the Debian packages (scripts/build-package.sh), checks them with
# Debian's tools, unpacks them into a throw-away root and runs the program
# from there with its build folder out of reach: --version and --help, the
# manual page against --help, the options of docs/options.md and the settings
# of docs/usage.md, the sign-in through
# the test view against the scripted broker, the whole road of a session
# with the installed stand-in host, the installed catalogue, the program
# without the session library (its message, its window and status 4) and the
# clipboard plug-in from its installed folder. Then dpkg removes them and
# nothing they put there may be left.
#
# The unit tests run once more in the packages' own build folder, with
# Debian's optimising flags: the tests are added to it and built there.
#
# The fixtures (scripted broker, certificate maker, pattern checker, the
# harness's messages) come from the test build, $HALV_BUILD_DIR (build/test);
# scripts/test.sh has built it before it calls this.
#
# desktop-file-validate, appstreamcli validate --no-net and lintian's errors
# fail the run.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/caches.sh

fixtures=${HALV_BUILD_DIR:-build/test}
packages=${HALV_PACKAGE_DIR:-build/package}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
failed=0

step() { echo; echo "=== $*"; }
fail() { echo "FAILED: $*"; failed=1; }

# HALV_PACKAGE_PREBUILT=1 checks the packages a run of scripts/build-package.sh left.
if [ "${HALV_PACKAGE_PREBUILT:-0}" != 1 ]; then
  step "building the packages"
  HALV_PACKAGE_DIR=$packages bash scripts/build-package.sh || { echo "FAILED: the packages did not build"; exit 1; }
fi
debs=("$packages"/*.deb)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The unit tests, once, in the build the packages came from: Debian's
# optimising flags and glibc's own allocator, where the sanitizer build that
# runs the whole suite has neither (an allocator's rounding, an optimiser's
# reordering show only here). Its folder keeps the programs and libraries
# the packages hold; adding the tests to it builds only them and their
# fixtures. The system tests are left to the sanitizer build and, below, to
# the installed tree. HALV_PACKAGE_UNIT_TESTS=0 leaves this step out.
if [ "${HALV_PACKAGE_UNIT_TESTS:-1}" = 1 ]; then
  step "the unit tests in the packages' own build"
  package_build=$(find "$packages/src/vorix-client" -mindepth 1 -maxdepth 1 -type d -name 'obj-*' | head -n 1)
  if [ -z "$package_build" ]; then
    fail "no build folder of the packages (obj-*) in $packages/src/vorix-client"
  else
    unit_started=$SECONDS
    # A folder as short as the Linux half's: a test shows paths below it in
    # dialogs, whose layout breaks a long one.
    unit_tmp=$(mktemp -d)
    if cmake -S "$packages/src/vorix-client" -B "$package_build" -DHALV_BUILD_TESTS=ON >/dev/null \
       && cmake --build "$package_build" -j "$HALV_JOBS"; then
      echo "the tests built in $((SECONDS - unit_started)) s"
      TMPDIR=$unit_tmp HALV_SKIP_IS_FAILURE=1 \
        ctest --test-dir "$package_build" -LE '^system$' --output-on-failure -j "$((2 * HALV_JOBS))" --timeout 600 \
        || fail "the unit tests in the packages' build"
      echo "the unit tests built and ran in $((SECONDS - unit_started)) s"
      left=$(ls -A "$unit_tmp")
      [ -z "$left" ] || fail "the unit tests left these in their temporary folder (TMPDIR): $(tr '\n' ' ' <<< "$left")"
    else
      fail "the tests did not build in the packages' build folder"
    fi
    rm -rf "$unit_tmp"
  fi
fi

# lintian leaves its caches of the ELF files it read ("mldbm-elf-*") in its
# temporary folder: that is this run's own.
step "lintian"
mkdir -p "$scratch/lintian"
TMPDIR=$scratch/lintian lintian --fail-on error --tag-display-limit 0 "${debs[@]}" || fail "lintian reports errors"

# dpkg itself installs into a root of its own with a database of its own;
# the machine's packages are never touched. The packages' dependencies are
# the machine's (--force-depends), and maintainer scripts, if any, run
# without a chroot into the empty root.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root() {
  dpkg --root="$root" --log=/dev/null --force-not-root --force-depends --force-bad-path --force-script-chrootless "$@"
}
step "installing into a throw-away root"
dpkg_root --install "${debs[@]}" || { echo "FAILED: dpkg could not install the packages"; exit 1; }
names=$(for deb in "${debs[@]}"; do dpkg-deb --field "$deb" Package; done)

# The build folder of the packages goes out of reach; the installed program
# must not look for anything in it.
moved=$scratch/moved-build
mv "$packages/src" "$moved"

step "the installed tree names no build folder"
checkout=$(pwd)
if grep -rlF -e "$checkout" -e "$moved" "$root"; then
  fail "installed files name the checkout or the build folder (above)"
fi

step "desktop entry and metainfo"
desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
for size in 16x16 32x32 48x48 128x128 256x256 scalable; do
  ls "$root"/usr/share/icons/hicolor/$size/apps/com.halvane.VorixClient.* >/dev/null || fail "no $size icon"
done

export LD_LIBRARY_PATH=$root/usr/lib/$multiarch:$root/usr/lib/$multiarch/vorix-session-standin
client=$root/usr/bin/vorix_client
home=$scratch/home
mkdir -p "$home"
run_client() {
  HOME=$home XDG_STATE_HOME=$home/state XDG_CONFIG_HOME=$home/config "$client" "$@"
}

step "vorix_client --version and --help"
# --version prints and carries on: without a display the program then ends
# with status 3 before any window.
version=$(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY= HOME="$home" XDG_STATE_HOME="$home/state" \
          XDG_CONFIG_HOME="$home/config" "$client" --version 2>/dev/null)
status=$?
echo "$version"
grep -q ":1\.4\.0\." <<< "$version" || fail "--version does not print the version"
[ "$status" -eq 3 ] || fail "--version without a display ended with $status, not 3"
run_client --help > "$scratch/help.txt"
[ $? -eq 1 ] || fail "--help does not end with status 1"
grep -q -- "--connection-broker" "$scratch/help.txt" || fail "--help lists no options"
/usr/bin/python3 tests/client/man_page_test.py --program "$client" \
  --man "$root/usr/share/man/man1/vorix_client.1.gz" --readme docs/usage.md --options docs/options.md \
  || fail "the manual page, --help, docs/options.md and docs/usage.md differ"

step "a program built against the installed development files"
consumer=$scratch/consumer
mkdir -p "$consumer"
cat > "$consumer/main.c" <<'C'
#include <halv_event.h>
#include <stdio.h>
int main(void) { printf("%s\n", halv_event_version_info()); return 0; }
C
cat > "$consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(HalvEvent 2 REQUIRED)
add_executable(consumer main.c)
target_link_libraries(consumer PRIVATE Halv::halv_event)
CMAKE
# shellcheck disable=SC2046
cc "$consumer/main.c" -o "$consumer/by_pkg_config" $(PKG_CONFIG_SYSROOT_DIR=$root \
  PKG_CONFIG_LIBDIR=$root/usr/lib/$multiarch/pkgconfig pkg-config --cflags --libs halv_event) \
  && "$consumer/by_pkg_config" | grep -q "^2\.1\.99" || fail "pkg-config halv_event"
cmake -S "$consumer" -B "$consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null \
  && cmake --build "$consumer/build" >/dev/null \
  && "$consumer/build/consumer" | grep -q "^2\.1\.99" || fail "find_package(HalvEvent)"

step "sign-in, session and clipboard from the installed tree"
pytest_log=$scratch/pytest.log
INSTALLED_ROOT=$root VORIX_CLIENT=$client \
  STANDIN_HOST=$root/usr/lib/$multiarch/vorix-session-standin/vorix_standin_host \
  SCRIPTED_BROKER=$fixtures/tests/fixtures/broker/scripted_broker \
  MAKE_TEST_CERTS=$fixtures/tests/fixtures/tls/halv_make_test_certs \
  PATTERN_CHECK=$fixtures/stand_in/vorix_session/pattern_check/vorix_pattern_check \
  PYTHONPATH=$fixtures/Tools/testview_client/python \
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
  /usr/bin/python3 tests/system/run_pytest.py tests/system/test_installed_package.py -rs \
    tests/system/test_sign_in.py tests/system/test_session_road.py \
    -k "installed or password_sign_in_and_desktop_by_name or whole_road" 2>&1 | tee "$pytest_log"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the tests of the installed tree"
grep -qE "[0-9]+ skipped" "$pytest_log" && fail "a test of the installed tree was skipped (above)"

step "removing leaves nothing the packages put there"
# shellcheck disable=SC2086
dpkg_root --purge $names || fail "dpkg could not remove the packages"
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg' \
       -not -path './var/lib/dpkg/*' | head -n 40)
if [ -n "$left" ]; then
  echo "$left"
  fail "removing the packages left these behind"
fi
# The program's user data stays in the user's XDG folders: a package never
# removes it, and it never lies in the package's folders.
[ -d "$home/state/Halvane/VorixClient/logs" ] || fail "the program wrote no log under XDG_STATE_HOME"

mv "$moved" "$packages/src"
echo
if [ "$failed" -eq 0 ]; then echo "=== package checks passed"; else echo "=== package checks FAILED"; fi
exit "$failed"

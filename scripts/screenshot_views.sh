#!/usr/bin/env bash
# Takes PNG screenshots of the main window, an error dialog, the status dialog
# and the about body, and the sign-in gallery (every widget sign-in dialog, in
# English and German) on the offscreen platform.
#   scripts/screenshot_views.sh [build dir] [output dir]
# The build folder defaults to the test build (build/test, HALV_BUILD_DIR)
# when it has been configured, else build/views, configured here on first use;
# the pictures go to <build dir>/screenshots unless named.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/caches.sh"
test_build="${HALV_BUILD_DIR:-$root/build/test}"
if [ $# -ge 1 ]; then
  build=$1
elif [ -f "$test_build/build.ninja" ]; then
  build=$test_build
else
  build=$root/build/views
fi
out="${2:-$build/screenshots}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALV_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" -j "$HALV_JOBS" --target view_screenshots sign_in_gallery qml_sign_in_gallery >/dev/null
mkdir -p "$out"

# A throw-away home, so that no real settings are read or written.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"

# The software scene graph keeps a few textures until exit in a sanitizer build.
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
  "$build/tests/session_base/view/view_screenshots" "$out"

for locale in "" de_DE; do
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" QT_QPA_PLATFORM=offscreen \
    "$build/tests/pre_session/view/sign_in_gallery" ${locale:+--locale "$locale"} "$out/sign_in"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    "$build/tests/pre_session/view/qml_sign_in_gallery" ${locale:+--locale "$locale"} "$out/qml_sign_in"
done

#!/usr/bin/env bash
# Takes PNG screenshots of the main window, an error dialog, the status dialog
# and the about body, and the sign-in gallery (every widget sign-in dialog, in
# English and German) on the offscreen platform.
#   scripts/screenshot_views.sh [build dir] [output dir]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/views}"
out="${2:-$build/screenshots}"

cmake --build "$build" --target view_screenshots sign_in_gallery qml_sign_in_gallery >/dev/null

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

#!/usr/bin/env bash
# The one Release build that scripts/run.sh and scripts/demo.sh share: the
# same folder and the same settings, so that whichever runs first builds for
# both and the other only adds its own targets.
#   bash scripts/release-build.sh TARGET...
# The folder is $HALV_RELEASE_BUILD_DIR, else build/release; the fixtures the
# demo needs live in the test tree, so it is configured with it (only the
# targets asked for are built).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/caches.sh"
build="${HALV_RELEASE_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALV_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$HALV_JOBS" --target "$@"

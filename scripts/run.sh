#!/usr/bin/env bash
# Installs the dependencies, builds the client in release mode and starts it.
# Arguments are passed to vorix_client unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/caches.sh

bash scripts/install-deps.sh

build=${HALV_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$HALV_JOBS" --target vorix_client
exec "$build/client/vorix_client" "$@"

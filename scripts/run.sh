#!/usr/bin/env bash
# Installs the dependencies, builds the client in release mode (the build
# folder scripts/demo.sh uses too: scripts/release-build.sh) and starts it.
# Arguments are passed to vorix_client unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/caches.sh

bash scripts/install-deps.sh

bash scripts/release-build.sh vorix_client
exec "${HALV_RELEASE_BUILD_DIR:-build/release}/client/vorix_client" "$@"

#!/usr/bin/env bash
# Builds the Debian packages the way Debian builds them (dpkg-buildpackage,
# debhelper, dependencies by dh_shlibdeps) into build/package/:
#   vorix-client, libhalv-event2, libhalv-event-dev, vorix-session-standin
# The source is copied to build/package/src/vorix-client/ first, so that
# dpkg-buildpackage's files (debian/tmp, the build folder, the .changes and
# .buildinfo it writes beside the source) stay inside build/package/ and the
# checkout stays clean. Tests and benchmarks are not built (nocheck).
#
#   bash scripts/build-package.sh            # packages in build/package/
#   HALV_PACKAGE_DIR=DIR bash scripts/build-package.sh
#
# ccache and the job count come from scripts/caches.sh like every build's.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/caches.sh
bash scripts/install-deps.sh

out=$(mkdir -p "${HALV_PACKAGE_DIR:-build/package}" && cd "${HALV_PACKAGE_DIR:-build/package}" && pwd)
source_copy=$out/src/vorix-client

# Same folder every time: ccache hashes paths relative to the source, and
# this keeps the package's compiles hitting the cache from run to run.
rm -rf "$out/src" "$out"/*.deb "$out"/*.ddeb
mkdir -p "$source_copy"
tar -C . --exclude=./build --exclude=./.git --exclude='./obj-*' -cf - . | tar -C "$source_copy" -xf -

started=$SECONDS
(
  cd "$source_copy"
  # nocheck: no tests; noddebs: no debug-symbol packages to make and check.
  # Without those packages the debug information is stripped and thrown
  # away, and making it took a quarter of the compile: -g0 leaves it out.
  DEB_BUILD_OPTIONS="nocheck noddebs parallel=$HALV_JOBS ${DEB_BUILD_OPTIONS:-}" \
  DEB_CFLAGS_APPEND="${DEB_CFLAGS_APPEND:-} -g0" DEB_CXXFLAGS_APPEND="${DEB_CXXFLAGS_APPEND:-} -g0" \
    dpkg-buildpackage -us -uc -b
)
mv "$out"/src/*.deb "$out"/
echo "Packages built in $((SECONDS - started)) s, in $out:"
ls -1 "$out"/*.deb

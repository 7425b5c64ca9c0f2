#!/usr/bin/env bash
# Runs one libFuzzer target for a number of minutes:
#   bash scripts/fuzz.sh TARGET MINUTES [extra libFuzzer flags]
# TARGET is a name from tests/fuzz/ without its "fuzz_" prefix (for example
# xml_lookup), or "list". The targets are built with clang into build/fuzz;
# the corpus grows in build/fuzz/corpus/TARGET (seeded from the target's own
# seeds) and findings land in build/fuzz/findings/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/caches.sh

build=${HALV_FUZZ_BUILD:-build/fuzz}
target=${1:?usage: fuzz.sh TARGET MINUTES [libFuzzer flags]}
if [ "$target" = list ]; then
  ls tests/fuzz/fuzz_*.cpp | sed 's|.*/fuzz_||; s|\.cpp$||'
  exit 0
fi
minutes=${2:?usage: fuzz.sh TARGET MINUTES [libFuzzer flags]}
shift 2

bash scripts/install-deps.sh >/dev/null
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DHALV_FUZZ=ON -DHALV_BUILD_TESTS=ON
fi
ninja -C "$build" -j"$HALV_JOBS" "fuzz_$target"

# Most targets live in tests/fuzz; a few are built beside the tests of what they fuzz.
binary=$(find "$build/tests" -name "fuzz_$target" -type f -perm -u+x | head -n 1)
[ -n "$binary" ] || { echo "fuzz.sh: no binary fuzz_$target under $build/tests" >&2; exit 1; }
corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
if [ -z "$(ls -A "$corpus")" ]; then
  HALV_FUZZ_WRITE_SEEDS=$corpus HALV_TEST_BINARY_DIR=$build "$binary"
fi

# Outputs of the code under test are closed (-close_fd_mask=3); libFuzzer's
# own report of a finding still reaches stderr.
exec env HALV_TEST_BINARY_DIR="$build" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
  "$binary" -max_total_time=$((minutes * 60)) -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
  -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$corpus"

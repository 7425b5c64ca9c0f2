#!/usr/bin/env bash
# Runs a Windows test program under Wine beside the TLS test server program of
# the Linux build (found through HALV_LINUX_BUILD_DIR; without it the test is
# skipped with status 77). The program reaches the server's control port and
# the certificates it wrote through HALV_TLS_FIXTURE_PORT and
# HALV_TLS_FIXTURE_FILES.
#   run_with_tls_fixture.sh WINE PROGRAM [ARGS...]
set -euo pipefail
wine=$1
shift

fixture=${HALV_LINUX_BUILD_DIR:-}/tests/fixtures/tls/halv_tls_fixture_server
if [ -z "${HALV_LINUX_BUILD_DIR:-}" ] || [ ! -x "$fixture" ]; then
  echo "no Linux build with halv_tls_fixture_server (HALV_LINUX_BUILD_DIR): skipped"
  exit 77
fi

work=$(mktemp -d)
fixture_pid=""
cleanup() {
  [ -n "$fixture_pid" ] && kill "$fixture_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/out"
# Fresh keys for each run: a root left in the prefix's store by an earlier,
# interrupted run can then never vouch for this run's servers.
env -u HALV_TEST_BINARY_DIR "$fixture" --files "$work/certs" >"$work/out" &
fixture_pid=$!
read -r word port <"$work/out"
if [ "$word" != control ]; then
  echo "the TLS fixture program did not start"
  exit 1
fi

export HALV_TLS_FIXTURE_PORT=$port
export HALV_TLS_FIXTURE_FILES="Z:${work//\//\\}\\certs"
"$wine" "$@"

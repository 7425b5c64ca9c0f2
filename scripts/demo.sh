#!/usr/bin/env bash
# Try the client on one machine: a demo broker, the stand-in host and the
# client, all on 127.0.0.1, with settings and logs in a temporary folder.
#   bash scripts/demo.sh [vorix|kelm|card] [vorix_client options]
# "vorix" (the default) shows the connection-manager sign-in, "kelm" the Kelm
# broker with SecurID, "card" a smart-card sign-in with a SoftHSM2 token the
# script makes, in a reader the user can take it out of (see the card module
# of the tests, tests/fixtures/smartcard/README.md). Everything the script
# started ends when the client exits.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/caches.sh"

kind=vorix
if [ "${1:-}" = vorix ] || [ "${1:-}" = kelm ] || [ "${1:-}" = card ]; then
  kind=$1
  shift
fi

bash "$root/scripts/install-deps.sh"

# The Release build scripts/run.sh uses too.
build="${HALV_RELEASE_BUILD_DIR:-$root/build/release}"
bash "$root/scripts/release-build.sh" vorix_client scripted_broker halv_make_test_certs vorix_standin_host \
  halv_test_card

work="$(mktemp -d "${TMPDIR:-/tmp}/vorix-demo.XXXXXX")"
pids=()
cleanup() {
  exec 7>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits until the file has a line matching the pattern and prints it.
wait_for_line() {
  local file=$1 pattern=$2 pid=$3 line
  for _ in $(seq 1 300); do
    line="$(grep -m1 -E "$pattern" "$file" 2>/dev/null || true)"
    if [ -n "$line" ]; then
      echo "$line"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  echo "demo: no line '$pattern' in $file" >&2
  cat "$file" >&2 || true
  return 1
}

mkdir -p "$work/home" "$work/config/Halvane" "$work/state" "$work/cache" "$work/runtime" "$work/certs"
chmod 700 "$work/runtime"
"$build/tests/fixtures/tls/halv_make_test_certs" "$work/certs"

# The stand-in host: the target of every demo desktop. It runs until its input
# closes, which the clean-up does.
mkfifo "$work/host.in"
"$build/stand_in/vorix_session/vorix_standin_host" <"$work/host.in" >"$work/host.out" 2>&1 &
pids+=($!)
exec 7>"$work/host.in"
host_port="$(wait_for_line "$work/host.out" '^PORT [0-9]+' "${pids[-1]}" | awk '{print $2}')"

# The card road: a SoftHSM2 token with the demo user's key and certificate.
# SoftHSM2 has no reader to take the token out of, so the client reaches it
# through the card module of the tests, named as a site names its card's
# module: the token in a reader, which the control file empties and fills.
card_args=()
card_module=
if [ "$kind" = card ]; then
  sh "$root/tests/fixtures/smartcard/make_demo_token.sh" "$work/card" demo 123456 >/dev/null
  export SOFTHSM2_CONF="$work/card/softhsm2.conf"
  export HALV_TEST_CARD_CONTROL="$work/card/reader"
  : >"$HALV_TEST_CARD_CONTROL"
  card_module="smartcard_module=$build/tests/fixtures/smartcard/libhalv_test_card.so"
  card_args=(--use-smartcard)
fi

sed -e "s/@HOST_PORT@/$host_port/g" -e "s|@CARD_CA@|$work/card/card_ca.pem|g" \
  "$root/tests/fixtures/broker/demo/$kind.scenario" >"$work/demo.scenario"

# The broker presents a self-signed certificate, so the client warns first.
"$build/tests/fixtures/broker/scripted_broker" --scenario "$work/demo.scenario" \
  --cert "$work/certs/self_signed_chain.pem" --key "$work/certs/self_signed.key" \
  --record "$work/broker-requests.log" --port 0 >"$work/broker.out" 2>"$work/broker.err" &
pids+=($!)
broker_port="$(wait_for_line "$work/broker.out" '^[0-9]+$' "${pids[-1]}")"
url="https://127.0.0.1:$broker_port"

# Demo settings: the Kelm broker switched on, and the demo address as the
# recent server, so the address dialog opens with it typed.
cat >"$work/config/Halvane/Halvane Vorix Client.conf" <<CONF
[General]
enable_zembra_kelm=1
$card_module
CONF
cat >"$work/config/Halvane/Vorix Client Connection Info.conf" <<CONF
[General]
mru_connection_servers=$url
CONF

# The QML interface is the default; "--ui-type qt" shows the widget dialogs.
# Either first page offers the recent server above, already filled in.
ui=()
go_on=NEXT
previous=
for argument in "$@"; do
  if [ "$argument" = --ui-type=qt ] || { [ "$previous" = --ui-type ] && [ "$argument" = qt ]; }; then
    go_on=OK
  fi
  previous=$argument
done
address="$url is filled in on the first page: press $go_on"

echo
echo "Demo broker:  $url  ($kind)"
if [ "$kind" = card ]; then
  echo "Smart card:   'Halvane Demo Card' (SoftHSM2), PIN 123456; the broker asks for its certificate"
  echo "              on every connection and confirms it; then a disclaimer and one desktop"
  echo "Take it out:  echo removed=1 > $HALV_TEST_CARD_CONTROL   (back in: echo removed=0 > ...)"
elif [ "$kind" = vorix ]; then
  echo "Sign in as:   alice, password Demo-Pa55, domain CORP or LAB"
  echo "              the password has expired: choose a new one"
else
  echo "SecurID:      user erin, passcode 135790"
  echo "              new PIN: any digits, twice; then wait; then passcode 4321999"
  echo "Windows:      erin, password Demo-Pa55, domain CORP (expired: choose a new one)"
fi
echo "Address:      $address"
echo "Certificate:  the demo broker's certificate is self-signed; connect insecurely"
echo "Logs:         $work/state/Halvane/VorixClient/logs/ (removed when the client exits)"
echo

# Everything the client writes goes into the demo folder, never the user's.
xauthority="${XAUTHORITY:-$HOME/.Xauthority}"
status=0
HOME="$work/home" XAUTHORITY="$xauthority" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
  "$build/client/vorix_client" "${ui[@]}" "${card_args[@]}" -w "$@" || status=$?

echo
echo "Session details handed over (from the client's log):"
grep -h -E "Session details|In-session processing|hostname|ip-address|Connect" \
  "$work"/state/Halvane/VorixClient/logs/* 2>/dev/null | tail -n 20 || true
exit "$status"

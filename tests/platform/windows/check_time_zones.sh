#!/usr/bin/env bash
# The system zone by its key name, under Wine: the zone comes from TZ on the
# build machine's side, which a Windows parent cannot hand its child, so the
# probe is started from here. The zones chosen have rules no other zone
# shares, so Wine cannot settle on another key with the same offsets.
set -uo pipefail
emulator=$1 probe=$2
failed=0
while IFS='|' read -r tz expected; do
  got=$(TZ=$tz "$emulator" "$probe" timezone)
  if [ "$got" != "$expected" ]; then
    echo "TZ=$tz: expected \"$expected\", got \"$got\""
    failed=1
  fi
done <<'ROWS'
Asia/Kathmandu|Nepal Standard Time
America/St_Johns|Newfoundland Standard Time
ROWS
exit $failed

#!/usr/bin/env bash
# The DLL exports exactly the names its module definition file lists.
set -euo pipefail
objdump=$1 dll=$2 def=$3
exported=$("$objdump" -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $NF} on && /^$/ {on=0}' | sort)
expected=$(awk '/^EXPORTS/ {on=1; next} on && NF {print $1}' "$def" | sort)
if [ "$exported" != "$expected" ]; then
  echo "exported names differ from $def:"
  diff <(echo "$expected") <(echo "$exported") || true
  exit 1
fi
echo "$(echo "$exported" | wc -l) names exported"

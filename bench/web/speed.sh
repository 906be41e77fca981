#!/bin/sh
# The WebAssembly build's targets, measured side by side in one run:
#   - the batch runner under node against the native one (build/release), in phases per second
#     on the benchmark's mixed loop and on tests/cli/data/loop.map: at least 1/3 of native;
#   - the module's size: the wasm with its loader (build/web/tavio_wasm.js, the wasm inside),
#     gzipped: at most 300 KB.
# The two builds run in turns, ROUNDS times (default 5), each program for SECONDS (default 1);
# the best rate of each is kept, the least disturbed on a shared machine.
#   bench/web/speed.sh [ROUNDS] [SECONDS]
# Needs: cmake --build --preset release --target tavio_batch_rate, and ./dev web.
set -eu
cd "$(dirname "$0")/../.."
rounds=${1:-5}
seconds=${2:-1}
native=build/release/bench/web/tavio_batch_rate
wasm=build/web/bench/tavio_batch_rate.js
module=build/web/tavio_wasm.js
for f in "$native" "$wasm" "$module"; do
  [ -e "$f" ] || { echo "speed.sh: $f is missing (see the comment at the top)" >&2; exit 2; }
done

out=$(mktemp)
trap 'rm -f "$out"' EXIT
i=0
while [ "$i" -lt "$rounds" ]; do
  "$native" "$seconds" | sed 's/^/native /' >>"$out"
  node "$wasm" "$seconds" | sed 's/^/wasm /' >>"$out"
  i=$((i + 1))
done

status=0
printf '%-9s %16s %16s %7s\n' program "native phases/s" "node phases/s" ratio
for program in mixed loop.map; do
  n=$(awk -v p="$program" '$1 == "native" && $2 == p && $3 > m { m = $3 } END { print m }' "$out")
  w=$(awk -v p="$program" '$1 == "wasm" && $2 == p && $3 > m { m = $3 } END { print m }' "$out")
  verdict=$(awk -v n="$n" -v w="$w" 'BEGIN { r = w / n; printf "%.2f %s", r, ((r >= 1 / 3) ? "ok" : "BELOW 1/3") }')
  printf '%-9s %16.0f %16.0f %s\n' "$program" "$n" "$w" "$verdict"
  case $verdict in *BELOW*) status=1 ;; esac
done

size=$(gzip -9 -c "$module" | wc -c)
verdict=ok
[ "$size" -le 307200 ] || { verdict="ABOVE 300 KB"; status=1; }
printf 'module %s: %d bytes, %d bytes gzipped (%.0f KB) %s\n' "$module" "$(wc -c <"$module")" \
  "$size" "$(awk -v s="$size" 'BEGIN { print s / 1024 }')" "$verdict"
exit "$status"

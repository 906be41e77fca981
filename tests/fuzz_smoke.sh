#!/usr/bin/env bash
# Fuzz smoke: builds every libFuzzer target with clang (-DTAVIO_FUZZ=ON, ASan and UBSan) in
# build/fuzz (or TAVIO_FUZZ_BUILD) and runs each *_fuzz target found there, sharing SECONDS
# (default 60) between them, each forked over the cores. Seeds come from the target's committed corpus and are never
# changed: new inputs go to a scratch folder. A crash, leak, sanitizer report or timeout fails
# the smoke; its input is kept in the build folder's artifacts/.
#   tests/fuzz_smoke.sh [SECONDS]
# Corpus of a target: DIR/corpus/TARGET or DIR/corpus, DIR being the source folder that builds
# it (tests/cli for build/fuzz/tests/cli/TARGET), else tests/*/corpus/TARGET or tests/NAME/corpus
# for tavio_NAME_fuzz. A target without a corpus, or with an empty one, fails the smoke: every
# target's kept inputs are replayed once before its timed run.
# TAVIO_FUZZ_JOBS sets the number of forked workers (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

total=${1:-60}
jobs=${TAVIO_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${TAVIO_FUZZ_BUILD:-build/fuzz}

# TAVIO_FUZZ_BUILD names a build folder configured already with TAVIO_FUZZ=ON (CI uses the
# sanitizer build's, build/asan, rather than compiling everything once more); by default the
# fuzz preset where there is one (it builds into build/fuzz), else the same by hand.
if [ -n "${TAVIO_FUZZ_BUILD:-}" ]; then
  if ! grep -q '^TAVIO_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "fuzz smoke: $build is not a build configured with TAVIO_FUZZ=ON" >&2
    exit 1
  fi
elif cmake --list-presets 2>/dev/null | grep -q '"fuzz"'; then
  cmake --preset fuzz >/dev/null
else
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIO_FUZZ=ON \
    -DTAVIO_BENCH=OFF -DTAVIO_PANEL=OFF -DTAVIO_WERROR=ON >/dev/null
fi
targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*_fuzz\)$/\1/p' | sort)
if [ -z "$targets" ]; then
  echo "fuzz smoke: no *_fuzz target is configured" >&2
  exit 1
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

count=$(echo "$targets" | wc -w)
each=$(( total / count ))
[ "$each" -ge 1 ] || each=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/artifacts"

status=0
for target in $targets; do
  binary=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
  name=${target#tavio_}
  name=${name%_fuzz}
  source_dir=$(dirname "${binary#"$build"/}")
  seeds=()
  for candidate in "$source_dir/corpus/$target" tests/*/corpus/"$target" "$source_dir/corpus" \
      tests/"$name"/corpus; do
    if [ -d "$candidate" ] && [ -n "$(find "$candidate" -maxdepth 1 -type f -print -quit)" ]; then
      seeds+=("$candidate")
      break
    fi
  done
  if [ ${#seeds[@]} -eq 0 ]; then
    echo "fuzz smoke: $target FAILED: no corpus (looked in $source_dir/corpus and tests/*/corpus)" >&2
    status=1
    continue
  fi
  mkdir -p "$scratch/$target"
  rm -f "$build/artifacts/$target-"*
  echo "fuzz smoke: $target for ${each}s on $jobs workers, seeds ${seeds[*]}"
  # The seeds once each first (a crash among them fails here), then the forked run; in fork
  # mode libFuzzer may go on after a worker's crash, so any input it kept fails the smoke too.
  if ! { "$binary" -runs=0 -timeout=10 -rss_limit_mb=2048 \
           -artifact_prefix="$build/artifacts/$target-" "${seeds[@]}"; } \
        >"$scratch/$target.log" 2>&1 ||
     ! "$binary" -fork="$jobs" -max_total_time="$each" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
        "$scratch/$target" "${seeds[@]}" >>"$scratch/$target.log" 2>&1 ||
     compgen -G "$build/artifacts/$target-*" >/dev/null; then
    tail -n 60 "$scratch/$target.log" >&2
    echo "fuzz smoke: $target FAILED (inputs in $build/artifacts/)" >&2
    status=1
  else
    grep -E "^#[0-9]+" "$scratch/$target.log" | tail -n 1 || true
  fi
done
exit "$status"

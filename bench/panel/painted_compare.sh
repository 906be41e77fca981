#!/bin/bash
# Runs tavio_panel_painted_bench of this tree against the same benchmark built on an older
# commit, alternately, ROUNDS times on one core, and prints the median of each benchmark for
# both and their ratio. The machine is shared and noisy: only the ratio of runs taken side by
# side means anything.
#
#   bench/panel/painted_compare.sh build/release [COMMIT]      (COMMIT defaults to 1cb74f1)
set -euo pipefail
build=$(realpath "$1")
commit=${2:-1cb74f1}
rounds=${ROUNDS:-11}
cpu=${CPU:-5}
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
base=$(mktemp -d)
trap 'git -C "$root" worktree remove --force "$base/tree" >/dev/null 2>&1; rm -rf "$base"' EXIT

git -C "$root" worktree add -q --detach "$base/tree" "$commit"
cp "$root/bench/panel/painted_bench.cpp" "$root/bench/panel/shown_panel.h" \
    "$root/bench/panel/shown_panel.cpp" "$base/tree/bench/panel/"
# The benchmark of this tree, built against the older panel under a name of its own.
cat >>"$base/tree/bench/panel/CMakeLists.txt" <<'CMAKE'
add_executable(tavio_panel_painted_compare painted_bench.cpp shown_panel.cpp)
target_link_libraries(tavio_panel_painted_compare PRIVATE tavio_panel benchmark::benchmark)
CMAKE
cmake -S "$base/tree" -B "$base/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$base/build" -j8 --target tavio_panel_painted_compare >/dev/null
cmake --build "$build" -j8 --target tavio_panel_painted_bench >/dev/null

for _ in $(seq "$rounds"); do
    for side in base new; do
        if [ $side = base ]; then program=$base/build/bench/panel/tavio_panel_painted_compare
        else program=$build/bench/panel/tavio_panel_painted_bench; fi
        QT_QPA_PLATFORM=offscreen taskset -c "$cpu" "$program" --benchmark_min_time=0.3 \
            --benchmark_format=csv 2>/dev/null | grep '^"BM_' | sed "s/^/$side,/"
    done
done | python3 -c '
import collections, csv, statistics, sys
times = collections.defaultdict(list)
for row in csv.reader(sys.stdin):
    times[(row[1], row[0])].append(float(row[4]))  # real_time, in the unit of the benchmark
for name in sorted({k[0] for k in times}):
    b, n = statistics.median(times[(name, "base")]), statistics.median(times[(name, "new")])
    print(f"{name:26s} before {b:8.1f} us   now {n:8.1f} us   ratio {n / b:.3f}")
'

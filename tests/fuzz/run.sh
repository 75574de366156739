#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (with the address and
# undefined-behaviour sanitizers, and assert() kept) and runs each one for
# SECONDS seconds (TORVA_FUZZ_JOBS of them at a time, default 1); fails when
# any of them has a finding.
#
#   bash tests/fuzz/run.sh SECONDS [TARGET...]     (default: every target)
#
# The build goes to $TORVA_FUZZ_BUILD (default build/fuzz). Each target keeps
# the inputs it finds in <build>/corpus/<target>, so later runs go on from
# there; it also reads the seeds (make_fuzz_seeds) and the regression inputs
# (tests/fuzz/regression/<target>). A finding is written to
# <build>/findings/<target>/; once fixed, copy it into the regression folder.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: bash tests/fuzz/run.sh SECONDS [TARGET...]" >&2
    exit 2
fi
seconds=$1
shift
if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for source in tests/fuzz/*_fuzz.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

build=${TORVA_FUZZ_BUILD:-build/fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DTORVA_SANITIZE=address \
      -DTORVA_FUZZ=ON -DTORVA_ASSERTIONS=ON >/dev/null
cmake --build "$build" -j 2 --target make_fuzz_seeds make_file_seeds "${targets[@]}"
"$build/tests/fuzz/make_fuzz_seeds" "$build/seeds" >/dev/null
"$build/tests/fuzz/make_file_seeds" "$build/seeds" >/dev/null

# Runs one target; its log goes to <build>/logs/<target>.log.
run_target() {
    local target=$1
    local corpus=$build/corpus/$target
    local findings=$build/findings/$target
    mkdir -p "$corpus" "$findings" "$build/logs"
    local inputs=("$corpus" "$build/seeds/$target")
    if [ -d "tests/fuzz/regression/$target" ]; then
        inputs+=("tests/fuzz/regression/$target")
    fi
    if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$findings/" "${inputs[@]}" >"$build/logs/$target.log" 2>&1; then
        echo "$target: finding in $findings (log: $build/logs/$target.log)" >&2
        tail -40 "$build/logs/$target.log" >&2
        return 1
    fi
    echo "$target: $(grep -E 'stat::number_of_executed_units' "$build/logs/$target.log" |
                     awk '{print $2}') inputs in $seconds s, no finding"
}

# TORVA_FUZZ_JOBS targets at a time (default 1).
jobs=${TORVA_FUZZ_JOBS:-1}
status=0
running=0
for target in "${targets[@]}"; do
    echo "== $target: $seconds s"
    run_target "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || status=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
done
exit $status

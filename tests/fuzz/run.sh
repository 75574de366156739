#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each one for
# SECONDS seconds, one after another; fails on the first finding.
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
      -DTORVA_FUZZ=ON -DTORVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target make_fuzz_seeds make_file_seeds "${targets[@]}"
"$build/tests/fuzz/make_fuzz_seeds" "$build/seeds" >/dev/null
"$build/tests/fuzz/make_file_seeds" "$build/seeds" >/dev/null

for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    mkdir -p "$corpus" "$findings"
    echo "== $target: $seconds s"
    inputs=("$corpus" "$build/seeds/$target")
    if [ -d "tests/fuzz/regression/$target" ]; then
        inputs+=("tests/fuzz/regression/$target")
    fi
    if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$findings/" "${inputs[@]}"; then
        echo "$target: finding in $findings" >&2
        exit 1
    fi
done

#!/usr/bin/env bash
# Compares the files two builds write for a corpus, byte for byte: every WAV
# is encoded in Normal and Fast mode by both encoders at each thread count,
# and every .torva file is decoded by both decoders back to its input.
#
#   bash scripts/compare-outputs.sh OLD_BIN NEW_BIN CORPUS [THREADS...]
#
# OLD_BIN and NEW_BIN are folders holding an encoder and a decoder (such as
# build/rel/cli of two checkouts). THREADS defaults to 1 2 4 and the
# number of processors. Prints one line per difference and a summary; exits
# with 1 when anything differs. Run it with TORVA_CPU_LEVEL=baseline, sse2,
# avx, avx2 or avx512 in the environment to hold the new build's kernels of
# that level (and of none above it) to the old build's files.
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: bash scripts/compare-outputs.sh OLD_BIN NEW_BIN CORPUS [THREADS...]" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
corpus=$3
shift 3
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 2 4 "$(nproc)")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
differences=0
comparisons=0
differ() {
    echo "DIFFERENT: $*"
    differences=$((differences + 1))
}

for wav in "$corpus"/*.wav; do
    name=$(basename "$wav" .wav)
    for mode in normal fast; do
        option=()
        [ "$mode" = fast ] && option=(-fast)
        "$old/encoder" "$wav" "$work/old.torva" -y "${option[@]}" >/dev/null
        for t in "${threads[@]}"; do
            "$new/encoder" "$wav" "$work/new.torva" -y "${option[@]}" "-mt=$t" >/dev/null
            comparisons=$((comparisons + 1))
            cmp -s "$work/old.torva" "$work/new.torva" || differ "$name $mode -mt=$t encode"
            for side in old new; do
                "${!side}/decoder" "$work/new.torva" "$work/back.wav" -y "-mt=$t" >/dev/null
                comparisons=$((comparisons + 1))
                cmp -s "$wav" "$work/back.wav" || differ "$name $mode -mt=$t decode by $side"
            done
        done
    done
done
echo "$comparisons comparisons, $differences differences"
[ "$differences" -eq 0 ]

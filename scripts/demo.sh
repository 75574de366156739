#!/usr/bin/env bash
# Builds the encoder and decoder, then codes one WAV file both ways in Normal
# and in Fast mode, checks that the decoded file equals the input byte for
# byte, and prints sizes, ratios and times.
#
# The sample is a WAV of the corpus when TORVA_CORPUS names a folder of WAV
# files (the first by name), otherwise a minute of generated music-like audio.
# Threads: DEMO_THREADS (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build/demo
threads=${DEMO_THREADS:-$(nproc)}
echo "== building the programs and libraries (Release, $build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# The programs and libraries (what `cmake --install "$build"` installs) and the
# sample's tool.
cmake --build "$build" --target installed make_wav -j "$(nproc)" >/dev/null
encoder=$build/cli/encoder
decoder=$build/cli/decoder

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sample=""
if [[ -n ${TORVA_CORPUS:-} && -d $TORVA_CORPUS ]]; then
    sample=$(find "$TORVA_CORPUS" -maxdepth 1 -type f -name '*.wav' | LC_ALL=C sort | head -n 1)
fi
if [[ -z $sample ]]; then
    sample=$work/sample.wav
    "$build/tests/tools/make_wav" "$sample" music $((44100 * 4 * 60))
    echo "== sample: 60 s of generated 44.1 kHz stereo audio"
else
    echo "== sample: $sample"
fi

# Runs a program and prints the seconds of its own "Total Time" line.
run_timed() {
    local out
    out=$("$@")
    if [[ $out != *"Total Time: "* ]]; then
        printf '%s\n' "$out" >&2
        exit 1
    fi
    out=${out##*Total Time: }
    echo "${out%% seconds*}"
}

wav_bytes=$(stat -c %s "$sample")
printf '\n%-7s %12s %12s %7s %10s %10s\n' mode "wav bytes" "torva bytes" ratio "encode s" "decode s"
for mode in normal fast; do
    option=()
    [[ $mode == fast ]] && option=(-fast)
    encode_s=$(run_timed "$encoder" "$sample" "$work/sample.torva" -y "${option[@]}" "-mt=$threads")
    decode_s=$(run_timed "$decoder" "$work/sample.torva" "$work/back.wav" -y "-mt=$threads")
    cmp "$sample" "$work/back.wav"
    torva_bytes=$(stat -c %s "$work/sample.torva")
    ratio=$(awk -v a="$torva_bytes" -v b="$wav_bytes" 'BEGIN { printf "%.2f%%", 100 * a / b }')
    printf '%-7s %12d %12d %7s %10s %10s\n' "$mode" "$wav_bytes" "$torva_bytes" "$ratio" \
        "$encode_s" "$decode_s"
done
echo
echo "Round trip identical in both modes ($threads threads)."

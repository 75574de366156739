#!/usr/bin/env bash
# Many short files: 240 clips of 0.5 to 3 s (about 74 MB of WAV) cut from a
# corpus file, encoded and decoded by one torva run at several thread
# counts, by 8 torva processes side by side (30 files each, xargs -P 8 -n 30), and
# by the encoder program's folder run. Medians of interleaved rounds, wall
# time, on a RAM disk when there is one (so that the disk's syncs do not
# hide the coding).
#
#   bash bench/many_files.sh BUILD CORPUS [--rounds N]
#
# BUILD is a build folder (its cli/ holds torva and encoder).
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: bash bench/many_files.sh BUILD CORPUS [--rounds N]" >&2
    exit 2
fi
build=$(realpath "$1")
corpus=$(realpath "$2")
rounds=7
[ "${3:-}" = "--rounds" ] && rounds=$4
torva=$build/cli/torva
encoder=$build/cli/encoder
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/torva-many.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out" "$work/back"

python3 - "$corpus/orchestral-wesnoth.wav" "$work/in" <<'EOF'
import random, sys, wave
random.seed(3)
source = wave.open(sys.argv[1], "rb")
count = source.getnframes()
data = source.readframes(count)
for i in range(240):
    frames = random.randint(22050, 3 * 44100)
    at = random.randint(0, count - frames)
    clip = wave.open(f"{sys.argv[2]}/clip{i:03d}.wav", "wb")
    clip.setnchannels(2)
    clip.setsampwidth(2)
    clip.setframerate(44100)
    clip.writeframes(data[4 * at:4 * (at + frames)])
    clip.close()
EOF
"$torva" encode -q "$work/in" --output-dir "$work/back" # .torva files to decode

# Wall seconds of one run of a command (the outputs are cleared first).
seconds_of() {
    rm -f "$work"/out/*
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo "scale=4; ($end - $start) / 1000000000" | bc
}

declare -A times
names=()
add() {
    local name=$1
    shift
    names+=("$name")
    times[$name]=""
}
# 1, 2, 4, 8 and the processors the run may use, each once.
threads=(1 2 4 8)
[[ " ${threads[*]} " == *" $(nproc) "* ]] || threads+=("$(nproc)")
for t in "${threads[@]}"; do add "encode -j $t"; done
add "encode, 8 processes"
add "encoder folder run"
for t in "${threads[@]}"; do add "decode -j $t"; done
add "decode, 8 processes"

for ((round = 0; round < rounds; ++round)); do
    for t in "${threads[@]}"; do
        times["encode -j $t"]+="$(seconds_of "$torva" encode -q -j "$t" "$work/in" --output-dir "$work/out") "
        times["decode -j $t"]+="$(seconds_of "$torva" decode -q -j "$t" "$work/back" --output-dir "$work/out") "
    done
    times["encode, 8 processes"]+="$(seconds_of sh -c "ls '$work'/in/*.wav | xargs -P 8 -n 30 '$torva' encode -q --output-dir '$work/out'") "
    times["decode, 8 processes"]+="$(seconds_of sh -c "ls '$work'/back/*.torva | xargs -P 8 -n 30 '$torva' decode -q --output-dir '$work/out'") "
    times["encoder folder run"]+="$(seconds_of "$encoder" "$work/in/*" "$work/out/*" -mt=8) "
done

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-24s %10s\n' "run ($rounds rounds)" "median s"
for name in "${names[@]}"; do
    printf '%-24s %10s\n' "$name" "$(echo "${times[$name]}" | median)"
done

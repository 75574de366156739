#!/usr/bin/env bash
# Whole-process comparison of TORVA with peer lossless codecs.
#
#   bash bench/peers.sh CORPUS_DIR [--rounds N] [--bin DIR] [--only REGEX] [--per-file]
#
# For every codec setting of the CODECS table below and every *.wav file of
# CORPUS_DIR, each round encodes the file and decodes the result again as two
# separate processes, exactly as a user would run them, and records for each
# process:
#   - wall time, from start to exit;
#   - CPU time, user + sys of the process and of the children it waited for;
#   - peak memory, the largest resident set of the process (or of one child).
# bench/peers_launch.c does the measuring, built static into the scratch
# folder at the start of a run: it starts each process itself and takes its
# times and peak memory from wait4(), to the microsecond, so that nothing of
# a launcher's own start lands in a codec's figures (see that file).
# bench/peers_helper.py checks decodes and prints the tables.
#
# Rounds are interleaved: every round runs every codec on every file, taking
# the files and, for each file, the codecs in an order rotated by one place per
# round and per file, so a burst of load from other users of the machine lands
# on all codecs alike rather than on whichever ran at that moment. Each table
# cell is the median over the rounds (of the corpus totals of each round, for
# the times). The CPU columns "vs flac -5" divide a codec's corpus CPU time by
# flac -5's of the same round, then take the median; flac -5 is therefore
# always measured, even when --only leaves it out of the selection.
#
# Inputs are copied to a scratch folder on /dev/shm (or $TMPDIR when /dev/shm
# is not writable) and every output goes there too, so disk speed plays no
# part; the folder is removed at exit.
#
# Every decode is checked against its input WAV, and any difference stops the
# run with an error. TORVA and WavPack restore the WAV file byte for byte by
# themselves; flac does when told to keep the RIFF chunks other than fmt and
# data (--keep-foreign-metadata), which we ask of it on both sides so that it
# produces the same file as the others and takes the same byte-for-byte check
# (it costs flac a few hundred bytes at most). ffmpeg's ALAC and TTA cannot
# carry RIFF chunks and ffmpeg writes a WAV header of its own, so for them the
# check is on what a lossless codec must keep: channel count, sample rate,
# sample width and the bytes of the data chunk ("pcm" rows below).
#
# Then a scaling table for TORVA alone: the encoder and decoder programs at
# each thread count of --threads, on the largest corpus file and on the whole
# corpus (the sums of each round's files), wall and CPU time, with cp of the
# same WAV bytes as the floor (the calling thread reads and writes every
# byte; cp does only that). Its rounds are interleaved too (files, and the
# thread counts of each file, rotated per round), every decode is checked
# against its WAV, and every .torva file must be the same for every thread
# count. Pin the run to the processors it may use (taskset -c ...): the last
# default thread count is what nproc then counts.
#
# Options:
#   --rounds N     rounds to run (default 3)
#   --bin DIR      folder holding TORVA's encoder, decoder and torva programs
#                  (default build/cli of this repository)
#   --only REGEX   run only the codec rows whose name matches REGEX
#                  (extended regular expression, case-insensitive)
#   --per-file     also print, per corpus file and for the whole corpus, ratio
#                  and encode CPU time
#   --threads LIST thread counts of the scaling table, blank-separated
#                  (default "1 2 4 8 P", P the processors nproc counts)
#   --no-scaling   leave the scaling table out
#   --scaling-only print only the scaling table (no peers, no flac -5)
#
# Missing peer programs (flac, wavpack, ffmpeg) and the C compiler for the
# measuring helper are installed with apt-get when running as root. Progress
# goes to stderr, the tables to stdout.
set -euo pipefail

# One row per codec setting: name | encode command | decode command |
# extension of the coded file | decode check (bytes or pcm). In the commands,
# {in} and {out} are the input and output files and {bin} the --bin folder;
# the commands are split into words at blanks before these are replaced, so
# paths with blanks are safe but arguments cannot contain blanks themselves.
CODECS=(
    "TORVA Normal -mt=1 | {bin}/encoder {in} {out} -mt=1 -y       | {bin}/decoder {in} {out} -mt=1 -y | torva | bytes"
    "TORVA Normal -mt=2 | {bin}/encoder {in} {out} -mt=2 -y       | {bin}/decoder {in} {out} -mt=2 -y | torva | bytes"
    "TORVA best -mt=1   | {bin}/torva encode -best {in} {out} -mt=1 -y   | {bin}/decoder {in} {out} -mt=1 -y | torva | bytes"
    "TORVA best=2 -mt=1 | {bin}/torva encode -best=2 {in} {out} -mt=1 -y | {bin}/decoder {in} {out} -mt=1 -y | torva | bytes"
    "TORVA Fast -mt=1   | {bin}/encoder {in} {out} -fast -mt=1 -y | {bin}/decoder {in} {out} -mt=1 -y | torva | bytes"
    "TORVA Fast -mt=2   | {bin}/encoder {in} {out} -fast -mt=2 -y | {bin}/decoder {in} {out} -mt=2 -y | torva | bytes"
    "flac -0  | flac -0 --keep-foreign-metadata -s -f -o {out} {in} | flac -d --keep-foreign-metadata -s -f -o {out} {in} | flac | bytes"
    "flac -5  | flac -5 --keep-foreign-metadata -s -f -o {out} {in} | flac -d --keep-foreign-metadata -s -f -o {out} {in} | flac | bytes"
    "flac -8  | flac -8 --keep-foreign-metadata -s -f -o {out} {in} | flac -d --keep-foreign-metadata -s -f -o {out} {in} | flac | bytes"
    "wavpack -f      | wavpack -f -q -y {in} -o {out} | wvunpack -q -y {in} -o {out} | wv | bytes"
    "wavpack default | wavpack -q -y {in} -o {out}    | wvunpack -q -y {in} -o {out} | wv | bytes"
    "wavpack -h      | wavpack -h -q -y {in} -o {out} | wvunpack -q -y {in} -o {out} | wv | bytes"
    "ffmpeg ALAC | ffmpeg -nostdin -hide_banner -nostats -loglevel error -y -i {in} -c:a alac {out} | ffmpeg -nostdin -hide_banner -nostats -loglevel error -y -i {in} -c:a pcm_s16le {out} | m4a | pcm"
    "ffmpeg TTA  | ffmpeg -nostdin -hide_banner -nostats -loglevel error -y -i {in} -c:a tta {out}  | ffmpeg -nostdin -hide_banner -nostats -loglevel error -y -i {in} -c:a pcm_s16le {out} | tta | pcm"
)
REFERENCE="flac -5"                                      # the row the CPU ratios divide by
declare -A PACKAGE_OF=([flac]=flac [wavpack]=wavpack [wvunpack]=wavpack [ffmpeg]=ffmpeg)

fail() {
    printf 'peers.sh: %s\n' "$*" >&2
    exit 1
}

# Prints the header comment of this file; exits with status $1 (default 2).
usage() {
    sed -n '2,/^set /s/^# \{0,1\}//p' "$0" >&2
    exit "${1:-2}"
}

# ---- arguments
repo=$(cd "$(dirname "$0")/.." && pwd)
helper=$repo/bench/peers_helper.py
python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3) || fail "python3 is needed"
corpus=""
rounds=3
bin=$repo/build/cli
only=""
per_file=0
threads=""
scaling=1
peers=1
while [[ $# -gt 0 ]]; do
    case $1 in
        --rounds) [[ $# -ge 2 ]] || usage; rounds=$2; shift 2 ;;
        --threads) [[ $# -ge 2 ]] || usage; threads=$2; shift 2 ;;
        --no-scaling) scaling=0; shift ;;
        --scaling-only) peers=0; scaling=1; shift ;;
        --bin) [[ $# -ge 2 ]] || usage; bin=$2; shift 2 ;;
        --only) [[ $# -ge 2 ]] || usage; only=$2; shift 2 ;;
        --per-file) per_file=1; shift ;;
        -h | --help) usage 0 ;;
        -*) printf 'peers.sh: unknown option %s\n' "$1" >&2; usage ;;
        *) [[ -z $corpus ]] || usage; corpus=$1; shift ;;
    esac
done
[[ -n $corpus ]] || usage
[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "--rounds needs a positive number, not '$rounds'"
[[ -d $corpus ]] || fail "no folder $corpus"
[[ -d $bin ]] || fail "no folder $bin (build first, or give --bin)"
bin=$(cd "$bin" && pwd)
if [[ -z $threads ]]; then
    processors=$(nproc)
    threads="1 2 4 8"
    [[ " $threads " == *" $processors "* ]] || threads="$threads $processors"
fi
read -ra thread_counts <<<"$threads"
for t in "${thread_counts[@]}"; do
    [[ $t =~ ^[1-9][0-9]*$ ]] || fail "--threads needs positive numbers, not '$t'"
done

mapfile -t wavs < <(find "$corpus" -maxdepth 1 -type f -name '*.wav' | LC_ALL=C sort)
[[ ${#wavs[@]} -gt 0 ]] || fail "no .wav files in $corpus"

# ---- codec rows: split the table, keep the selected rows and the reference
trim() {
    local s=$1
    s=${s#"${s%%[![:space:]]*}"}
    printf '%s' "${s%"${s##*[![:space:]]}"}"
}
names=() encodes=() decodes=() extensions=() checks=()
have_reference=0 matched=0
for row in "${CODECS[@]}"; do
    IFS='|' read -r name encode decode extension check <<<"$row"
    name=$(trim "$name")
    selected=1
    if [[ -n $only ]]; then
        shopt -s nocasematch
        [[ $name =~ $only ]] || selected=0
        shopt -u nocasematch
    fi
    matched=$((matched + selected))
    [[ $peers == 1 ]] || selected=0
    [[ $selected == 1 || ($peers == 1 && $name == "$REFERENCE") ]] || continue
    [[ $name == "$REFERENCE" ]] && have_reference=1
    check=$(trim "$check")
    [[ $check == bytes || $check == pcm ]] || fail "row '$name': check must be bytes or pcm"
    names+=("$name") encodes+=("$(trim "$encode")") decodes+=("$(trim "$decode")")
    extensions+=("$(trim "$extension")") checks+=("$check")
done
[[ $peers == 0 || $have_reference == 1 ]] || fail "the reference row '$REFERENCE' is missing from CODECS"
[[ $peers == 0 || $matched -gt 0 ]] || fail "--only '$only' matches no codec row"
if [[ $scaling == 1 ]]; then
    for program in encoder decoder; do
        [[ -x $bin/$program ]] || fail "no program $bin/$program (build first, or give --bin)"
    done
fi

# ---- programs: TORVA's must be built, missing peers are installed
missing=()
command -v cc >/dev/null || missing+=(gcc libc6-dev)
for command in "${encodes[@]}" "${decodes[@]}"; do
    program=${command%% *}
    if [[ $program == "{bin}/"* ]]; then
        [[ -x ${bin}/${program#"{bin}/"} ]] || fail "no program ${bin}/${program#"{bin}/"} (build first, or give --bin)"
    elif ! command -v "$program" >/dev/null; then
        package=${PACKAGE_OF[$program]:-}
        [[ -n $package ]] || fail "no program $program, and no package known for it"
        [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
    fi
done
if [[ ${#missing[@]} -gt 0 ]]; then
    [[ $(id -u) == 0 ]] || fail "missing packages: ${missing[*]} (install them, or run as root)"
    echo "installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ---- scratch folder in memory
scratch_parent=/dev/shm
[[ -d $scratch_parent && -w $scratch_parent ]] || scratch_parent=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$scratch_parent/torva-peers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' INT TERM HUP
mkdir "$scratch/in"
for wav in "${wavs[@]}"; do
    cp "$wav" "$scratch/in/"
done
results=$scratch/results.tsv
: >"$results"
scaling_results_path=$scratch/scaling.tsv
: >"$scaling_results_path"
launcher=$scratch/peers_launch
cc -O2 -static -o "$launcher" "$repo/bench/peers_launch.c" 2>"$scratch/cc.log" ||
    fail "cannot build the measuring helper: $(tail -n 5 "$scratch/cc.log")"

# Replaces {in}, {out} and {bin} in the words of a command template and runs
# it under the measuring launcher; prints "wall user sys max_rss_kib".
run_measured() {
    local template=$1 in=$2 out=$3 log=$4
    local -a words argv=()
    read -ra words <<<"$template"
    local word
    for word in "${words[@]}"; do
        word=${word//"{in}"/$in}
        word=${word//"{out}"/$out}
        argv+=("${word//"{bin}"/$bin}")
    done
    "$launcher" "$log" -- "${argv[@]}"
}

# ---- the rounds
[[ $peers == 1 ]] || rounds_of_peers=0
codec_count=${#names[@]}
file_count=${#wavs[@]}
[[ $peers == 0 ]] || echo "$codec_count codec settings, $file_count files, $rounds rounds, scratch $scratch" >&2
for ((round = 0; round < ${rounds_of_peers:-$rounds}; round++)); do
    for ((f = 0; f < file_count; f++)); do
        wav=$scratch/in/$(basename "${wavs[(f + round) % file_count]}")
        file=$(basename "$wav")
        wav_bytes=$(stat -c %s "$wav")
        for ((c = 0; c < codec_count; c++)); do
            i=$(((c + f + round) % codec_count))
            name=${names[i]}
            coded=$scratch/coded.${extensions[i]}
            decoded=$scratch/decoded.wav
            log=$scratch/log.txt
            printf 'round %d/%d  %-22s %s\n' $((round + 1)) "$rounds" "$name" "$file" >&2

            encode=$(run_measured "${encodes[i]}" "$wav" "$coded" "$log") ||
                fail "$name failed to encode $file: $(tail -n 5 "$log")"
            coded_bytes=$(stat -c %s "$coded")
            decode=$(run_measured "${decodes[i]}" "$coded" "$decoded" "$log") ||
                fail "$name failed to decode $file: $(tail -n 5 "$log")"

            if [[ ${checks[i]} == bytes ]]; then
                cmp "$wav" "$decoded" >&2 ||
                    fail "MISMATCH: $name did not restore $file byte for byte (round $((round + 1)))"
            else
                "$python" "$helper" same-pcm "$wav" "$decoded" ||
                    fail "MISMATCH: $name did not restore the samples of $file (round $((round + 1)))"
            fi
            rm -f "$coded" "$decoded"

            read -r wall user sys rss <<<"$encode"
            printf '%s\t%s\t%s\t%s\tencode\t%s\t%s\t%s\t%s\t%s\t%s\n' "$round" "$i" "$name" "$file" \
                "$wav_bytes" "$coded_bytes" "$wall" "$user" "$sys" "$rss" >>"$results"
            read -r wall user sys rss <<<"$decode"
            printf '%s\t%s\t%s\t%s\tdecode\t%s\t%s\t%s\t%s\t%s\t%s\n' "$round" "$i" "$name" "$file" \
                "$wav_bytes" "$coded_bytes" "$wall" "$user" "$sys" "$rss" >>"$results"
        done
    done
done

# ---- the scaling rounds: TORVA at each thread count, and cp
scaling_results=$scaling_results_path
if [[ $scaling == 1 ]]; then
    count_threads=${#thread_counts[@]}
    echo "scaling: thread counts ${thread_counts[*]}, $file_count files, $rounds rounds" >&2
    for ((round = 0; round < rounds; round++)); do
        for ((f = 0; f < file_count; f++)); do
            wav=$scratch/in/$(basename "${wavs[(f + round) % file_count]}")
            file=$(basename "$wav")
            coded=$scratch/scaling.torva
            decoded=$scratch/scaling.wav
            first=$scratch/scaling-first.torva
            log=$scratch/log.txt
            rm -f "$first"
            # cp first, then the thread counts rotated
            rm -f "$decoded"
            copy=$("$launcher" "$log" -- cp "$wav" "$decoded") || fail "cp failed on $file"
            read -r wall user sys rss <<<"$copy"
            printf '%s\t%s\tcp\t0\t%s\t%s\t%s\n' "$round" "$file" "$wall" "$user" "$sys" >>"$scaling_results"
            rm -f "$decoded"
            for ((k = 0; k < count_threads; k++)); do
                t=${thread_counts[(k + f + round) % count_threads]}
                printf 'scaling round %d/%d  -mt=%-4s %s\n' $((round + 1)) "$rounds" "$t" "$file" >&2
                encode=$("$launcher" "$log" -- "$bin/encoder" "$wav" "$coded" "-mt=$t") ||
                    fail "encoder -mt=$t failed on $file: $(tail -n 5 "$log")"
                decode=$("$launcher" "$log" -- "$bin/decoder" "$coded" "$decoded" "-mt=$t") ||
                    fail "decoder -mt=$t failed on $file: $(tail -n 5 "$log")"
                cmp "$wav" "$decoded" >&2 ||
                    fail "MISMATCH: decoder -mt=$t did not restore $file byte for byte"
                if [[ -f $first ]]; then
                    cmp "$first" "$coded" >&2 ||
                        fail "MISMATCH: encoder -mt=$t wrote another file for $file"
                    rm -f "$coded"
                else
                    mv "$coded" "$first"
                fi
                rm -f "$decoded"
                read -r wall user sys rss <<<"$encode"
                printf '%s\t%s\tencode\t%s\t%s\t%s\t%s\n' "$round" "$file" "$t" "$wall" "$user" "$sys" >>"$scaling_results"
                read -r wall user sys rss <<<"$decode"
                printf '%s\t%s\tdecode\t%s\t%s\t%s\t%s\n' "$round" "$file" "$t" "$wall" "$user" "$sys" >>"$scaling_results"
            done
        done
    done
fi

# ---- the tables
corpus_mb=$(stat -c %s "${wavs[@]}" | awk '{ sum += $1 } END { printf "%.1f", sum / 1e6 }')
printf '%d WAV files, %s MB (MB = 10^6 bytes); medians of %d interleaved rounds; %s processors; %s\n\n' \
    "$file_count" "$corpus_mb" "$rounds" "$(nproc)" "$(date -u '+%Y-%m-%d %H:%M UTC')"
if [[ $peers == 1 ]]; then
    "$python" "$helper" tables "$results" "$REFERENCE" "$per_file"
fi
if [[ $scaling == 1 ]]; then
    largest=$(basename "$(stat -c '%s %n' "${wavs[@]}" | sort -n | tail -n 1 | cut -d' ' -f2-)")
    [[ $peers == 0 ]] || echo
    "$python" "$helper" scaling "$scaling_results" "$largest"
fi

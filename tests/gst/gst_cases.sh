#!/usr/bin/env bash
# End-to-end cases for the GStreamer plugin, run with GStreamer's own tools
# as a user runs them (but for pipelines that fail before they preroll: see
# launch_failing):
#
#   gst_cases.sh GROUP PLUGIN_DIR ENCODER DECODER TORVA MAKE_WAV SEEK_TEST RACE_TEST RUN_TEST
#                [SANITIZER]
#
# GStreamer finds the plugin through GST_PLUGIN_PATH (PLUGIN_DIR) and keeps
# its registry in the scratch folder, never in the user's. SANITIZER
# "address" runs every GStreamer program with the AddressSanitizer runtime
# preloaded (the plugin and libtorva are built with it), leaks reported but
# for GStreamer's and GLib's own (lsan.supp). Each group is one CTest test.
set -u
export LC_ALL=C

group=$1
plugin_dir=$(realpath "$2")
encoder=$(realpath "$3")
decoder=$(realpath "$4")
torva=$(realpath "$5")
make_wav=$(realpath "$6")
seek_test=$(realpath "$7")
race_test=$(realpath "$8")
run_test=$(realpath "$9")
sanitizer=${10:-}
here=$(dirname "$(realpath "$0")")

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export GST_PLUGIN_PATH=$plugin_dir
export GST_REGISTRY=$root/registry.bin
# No window, no sound card, no user settings.
unset DISPLAY WAYLAND_DISPLAY
export HOME=$root

# Runs a GStreamer program (or a test program) as the build wants it.
gst() { "$@"; }
if [[ $sanitizer == address ]]; then
    asan_runtime=$(ldd "$plugin_dir/libgsttorva.so" | awk '/libasan/ { print $3 }')
    if [[ -z $asan_runtime ]]; then
        echo "the plugin is not built with AddressSanitizer"
        exit 1
    fi
    export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # The registry is built once without leak checks: scanning loads every
    # plugin on the machine, whose leaks are not ours.
    LD_PRELOAD=$asan_runtime ASAN_OPTIONS=detect_leaks=0 gst-inspect-1.0 torva >/dev/null 2>&1
    export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=0"
    gst() { LD_PRELOAD=$asan_runtime "$@"; }
fi

failures=0
cases=0
fail() {
    echo "FAIL [$label] $*"
    failures=$((failures + 1))
}
# A case in a fresh scratch folder.
start() {
    label=$1
    cases=$((cases + 1))
    rm -rf "$root/w"
    mkdir "$root/w"
    cd "$root/w" || exit 2
}

frame_bytes=1048576
wav() { "$make_wav" "$@" >/dev/null || fail "make_wav $*"; }
# encode WAV TORVA MODE: the encoder program's file.
encode() {
    local option=()
    [[ $3 == fast ]] && option=(-fast)
    "$encoder" "$1" "$2" "${option[@]}" >/dev/null || fail "encoder $*"
}
frames_of() { "$torva" info "$1" | awk '/^  frames:/ { print $2 }'; }
# The data chunk of a WAV file.
data_of() {
    python3 -c '
import sys
b = open(sys.argv[1], "rb").read()
at = 12
while at + 8 <= len(b):
    size = int.from_bytes(b[at + 4:at + 8], "little")
    if b[at:at + 4] == b"data":
        sys.stdout.buffer.write(b[at + 8:at + 8 + size])
        break
    at += 8 + size + (size & 1)
' "$1"
}
same_samples() { cmp -s <(data_of "$1") <(data_of "$2") || fail "samples of $2 differ from $1"; }
byte_at() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
u32_at() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
flip_byte() {
    local value
    value=$(byte_at "$1" "$2")
    printf '%b' "\\$(printf %03o $((value ^ 0xff)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# Offset of frame N's record in a .torva file made from a plain 44-byte WAV.
record_offset() {
    local at=52 i
    for ((i = 0; i < $2; i++)); do at=$((at + $(u32_at "$1" $at))); done
    echo $at
}
# Whether an exit status is a clean failure: not 0, and not a signal (129 to
# 192; gst-launch-1.0 exits with 255 when the pipeline fails to start).
clean_failure() { (($1 != 0 && ($1 < 129 || $1 > 192))); }
# launch STATUS ARGUMENTS...: gst-launch-1.0, its exit status checked (STATUS
# "fails": a clean failure); the output is kept in out.log.
launch() { launch_with gst-launch-1.0 "$@"; }
# launch_failing ARGUMENTS...: a pipeline that fails, perhaps before it
# prerolls, run to a clean failure by the runner (gst_run_test.c), which
# prints its messages as gst-launch-1.0 does: gst-launch-1.0 1.22 loses an
# ERROR posted before its main loop runs, and then waits for ever.
launch_failing() { launch_with "$run_test" fails "$@"; }
launch_with() {
    local program=$1 want=$2
    shift 2
    gst "$program" "$@" >out.log 2>&1
    local status=$?
    if [[ $want == fails ]]; then
        clean_failure $status || fail "exit status $status (expected a clean failure): $*"
    elif ((status != want)); then
        fail "exit status $status, expected $want: $*"
    fi
    if grep -q "ERROR: AddressSanitizer\|LeakSanitizer\|runtime error:" out.log; then
        fail "sanitizer report: $*"
        sed -n '1,40p' out.log
    elif [[ $status != 0 && $want == 0 ]]; then
        sed -n '1,20p' out.log
    fi
}
errors() { grep -c '^ERROR: from element' out.log; }
warnings() { grep '^WARNING: from element' out.log | sed 's/^WARNING: from element [^ ]*: //'; }

# ---------------------------------------------------------------------------
# Files of 0, 1, 2, 3 and 9 frames: data bytes and the frame count.
sizes=("0 1" "1000000 1" "1572864 1" "1572868 2" "2197152 2" "3670016 3" "9437000 9")

# A WAV of `bytes` data bytes (a LIST chunk where the encoder needs 1 KiB).
sized_wav() {
    if (($2 < 1024)); then wav "$1" music "$2" --list=1000; else wav "$1" music "$2"; fi
}

group_play() {
    for mode in normal fast; do
        for bytes in 0 3670016; do
            start "playbin plays a $mode file of $bytes bytes to its end"
            sized_wav in.wav $bytes
            encode in.wav song.torva $mode
            launch 0 playbin "uri=file://$PWD/song.torva" audio-sink=fakesink
            grep -q 'Got EOS' out.log || fail "no EOS"
        done
    done
}

# torvadec pushes nothing before decodebin has exposed its pad: the race
# test holds decodebin where torvadec once won that race (gst_race_test.c),
# so that the old element failed every run. Without the hold the race showed
# only under load, as playbin stuck in PREROLLING in about 1 run of 100. To
# look for it that way: 14 loops in parallel, each running
# "gst-launch-1.0 playbin uri=file://$PWD/F.torva audio-sink=fakesink" on
# the 0-sample and the 3-frame files below some 150 times, each run in the
# background and given 15 s; one still going then is a hang, its threads
# shown by gdb -p PID -batch -ex "thread apply all bt" before it is killed.
group_race() {
    for entry in "0 zero samples" "3670016 three frames"; do
        read -r bytes what <<<"$entry"
        start "decodebin held while torvadec starts: $what"
        sized_wav in.wav "$bytes"
        encode in.wav song.torva normal
        gst "$race_test" song.torva >out.log 2>&1 || fail "$(tail -3 out.log)"
        grep -q "ERROR: AddressSanitizer\|LeakSanitizer\|runtime error:" out.log &&
            fail "sanitizer report: $(head -20 out.log)"
    done
}

group_discover() {
    # bytes, rate (of torvaenc's files), source
    local cases_table=("9437000 44100 encoder" "1000000 44100 encoder" "0 44100 encoder"
                       "1920000 48000 torvaenc" "32000 8000 torvaenc" "4000000 96000 torvaenc")
    for entry in "${cases_table[@]}"; do
        read -r bytes rate source <<<"$entry"
        start "gst-discoverer-1.0: $bytes bytes at $rate Hz from the $source"
        if [[ $source == encoder ]]; then
            sized_wav in.wav $bytes
            encode in.wav song.torva normal
        else
            gst gst-launch-1.0 -q audiotestsrc num-buffers=$((bytes / 4 / 1000)) \
                samplesperbuffer=1000 ! "audio/x-raw,format=S16LE,channels=2,rate=$rate" ! \
                torvaenc ! filesink location=song.torva >out.log 2>&1 || fail "torvaenc"
        fi
        local frames=$((bytes / 4))
        local ns=$((frames * 1000000000 / rate))
        local want
        want=$(printf '%d:%02d:%02d.%09d' $((ns / 3600000000000)) $((ns / 60000000000 % 60)) \
            $((ns / 1000000000 % 60)) $((ns % 1000000000)))
        gst gst-discoverer-1.0 song.torva >out.log 2>&1 || fail "gst-discoverer-1.0 failed"
        grep -qx "  Duration: $want" out.log || fail "duration: want $want, got $(grep Duration out.log)"
        grep -qx "    Sample rate: $rate" out.log || fail "sample rate"
        grep -q "Channels: 2" out.log || fail "channels"
        grep -q "audio/x-torva" out.log || fail "caps"
    done
}

group_decode() {
    for mode in normal fast; do
        for entry in "${sizes[@]}"; do
            read -r bytes frames <<<"$entry"
            start "filesrc ! torvadec ! wavenc: $mode, $bytes bytes, $frames frames"
            sized_wav in.wav $bytes
            encode in.wav in.torva $mode
            [[ $(frames_of in.torva) == "$frames" ]] || fail "frame count $(frames_of in.torva)"
            launch 0 filesrc location=in.torva ! torvadec ! wavenc ! filesink location=out.wav
            same_samples in.wav out.wav
        done
    done
    start "a WAV with a LIST chunk and a trailer: the samples alone"
    wav in.wav music 2197152 --list=300 --trailer=5000
    encode in.wav in.torva normal
    launch 0 filesrc location=in.torva ! torvadec ! wavenc ! filesink location=out.wav
    same_samples in.wav out.wav
    start "decodebin picks torvadec"
    wav in.wav noise 1572868
    encode in.wav in.torva normal
    launch 0 filesrc location=in.torva ! decodebin ! wavenc ! filesink location=out.wav
    same_samples in.wav out.wav
}

group_push() {
    for mode in normal fast; do
        for entry in "0 1" "1000000 1" "3670016 3" "9437000 9"; do
            read -r bytes frames <<<"$entry"
            start "cat | fdsrc ! torvadec: $mode, $frames frames"
            sized_wav in.wav $bytes
            encode in.wav in.torva $mode
            cat in.torva | launch 0 fdsrc ! torvadec ! wavenc ! filesink location=out.wav
            same_samples in.wav out.wav
        done
    done
    start "cat | fdsrc ! decodebin"
    wav in.wav music 2197152
    encode in.wav in.torva normal
    cat in.torva | launch 0 fdsrc ! decodebin ! wavenc ! filesink location=out.wav
    same_samples in.wav out.wav
}

group_encode() {
    # mode, threads, rate, buffers of 1024 sample frames (lengths not known up front)
    local table=("normal 1 44100 700" "fast 1 44100 700" "normal 4 48000 1100" "fast 3 8000 1"
                 "best 1 44100 300" "best2 2 22050 200" "normal 1 44100 0")
    for entry in "${table[@]}"; do
        read -r mode threads rate buffers <<<"$entry"
        start "audiotestsrc ! torvaenc mode=$mode threads=$threads, $rate Hz, $buffers buffers"
        local source=(audiotestsrc num-buffers=$buffers samplesperbuffer=1024 wave=sine freq=441
                      ! "audio/x-raw,format=S16LE,channels=2,rate=$rate")
        launch 0 "${source[@]}" ! torvaenc mode=$mode threads=$threads ! filesink location=out.torva
        launch 0 "${source[@]}" ! wavenc ! filesink location=ref.wav
        "$decoder" out.torva out.wav >/dev/null || fail "the decoder program fails on the file"
        same_samples ref.wav out.wav
        # The bytes are the torva program's for the WAV file restored.
        local option=()
        case $mode in
        fast) option=(-fast) ;;
        best) option=(-best) ;;
        best2) option=(-best=2) ;;
        esac
        # (which takes no WAV file under 1 KiB)
        if (($(stat -c %s out.wav) >= 1024)); then
            "$torva" encode "${option[@]}" out.wav again.torva >/dev/null || fail "torva encode"
            cmp -s out.torva again.torva || fail "not the encoder program's bytes"
        fi
    done

    start "to a pipe with the length known upstream (wavparse): the encoder program's bytes"
    wav in.wav music 2197152
    encode in.wav in.torva normal
    gst gst-launch-1.0 -q filesrc location=in.wav ! wavparse ! torvaenc ! fdsink 2>out.log | cat >out.torva
    cmp -s in.torva out.torva || fail "differs from the encoder program's file"

    start "to a pipe from torvadec, which tells the length in sample frames"
    wav in.wav music 2197152
    encode in.wav fast.torva fast
    gst gst-launch-1.0 -q filesrc location=fast.torva ! torvadec ! torvaenc mode=fast ! fdsink \
        2>out.log | cat >out.torva
    cmp -s fast.torva out.torva || fail "differs from the encoder program's file"

    start "to a pipe with the length unknown: a clear error"
    # (an ERROR before the pipeline prerolls: see launch_failing)
    gst "$run_test" audiotestsrc num-buffers=10 ! torvaenc ! fdsink 2>out.log </dev/null |
        cat >/dev/null
    local status=${PIPESTATUS[0]}
    clean_failure $status || fail "exit status $status"
    grep -q "downstream cannot seek back" out.log || fail "no clear error: $(head -3 out.log)"
}

group_damage() {
    start "damaged frames: one warning each, the decoder's line, played to the end"
    wav in.wav music 9437000
    encode in.wav in.torva normal
    cp in.torva bad.torva
    local frame at
    for frame in 1 4 8; do
        at=$(record_offset in.torva $frame)
        flip_byte bad.torva $((at + $(u32_at in.torva $at) / 2))
    done
    "$torva" test bad.torva | sed -n 's/^bad.torva: \(The decoded.*\)/\1/p' >want.txt
    [[ $(wc -l <want.txt) == 3 ]] || fail "torva test finds $(wc -l <want.txt) damaged frames"
    launch 0 filesrc location=bad.torva ! torvadec ! wavenc ! filesink location=out.wav
    warnings >got.txt
    cmp -s want.txt got.txt || fail "warnings: $(cat got.txt)"
    "$decoder" bad.torva ref.wav >/dev/null
    same_samples ref.wav out.wav
    launch 0 playbin "uri=file://$PWD/bad.torva" audio-sink=fakesink
    warnings >got.txt
    cmp -s want.txt got.txt || fail "playbin warnings: $(cat got.txt)"
    cat bad.torva | launch 0 fdsrc ! torvadec ! wavenc ! filesink location=push.wav
    warnings >got.txt
    cmp -s want.txt got.txt || fail "push-mode warnings: $(cat got.txt)"
    same_samples ref.wav push.wav
}

group_truncated() {
    cd "$root" || exit 2
    wav in.wav music 9437000
    encode in.wav in.torva fast
    data_of in.wav >in.pcm
    # Cut inside frame 4's record, inside frame 0's, and just after frame 2's length.
    local cuts=("$(($(record_offset in.torva 4) + 1000))" 60 "$(($(record_offset in.torva 2) + 4))")
    for cut in "${cuts[@]}"; do
        local readable=0 f
        for ((f = 0; f < 9; f++)); do
            (($(record_offset "$root/in.torva" $((f + 1))) <= cut)) && readable=$((f + 1))
        done
        start "cut short at byte $cut: its $readable whole frames, then one error"
        head -c "$cut" "$root/in.torva" >cut.torva
        launch fails filesrc location=cut.torva ! torvadec ! filesink location=out.pcm
        [[ $(errors) == 1 ]] || fail "$(errors) errors"
        grep -q "cut short" out.log || fail "message: $(grep ERROR out.log)"
        cmp -s out.pcm <(head -c $((readable * frame_bytes)) "$root/in.pcm") ||
            fail "not the $readable readable frames ($(stat -c %s out.pcm) bytes)"
        # Without a whole frame the ERROR comes before anything prerolls (from
        # filesrc it fails the pipeline's start, which gst-launch-1.0 reports).
        local failing=(launch fails)
        ((readable == 0)) && failing=(launch_failing)
        cat cut.torva | "${failing[@]}" fdsrc ! torvadec ! filesink location=push.pcm
        [[ $(errors) == 1 ]] || fail "push mode: $(errors) errors"
        cmp -s push.pcm out.pcm || fail "push mode: other samples"
        "${failing[@]}" playbin "uri=file://$PWD/cut.torva" audio-sink=fakesink
        [[ $(errors) == 1 ]] || fail "playbin: $(errors) errors"
    done
}

group_not_torva() {
    start "not .torva files: an error, no crash"
    wav in.wav music 100000
    head -c 12 /dev/zero >zeros.torva
    : >empty.torva
    printf 'TORVA 0.2.7\000 but nothing after' >header.torva
    head -c 100000 /dev/urandom >random.torva
    # From a file the pipeline does not start; from a pipe, and in playbin,
    # the ERROR comes before it prerolls (see launch_failing).
    for file in in.wav zeros.torva empty.torva header.torva random.torva; do
        launch fails filesrc location=$file ! torvadec ! fakesink
        [[ $(errors) -ge 1 ]] || fail "$file: no error"
        cat $file | launch_failing fdsrc ! torvadec ! fakesink
        [[ $(errors) -ge 1 ]] || fail "$file in push mode: no error"
    done
    launch fails filesrc location=in.wav ! torvadec ! fakesink
    grep -q "This is not a TORVA file" out.log || fail "message: $(grep ERROR out.log)"
    launch_failing playbin "uri=file://$PWD/random.torva" audio-sink=fakesink
}

group_seek() {
    start "seeks in time and in sample frames, pull mode"
    for mode in normal fast; do
        wav in.wav music 9437000
        rm -f in.torva
        encode in.wav in.torva $mode
        gst "$seek_test" in.torva in.wav >out.log 2>&1 || fail "$mode: $(grep -v '^  ' out.log | head -20)"
        grep -q "^[1-9][0-9]* passed, 0 failed$" out.log || fail "$mode: $(tail -1 out.log)"
        tail -1 out.log
    done
}

# The plugin of an installed copy is found in the prefix's GStreamer folder
# and finds the libtorva installed beside it.
group_install() {
    start "cmake --install puts the plugin in lib/gstreamer-1.0"
    local build
    build=$(dirname "$plugin_dir")
    cmake --install "$build" --prefix "$root/prefix" >/dev/null || fail "cmake --install"
    local installed
    installed=$(find "$root/prefix" -name libgsttorva.so -path '*/gstreamer-1.0/*')
    [[ -n $installed ]] || fail "no libgsttorva.so in a gstreamer-1.0 folder"
    GST_PLUGIN_PATH=$(dirname "$installed") GST_REGISTRY=$root/installed.bin \
        gst gst-inspect-1.0 torvadec >out.log 2>&1 || fail "gst-inspect-1.0: $(head -3 out.log)"
    grep -q "$installed" out.log || fail "not the installed plugin"
}

# The examples of README.md's GStreamer section, run as written there and in
# their order (but for gst-play-1.0, which needs a sound card, and the export
# line): a playbin pipeline gets audio-sink=fakesink for the same reason.
group_examples() {
    start "README's GStreamer examples"
    local lines=()
    mapfile -t lines < <(awk '/<!-- GStreamer examples -->/ { on = 1; next }
                              on && /^```/ { if (inside) exit; inside = 1; next }
                              inside' "$here/../../README.md" |
        grep -E '^(gst-launch-1.0|gst-discoverer-1.0|gst-inspect-1.0|cat) ')
    ((${#lines[@]} >= 6)) || fail "only ${#lines[@]} example lines in README.md"
    wav in.wav music 3670016
    encode in.wav song.torva normal
    gst gst-launch-1.0 -q filesrc location=in.wav ! wavparse ! lamemp3enc ! \
        filesink location=song.mp3 >out.log 2>&1 || fail "making an MP3"
    local line command
    for line in "${lines[@]}"; do
        command=${line%%  #*}
        [[ $command == *playbin* ]] && command+=" audio-sink=fakesink"
        command=${command//gst-launch-1.0/gst gst-launch-1.0}
        command=${command//gst-discoverer-1.0/gst gst-discoverer-1.0}
        command=${command//gst-inspect-1.0/gst gst-inspect-1.0}
        eval "$command" >out.log 2>&1 || fail "$line: $(head -5 out.log)"
        case $line in
        *flacenc*)
            gst gst-launch-1.0 -q filesrc location=song.flac ! flacparse ! flacdec ! wavenc ! \
                filesink location=flac.wav >out.log 2>&1 || fail "decoding the FLAC file"
            same_samples in.wav flac.wav
            ;;
        *torvaenc*)
            [[ $("$torva" info song.torva | awk '/^  mode:/ { print $2 }') == Normal ]] ||
                fail "the MP3's .torva file"
            rm -f mp3.wav
            "$decoder" song.torva mp3.wav >/dev/null || fail "the MP3's .torva file"
            ;;
        *fdsrc*) same_samples mp3.wav song.wav ;;
        esac
    done
}

if ! declare -F "group_$group" >/dev/null; then
    echo "unknown group: $group"
    exit 2
fi
"group_$group"
echo "gst_$group: $cases cases, $failures failures"
((failures == 0))

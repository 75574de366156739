#!/usr/bin/env bash
# End-to-end cases for the torva program, run as a user would:
#
#   torva_cases.sh GROUP TORVA ENCODER DECODER MAKE_WAV
#
# Each case runs commands in a fresh scratch folder and checks what they
# print (info and test on standard output; encode and decode, which may write
# audio there, on standard error), the exit status and the files left
# behind. GROUP picks one function below; CTest runs every group as its own
# test.
set -u

group=$1
torva=$(realpath "$2")
encoder=$(realpath "$3")
decoder=$(realpath "$4")
make_wav=$(realpath "$5")
source "$(dirname "$0")/case_harness.sh"

usage='TORVA 0.2.7: lossless 16-bit stereo audio

Usage: torva COMMAND [OPTIONS] FILE...

Commands:
  encode   WAV files into .torva files (song.wav gives song.torva)
  decode   .torva files into WAV files (song.torva gives song.wav)
  test     check the samples of every frame against its check value
  info     what .torva files hold
  tag      list, set or remove the INFO tags of a .torva file

Options may stand anywhere; -- ends them. "torva COMMAND --help" lists a
command'\''s options, "torva --version" prints the version.
'
see_help=" (see torva --help)"

# ---------------------------------------------------------------------------
group_usage() {
    start "help, version and command-line errors"
    expect_lines 0 "$usage" "" "$torva" --help
    expect_lines 0 "$usage" "" "$torva" -h
    expect_lines 0 "torva 0.2.7
" "" "$torva" --version
    "$torva" encode --help >encode.help || fail "encode --help"
    grep -q -- "--samples-only" encode.help || fail "encode --help lacks its options"
    "$torva" test --help | grep -q "no check value" || fail "test --help"
    local case line
    while IFS='|' read -r case line; do
        # shellcheck disable=SC2086 # each case is a list of words
        expect_lines 1 "" "torva: $line$see_help
" "$torva" $case
    done <<'CASES'
|no command given
play x.torva|unknown command: play
encode|no file given
test --fast x.torva|--fast, --best and --samples-only are options of encode
info -o out x.torva|-o, --output-dir, -f, --verify and --delete-input are options of encode and decode
encode --bogus x.wav|unknown option: --bogus
encode -j x a.wav|not a thread count: x
test -mt=x x.torva|not a thread count: x
encode a.wav b.wav -o c.torva|-o names the output of one input; for several, use --output-dir
encode a.wav -o c.torva --output-dir d|-o and --output-dir cannot be given together
encode --output|the option --output needs a value
CASES
}

group_info() {
    start "one block per file, a line for a file that cannot be used"
    # Two full frames and a last frame of 640 KiB, with a LIST chunk and a trailer.
    wav in.wav music 2752512 --list=30 --trailer=3000
    "$encoder" in.wav in.torva >/dev/null
    "$encoder" in.wav fast.torva -fast >/dev/null
    printf 'RIFF not a torva file' >x.torva
    local ratio
    block() { # FILE MODE
        ratio=$(awk -v a="$(stat -c %s "$1")" 'BEGIN { printf "%.2f%%", 100 * a / 2755594 }')
        printf '%s\n' "$1" \
            "  sample rate:      44100 Hz" \
            "  channels:         2" \
            "  bits per sample:  16" \
            "  sample frames:    688128" \
            "  duration:         15.604 s (0:15.604)" \
            "  mode:             $2" \
            "  frames:           3" \
            "  WAV header:       82 bytes" \
            "  trailer:          3000 bytes" \
            "  WAV size:         2755594 bytes" \
            "  TORVA size:       $(stat -c %s "$1") bytes" \
            "  ratio:            $ratio"
    }
    expect 0 "$(block in.torva Normal)
" "$torva" info in.torva
    expect 1 "$(block in.torva Normal)

x.torva: not a TORVA file

missing.torva: the file cannot be opened

$(block fast.torva Fast)
" "$torva" info in.torva x.torva missing.torva fast.torva
}

group_test() {
    start "intact files pass, damaged and unreadable ones fail"
    wav in.wav music 2752512
    "$encoder" in.wav in.torva >/dev/null
    local first second
    first=$(u32_at in.torva 52)
    second=$(u32_at in.torva $((52 + first)))
    cp in.torva bad.torva
    flip_byte bad.torva $((52 + first + second / 2)) # inside frame 1's coding
    flip_byte bad.torva $((52 + first + second + 4)) # frame 2's check value
    head -c -1000 in.torva >cut.torva
    printf 'RIFF not a torva file' >x.torva
    expect 0 "in.torva: ok
" "$torva" test in.torva
    for count in 1 4; do
        expect 1 "in.torva: ok
bad.torva: The decoded file has a corruption in the frame 1! (around byte 1048576)
bad.torva: The decoded file has a corruption in the frame 2! (around byte 1310720)
bad.torva: the file is damaged
cut.torva: The TORVA file is cut short in the frame 2!
cut.torva: the file is damaged
x.torva: not a TORVA file
missing.torva: the file cannot be opened
" "$torva" test "-mt=$count" in.torva bad.torva cut.torva x.torva missing.torva
    done
    # The verdict is the decoder's: its exit status is 1 for the same file.
    expect 1 "The decoded file has a corruption in the frame 1! (around byte 1048576)
The decoded file has a corruption in the frame 2! (around byte 1310720)
$T" "$decoder" bad.torva out.wav
    expect 1 "x.torva: not a TORVA file
" "$torva" test -- x.torva

    start "header fields no check value covers: noted, not failed"
    wav in.wav music 65536
    "$encoder" in.wav in.torva >/dev/null
    cp in.torva rate.torva
    flip_byte rate.torva 37 # the byte rate, which the decoder copies as it is
    expect 0 "rate.torva: note: the WAV header's byte rate is not 4 times its sample rate (no check value covers the header)
rate.torva: ok
" "$torva" test rate.torva
    expect 0 "$T" "$decoder" rate.torva out.wav
}

group_encode() {
    start "outputs named after their inputs; the encoder program's bytes"
    wav in.wav music 2752512 --list=30 --trailer=3000
    wav b.wav sine 65536
    "$encoder" in.wav ref.torva >/dev/null
    "$encoder" in.wav ref-fast.torva -fast >/dev/null
    "$encoder" b.wav ref-b.torva >/dev/null
    expect_lines 0 "" "" "$torva" encode -q in.wav b.wav
    same ref.torva in.torva
    same ref-b.torva b.torva
    step "an existing output is an error without -f, and the forms of the output's name"
    expect_lines 1 "" "in.wav: in.torva exists (-f replaces it)
" "$torva" encode -q in.wav
    same ref.torva in.torva
    local form
    for form in "-f -j 3 --fast in.wav -o out.torva" "in.wav out.torva -y -mt=3 -fast" \
        "--output=out.torva --force --fast --threads 3 in.wav"; do
        # shellcheck disable=SC2086 # each form is a list of words
        expect_lines 0 "" "" "$torva" encode -q $form
        same ref-fast.torva out.torva
    done
    step "a line per file and a summary"
    local in_size torva_size
    in_size=$(stat -c %s in.wav)
    torva_size=$(stat -c %s ref.torva)
    "$torva" encode in.wav b.wav --output-dir lines -j 2 2>err.txt || fail "encode into lines/"
    head -n 1 err.txt | grep -qx "in.wav: lines/in.torva, $in_size to $torva_size bytes ([0-9.]*%)" ||
        fail "the file's line: $(head -n 1 err.txt)"
    tail -n 1 err.txt | grep -q "^2 files, " || fail "the summary: $(tail -n 1 err.txt)"

    start "folders, --output-dir, -- and names that look like options"
    mkdir in out
    wav in/a.wav sine 65536
    wav in/B.WAV music 65536
    wav in/-x.wav sine 8192
    touch in/notes.txt
    expect_lines 0 "" "" "$torva" encode -q in --output-dir out -j 2
    [[ $(names out) == "-x.torva B.torva a.torva " ]] || fail "outputs: $(names out)"
    "$encoder" in/a.wav ref-a.torva >/dev/null
    same ref-a.torva out/a.torva
    (cd in && "$torva" encode -q -- -x.wav) || fail "encode -- -x.wav"
    present in/-x.torva

    start "refusals name the file and the reason"
    wav in.wav sine 8192 --list=0
    not_riff bad.wav
    "$torva" encode -q bad.wav in.wav missing.wav 2>err.txt
    [[ $? == 1 ]] || fail "exit status of refused files"
    head -n 3 err.txt >lines.txt
    cmp -s lines.txt - <<'LINES' || fail "the lines: $(cat err.txt)"
bad.wav: Only WAV file type is supported for input!
in.wav: Unsupported .wav layout! (--samples-only keeps the samples of any 16-bit stereo PCM WAV file)
missing.wav: WAV file could not read!
LINES
    tail -n 1 err.txt | grep -q "^3 files, .*, 3 failed$" || fail "the summary: $(tail -n 1 err.txt)"
    absent bad.torva in.torva missing.torva

    start "the searching levels: smaller Normal files, the same for every thread count"
    wav in.wav music 2752512 --list=30 --trailer=3000
    "$encoder" in.wav normal.torva >/dev/null
    "$torva" encode -q --best in.wav -o best.torva || fail "--best"
    "$torva" encode -q in.wav -o best-mt.torva -best=1 -j 7 || fail "-best=1 -j 7"
    same best.torva best-mt.torva
    "$torva" encode -q --best=2 -j 1 in.wav -o best2.torva || fail "--best=2"
    "$torva" encode -q -mt=7 in.wav -o best2-mt.torva -best=2 || fail "-best=2 -mt=7"
    same best2.torva best2-mt.torva
    local coded
    for coded in best.torva best2.torva; do
        [[ $(stat -c %s "$coded") -lt $(stat -c %s normal.torva) ]] || fail "$coded is not smaller"
        expect 0 "$T" "$decoder" "$coded" back.wav -y
        same in.wav back.wav
    done
    # The last level given counts.
    "$torva" encode -q --best=2 --best in.wav -o last.torva || fail "--best=2 --best"
    same best.torva last.torva
}

group_decode() {
    start "decode names its outputs, reports damage and keeps existing outputs"
    wav in.wav music 2752512 --trailer=100
    "$encoder" in.wav in.torva >/dev/null
    mv in.wav orig.wav
    expect_lines 0 "" "" "$torva" decode -q in.torva -j 3
    same orig.wav in.wav
    expect_lines 1 "" "in.torva: in.wav exists (-f replaces it)
" "$torva" decode -q in.torva
    local first second
    first=$(u32_at in.torva 52)
    second=$(u32_at in.torva $((52 + first)))
    cp in.torva bad.torva
    flip_byte bad.torva $((52 + first + second / 2))
    cp orig.wav bad.wav
    expect_lines 1 "" "bad.torva: The decoded file has a corruption in the frame 1! (around byte 1048576)
bad.torva: The existing output file was kept!
" "$torva" decode -q -f bad.torva
    same orig.wav bad.wav
    rm bad.wav
    expect_lines 1 "" "bad.torva: The decoded file has a corruption in the frame 1! (around byte 1048576)
" "$torva" decode -q bad.torva
    [[ $(stat -c %s bad.wav) == $(stat -c %s orig.wav) ]] || fail "the salvaged file"

    step "a write past the file size limit fails like a full disk, leaving nothing"
    # ulimit -f counts blocks of 1,024 bytes.
    expect_lines 1 "" "orig.wav: TORVA file could not be written!
" bash -c 'ulimit -f 100; exec "$0" "$@"' "$torva" encode -q orig.wav -o x.torva
    expect_lines 1 "" "in.torva: WAV file could not be written!
" bash -c 'ulimit -f 1000; exec "$0" "$@"' "$torva" decode -q in.torva -o x.wav
    absent x.torva x.wav
    [[ -z $(find . -name '*.part') ]] || fail "temporary file left"
}

group_pipes() {
    start "standard input and output"
    wav in.wav music 2752512 --list=30 --trailer=3000
    "$encoder" in.wav ref.torva >/dev/null
    "$torva" encode -q - -o piped.torva <in.wav || fail "encode from standard input"
    same ref.torva piped.torva
    "$torva" encode -q in.wav -o - >out.torva || fail "encode to standard output"
    same ref.torva out.torva
    "$torva" decode -q ref.torva -o - -j 3 | cmp -s - in.wav || fail "decode to standard output"
    "$torva" decode -q - -o - <ref.torva | cmp -s - in.wav || fail "decode a pipe to a pipe"
    expect_lines 1 "" "torva: standard input needs -o FILE (or -o - for standard output)
" "$torva" encode - <in.wav
    step "a stream cut short fails and leaves nothing"
    head -c 1000000 in.wav >cut.wav
    expect_lines 1 "" "standard input: WAV file is incomplete!
" bash -c '"$0" encode -q - -o cut.torva <cut.wav' "$torva"
    absent cut.torva
}

group_verify() {
    start "--verify and --delete-input"
    wav in.wav music 2752512 --trailer=100
    cp in.wav keep.wav
    expect_lines 0 "" "" "$torva" encode -q --verify in.wav
    present in.wav in.torva
    expect_lines 0 "" "" "$torva" encode -q -f --delete-input in.wav -j 2
    absent in.wav
    "$decoder" in.torva back.wav >/dev/null
    same keep.wav back.wav
    expect_lines 0 "" "" "$torva" decode -q --delete-input in.torva
    absent in.torva
    same keep.wav in.wav
    step "an input is never deleted when anything fails"
    "$encoder" in.wav in.torva >/dev/null
    expect_lines 1 "" "in.wav: in.torva exists (-f replaces it)
" "$torva" encode -q --delete-input in.wav
    present in.wav
    cp in.torva bad.torva
    flip_byte bad.torva 300000
    expect_lines 1 "" "bad.torva: The decoded file has a corruption in the frame 0! (around byte 0)
" "$torva" decode -q --delete-input bad.torva
    present bad.torva
    expect_lines 1 "" "torva: --verify and --delete-input need files, not standard input or output
" "$torva" encode --verify in.wav -o -
}

group_many() {
    start "many files side by side: the bytes and the order of one at a time"
    mkdir in one many
    local i f
    for i in $(seq 1 24); do
        wav "in/c$i.wav" music $((20000 * i)) --seed="$i"
    done
    wav in/long.wav music 3500000
    wav in/zz.wav sine 65536
    expect_lines 0 "" "" "$torva" encode -q -j 1 in --output-dir one
    "$torva" encode -j 6 in --output-dir many 2>lines.txt || fail "encode -j 6"
    for f in one/*; do same "$f" "many/$(basename "$f")"; done
    # One line per file, in the order of the names, then the summary.
    cut -d: -f1 lines.txt | head -n 26 >order.txt
    (cd in && printf '%s\n' *.wav | sed 's|^|in/|') >want.txt
    cmp -s order.txt want.txt || fail "the order of the lines"
    tail -n 1 lines.txt | grep -q "^26 files, " || fail "the summary"
    rm -rf many && mkdir many
    expect_lines 0 "" "" "$torva" decode -q -j 6 one --output-dir many
    for f in in/*.wav; do same "$f" "many/$(basename "$f")"; done
}

group_tag() {
    start "tags: listed, set, removed; the frames copied unchanged"
    wav in.wav music 2752512 --trailer=100
    "$encoder" in.wav in.torva >/dev/null
    chmod 640 in.torva
    expect_lines 0 "" "" "$torva" tag in.torva
    expect_lines 0 "TITLE=Night Train
ARTIST=Somebody
" "" "$torva" tag in.torva --set "TITLE=Night Train" --set ARTIST=Somebody --list
    expect_lines 0 "TITLE=Day Train
TRACK=7
" "" "$torva" tag in.torva --remove artist --set title="Day Train" --set=track=7 --list
    [[ $(stat -c %a in.torva) == 640 ]] || fail "mode after tag: $(stat -c %a in.torva)"
    "$torva" info in.torva >info.txt
    grep -qx "  title:            Day Train" info.txt || fail "info's tags: $(cat info.txt)"
    grep -qx "  track:            7" info.txt || fail "info's tags: $(cat info.txt)"
    expect_lines 0 "in.torva: ok
" "" "$torva" test in.torva
    # The decoder writes the LIST chunk back; the samples and trailer are the input's.
    "$decoder" in.torva back.wav >/dev/null
    local header=$((44 + 8 + $(u32_at back.wav 40)))
    cmp -s <(tail -c +45 in.wav) <(tail -c +$((header + 1)) back.wav) || fail "samples and trailer"
    [[ $(u32_at back.wav 4) == $(($(stat -c %s back.wav) - 8)) ]] || fail "the RIFF size"
    step "refusals change nothing"
    cp in.torva before.torva
    expect_lines 1 "" "in.torva: --set BOGUS: unknown tag name: use TITLE, ARTIST, ALBUM, DATE, GENRE, TRACK, COMMENT, SOFTWARE, COPYRIGHT, ENGINEER or a four-character id such as IKEY
" "$torva" tag in.torva --set BOGUS=1
    expect_lines 1 "" "in.torva: --remove ENGINEER: no such tag
" "$torva" tag in.torva --remove ENGINEER
    same before.torva in.torva
    [[ -z $(find . -name '*.part') ]] || fail "temporary file left"
}

# ---------------------------------------------------------------------------
run_group

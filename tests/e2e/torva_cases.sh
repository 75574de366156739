#!/usr/bin/env bash
# End-to-end cases for the torva program, run as a user would:
#
#   torva_cases.sh GROUP TORVA ENCODER DECODER MAKE_WAV
#
# Each case runs one command in a fresh scratch folder and checks standard
# output byte for byte (the time line by pattern), that standard error is
# empty, the exit status, and the files left behind. GROUP picks one
# function below; CTest runs every group as its own test.
set -u

group=$1
torva=$(realpath "$2")
encoder=$(realpath "$3")
decoder=$(realpath "$4")
make_wav=$(realpath "$5")
source "$(dirname "$0")/case_harness.sh"

usage='TORVA 0.2.7 Tool

Please use in the following styles;
    torva info input_file.torva...
    torva test input_file.torva... [-OPTIONS]
    torva encode input_file.wav output_file.torva [-OPTIONS]
    torva encode INPUT_FOLDER/* OUTPUT_FOLDER/* [-OPTIONS]

[-OPTIONS]:
    -h: "Help"
    -y: "Overwrite the file" (encode)
    -fast: "Fast mode" (encode)
    -best, -best=2: "Smaller Normal files, slower encoding" (encode)
    -mt=[thread count]: "Multithread mode (1 - 1024)" (test, encode)

info and test take any number of files; test exits with 1 when a file is damaged
or cannot be read.

test checks the samples of every frame against the frame'\''s check value. The WAV
header fields, the LIST chunk and the bytes after the audio have no check value:
damage there goes unseen, except header fields that no 16-bit stereo PCM WAV
holds, which test names in a note without failing the file.
'

# ---------------------------------------------------------------------------
group_usage() {
    start "usage and command-line errors"
    expect 1 "$usage" "$torva"
    expect 0 "$usage" "$torva" -h
    expect 0 "$usage" "$torva" info -h
    expect 1 "$usage" "$torva" test
    expect 1 "Parameter error!
" "$torva" play x.torva
    expect 1 "Parameter error!
" "$torva" test -fast x.torva
    expect 1 "Parameter error!
" "$torva" test -mt=x x.torva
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
    start "encode gives the encoder's files, options before or after the paths"
    wav in.wav music 2752512 --list=30 --trailer=3000
    "$encoder" in.wav ref.torva >/dev/null
    "$encoder" in.wav ref-fast.torva -fast >/dev/null
    expect 0 "$T" "$torva" encode in.wav out.torva
    same ref.torva out.torva
    expect 0 "$T" "$torva" encode -fast -mt=3 -y in.wav out.torva
    same ref-fast.torva out.torva
    expect 0 "$T" "$torva" encode in.wav out.torva -y -mt=2
    same ref.torva out.torva
    # An output that exists is skipped without -y, as the encoder skips it.
    expect 0 "$T" "$torva" encode -fast in.wav out.torva
    same ref.torva out.torva
    expect 0 "$T" "$decoder" out.torva back.wav
    same in.wav back.wav

    start "encode refuses as the encoder refuses"
    wav in.wav music 65536
    expect 1 "The input file should be .wav extension and the output file should be .torva extension!" \
        "$torva" encode in.wav out.wav
    expect 1 "Parameter error!
" "$torva" encode in.wav out.torva -q
    # The searching levels write Normal-mode files: not with -fast.
    expect 1 "Parameter error!
" "$torva" encode -best -fast in.wav out.torva
    expect 1 "Parameter error!
" "$torva" encode in.wav out.torva -best=3
    expect 1 "Parameter error!
" "$torva" encode in.wav out.torva -bestest
    expect 0 "$usage" "$torva" encode -h in.wav out.torva -best=3
    absent out.torva
    printf 'RIFX this is no wave file at all' >bad.wav
    expect 1 "Only WAV file type is supported for input!
" "$torva" encode bad.wav out.torva
    absent out.torva

    start "the searching levels: smaller Normal files, the same for every thread count"
    wav in.wav music 2752512 --list=30 --trailer=3000
    "$encoder" in.wav normal.torva >/dev/null
    expect 0 "$T" "$torva" encode -best in.wav best.torva
    expect 0 "$T" "$torva" encode in.wav best-mt.torva -best=1 -mt=7
    same best.torva best-mt.torva
    expect 0 "$T" "$torva" encode -best=2 -mt=1 in.wav best2.torva
    expect 0 "$T" "$torva" encode -mt=7 in.wav best2-mt.torva -best=2
    same best2.torva best2-mt.torva
    for coded in best.torva best2.torva; do
        [[ $(stat -c %s "$coded") -lt $(stat -c %s normal.torva) ]] || fail "$coded is not smaller"
        expect 0 "$T" "$decoder" "$coded" back.wav -y
        same in.wav back.wav
    done
    # The last level given counts.
    expect 0 "$T" "$torva" encode -best=2 -best in.wav last.torva
    same best.torva last.torva

    start "folder runs"
    mkdir in torva ref-torva
    wav in/a.wav sine 65536
    wav in/b.wav music 65536
    expect 0 "$T" "$torva" encode -mt=2 'in/*' 'torva/*'
    expect 0 "$T" "$encoder" 'in/*' 'ref-torva/*'
    same ref-torva/a.torva torva/a.torva
    same ref-torva/b.torva torva/b.torva
    mkdir best-torva
    expect 0 "$T" "$torva" encode 'in/*' 'best-torva/*' -best=2
    expect 0 "$T" "$torva" encode in/b.wav b-best.torva -best=2
    same b-best.torva best-torva/b.torva
}

# ---------------------------------------------------------------------------
run_group

#!/usr/bin/env bash
# End-to-end cases for the encoder and decoder programs, run as a user would:
#
#   cli_cases.sh GROUP ENCODER DECODER MAKE_WAV
#
# Each case runs one command in a fresh scratch folder and checks standard
# output byte for byte (the time line by pattern), that standard error is
# empty, the exit status, and the files left behind. GROUP picks one function
# below; CTest runs every group as its own test.
set -u

group=$1
# The cases change folder: keep absolute paths to the programs.
encoder=$(realpath "$2")
decoder=$(realpath "$3")
make_wav=$(realpath "$4")
source "$(dirname "$0")/case_harness.sh"

encoder_usage='TORVA 0.2.7 Multithread Encoder (23 Arpil 2024)
Only 16 bit, 2 channels .wav types are supported for input!

Please use in the following styles;
    encoder input_file.wav output_file.torva [-OPTIONS]
    encoder INPUT_FOLDER/* OUTPUT_FOLDER/* [-OPTIONS]

[-OPTIONS]:
    -h: "Help"
    -y: "Overwrite the file"
    -fast: "Fast mode"
    -mt=[thread count]: "Multithread mode (1 - 1024)"

The default modes are "Normal" and "Single Thread".
'
decoder_usage='TORVA 0.2.7 Multithread Decoder (23 Arpil 2024)
Only .torva types are supported for input!

Please use in the following styles;
    decoder input_file.torva output_file.wav [-OPTIONS]
    decoder INPUT_FOLDER/* OUTPUT_FOLDER/* [-OPTIONS]

[-OPTIONS]:
    -h: "Help"
    -y: "Overwrite the file"
    -mt=[thread count]: "Multithread mode (1 - 1024)"

The default mode is "Single Thread".
'
encoder_name='The input file should be .wav extension and the output file should be .torva extension!'
decoder_name='The input file should be .torva extension and the output file should be .wav extension!'


# ---------------------------------------------------------------------------
group_usage() {
    start "usage texts"
    expect 1 "$encoder_usage" "$encoder"
    expect 1 "$encoder_usage" "$encoder" in.wav
    expect 1 "$encoder_usage" "$encoder" ""
    expect 0 "$encoder_usage" "$encoder" -h
    expect 0 "$encoder_usage" "$encoder" -help
    expect 1 "$decoder_usage" "$decoder"
    expect 1 "$decoder_usage" "$decoder" in.torva
    expect 0 "$decoder_usage" "$decoder" -h
    expect 0 "$decoder_usage" "$decoder" -help

    start "usage as an option; the first failing option decides"
    for option in -h -help -hx; do
        expect 0 "$encoder_usage" "$encoder" in.wav out.torva "$option"
        expect 0 "$decoder_usage" "$decoder" in.torva out.wav "$option"
    done
    expect 0 "$encoder_usage" "$encoder" in.wav out.torva -y -h -x
    expect 1 "Parameter error!
" "$encoder" in.wav out.torva -x -h
    expect 1 "Parameter error!
" "$decoder" in.torva out.wav -fast -h
}

# ---------------------------------------------------------------------------
group_names() {
    start "output name test, before the options"
    wav in.wav sine 4096
    for out in out out.TORVA tor x.torv; do
        expect 1 "$encoder_name" "$encoder" in.wav "$out"
        absent "$out"
    done
    expect 1 "$encoder_name" "$encoder" in.wav out -h
    expect 1 "$encoder_name" "$encoder" "in/*" "out/*"
    for out in out out.WAV wa x.wv; do
        expect 1 "$decoder_name" "$decoder" in.torva "$out"
    done
    expect 1 "$decoder_name" "$decoder" in.torva out -h
    expect 1 "$decoder_name" "$decoder" "in/*" "out/*"

    start "names that pass"
    wav in.wav sine 4096
    expect 0 "$T" "$encoder" in.wav x.torva.bak
    expect 0 "$T" "$encoder" in.wav torva
    same x.torva.bak torva
    mkdir wavs
    expect 0 "$T" "$decoder" torva wav
    expect 0 "$T" "$decoder" torva x.wav.bak
    expect 0 "$T" "$decoder" torva wavs/x.pcm
    same in.wav wav
    same in.wav x.wav.bak
    same in.wav wavs/x.pcm
}

# ---------------------------------------------------------------------------
group_options() {
    start "options that match no row"
    wav in.wav sine 4096
    for option in -yes -Y -mt -mt3 "" -x y; do
        expect 1 "Parameter error!
" "$encoder" in.wav out.torva -y "$option"
        absent out.torva
    done
    "$encoder" in.wav in.torva >/dev/null
    for option in -fast -faster -yes ""; do
        expect 1 "Parameter error!
" "$decoder" in.torva out.wav "$option"
        absent out.wav
    done

    start "-fast and its prefix forms select Fast mode"
    wav in.wav music 65536
    expect 0 "$T" "$encoder" in.wav normal.torva
    [[ $(byte_at normal.torva 11) == 0 ]] || fail "mode byte of a Normal file"
    for option in -fast -fastest -fast=1; do
        expect 0 "$T" "$encoder" in.wav fast.torva -y "$option"
        [[ $(byte_at fast.torva 11) == 1 ]] || fail "mode byte after $option"
        expect 0 "$T" "$decoder" fast.torva back.wav -y
        same in.wav back.wav
    done
    [[ $(head -c 11 fast.torva) == "TORVA 0.2.7" ]] || fail "magic"

    start "thread counts that are accepted"
    wav in.wav music 65536
    "$encoder" in.wav reference.torva >/dev/null
    for count in 0 -5 1 8x 1024 1025 5000 " 3" +2 2147483647 -2147483648; do
        expect 0 "$T" "$encoder" in.wav out.torva -y "-mt=$count"
        same reference.torva out.torva
        expect 0 "$T" "$decoder" out.torva out.wav -y "-mt=$count"
        same in.wav out.wav
    done
    expect 0 "$T" "$encoder" in.wav out.torva -y -mt=4 -mt=2
    same reference.torva out.torva

    start "thread counts that cannot be read"
    wav in.wav sine 4096
    for count in "" abc " " + - x8 99999999999 2147483648 -2147483649; do
        expect 1 "Parameter error!
" "$encoder" in.wav out.torva "-mt=$count"
        expect 1 "Parameter error!
" "$encoder" in.wav out.torva -mt=4 "-mt=$count"
        expect 1 "Parameter error!
" "$decoder" in.torva out.wav "-mt=$count"
        absent out.torva out.wav
    done
}

# ---------------------------------------------------------------------------
group_single_file() {
    start "one file each way"
    wav in.wav music 65536 --list=26 --trailer=100
    expect 0 "$T" "$encoder" in.wav out.torva
    expect 0 "$T" "$decoder" out.torva out.wav
    same in.wav out.wav

    start "an existing output is skipped without -y and replaced with it"
    wav in.wav sine 8192
    echo keep >out.torva
    cp out.torva before
    expect 0 "$T" "$encoder" in.wav out.torva
    same before out.torva
    expect 0 "$T" "$encoder" missing.wav out.torva # the input is not even opened
    mkdir folder.torva
    expect 0 "$T" "$encoder" in.wav folder.torva
    expect 0 "$T" "$encoder" in.wav out.torva -y
    "$encoder" in.wav fresh.torva >/dev/null
    same fresh.torva out.torva
    echo keep >out.wav
    cp out.wav before
    expect 0 "$T" "$decoder" out.torva out.wav
    same before out.wav
    expect 0 "$T" "$decoder" missing.torva out.wav
    expect 0 "$T" "$decoder" out.torva out.wav -y
    same in.wav out.wav

    start "refused inputs leave no output"
    wav small.wav sine 984 # RIFF size 1,020
    not_riff text.wav
    expect 1 "WAV file could not read!
" "$encoder" missing.wav out.torva
    expect 1 "Only WAV file type is supported for input!
" "$encoder" text.wav out.torva
    expect 1 "Minimum file size must be largen than 1kb!
" "$encoder" small.wav out.torva
    absent out.torva
    wav big.wav sine 988 # RIFF size 1,024: accepted
    expect 0 "$T" "$encoder" big.wav out.torva
    expect 1 "TORVA file could not read!
" "$decoder" missing.torva out.wav
    expect 1 "Only TORVA file type is supported for input!
" "$decoder" big.wav out.wav
    absent out.wav

    start "an output that cannot be created"
    wav in.wav sine 4096
    expect 1 "TORVA file could not be created!
" "$encoder" in.wav missing/out.torva
    absent missing
    mkdir folder.torva
    expect 1 "TORVA file could not be created!
" "$encoder" in.wav folder.torva -y
    [[ -d folder.torva ]] || fail "folder.torva was removed"
    "$encoder" in.wav in.torva >/dev/null
    expect 1 "WAV file could not be created!
" "$decoder" in.torva missing/out.wav
    absent missing
    long=$(printf 'a%.0s' {1..300})
    expect 1 "Output file could not be checked!
" "$encoder" in.wav "$long.torva"

    start "an output that cannot be written is not left behind"
    wav in.wav music 262144
    "$encoder" in.wav in.torva >/dev/null
    # Files of at most 50 KiB; SIGXFSZ is ignored, so the writes past that fail.
    limited=(bash -c 'trap "" XFSZ; ulimit -f 50; exec "$@"' limited)
    expect 1 "TORVA file could not be written!
" "${limited[@]}" "$encoder" in.wav out.torva
    absent out.torva
    # With -y the old file stays whole until a complete new one replaces it.
    cp in.wav old.torva
    expect 1 "TORVA file could not be written!
" "${limited[@]}" "$encoder" in.wav old.torva -y
    same old.torva in.wav
    expect 1 "WAV file could not be written!
" "${limited[@]}" "$decoder" in.torva out.wav
    absent out.wav
    ln -s /dev/full full.torva
    ln -s /dev/full full.wav
    expect 1 "TORVA file could not be written!
" "$encoder" in.wav full.torva -y
    expect 1 "WAV file could not be written!
" "$decoder" in.torva full.wav -y
    [[ -L full.torva && -L full.wav ]] || fail "links removed"

    start "a '*' always makes a folder pattern"
    wav 'in*.wav' sine 4096
    expect 1 "Folder could not be read!
" "$encoder" 'in*.wav' out.torva
    absent out.torva
}

# ---------------------------------------------------------------------------
group_folder() {
    start "selection and byte order of names"
    make_sorting_folder() {
        rm -rf in torva wav
        mkdir in torva in/sub.wav
        wav in/b.wav sine 4096
        wav in/A.wav music 4096
        wav in/a.wav noise 4096
        wav in/a.WAV sine 8192
        not_riff in/.wav
        not_riff in/x.wav.bak
        not_riff in/sub.wav/c.wav
    }
    make_sorting_folder
    expect 0 "$T" "$encoder" 'in/*' 'torva/*'
    [[ $(names torva) == "A.torva a.torva b.torva " ]] ||
        fail "outputs: $(names torva)"
    mkdir wav
    expect 0 "$T" "$decoder" 'torva/*' 'wav/*'
    for f in A a b; do same in/$f.wav wav/$f.wav; done
    # A refused file does not stop the run: it is named, the others are
    # coded, and the run ends with status 1.
    make_sorting_folder
    not_riff in/a.wav
    expect 1 "In the file in/a.wav:
Only WAV file type is supported for input!
$T" "$encoder" 'in/*' 'torva/*'
    [[ $(names torva) == "A.torva b.torva " ]] || fail "without a.wav: $(names torva)"
    make_sorting_folder
    not_riff in/b.wav
    expect 1 "In the file in/b.wav:
Only WAV file type is supported for input!
$T" "$encoder" 'in/*' 'torva/*'
    [[ $(names torva) == "A.torva a.torva " ]] || fail "without b.wav: $(names torva)"

    start "folders without input files, and folders that cannot be listed"
    mkdir empty torva
    touch empty/a.torva empty/b.WAV
    expect 0 "$T" "$encoder" 'empty/*' 'torva/*'
    absent torva/a.torva torva/b.torva
    expect 1 "Folder could not be read!
" "$encoder" 'missing/*' 'torva/*'
    touch file
    expect 1 "Folder could not be read!
" "$encoder" 'file/*' 'torva/*'
    expect 1 "Folder could not be read!
" "$decoder" 'missing/*' 'wav/*'

    start "prefixes: '*' alone, text after '*', no separators"
    mkdir in torva
    wav in/song.wav music 4096
    wav insong.wav sine 4096
    expect 0 "$T" "$encoder" 'in/*.xyz' 'torva/*.abc'
    present torva/song.torva
    expect 0 "$T" "$encoder" 'in/*' torva_out
    present torva_outsong.torva
    expect 0 "$T" "$encoder" 'in*' 'torva/x*'
    expect 0 "$T" "$decoder" torva/xsong.torva xsong.wav
    same insong.wav xsong.wav # read from the path "insong.wav"
    rm insong.wav
    expect 1 "In the file insong.wav:
WAV file could not read!
$T" "$encoder" 'in*' 'torva/y*'
    absent torva/ysong.torva
    cd in || exit 2
    expect 0 "$T" "$encoder" '*' '../torva/here_*'
    expect 0 "$T" "$encoder" '*x' '../torva/there_'
    cd .. || exit 2
    present torva/here_song.torva torva/there_song.torva

    start "inputs and outputs in one folder: only the listed files"
    mkdir torva_wav
    wav torva_wav/a.wav sine 4096
    wav torva_wav/b.wav music 4096
    expect 0 "$T" "$encoder" 'torva_wav/*' 'torva_wav/*'
    expect 0 "$T" "$decoder" 'torva_wav/*' 'torva_wav/*' # outputs exist: both skipped
    [[ $(names torva_wav) == "a.torva a.wav b.torva b.wav " ]] || fail "torva_wav: $(names torva_wav)"

    start "an encoder run and a decoder run restore every name and byte"
    mkdir in torva wav
    wav in/song.wav music 65536
    wav in/a.b.wav sine 8192 --list=40
    wav in/tail.wav noise 4096 --trailer=300
    wav in/Z.wav silence 2048
    expect 0 "$T" "$encoder" 'in/*' 'torva/*' -fast -mt=3
    expect 0 "$T" "$decoder" 'torva/*' 'wav/*' -mt=2
    [[ $(names wav) == "Z.wav a.b.wav song.wav tail.wav " ]] || fail "wav: $(names wav)"
    for f in in/*; do same "$f" "wav/${f#in/}"; done

    step "skip and overwrite in a folder run"
    echo keep >wav/song.wav
    echo keep >before
    expect 0 "$T" "$decoder" 'torva/*' 'wav/*'
    same before wav/song.wav
    expect 0 "$T" "$decoder" 'torva/*' 'wav/*' -y
    same in/song.wav wav/song.wav
}

# ---------------------------------------------------------------------------
group_round_trip() {
    start "round trips in both modes, every thread count gives the same file"
    # Two full frames and a last frame of 640 KiB, with a LIST chunk and a trailer.
    wav in.wav music 2752512 --list=30 --trailer=3000
    for mode in "" -fast; do
        expect 0 "$T" "$encoder" in.wav ref.torva -y $mode
        for count in 2 3 7; do
            expect 0 "$T" "$encoder" in.wav out.torva -y $mode "-mt=$count"
            same ref.torva out.torva
        done
        for count in 1 2 4; do
            expect 0 "$T" "$decoder" ref.torva out.wav -y "-mt=$count"
            same in.wav out.wav
        done
    done

    start "round trips of small and unusual files"
    wav silence.wav silence 1000
    wav noise.wav noise 131072 --seed=7
    wav empty.wav silence 0 --list=1000
    for name in silence noise empty; do
        for mode in "" -fast; do
            expect 0 "$T" "$encoder" $name.wav $name.torva -y $mode -mt=2
            expect 0 "$T" "$decoder" $name.torva $name.back.wav -y -mt=2
            same $name.wav $name.back.wav
        done
    done
}

# ---------------------------------------------------------------------------
group_damage() {
    start "a damaged frame is reported, written, and fails the run"
    wav in.wav music 2752512
    "$encoder" in.wav in.torva >/dev/null
    local first second
    first=$(u32_at in.torva 52)
    second=$(u32_at in.torva $((52 + first)))
    cp in.torva bad.torva
    flip_byte bad.torva $((52 + first + second / 2))
    for count in 1 3; do
        rm -f out.wav
        expect 1 "The decoded file has a corruption in the frame 1! (around byte 1048576)
$T" "$decoder" bad.torva out.wav "-mt=$count"
        [[ $(stat -c %s out.wav) == $(stat -c %s in.wav) ]] || fail "size of the damaged output"
        cmp -s -n 1048620 in.wav out.wav || fail "frame 0 of the damaged output"
    done

    start "a damaged file in a folder run: the run goes on"
    mkdir torva wav
    wav a.wav sine 65536
    wav b.wav music 65536
    wav c.wav noise 65536
    for f in a b c; do "$encoder" $f.wav torva/$f.torva >/dev/null; done
    flip_byte torva/b.torva 30000
    expect 1 "In the file torva/b.torva:
The decoded file has a corruption in the frame 0! (around byte 0)
$T" "$decoder" 'torva/*' 'wav/*'
    same a.wav wav/a.wav
    same c.wav wav/c.wav
    [[ $(stat -c %s wav/b.wav) == $(stat -c %s b.wav) ]] || fail "size of the damaged output"

    start "a file cut short or with a damaged record length"
    wav in.wav music 2752512
    "$encoder" in.wav in.torva >/dev/null
    head -c -1000 in.torva >cut.torva
    expect 1 "The TORVA file is cut short in the frame 2!
$T" "$decoder" cut.torva out.wav -mt=2
    cmp -s -n 2097196 in.wav out.wav || fail "frames 0 and 1 of the cut file"
    cp in.torva length.torva
    printf '\377\377\377\177' | dd of=length.torva bs=1 seek=52 conv=notrunc status=none
    rm out.wav
    expect 1 "The TORVA file has a damaged record length in the frame 0!
$T" "$decoder" length.torva out.wav
}

# ---------------------------------------------------------------------------
# The only copy is never lost: no output through a name that is the input, no
# partial file under an output's final name, and nothing reported as done
# that was not restored.
group_safety() {
    start "an output that is the input under another name"
    wav v.wav music 65536
    cp v.wav keep.wav
    "$encoder" v.wav v.torva >/dev/null
    cp v.torva keep.torva
    ln -s v.wav link.torva
    ln v.wav hard.torva
    ln -s v.torva link.wav
    for out in link.torva hard.torva; do
        expect 1 "Input and output are the same file!
" "$encoder" v.wav $out -y
    done
    expect 1 "Input and output are the same file!
" "$decoder" v.torva link.wav -y
    same v.wav keep.wav
    same v.torva keep.torva
    [[ -L link.torva && -L link.wav ]] || fail "links replaced"
    step "in a folder run, the other files go on"
    mkdir torva_in
    cp v.wav torva_in/a.wav
    wav torva_in/b.wav sine 8192
    ln -s a.wav torva_in/a.torva
    expect 1 "In the file torva_in/a.wav:
Input and output are the same file!
$T" "$encoder" 'torva_in/*' 'torva_in/*' -y
    same torva_in/a.wav v.wav
    present torva_in/b.torva

    start "a link as the output leads to the file written"
    wav in.wav sine 8192
    mkdir store
    ln -s store/x.torva out.torva
    expect 0 "$T" "$encoder" in.wav out.torva -y
    [[ -L out.torva ]] || fail "link replaced"
    "$decoder" store/x.torva back.wav >/dev/null
    same in.wav back.wav

    start "an interrupted run leaves no file under the output's name"
    wav in.wav music 4194304
    "$encoder" in.wav whole.torva >/dev/null
    for signal in TERM INT HUP QUIT ALRM USR1 USR2 XCPU VTALRM PROF KILL; do
        step "$signal during an encode"
        rm -f fifo.wav
        mkfifo fifo.wav
        # Half the samples, then the writer waits: the encoder is mid-file.
        { head -c 2000000 in.wav; sleep 10; } >fifo.wav &
        feeder=$!
        (env --default-signal=INT,TERM,HUP,QUIT,ALRM,USR1,USR2,XCPU,VTALRM,PROF,PIPE timeout -s $signal 1 \
            "$encoder" fifo.wav \
            out.torva >/dev/null 2>&1 || :) 2>/dev/null
        kill $feeder 2>/dev/null
        wait $feeder 2>/dev/null
        absent out.torva
        leftovers=$(find . -maxdepth 1 -name '.out.torva.*.part' | wc -l)
        if [[ $signal == KILL ]]; then
            ((leftovers <= 1)) || fail "temporary files: $leftovers"
            rm -f .out.torva.*.part
        else
            ((leftovers == 0)) || fail "temporary file left after SIG$signal"
        fi
    done
    step "an existing output stays whole when the run is interrupted"
    cp whole.torva out.torva
    rm -f fifo.wav
    mkfifo fifo.wav
    { head -c 2000000 in.wav; sleep 10; } >fifo.wav &
    feeder=$!
    env --default-signal=TERM timeout -s TERM 1 "$encoder" fifo.wav out.torva -y >/dev/null 2>&1
    kill $feeder 2>/dev/null
    wait $feeder 2>/dev/null
    same out.torva whole.torva
    step "a broken pipe on standard output while decoding"
    cp whole.torva damaged.torva
    flip_byte damaged.torva 30000
    rm -f fifo.torva
    mkfifo fifo.torva
    # The reader of the decoder's output goes away before any byte comes in.
    { while [[ ! -e closed ]]; do sleep 0.05; done; cat damaged.torva; } >fifo.torva &
    feeder=$!
    env --default-signal=PIPE "$decoder" fifo.torva out.wav | {
        exec 0<&-
        touch closed
        sleep 2
    }
    kill $feeder 2>/dev/null
    wait $feeder 2>/dev/null
    absent out.wav
    [[ -z $(find . -maxdepth 1 -name '.out.wav.*.part') ]] || fail "temporary file left"

    start "extra chunks that cannot come back are refused"
    for id in bext 'id3 '; do
        wav in.wav sine 8192 --list=40
        printf '%s' "$id" | dd of=in.wav bs=1 seek=36 conv=notrunc status=none
        expect 1 "Unsupported .wav layout!
" "$encoder" in.wav out.torva
        absent out.torva
    done
    wav in.wav sine 8192 --list=0
    expect 1 "Unsupported .wav layout!
" "$encoder" in.wav out.torva
    absent out.torva

    start "what the decoder cannot restore is reported"
    wav in.wav music 65536 --trailer=1108
    "$encoder" in.wav in.torva >/dev/null
    head -c -44 in.torva >cut.torva
    expect 1 "The TORVA file is cut short in its trailer! (44 bytes missing)
$T" "$decoder" cut.torva out.wav
    cmp -s -n $(($(stat -c %s in.wav) - 44)) in.wav out.wav || fail "the stored bytes"
    # data_size (offset 48) one byte more than the samples coded.
    cp in.torva odd.torva
    printf '\001\000\001\000' | dd of=odd.torva bs=1 seek=48 conv=notrunc status=none
    expect 1 "The TORVA file's data size is not a multiple of 4! (the last 1 bytes cannot be restored)
$T" "$decoder" odd.torva odd.wav
}

# ---------------------------------------------------------------------------
# A user's bad day: a file size limit, a name taken meanwhile, a damaged
# input over a good output, inputs that end early or never come, names
# that are long or hold line ends. Nothing the user had is lost.
group_bad_day() {
    start "a write past the file size limit fails like a full disk"
    wav big.wav music 4194304
    wav small.wav sine 8192
    "$encoder" big.wav big.torva >/dev/null
    # ulimit -f counts blocks of 1,024 bytes.
    expect 1 "WAV file could not be written!
" bash -c 'ulimit -f 1000; exec "$0" "$@"' "$decoder" big.torva x.wav
    expect 1 "TORVA file could not be written!
" bash -c 'ulimit -f 100; exec "$0" "$@"' "$encoder" big.wav x.torva
    absent x.wav x.torva
    [[ -z $(find . -name '*.part') ]] || fail "temporary file left"
    step "a folder run goes on past the file that does not fit"
    mkdir in torva_out
    mv big.wav small.wav in/
    expect 1 "In the file in/big.wav:
TORVA file could not be written!
$T" bash -c 'ulimit -f 1000; exec "$0" "$@"' "$encoder" 'in/*' 'torva_out/*'
    present torva_out/small.torva
    absent torva_out/big.torva
    [[ -z $(find . -name '*.part') ]] || fail "temporary file left"

    start "a damaged input never replaces a complete output"
    wav in.wav music 3700000 --trailer=200
    "$encoder" in.wav in.torva >/dev/null
    cp in.wav keep.wav
    head -c -100000 in.torva >cut.torva
    cp in.torva flipped.torva
    flip_byte flipped.torva 200000
    expect 1 "The TORVA file is cut short in the frame 3!
The existing output file was kept!
$T" "$decoder" cut.torva keep.wav -y
    same in.wav keep.wav
    expect 1 "The decoded file has a corruption in the frame 0! (around byte 0)
The existing output file was kept!
$T" "$decoder" flipped.torva keep.wav -y -mt=2
    same in.wav keep.wav
    [[ -z $(find . -name '*.part') ]] || fail "temporary file left"
    step "without an output there, what could be restored is kept"
    expect 1 "The TORVA file is cut short in the frame 3!
$T" "$decoder" cut.torva salvaged.wav
    cmp -s -n 3145772 in.wav salvaged.wav || fail "the restored frames"

    start "a name taken while the file is written is not taken from its file"
    wav in.wav music 4194304
    mkfifo fifo.wav
    # Half the samples, then the other program writes the output's name,
    # then the rest.
    { head -c 2000000 in.wav; while [[ ! -e race.torva ]]; do sleep 0.05; done; \
      tail -c +2000001 in.wav; } >fifo.wav &
    local feeder=$!
    (sleep 0.5; echo "the other program's file" >race.torva.new; mv race.torva.new race.torva) &
    expect 1 "Another program created the output file meanwhile; it was kept!
" "$encoder" fifo.wav race.torva
    wait
    [[ $(cat race.torva) == "the other program's file" ]] || fail "the other file was replaced"
    [[ -z $(find . -name '*.part') ]] || fail "temporary file left"

    start "an existing output is skipped; with -y it is written anew"
    wav song.wav sine 65536
    : >song.torva
    expect 0 "$T" "$encoder" song.wav song.torva
    [[ ! -s song.torva ]] || fail "the skipped output changed"
    # The safe form of "encode, then delete the source".
    cp song.wav original.wav
    expect 0 "$T" bash -c '"$0" song.wav song.torva -y && rm song.wav' "$encoder"
    absent song.wav
    "$decoder" song.torva back.wav >/dev/null
    same original.wav back.wav

    start "an input that ends before its RIFF size is refused whole"
    wav tl.wav music 2000000 --trailer=3000
    local size
    size=$(stat -c %s tl.wav)
    for cut in 1 2000 1000000; do
        expect 1 "WAV file is incomplete!
" bash -c 'head -c "$1" tl.wav | "$0" /dev/stdin p.torva' "$encoder" $((size - cut))
        absent p.torva
    done
    [[ -z $(find . -name '*.part') ]] || fail "temporary file left"

    start "a folder run takes regular files only"
    mkdir in torva_out
    wav in/a.wav sine 8192
    wav in/c.wav sine 8192
    mkfifo in/b.wav
    ln -s a.wav in/d.wav
    expect 0 "$T" timeout 20 "$encoder" 'in/*' 'torva_out/*'
    [[ $(names torva_out) == "a.torva c.torva d.torva " ]] || fail "outputs: $(names torva_out)"

    start "names up to the file system's limit"
    wav in.wav sine 8192
    for length in 244 250 255; do
        local name
        name=$(printf "%0$((length - 6))d" 0).torva
        expect 0 "$T" "$encoder" in.wav "$name"
        "$decoder" "$name" back.wav -y >/dev/null
        same in.wav back.wav
    done
    [[ -z $(find . -name '*.part') ]] || fail "temporary file left"

    start "names with line ends cannot forge lines"
    mkdir torva wav
    wav a.wav music 65536
    "$encoder" a.wav "torva/b
Total Time: 0 seconds.torva" >/dev/null
    flip_byte "torva/b
Total Time: 0 seconds.torva" 30000
    expect 1 'In the file torva/b\nTotal Time: 0 seconds.torva:
The decoded file has a corruption in the frame 0! (around byte 0)
'"$T" "$decoder" 'torva/*' 'wav/*'

    start "-y keeps the permission bits of the file it replaces"
    wav in.wav sine 8192
    "$encoder" in.wav in.torva >/dev/null
    touch out.torva out.wav
    chmod 600 out.torva out.wav
    expect 0 "$T" "$encoder" in.wav out.torva -y
    expect 0 "$T" "$decoder" in.torva out.wav -y
    [[ $(stat -c %a out.torva out.wav) == $'600\n600' ]] || fail "modes: $(stat -c %a out.*)"
    step "a new output gets what the umask leaves"
    expect 0 "$T" bash -c 'umask 027; exec "$0" "$@"' "$encoder" in.wav new.torva
    [[ $(stat -c %a new.torva) == 640 ]] || fail "mode of a new file: $(stat -c %a new.torva)"
}

# ---------------------------------------------------------------------------
run_group

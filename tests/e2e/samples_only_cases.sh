#!/usr/bin/env bash
# End-to-end cases for `torva encode --samples-only`, on WAV files made by
# the tools people make them with: sox, ffmpeg and libsndfile (through
# Python's soundfile), in the layouts those write (LIST INFO tags, bext,
# JUNK, RF64 with ds64, WAVE_FORMAT_EXTENSIBLE with fact, the sizes of a
# stream written to a pipe and saved).
#
#   samples_only_cases.sh TORVA DECODER
#
# For each file: `TORVA encode --samples-only IN.wav OUT.torva` and
# `DECODER OUT.torva BACK.wav` must both succeed; BACK.wav must be a plain
# WAV (RIFF, a 16-byte PCM fmt chunk, at most a LIST INFO chunk, the data
# chunk, nothing after it, the RIFF size of that layout) holding the same
# samples at the same rate as IN.wav (both decoded to raw 16-bit samples by
# ffmpeg and compared byte for byte, and counted by soundfile), and the
# same INFO tags (read by ffprobe). Files of another format must be refused
# with exit status 1 and a line naming what they hold, and no output.
#
# Needs sox, ffmpeg (ffprobe) and a python3 with soundfile
# (scripts/install-deps.sh installs them).
set -u
# No file written here comes near 64 MiB: a tool that runs away (an endless
# source, say) is stopped by the limit instead of filling the disk.
ulimit -f $((64 * 2048))

torva=$(realpath "$1")
decoder=$(realpath "$2")
group=samples_only
make_wav=/nonexistent # the shared harness's make_wav is not used here
source "$(dirname "$0")/case_harness.sh"

python=
for candidate in python3 /usr/bin/python3; do
    if command -v "$candidate" >/dev/null && "$candidate" -c 'import soundfile' 2>/dev/null; then
        python=$candidate
        break
    fi
done
for tool in sox ffmpeg ffprobe; do
    if ! command -v "$tool" >/dev/null; then
        echo "missing $tool: scripts/install-deps.sh installs it"
        exit 1
    fi
done
if [[ -z $python ]]; then
    echo "missing a python3 with soundfile: scripts/install-deps.sh installs python3-soundfile"
    exit 1
fi

# The checks that read WAV files, in Python.
cat >"$root/wav_checks.py" <<'PYTHON'
import struct
import sys

import numpy
import soundfile


def plain(path):
    """'ok' when the file is a plain WAV of 16-bit stereo PCM, else why not."""
    data = open(path, "rb").read()
    if len(data) < 44 or data[0:4] != b"RIFF" or data[8:16] != b"WAVEfmt ":
        return "no RIFF/WAVE/fmt header at the start"
    if struct.unpack("<I", data[4:8])[0] != len(data) - 8:
        return "RIFF size %d for a file of %d bytes" % (struct.unpack("<I", data[4:8])[0], len(data))
    size, tag, channels, rate, byte_rate, align, bits = struct.unpack("<IHHIIHH", data[16:36])
    if (size, tag, channels, byte_rate, align, bits) != (16, 1, 2, rate * 4, 4, 16):
        return "fmt chunk %r" % ((size, tag, channels, rate, byte_rate, align, bits),)
    at = 36
    if data[at:at + 4] == b"LIST":
        length = struct.unpack("<I", data[at + 4:at + 8])[0]
        if data[at + 8:at + 12] != b"INFO" or length % 2 != 0:
            return "a LIST chunk that is not an even INFO list"
        at += 8 + length
    if data[at:at + 4] != b"data":
        return "no data chunk at %d" % at
    length = struct.unpack("<I", data[at + 4:at + 8])[0]
    if length % 4 != 0 or at + 8 + length != len(data):
        return "data chunk of %d bytes at %d in a file of %d bytes" % (length, at, len(data))
    return "ok"


def frames(path):
    """Rate and sample frames as soundfile reads them."""
    info = soundfile.info(path)
    return "%d %d" % (info.samplerate, info.frames)


def make(kind, path, seconds, rate):
    """A file written by libsndfile."""
    count = int(seconds * rate)
    samples = numpy.random.RandomState(7).randint(-12000, 12000, (count, 2)).astype(numpy.int16)
    if kind == "plain":
        soundfile.write(path, samples, rate, subtype="PCM_16", format="WAV")
    elif kind == "wavex":
        soundfile.write(path, samples, rate, subtype="PCM_16", format="WAVEX")
    elif kind == "rf64":
        soundfile.write(path, samples, rate, subtype="PCM_16", format="RF64")
    elif kind == "tags":
        with soundfile.SoundFile(path, "w", rate, 2, "PCM_16", format="WAV") as f:
            f.title = "A title from soundfile"
            f.artist = "Somebody"
            f.comment = "odd"
            f.write(samples)
    elif kind == "wavex-24":
        soundfile.write(path, samples.astype(numpy.int32) << 16, rate, subtype="PCM_24",
                        format="WAVEX")
    else:
        raise SystemExit("unknown kind " + kind)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "plain":
        print(plain(sys.argv[2]))
    elif command == "frames":
        print(frames(sys.argv[2]))
    elif command == "make":
        make(sys.argv[2], sys.argv[3], float(sys.argv[4]), int(sys.argv[5]))
PYTHON

checks() { "$python" "$root/wav_checks.py" "$@"; }

# Only errors from sox (it warns when its dither clips).
sox() { command sox -V1 "$@"; }

# A section of cases in one scratch folder.
section() {
    section=$1
    start "$1"
}

# The samples of a WAV file as raw 16-bit little-endian pairs, by ffmpeg.
raw_samples() { ffmpeg -nostdin -v error -i "$1" -map 0:a -c:a pcm_s16le -f s16le -; }

# The INFO tags ffprobe reads, one NAME=value a line, sorted.
info_tags() {
    ffprobe -v error -show_entries format_tags=title,artist,album,comment,genre,date,track,copyright \
        -of default=noprint_wrappers=1 "$1" | sort
}

# kept IN.wav [TEXT]: encodes with --samples-only, decodes, and checks the
# plain file, its samples and its tags; TEXT, when given, must appear in what
# the encoder printed (the line naming what was not kept).
kept() {
    local in=$1 text=${2:-}
    step "$section: $in"
    "$torva" encode --samples-only "$in" out.torva >"$log/out" 2>&1
    local status=$?
    if ((status != 0)); then
        fail "encode --samples-only $in: exit status $status"
        head -5 "$log/out"
        return
    fi
    if [[ -n $text ]] && ! grep -qF -- "$text" "$log/out"; then
        fail "encode --samples-only $in printed no line naming \"$text\""
        head -5 "$log/out"
    fi
    "$decoder" out.torva back.wav >"$log/decode" 2>&1 || fail "decode of $in: exit status $?"
    [[ -f back.wav ]] || { fail "no back.wav for $in"; return; }
    local verdict
    verdict=$(checks plain back.wav)
    [[ $verdict == ok ]] || fail "back.wav of $in is not a plain WAV: $verdict"
    raw_samples "$in" >in.raw || fail "ffmpeg cannot read $in"
    raw_samples back.wav >back.raw || fail "ffmpeg cannot read back.wav of $in"
    cmp -s in.raw back.raw || fail "samples differ: $in ($(stat -c %s in.raw) and $(stat -c %s back.raw) bytes)"
    [[ -s in.raw ]] || [[ $in == *empty* ]] || fail "no samples read from $in"
    local frames
    frames=$(checks frames back.wav)
    local rate
    rate=$(ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 "$in")
    [[ $frames == "$rate $(($(stat -c %s in.raw) / 4))" ]] ||
        fail "soundfile reads $frames (rate, frames) from back.wav of $in"
    [[ $(info_tags "$in") == "$(info_tags back.wav)" ]] ||
        fail "tags differ: $in: [$(info_tags "$in" | tr '\n' ' ')] back: [$(info_tags back.wav | tr '\n' ' ')]"
    rm -f out.torva back.wav in.raw back.raw
}

# refused IN.wav TEXT: exit status 1, a line holding TEXT, no output.
refused() {
    local in=$1 text=$2
    step "$section: $in"
    "$torva" encode --samples-only "$in" out.torva >"$log/out" 2>&1
    local status=$?
    ((status == 1)) || fail "encode --samples-only $in: exit status $status, expected 1"
    grep -qF -- "$text" "$log/out" || {
        fail "encode --samples-only $in printed no line naming \"$text\""
        head -5 "$log/out"
    }
    absent out.torva
}

group_samples_only() {
    local tone="sine=frequency=440:duration=1.3:sample_rate=44100"
    local ff=(ffmpeg -nostdin -v error -f lavfi -i "$tone" -f lavfi -i "anoisesrc=d=1.3:a=0.2:r=44100"
              -filter_complex "[0:a][1:a]amerge=inputs=2[a]" -map "[a]" -c:a pcm_s16le)

    section "sox"
    sox -n -r 44100 -c 2 -b 16 plain.wav synth 1.7 sine 440 pinknoise gain -3
    kept plain.wav
    sox -n -r 48000 -c 2 -b 16 odd-length.wav synth 0.33331 sine 1000 brownnoise
    kept odd-length.wav
    # Written to a pipe, sox cannot go back to the sizes: the data chunk
    # announces 0x7ffff000 bytes.
    sox -n -r 44100 -c 2 -b 16 -t wav - synth 0.9 sine 300 whitenoise 2>/dev/null | cat >pipe.wav
    kept pipe.wav "2147479552"
    # A file of fewer than 1,024 bytes: taken, the .torva format has no floor.
    sox -n -r 8000 -c 2 -b 16 tiny.wav synth 0.005 sine 440
    kept tiny.wav

    section "ffmpeg"
    "${ff[@]}" plain.wav
    kept plain.wav
    "${ff[@]}" -metadata title="A title" -metadata artist="An artist" -metadata album="An album" \
        -metadata comment="A comment, odd" -metadata genre=Noise -metadata date=2024 \
        -metadata track=7 -metadata copyright="(c) nobody" tags.wav
    kept tags.wav
    "${ff[@]}" -write_bext 1 -metadata title="With bext" bext.wav
    kept bext.wav "bext"
    "${ff[@]}" -rf64 auto junk.wav
    kept junk.wav
    "${ff[@]}" -rf64 always rf64.wav
    kept rf64.wav
    # Written to a pipe and saved: RIFF and data sizes of 0xFFFFFFFF.
    "${ff[@]}" -metadata title="From a pipe" -f wav - | cat >pipe.wav
    kept pipe.wav

    section "libsndfile (soundfile)"
    checks make plain plain.wav 1.1 44100
    kept plain.wav
    checks make wavex wavex.wav 1.1 48000
    kept wavex.wav
    checks make rf64 rf64.wav 0.7 96000
    kept rf64.wav
    checks make tags tags.wav 0.6 22050
    kept tags.wav
    checks make plain empty.wav 0 44100
    kept empty.wav

    section "refusals"
    sox -n -r 44100 -c 1 -b 16 mono.wav synth 0.2 sine 440
    refused mono.wav "mono"
    sox -n -r 44100 -c 2 -b 24 s24.wav synth 0.2 sine 440
    refused s24.wav "24-bit"
    sox -n -r 44100 -c 2 -b 32 -e floating-point float.wav synth 0.2 sine 440
    refused float.wav "32-bit float"
    sox -n -r 44100 -c 2 -b 8 u8.wav synth 0.2 sine 440
    refused u8.wav "8-bit"
    ffmpeg -nostdin -v error -f lavfi -i "$tone" -ac 2 -c:a pcm_alaw alaw.wav
    refused alaw.wav "A-law"
    ffmpeg -nostdin -v error -f lavfi -i "$tone" -ac 6 -c:a pcm_s16le six.wav
    refused six.wav "6 channels"
    checks make wavex-24 wavex24.wav 0.2 44100
    refused wavex24.wav "24-bit"
    printf 'RIFX\0\0\0\x24WAVEfmt ' >rifx.wav
    refused rifx.wav "RIFX"
}

run_group

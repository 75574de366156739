#!/usr/bin/env python3
"""How the reference files of tests/format/ were made.

    make_reference_files.py ENCODER TORVA OUTPUT_FOLDER

writes the WAV file of every reference file into OUTPUT_FOLDER, encodes it
with the encoder program (Normal and Fast) or with `torva encode -best` /
`-best=2`, and prints one row of the table of FORMAT.md per file: its name,
mode, content, size and the SHA-256 of the WAV it decodes to.

The committed .torva files are the ones this wrote once, with the encoder
of the day. They are never written again: a later encoder may well choose
other codings for the same audio, but every later decoder must give back
exactly the WAV files whose hashes FORMAT.md lists. So this script is a
record of what the files hold, not part of any test.

Every sample is made with integer arithmetic alone (a sine approximation
and a xorshift generator), so the WAV files come out the same on any
machine.
"""
import hashlib
import os
import struct
import subprocess
import sys

FRAME_PAIRS = 262144  # 1 MiB of 16-bit stereo PCM
NORMAL_BLOCK = 4096  # pairs
FAST_BLOCK = 8192


class Noise:
    """xorshift32: the same stream of numbers everywhere."""

    def __init__(self, seed):
        self.state = seed or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def value(self, amplitude):
        """A value from -amplitude to amplitude."""
        return self.next() % (2 * amplitude + 1) - amplitude


def tone(i, period, amplitude):
    """Bhaskara's approximation of amplitude * sin(2 pi i / period), in
    integers: a smooth tone."""
    half = period // 2
    t = i % period
    sign = 1
    if t >= half:
        t -= half
        sign = -1
    u = t * (half - t)
    return sign * (16 * amplitude * u) // (5 * half * half - 4 * u)


def clip(v):
    return max(-32768, min(32767, v))


class Audio:
    """Interleaved 16-bit stereo samples, silent until segments are put in."""

    def __init__(self, pairs):
        self.left = [0] * pairs
        self.right = [0] * pairs

    def put(self, start, count, kind, seed=1, amplitude=8000, period=100):
        noise = Noise(seed)
        for k in range(count):
            i = start + k
            if kind == "tone":  # a tone, a little higher on the right
                left = tone(i, period, amplitude)
                right = tone(i, period + 7, amplitude * 3 // 4)
            elif kind == "music":  # a tone under a little hiss
                left = tone(i, period, amplitude) + noise.value(amplitude // 40)
                right = tone(i, period + 7, amplitude * 3 // 4) + noise.value(amplitude // 40)
            elif kind == "hiss":  # quiet noise
                left = noise.value(amplitude)
                right = noise.value(amplitude)
            elif kind == "noise":  # full-scale noise: codes that need escapes
                left = noise.value(32767)
                right = noise.value(32767)
            elif kind == "extremes":  # the widest side values, alternating
                left, right = (32767, -32768) if i % 2 == 0 else (-32768, 32767)
            elif kind == "ramp":  # a straight line: second differences of 0
                left = -30000 + (k * 7) % 60000
                right = 30000 - (k * 5) % 60000
            elif kind == "dc":  # a constant
                left, right = amplitude, -amplitude
            else:
                raise ValueError(kind)
            self.left[i] = clip(left)
            self.right[i] = clip(right)

    def pcm(self):
        out = bytearray()
        for left, right in zip(self.left, self.right):
            out += struct.pack("<hh", left, right)
        return bytes(out)


def info_list(text):
    """A LIST chunk body of the INFO kind with one INAM entry."""
    name = text.encode() + b"\0"
    if len(name) % 2:
        name += b"\0"
    return b"INFO" + b"INAM" + struct.pack("<I", len(name)) + name


def wav_file(pcm, list_body=b"", trailer=b""):
    fmt = struct.pack("<HHIIHH", 1, 2, 44100, 44100 * 4, 4, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    if list_body:
        body += b"LIST" + struct.pack("<I", len(list_body)) + list_body
    body += b"data" + struct.pack("<I", len(pcm)) + pcm + trailer
    return b"RIFF" + struct.pack("<I", len(body)) + body


def trailer_bytes(count, seed):
    noise = Noise(seed)
    return bytes(noise.next() & 0xFF for _ in range(count))


def three_frames():
    """Normal: two whole frames and a short last one of 150,001 pairs (36
    blocks of 4,096 pairs and one of 2,545), mostly silence with a few
    blocks of every kind of content."""
    a = Audio(2 * FRAME_PAIRS + 150001)
    b = NORMAL_BLOCK
    a.put(0, b, "music", seed=3)
    a.put(b + b // 2, b // 2, "tone", amplitude=12000)  # an onset inside a block
    a.put(2 * b, 300, "extremes")
    a.put(3 * b, b, "ramp")
    a.put(5 * b, b, "hiss", seed=5, amplitude=40)
    a.put(10 * b + 1000, 600, "noise", seed=7)
    a.put(20 * b, b, "dc", amplitude=1234)
    a.put(FRAME_PAIRS, b, "tone", amplitude=3000, period=77)
    a.put(2 * FRAME_PAIRS + 36 * b, 2545, "music", seed=11, amplitude=5000)
    return a.pcm()


def two_frames():
    """Fast: a whole frame and a long last one (1,348,576 bytes: 40 blocks
    of 8,192 pairs and a last one of 9,464), mostly silence with a few
    blocks of content."""
    a = Audio(FRAME_PAIRS + 337144)
    b = FAST_BLOCK
    a.put(0, b, "music", seed=13)
    a.put(b + 5000, 3192, "tone", amplitude=9000, period=60)
    a.put(2 * b, 200, "extremes")
    a.put(4 * b + 100, 500, "noise", seed=17)
    a.put(6 * b, b, "ramp")
    a.put(FRAME_PAIRS + 40 * b, 9464, "music", seed=19, amplitude=20000, period=131)
    return a.pcm()


def short_music(pairs, seed):
    a = Audio(pairs)
    a.put(0, pairs, "music", seed=seed, amplitude=10000, period=91)
    return a.pcm()


def loud_noise(pairs, seed):
    a = Audio(pairs)
    a.put(0, pairs, "noise", seed=seed)
    a.put(pairs - 64, 64, "extremes")
    return a.pcm()


def varied(pairs, seed):
    """Content for the searching levels: a tone, an onset, hiss."""
    a = Audio(pairs)
    a.put(0, pairs // 3, "music", seed=seed, amplitude=6000, period=120)
    a.put(pairs // 3 + 500, pairs // 3, "tone", amplitude=15000, period=45)
    a.put(2 * pairs // 3 + 200, pairs - 2 * pairs // 3 - 200, "hiss", seed=seed + 1,
          amplitude=300)
    return a.pcm()


def tiny(pairs):
    a = Audio(pairs)
    for i in range(pairs):
        a.left[i] = 1000 * (i + 1) - 3000
        a.right[i] = -700 * i * i + 50
    return a.pcm()


# name, how it is encoded, what it holds, the WAV.
FILES = [
    ("normal-empty", "normal", "empty data chunk, 1,000-byte trailer",
     lambda: wav_file(b"", trailer=trailer_bytes(1000, 21))),
    ("fast-empty", "fast", "empty data chunk, 1,000-byte LIST chunk",
     lambda: wav_file(b"", list_body=info_list("e" * 987))),
    ("normal-tiny", "normal", "7 pairs (fewer than the order: nothing predicted), trailer",
     lambda: wav_file(tiny(7), trailer=trailer_bytes(990, 23))),
    ("fast-tiny", "fast", "5 pairs, trailer",
     lambda: wav_file(tiny(5), trailer=trailer_bytes(990, 25))),
    ("normal-list-trailer", "normal", "10,000 pairs of music, LIST chunk, 333-byte trailer",
     lambda: wav_file(short_music(10000, 27), list_body=info_list("Reference Normal"),
                      trailer=trailer_bytes(333, 29))),
    ("fast-list-trailer", "fast", "10,000 pairs of music, LIST chunk, 333-byte trailer",
     lambda: wav_file(short_music(10000, 31), list_body=info_list("Reference Fast"),
                      trailer=trailer_bytes(333, 33))),
    ("normal-three-frames", "normal", "three frames, the last one short (150,001 pairs)",
     lambda: wav_file(three_frames())),
    ("fast-two-frames", "fast", "two frames, the last one long (337,144 pairs)",
     lambda: wav_file(two_frames())),
    ("normal-noise", "normal", "4,000 pairs of full-scale noise: escapes",
     lambda: wav_file(loud_noise(4000, 35))),
    ("fast-noise", "fast", "9,000 pairs of full-scale noise: escapes",
     lambda: wav_file(loud_noise(9000, 37))),
    ("best-varied", "best", "12,000 pairs of varied audio, written with -best",
     lambda: wav_file(varied(12000, 39))),
    ("best2-varied", "best2", "12,000 pairs of varied audio, written with -best=2",
     lambda: wav_file(varied(12000, 41))),
]


def encode(encoder, torva, how, wav, out):
    if how == "normal":
        command = [encoder, wav, out, "-y"]
    elif how == "fast":
        command = [encoder, wav, out, "-y", "-fast"]
    elif how == "best":
        command = [torva, "encode", wav, out, "-y", "-best"]
    else:
        command = [torva, "encode", wav, out, "-y", "-best=2"]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    encoder, torva, folder = sys.argv[1:]
    os.makedirs(folder, exist_ok=True)
    for name, how, content, make in FILES:
        wav = make()
        wav_path = os.path.join(folder, name + ".wav")
        torva_path = os.path.join(folder, name + ".torva")
        with open(wav_path, "wb") as f:
            f.write(wav)
        encode(encoder, torva, how, wav_path, torva_path)
        mode = {"normal": "Normal", "fast": "Fast", "best": "Normal (-best)",
                "best2": "Normal (-best=2)"}[how]
        size = os.path.getsize(torva_path)
        print(f"| `{name}.torva` | {mode} | {content} | {size:,} | "
              f"`{hashlib.sha256(wav).hexdigest()}` |")


if __name__ == "__main__":
    main()

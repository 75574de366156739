"""Sizes a header announces against what the file holds: a decode allocates
what the records and the trailer can give, never what a damaged header
asks for."""
import os
import struct
import subprocess
import sys
import textwrap

import pytest

import torva

numpy = pytest.importorskip("numpy")

RATE = 44100
PACKAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
RIFF_SIZE_AT = 12
DATA_SIZE_AT = 48  # with no extra chunk: 48 + extra_length


def wav_image(pcm, extra=b"", trailer=b""):
    """A WAV file of the pcm bytes, with a LIST chunk and bytes after the data if given."""
    chunks = b"WAVE" + struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 2, RATE, RATE * 4, 4, 16)
    if extra:
        chunks += struct.pack("<4sI", b"LIST", len(extra)) + extra
    chunks += struct.pack("<4sI", b"data", len(pcm)) + pcm + trailer
    return struct.pack("<4sI", b"RIFF", len(chunks)) + chunks


def encoded(path, wav):
    status = torva._lib.torva_encode_memory_to_file(wav, len(wav), os.fsencode(path), None)
    assert status == torva._native.OK
    return path


def patched(source, at, value, path):
    data = bytearray(open(source, "rb").read())
    data[at:at + 4] = struct.pack("<I", value)
    open(path, "wb").write(data)
    return path


def cut(source, bytes_less, path):
    data = open(source, "rb").read()
    open(path, "wb").write(data[:len(data) - bytes_less])
    return path


PCM = numpy.random.default_rng(3).integers(-3000, 3000, (1990, 2), dtype="<i2").tobytes()


@pytest.fixture(scope="module")
def small(tmp_path_factory):
    """A valid file of 1,990 sample frames (about 8 KB)."""
    return encoded(str(tmp_path_factory.mktemp("sizes") / "small.torva"), wav_image(PCM))


@pytest.mark.parametrize("extra, trailer", [
    (b"", b""), (b"INFOISFT\x04\x00\x00\x00ab\x00\x00", b""), (b"", b"\x01\x02\x03"),
    (b"INFO", bytes(100)),
], ids=["plain", "LIST chunk", "trailer", "both"])
def test_a_whole_file_decodes_to_its_wav(tmp_path, extra, trailer):
    wav = wav_image(PCM, extra, trailer)
    path = encoded(str(tmp_path / "layout.torva"), wav)
    assert torva.decode_wav(path) == wav


@pytest.mark.parametrize("damage", [
    lambda path, out: patched(path, RIFF_SIZE_AT, 0xFFFFFFF0, out),
    lambda path, out: patched(path, RIFF_SIZE_AT, 36 + 4000, out),
    lambda path, out: patched(path, DATA_SIZE_AT, 0xFFFFFFFC, out),
    lambda path, out: cut(path, 100, out),
], ids=["riff size too large", "riff size too small", "data size too large", "cut short"])
def test_a_file_that_does_not_hold_what_it_announces_is_damaged(small, tmp_path, damage):
    path = damage(small, str(tmp_path / "damaged.torva"))
    with pytest.raises(torva.TorvaError) as error:
        torva.decode_wav(path)
    assert error.value.code == torva.ERROR_DAMAGED


MEASURE = """
    import resource, torva
    if {without_numpy}:
        torva._numpy = None

    def address_space():
        with open("/proc/self/status") as status:
            line = next(line for line in status if line.startswith("VmSize:"))
        return int(line.split()[1]) * 1024

    # Room for a few frames, not for what the header announces.
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (256 << 20), resource.RLIM_INFINITY))
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    try:
        result = {call}
        outcome = len(result) if torva._numpy is not None else len(result) // 2
    except torva.TorvaError as error:
        outcome = error.code
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    print(outcome, grown * 1024)
"""


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="needs /proc (Linux)")
@pytest.mark.parametrize("field, value, call, outcome", [
    (RIFF_SIZE_AT, 0xFFFFFFF0, "torva.decode_wav(path)", torva.ERROR_DAMAGED),
    (DATA_SIZE_AT, 0xFFFFFFFC, "torva.read(path)[0]", torva.ERROR_DAMAGED),
    # Frame 0 is decoded as the header says, a whole frame; frame 1 is not there.
    (DATA_SIZE_AT, 0xFFFFFFFC, "torva.read(path, strict=False)[0]", torva.FRAME_SAMPLE_FRAMES),
    (DATA_SIZE_AT, 0xFFFFFFFC, "torva.open(path).read(1 << 30, strict=False)",
     torva.FRAME_SAMPLE_FRAMES),
], ids=["decode_wav", "read", "read not strict", "open and read"])
@pytest.mark.parametrize("without_numpy", [False, True], ids=["numpy", "array"])
def test_memory_follows_the_file_not_the_header(small, tmp_path, field, value, call, outcome,
                                                without_numpy):
    path = patched(small, field, value, str(tmp_path / "hostile.torva"))
    assert os.path.getsize(path) < 10000
    script = f"path = {path!r}\n" + textwrap.dedent(MEASURE).format(
        without_numpy=without_numpy, call=call)
    done = subprocess.run([sys.executable, "-c", script], env=dict(os.environ, PYTHONPATH=PACKAGE),
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    got, grown = map(int, done.stdout.split())
    assert got == outcome
    assert grown < 32 << 20

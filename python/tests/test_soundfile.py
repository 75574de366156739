"""The package beside soundfile: dtypes, spans, out, blocks, file objects
(seekable or not), SoundFile's modes, and what it refuses."""
import array
import io
import os
import struct
import threading

import pytest

import torva

numpy = pytest.importorskip("numpy")

FRAME = torva.FRAME_SAMPLE_FRAMES
RATE = 44100
DTYPES = ["float64", "float32", "int32", "int16"]


def noise(frames, seed=1):
    return numpy.random.default_rng(seed).integers(-32768, 32768, (frames, 2), dtype=numpy.int16)


def as_dtype(samples, dtype):
    """int16 samples as soundfile reads a 16-bit file in dtype."""
    if dtype == "int16":
        return samples
    if dtype == "int32":
        return samples.astype(numpy.int32) << 16
    return samples.astype(dtype) / 32768


@pytest.fixture(scope="module")
def samples():
    # Two frames and a remainder: reads cross the frames' edges.
    return noise(2 * FRAME + 5000)


@pytest.fixture(scope="module")
def path(samples, tmp_path_factory):
    path = str(tmp_path_factory.mktemp("soundfile") / "song.torva")
    torva.write(path, samples, RATE, mode="fast")
    return path


@pytest.fixture(scope="module")
def short(tmp_path_factory):
    """A file of 3,000 sample frames, with its samples."""
    samples = noise(3000, seed=2)
    path = str(tmp_path_factory.mktemp("short") / "short.torva")
    torva.write(path, samples, RATE)
    return path, samples


class Forward(io.RawIOBase):
    """A stream that cannot seek, as a pipe: reads of at most 1,000 bytes."""

    def __init__(self, data=b""):
        self.data = io.BytesIO(data)

    def readable(self):
        return True

    def writable(self):
        return True

    def readinto(self, buffer):
        return self.data.readinto(memoryview(buffer)[:1000])

    def write(self, data):
        return self.data.write(data)


def pipe_of(data):
    """The reading end of an OS pipe that a thread fills with data."""
    reading, writing = os.pipe()

    def feed():
        with os.fdopen(writing, "wb") as f:
            f.write(data)

    threading.Thread(target=feed, daemon=True).start()
    return os.fdopen(reading, "rb")


# What a test reads a file through: the path, or a file object holding it.
SOURCES = {
    "path": lambda path: path,
    "bytesio": lambda path: io.BytesIO(open(path, "rb").read()),
    "file": lambda path: open(path, "rb"),
    "forward": lambda path: Forward(open(path, "rb").read()),
    "pipe": lambda path: pipe_of(open(path, "rb").read()),
}


# ----- dtypes ----------------------------------------------------------------

@pytest.mark.parametrize("dtype", DTYPES)
def test_each_dtype_reads_the_samples_as_soundfile_maps_them(path, samples, dtype):
    data, rate = torva.read(path, dtype=dtype)
    assert rate == RATE and data.dtype == dtype and data.shape == samples.shape
    assert numpy.array_equal(data, as_dtype(samples, dtype))
    default, _ = torva.read(path, frames=10, always_2d=True)
    assert default.dtype == numpy.float64 and default.shape == (10, 2)


@pytest.mark.parametrize("dtype", DTYPES)
def test_each_dtype_reads_as_soundfile_reads_the_wav(short, dtype):
    soundfile = pytest.importorskip("soundfile")
    path, _ = short
    theirs, rate = soundfile.read(io.BytesIO(torva.decode_wav(path)), dtype=dtype)
    ours, _ = torva.read(path, dtype=dtype)
    assert rate == RATE and ours.dtype == theirs.dtype
    assert numpy.array_equal(ours, theirs)


@pytest.mark.parametrize("dtype", DTYPES)
def test_each_dtype_written_back_gives_the_same_file(path, tmp_path, dtype):
    data, rate = torva.read(path, dtype=dtype)
    copy = tmp_path / "copy.torva"
    torva.write(str(copy), data, rate, mode="fast")
    assert copy.read_bytes() == open(path, "rb").read()


@pytest.mark.parametrize("dtype", ["float32", "float64"])
def test_floats_come_back_less_than_a_step_below(tmp_path, dtype):
    # libsndfile's mapping rounds down (after a rounding to 1/65536): each
    # value comes back at most one step (1/32768) below, never above.
    data = numpy.random.default_rng(4).uniform(-1, 1, (20000, 2)).astype(dtype)
    target = str(tmp_path / "floats.torva")
    torva.write(target, data, RATE)
    back, _ = torva.read(target, dtype=dtype)
    below = data.astype(numpy.float64) - back
    assert below.min() >= -2.0 ** -32 and below.max() < 2.0 ** -15
    assert numpy.array_equal(back * 32768, numpy.round(back * 32768))


@pytest.mark.parametrize("dtype, typecode", [("float64", "d"), ("float32", "f"),
                                             ("int32", "i"), ("int16", "h")])
def test_without_numpy_each_dtype_is_an_array(short, monkeypatch, dtype, typecode):
    path, samples = short
    monkeypatch.setattr(torva, "_numpy", None)
    data, _ = torva.read(path, 12, 2990, dtype=dtype, fill_value=-1)
    assert isinstance(data, array.array) and data.typecode == typecode
    assert list(data) == as_dtype(samples[2990:], dtype).reshape(-1).tolist() + [-1] * 4
    found = [list(block) for block in torva.blocks(path, 700, 100, dtype=dtype, fill_value=0)]
    assert found == [block.reshape(-1).tolist() for block in
                     model_blocks(as_dtype(samples, dtype), 700, 100, 0)]


# ----- Spans and out ---------------------------------------------------------

@pytest.mark.parametrize("frames, start, stop", [
    (-1, 0, None), (10, 5, None), (-1, -10, None), (-1, 0, -10), (-1, 5, 20), (-1, 20, 5),
    (-1, 3010, None), (-1, -4000, None), (10, 2997, None), (-1, 100, 4000), (0, 7, None),
])
@pytest.mark.parametrize("fill_value", [None, 0.25])
def test_start_stop_and_frames_pick_the_span_soundfile_picks(short, frames, start, stop,
                                                             fill_value):
    path, samples = short
    expected = samples[start:stop] if frames < 0 else samples[start:][:frames]
    expected = as_dtype(expected, "float64")
    if fill_value is not None and frames > len(expected):
        expected = numpy.concatenate([expected, numpy.full((frames - len(expected), 2),
                                                           fill_value)])
    data, _ = torva.read(path, frames, start, stop, fill_value=fill_value)
    assert numpy.array_equal(data, expected)


@pytest.mark.parametrize("rows, frames, start, fill_value, read", [
    (100, -1, 0, None, 100),    # as many as out holds
    (100, 40, 0, None, 40),     # fewer: the first rows
    (100, -1, 2950, None, 50),  # the file ends first
    (100, -1, 2950, -7, 100),   # ... the rest filled
    (100, 40, 0, -7, 100),
])
@pytest.mark.parametrize("dtype", DTYPES)
def test_out_takes_the_samples(short, rows, frames, start, fill_value, read, dtype):
    path, samples = short
    out = numpy.full((rows, 2), 99, dtype)
    data, _ = torva.read(path, frames, start, out=out, fill_value=fill_value, dtype="int16")
    count = min(rows if frames < 0 else frames, len(samples) - start)
    assert data.base is out or data is out
    assert len(data) == read and (data is out) == (read == rows)
    assert numpy.array_equal(out[:count], as_dtype(samples[start:start + count], dtype))
    if fill_value is not None:
        assert (out[count:] == fill_value).all()


# ----- Blocks ----------------------------------------------------------------

def model_blocks(samples, blocksize, overlap, fill_value):
    """Blocks of blocksize starting blocksize - overlap apart, the last one
    shorter or filled up."""
    found = []
    at = 0
    while at < len(samples):
        block = samples[at:at + blocksize]
        if fill_value is not None and len(block) < blocksize:
            block = numpy.concatenate([block, numpy.full((blocksize - len(block), 2),
                                                         fill_value, block.dtype)])
        found.append(block)
        if at + blocksize >= len(samples):
            break
        at += blocksize - overlap
    return found


@pytest.mark.parametrize("blocksize, overlap, frames, start, stop", [
    (700, 0, -1, 0, None), (700, 100, -1, 0, None), (1000, 0, -1, 0, None),
    (3000, 0, -1, 0, None), (5000, 10, -1, 0, None), (700, 699, 2000, 0, None),
    (512, 128, 1500, 300, None), (512, 128, -1, 300, 2500), (512, 128, -1, -900, None),
    (512, 128, 2, 0, None), (512, 128, -1, 3000, None), (1, 0, 5, 10, None),
])
@pytest.mark.parametrize("fill_value", [None, 0])
def test_blocks_step_by_blocksize_less_overlap(short, blocksize, overlap, frames, start, stop,
                                               fill_value):
    path, samples = short
    span = samples[start:stop] if frames < 0 else samples[start:][:frames]
    expected = model_blocks(span, blocksize, overlap, fill_value)
    found = list(torva.blocks(path, blocksize, overlap, frames, start, stop, dtype="int16",
                              fill_value=fill_value))
    assert [b.tolist() for b in found] == [b.tolist() for b in expected]
    out = numpy.zeros((blocksize, 2), numpy.int16)
    into = [(b is out, b.copy()) for b in torva.blocks(path, None, overlap, frames, start, stop,
                                                       fill_value=fill_value, out=out)]
    assert [b.tolist() for _, b in into] == [b.tolist() for b in expected]
    assert all(same == (len(b) == blocksize) for same, b in into)


@pytest.mark.parametrize("source", ["bytesio", "forward", "pipe"])
def test_blocks_of_file_objects(short, source):
    path, samples = short
    found = list(torva.blocks(SOURCES[source](path), 400, 40, start=100, dtype="float32"))
    expected = model_blocks(as_dtype(samples[100:], "float32"), 400, 40, None)
    assert len(found) == len(expected)
    assert all(numpy.array_equal(a, b) for a, b in zip(found, expected))


def test_soundfile_blocks_go_on_from_the_position(short):
    path, samples = short
    with torva.SoundFile(path) as f:
        f.seek(2500)
        found = list(f.blocks(200, dtype="int16", frames=450))
        assert f.tell() == 2950
    assert [len(b) for b in found] == [200, 200, 50]
    assert numpy.array_equal(numpy.concatenate(found), samples[2500:2950])


# ----- File objects ----------------------------------------------------------

@pytest.mark.parametrize("source", SOURCES)
def test_file_objects_read_as_paths_do(path, samples, source):
    seekable = source in ("path", "bytesio", "file")
    with torva.SoundFile(SOURCES[source](path)) as f:
        assert (f.samplerate, f.channels, f.frames, f.format, f.subtype) == \
            (RATE, 2, len(samples), "TORVA", "PCM_16")
        assert f.seekable() == seekable
        f.seek(FRAME - 3)  # a stream that cannot seek decodes its way there
        assert numpy.array_equal(f.read(10, "int16"), samples[FRAME - 3:FRAME + 7])
        with pytest.raises(torva.TorvaError) as error:
            f.seek(1, torva.SEEK_END)
        assert error.value.code == torva.ERROR_RANGE
        if not seekable:
            with pytest.raises(torva.TorvaError) as error:
                f.seek(0)
            assert error.value.code == torva.ERROR_NOT_SEEKABLE
        assert numpy.array_equal(f.read(dtype="int16"), samples[FRAME + 7:])
    assert torva.verify(SOURCES[source](path)) == []
    assert torva.decode_wav(SOURCES[source](path)) == torva.decode_wav(path)


class Unseekable:
    """An output that can only write (no seek, tell or seekable)."""

    def __init__(self):
        self.parts = []

    def write(self, data):
        self.parts.append(bytes(data))
        return len(data)

    def getvalue(self):
        return b"".join(self.parts)


@pytest.mark.parametrize("target", ["bytesio", "file", "forward", "unseekable"])
def test_write_to_file_objects_writes_the_files_bytes(path, samples, tmp_path, target):
    expected = open(path, "rb").read()
    if target == "file":
        with open(tmp_path / "out.torva", "wb") as f:
            f.write(b"ahead")  # written from where the object stands
            torva.write(f, samples, RATE, mode="fast")
        assert (tmp_path / "out.torva").read_bytes() == b"ahead" + expected
        return
    out = {"bytesio": io.BytesIO, "forward": Forward, "unseekable": Unseekable}[target]()
    torva.write(out, samples, RATE, mode="fast")
    written = out.data.getvalue() if target == "forward" else out.getvalue()
    assert written == expected


# A stream that cannot seek needs the length up front (tested below).
@pytest.mark.parametrize("target, known", [
    ("path", False), ("path", True), ("bytesio", False), ("bytesio", True), ("file", False),
    ("file", True), ("unseekable", True),
])
def test_soundfile_writes_pieces_as_write_writes_the_whole(path, samples, tmp_path, target,
                                                           known):
    out = {"path": str(tmp_path / "pieces.torva"), "bytesio": io.BytesIO(),
           "file": open(tmp_path / "pieces.torva", "wb"), "unseekable": Unseekable()}[target]
    cuts = [0, 1, 4000, FRAME, FRAME + 1, 2 * FRAME + 100, len(samples)]
    with torva.SoundFile(out, "w", RATE, frames=len(samples) if known else None,
                         level="fast") as f:
        for begin, end in zip(cuts, cuts[1:]):
            piece = samples[begin:end]
            f.write(as_dtype(piece, "float32") if begin % 2 else piece)  # any dtype, any size
            assert f.frames == f.tell() == end
    assert f.closed and f.frames == len(samples)
    if target in ("path", "file"):
        if target == "file":
            out.close()
        written = (tmp_path / "pieces.torva").read_bytes()
    else:
        written = out.getvalue()
    assert written == open(path, "rb").read()
    if target == "bytesio":
        assert out.tell() == len(written)  # left after the patched header's file


def test_soundfile_checks_the_length_it_is_given(tmp_path):
    with pytest.raises(torva.TorvaError) as error:
        torva.SoundFile(Unseekable(), "w", RATE)
    assert error.value.code == torva.ERROR_NOT_SEEKABLE
    target = str(tmp_path / "short.torva")
    f = torva.SoundFile(target, "w", RATE, frames=5000)
    f.write(noise(4000))
    with pytest.raises(torva.TorvaError) as error:
        f.close()
    assert error.value.code == torva.ERROR_LENGTH
    assert os.listdir(tmp_path) == []  # no file, no temporary file


@pytest.mark.parametrize("frames", [0, 1, 10, 245])
def test_soundfile_writes_files_of_any_length(tmp_path, frames):
    target = str(tmp_path / "tiny.torva")
    with torva.SoundFile(target, "w", 8000) as f:
        f.write(noise(frames))
    back, rate = torva.read(target, dtype="int16")
    assert rate == 8000 and numpy.array_equal(back, noise(frames))
    assert torva.verify(target) == []


def test_soundfile_x_refuses_a_taken_name_and_w_replaces_it(tmp_path):
    target = tmp_path / "song.torva"
    target.write_bytes(b"old")
    with pytest.raises(torva.TorvaError) as error:
        torva.SoundFile(str(target), "x", RATE)
    assert error.value.code == torva.ERROR_EXISTS and target.read_bytes() == b"old"
    with torva.SoundFile(target, "wb", RATE) as f:
        f.write(noise(500))
    assert numpy.array_equal(torva.read(target, dtype="int16")[0], noise(500))


@pytest.mark.parametrize("target", ["path", "new path"])
def test_a_with_block_left_by_an_exception_leaves_no_file(tmp_path, target):
    name = tmp_path / "song.torva"
    if target == "path":
        name.write_bytes(b"old")
    with pytest.raises(ZeroDivisionError):
        with torva.SoundFile(name, "w", RATE) as f:
            f.write(noise(FRAME + 10))
            1 / 0
    assert os.listdir(tmp_path) == (["song.torva"] if target == "path" else [])
    if target == "path":
        assert name.read_bytes() == b"old"


def wav_image(samples, extra=b"", trailer=b""):
    """A WAV file of the samples, with a LIST chunk and bytes after the data if given."""
    pcm = samples.astype("<i2").tobytes()
    chunks = b"WAVE" + struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 2, RATE, RATE * 4, 4, 16)
    if extra:
        chunks += struct.pack("<4sI", b"LIST", len(extra)) + extra
    chunks += struct.pack("<4sI", b"data", len(pcm)) + pcm + trailer
    return struct.pack("<4sI", b"RIFF", len(chunks)) + chunks


@pytest.mark.parametrize("source, target", [
    ("path", "path"), ("path", "bytesio"), ("bytesio", "path"), ("bytesio", "unseekable"),
])
def test_encode_wav_keeps_the_wav_file_byte_for_byte(tmp_path, source, target):
    wav = wav_image(noise(5000), b"INFOISFT\x04\x00\x00\x00ab\x00\x00", b"\x01\x02\x03")
    (tmp_path / "in.wav").write_bytes(wav)
    given = str(tmp_path / "in.wav") if source == "path" else io.BytesIO(wav)
    out = {"path": str(tmp_path / "out.torva"), "bytesio": io.BytesIO(),
           "unseekable": Unseekable()}[target]
    torva.encode_wav(given, out, mode="fast")
    made = open(out, "rb").read() if target == "path" else out.getvalue()
    assert torva.decode_wav(io.BytesIO(made)) == wav


def test_encode_wav_refuses_what_it_cannot_restore(tmp_path):
    mono = tmp_path / "mono.wav"
    mono.write_bytes(wav_image(noise(5000))[:22] + b"\x01" + wav_image(noise(5000))[23:])
    with pytest.raises(torva.TorvaError) as error:
        torva.encode_wav(str(mono), str(tmp_path / "mono.torva"))
    assert (error.value.code, error.value.path) == (torva.ERROR_WAV_FORMAT, str(mono))
    (tmp_path / "taken.torva").write_bytes(b"old")
    (tmp_path / "in.wav").write_bytes(wav_image(noise(5000)))
    with pytest.raises(torva.TorvaError) as error:
        torva.encode_wav(str(tmp_path / "in.wav"), str(tmp_path / "taken.torva"), replace=False)
    assert error.value.code == torva.ERROR_EXISTS
    assert sorted(os.listdir(tmp_path)) == ["in.wav", "mono.wav", "taken.torva"]
    assert (tmp_path / "taken.torva").read_bytes() == b"old"


# ----- Damage and errors -----------------------------------------------------

@pytest.fixture(scope="module")
def damaged(path, tmp_path_factory):
    """The song with a byte of frame 1's coding changed."""
    data = bytearray(open(path, "rb").read())
    first = int.from_bytes(data[52:56], "little")
    second = int.from_bytes(data[52 + first:56 + first], "little")
    data[52 + first + second // 2] ^= 0x5A
    damaged = str(tmp_path_factory.mktemp("damaged") / "damaged.torva")
    open(damaged, "wb").write(data)
    return damaged


@pytest.mark.parametrize("source", ["path", "bytesio", "forward"])
def test_a_damaged_frame_raises_unless_not_strict(damaged, samples, source):
    with pytest.raises(torva.TorvaError) as error:
        torva.read(SOURCES[source](damaged))
    assert error.value.code == torva.ERROR_DAMAGED and "frame 1" in str(error.value)
    with pytest.raises(torva.TorvaError):
        list(torva.blocks(SOURCES[source](damaged), 100000, dtype="int16"))
    back, _ = torva.read(SOURCES[source](damaged), dtype="int16", strict=False)
    assert len(back) == len(samples)
    assert numpy.array_equal(back[:FRAME], samples[:FRAME])
    assert numpy.array_equal(back[2 * FRAME:], samples[2 * FRAME:])
    assert [d.frame for d in torva.verify(SOURCES[source](damaged))] == [1]
    with pytest.raises(torva.TorvaError):
        torva.decode_wav(SOURCES[source](damaged))


@pytest.mark.parametrize("call, error", [
    (lambda p: torva.read(p, dtype="int8"), ValueError),
    (lambda p: torva.read(p, dtype="float16"), ValueError),
    (lambda p: torva.read(p, dtype="nonsense"), ValueError),
    (lambda p: torva.read(p, frames=3, stop=5), TypeError),
    (lambda p: torva.read(p, frames=2.0), TypeError),
    (lambda p: torva.read(p, out=numpy.zeros((10, 3))), ValueError),
    (lambda p: torva.read(p, out=numpy.zeros(10)), ValueError),
    (lambda p: torva.read(p, out=numpy.zeros((10, 2), numpy.int64)), ValueError),
    (lambda p: torva.read(p, out=numpy.zeros((10, 4))[:, ::2]), ValueError),
    (lambda p: torva.read(p, out=numpy.zeros((10, 2), ">f8")), ValueError),
    (lambda p: torva.read(p, frames=11, out=numpy.zeros((10, 2))), ValueError),
    (lambda p: torva.read(p, out=[[0, 0]]), TypeError),
    (lambda p: next(torva.blocks(p)), TypeError),
    (lambda p: next(torva.blocks(p, 10, out=numpy.zeros((10, 2)))), TypeError),
    (lambda p: next(torva.blocks(p, 10, overlap=10)), ValueError),
    (lambda p: next(torva.blocks(p, 0)), ValueError),
    (lambda p: torva.SoundFile(p, "q"), ValueError),
    (lambda p: torva.SoundFile(p, "rw"), ValueError),
    (lambda p: torva.SoundFile(p, "r+"), ValueError),
    (lambda p: torva.SoundFile(p, "r", samplerate=RATE), TypeError),
    (lambda p: torva.SoundFile(p).seek(0, 3), ValueError),
    (lambda p: torva.SoundFile(io.StringIO("TORVA")), TypeError),
    (lambda p: torva.SoundFile(p + ".new", "w"), TypeError),
    (lambda p: torva.SoundFile(p + ".new", "w", RATE, channels=1), ValueError),
    (lambda p: torva.SoundFile(p + ".new", "w", RATE, level="slow"), ValueError),
    (lambda p: torva.SoundFile(p + ".new", "w", RATE, frames=-1), ValueError),
    (lambda p: torva.write(io.BytesIO(), noise(1000), RATE, mode="slow"), ValueError),
    (lambda p: torva.write(io.StringIO(), noise(1000), RATE), TypeError),
])
def test_bad_arguments_are_refused(short, call, error):
    path, _ = short
    with pytest.raises(error):
        call(path)
    assert not os.path.exists(path + ".new")


@pytest.mark.parametrize("call", [
    lambda f: f.read(), lambda f: f.seek(0), lambda f: f.tell(), lambda f: f.blocks(10),
    lambda f: f.verify(), lambda f: f.write(noise(10)), lambda f: f.seekable(),
])
def test_a_closed_file_refuses_every_call(short, call):
    path, _ = short
    with torva.SoundFile(path) as f:
        pass
    assert f.closed and (f.samplerate, f.frames) == (RATE, 3000)  # what it told stays
    with pytest.raises(ValueError, match="closed"):
        call(f)
    f.close()  # again: nothing


@pytest.mark.parametrize("mode, call", [
    ("r", lambda f: f.write(noise(10))),
    ("w", lambda f: f.read()), ("w", lambda f: f.seek(0)), ("w", lambda f: f.verify()),
    ("w", lambda f: f.blocks(10)),
])
def test_a_file_refuses_what_its_mode_does_not_do(short, tmp_path, mode, call):
    path, _ = short
    with torva.SoundFile(path if mode == "r" else tmp_path / "new.torva", mode, *(
            [] if mode == "r" else [RATE])) as f:
        with pytest.raises(io.UnsupportedOperation):
            call(f)


class Failing(io.RawIOBase):
    """A file object whose read or write raises `error` past `after` bytes."""

    def __init__(self, error, after, data=b""):
        self.error, self.after, self.data = error, after, io.BytesIO(data)

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        return self.data.seek(offset, whence)

    def tell(self):
        return self.data.tell()

    def readinto(self, buffer):
        if self.data.tell() + len(buffer) > self.after:
            raise self.error
        return self.data.readinto(buffer)

    def write(self, data):
        if self.data.tell() + len(data) > self.after:
            raise self.error
        return self.data.write(data)


@pytest.mark.parametrize("error", [OSError("the disk is gone"), KeyboardInterrupt()])
@pytest.mark.parametrize("call", [
    lambda path, failing: torva.read(failing(open(path, "rb").read(), 100)),
    lambda path, failing: torva.read(failing(open(path, "rb").read(), 200000)),
    lambda path, failing: torva.verify(failing(open(path, "rb").read(), 200000)),
    lambda path, failing: torva.write(failing(b"", 100000), noise(FRAME), RATE),
    lambda path, failing: torva.SoundFile(failing(b"", 20), "w", RATE),
    lambda path, failing: torva.SoundFile(failing(b"", 100000), "w", RATE).write(noise(3 * FRAME)),
], ids=["read header", "read frames", "verify", "write", "create", "write pieces"])
def test_an_exception_of_a_file_object_is_raised_after_the_call(path, capfd, error, call):
    with pytest.raises(type(error)):
        call(path, lambda data, after: Failing(error, after, data))
    assert "Exception ignored" not in capfd.readouterr().err

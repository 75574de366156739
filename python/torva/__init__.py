"""Read, seek, verify and write .torva files (lossless 16-bit stereo audio).

    import torva
    samples, rate = torva.read("song.torva")           # all of it
    part, rate = torva.read("song.torva", start=44100, frames=4410)
    torva.write("copy.torva", samples, rate, mode="fast")
    damage = torva.verify("song.torva")                # [] when intact
    with torva.open("song.torva") as f:
        f.seek(f.info.sample_frames // 2)
        middle = f.read(1024)

Samples are 16-bit stereo: a NumPy int16 array of shape (frames, 2) when
NumPy is installed, else an array('h') of interleaved left/right values.
Errors raise torva.TorvaError, whose `code` is one of libtorva's status
codes (torva.ERROR_*).
"""

import array
import ctypes
import math
import numbers
import os
import struct
import threading
from typing import NamedTuple

from . import _native
from ._native import (ERROR_ARGUMENT, ERROR_BUFFER, ERROR_CANCELLED, ERROR_CREATE,  # noqa: F401
                      ERROR_DAMAGED, ERROR_EXISTS, ERROR_HEADER, ERROR_INCOMPLETE, ERROR_MEMORY,
                      ERROR_LENGTH, ERROR_NOT_SEEKABLE, ERROR_NOT_SUPPORTED, ERROR_NOT_TORVA,
                      ERROR_NOT_WAV, ERROR_OPEN,
                      ERROR_RANGE, ERROR_READ, ERROR_THREAD, ERROR_UNREACHABLE,
                      ERROR_WAV_FORMAT, ERROR_WAV_INCOMPLETE, ERROR_WAV_LAYOUT,
                      ERROR_WAV_TOO_SMALL, ERROR_WRITE, MAX_THREADS)

try:
    import numpy as _numpy
except ImportError:  # samples come as array('h')
    _numpy = None

__version__ = "0.2.7"
__all__ = ["TorvaError", "Info", "Damage", "TorvaFile", "info", "read", "write", "verify",
           "open", "decode_wav", "library_path"]

_lib, _library_path = _native.load()

FRAME_SAMPLE_FRAMES = 262144  # sample frames of every coded frame but the last
_LEVELS = {"normal": _native.MODE_NORMAL, "fast": _native.MODE_FAST,
           "best": _native.MODE_BEST, "best2": _native.MODE_BEST2}


class TorvaError(Exception):
    """A libtorva call failed; `code` is its status, `path` the file."""

    def __init__(self, code, path=None, detail=None):
        self.code = code
        self.path = path
        text = _lib.torva_error_string(code).decode()
        if detail:
            text += f" ({detail})"
        if path is not None:
            text = f"{os.fsdecode(path)}: {text}"
        super().__init__(text)


def _check(code, path=None):
    if code != _native.OK:
        raise TorvaError(code, path)


class Info(NamedTuple):
    """What a .torva file holds (see torva_info in torva.h)."""
    sample_rate: int
    channels: int
    bits_per_sample: int
    sample_frames: int
    mode: str  # "normal" or "fast"
    frame_count: int
    readable_frames: int
    wav_header_bytes: int
    trailer_bytes: int
    data_bytes: int
    wav_bytes: int
    file_bytes: int

    @property
    def duration(self):
        """Seconds of audio."""
        return self.sample_frames / self.sample_rate if self.sample_rate else 0.0


class Damage(NamedTuple):
    """One damage found by verify (see torva_damage in torva.h)."""
    kind: str  # "frame", "record", "cut_short", "trailer", "partial_pair", "overrun"
    frame: int
    frame_bytes: int
    data_offset: int
    file_offset: int
    count: int
    line: str  # the decoder program's line for it


def library_path():
    """The libtorva file in use."""
    return _library_path


def _info_of(raw):
    return Info(raw.sample_rate, raw.channels, raw.bits_per_sample, raw.sample_frames,
                "fast" if raw.mode == _native.MODE_FAST else "normal", raw.frame_count,
                raw.readable_frames, raw.wav_header_bytes, raw.trailer_bytes, raw.data_bytes,
                raw.wav_bytes, raw.file_bytes)


def _damage_of(raw):
    line = ctypes.create_string_buffer(256)
    _lib.torva_damage_line(ctypes.byref(raw), line, len(line))
    return Damage(_native.DAMAGE_KINDS.get(raw.kind, str(raw.kind)), raw.frame, raw.frame_bytes,
                  raw.data_offset, raw.file_offset, raw.count, line.value.decode())


def _no_samples():
    if _numpy is not None:
        return _numpy.zeros((0, 2), dtype=_numpy.int16)
    return array.array("h")


def _resized(samples, frames):
    """samples made to hold `frames` sample frames: cut, or grown with
    zeros. Both are done in place, by reallocation, which moves the pages
    of a large array rather than copying them: reading 2.5 GiB of samples
    peaks at 2.5 GiB."""
    if _numpy is not None:
        samples.resize((frames, 2), refcheck=False)
    elif 2 * frames < len(samples):
        del samples[2 * frames:]
    else:
        samples.frombytes(bytes(4 * frames - 2 * len(samples)))
    return samples


def _address(samples):
    if _numpy is not None:
        return samples.ctypes.data
    return samples.buffer_info()[0]


def _guarded(function, failures, failed=None):
    """function as a ctypes callback. An exception raised in a ctypes
    callback cannot leave it (Python would print it and go on), so any
    exception, KeyboardInterrupt included, is kept in failures for the
    caller to raise once the libtorva call returns, and the callback
    returns `failed` (for a progress callback, non-zero: the call stops).
    Once failures holds one, the callback only returns `failed`."""
    def callback(*arguments):
        if failures:
            return failed
        try:
            return function(*arguments)
        except BaseException as error:  # KeyboardInterrupt too: raised after the call
            failures.append(error)
            return failed
    return callback


def _call_with_callbacks(call):
    """Returns call(failures), a libtorva call whose callbacks are made
    with _guarded(..., failures), run on a worker thread; then raises the
    first exception in failures, if any.

    Python runs a signal's handler (Ctrl-C's KeyboardInterrupt) on the main
    thread, at the next Python instruction it runs. During a libtorva call
    on that thread, that is the first one of a ctypes callback, before any
    try in it: the exception would be printed there and lost. So the call
    and its callbacks run on a worker, and the calling thread waits: an
    exception raised on it meanwhile goes into failures too, where the
    callbacks see it (an encode then stops after the frame it codes,
    removing its temporary file). The call is always waited for, so
    nothing of it outlives this function."""
    failures = []
    result = []
    done = threading.Event()

    def work():
        try:
            result.append(call(failures))
        except BaseException as error:  # raised on the calling thread
            failures.append(error)
        finally:
            done.set()

    worker = threading.Thread(target=work, name="torva")
    worker.start()
    # Not Thread.join: Python 3.11's join, interrupted by a signal's
    # exception, takes a running thread for ended. The wait is in steps, so
    # that a signal the kernel handed to the worker's thread is noticed too
    # (its handler runs when this thread wakes).
    while not done.is_set():
        try:
            done.wait(0.1)
        except BaseException as error:  # raised once the call is over
            failures.append(error)
    worker.join()
    if failures:
        raise failures[0]
    return result[0]


class TorvaFile:
    """An open .torva file: read(n), seek(frame), tell(), info; a context manager."""

    def __init__(self, path):
        self._path = path
        self._handle = ctypes.c_void_p()
        _check(_lib.torva_open_file(os.fsencode(path), ctypes.byref(self._handle)), path)
        raw = _native.Info()
        _lib.torva_get_info(self._handle, ctypes.byref(raw))
        self.info = _info_of(raw)

    @property
    def sample_rate(self):
        return self.info.sample_rate

    def _live(self):
        if not self._handle:
            raise ValueError("I/O operation on a closed torva file")
        return self._handle

    def read(self, frames=-1, strict=True):
        """Reads up to `frames` sample frames (all that are left when negative).

        With strict (the default), samples from a frame that fails its check
        value raise TorvaError (code ERROR_DAMAGED), the position staying
        after the samples read; otherwise they are returned as decoded.
        Records that end early (a file cut short) raise ERROR_UNREACHABLE
        with strict, and end the samples without it."""
        handle = self._live()
        left = self.info.sample_frames - self.tell()
        frames = left if frames is None or frames < 0 else min(frames, left)
        # The array grows as frames are decoded, by a quarter at a time (at
        # least a frame's worth): its size follows what the records give,
        # not the count the header announces, which damage can make huge.
        samples = _no_samples()
        delivered = 0
        got = ctypes.c_size_t()
        while delivered < frames:
            room = min(frames, delivered + max(FRAME_SAMPLE_FRAMES, delivered // 4))
            samples = _resized(samples, room)
            status = _lib.torva_read(handle, _address(samples) + 4 * delivered,
                                     room - delivered, ctypes.byref(got))
            delivered += got.value
            if status == _native.ERROR_DAMAGED and not strict:
                if got.value == 0:
                    break  # a damaged frame that decoded short has nothing more
                continue
            if status == _native.ERROR_UNREACHABLE and not strict:
                break
            if status == _native.ERROR_DAMAGED:
                frame = min((self.tell() - 1) // FRAME_SAMPLE_FRAMES,
                            self.info.frame_count - 1)
                raise TorvaError(status, self._path, f"frame {frame}")
            _check(status, self._path)
            if got.value == 0:
                break
        return _resized(samples, delivered)

    def seek(self, frame, whence=0):
        """Moves to sample frame `frame` (whence 0: from the start, 1: from
        the position, 2: from the end); returns the new position."""
        base = (0, self.tell(), self.info.sample_frames)[whence]
        position = base + frame
        if position < 0:
            raise TorvaError(_native.ERROR_RANGE, self._path)
        _check(_lib.torva_seek(self._live(), position), self._path)
        return position

    def tell(self):
        position = ctypes.c_uint64()
        _check(_lib.torva_tell(self._live(), ctypes.byref(position)), self._path)
        return position.value

    def verify(self, threads=1):
        """The damage found in the whole file ([] when it is intact)."""
        found = []
        handle = self._live()

        def call(failures):
            callback = _native.DAMAGE_FN(_guarded(
                lambda context, damage: found.append(_damage_of(damage.contents)), failures))
            return _lib.torva_verify(handle, threads, callback, None)

        status = _call_with_callbacks(call)
        if status not in (_native.OK, _native.ERROR_DAMAGED):
            raise TorvaError(status, self._path)
        return found

    def close(self):
        if self._handle:
            _lib.torva_close(self._handle)
            self._handle = ctypes.c_void_p()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()


def open(path):  # noqa: A001 - the module's own open, as in soundfile and wave
    """Opens a .torva file for reading."""
    return TorvaFile(path)


def info(path):
    """What the .torva file at path holds, as an Info."""
    with TorvaFile(path) as f:
        return f.info


def read(path, start=0, frames=-1, strict=True):
    """Returns (samples, sample_rate): `frames` sample frames from `start`
    on (all to the end when frames is negative)."""
    with TorvaFile(path) as f:
        f.seek(start)
        return f.read(frames, strict), f.sample_rate


def verify(path, threads=1):
    """Checks every frame of the file against its check value, writing
    nothing; returns the damage found ([] when the file is intact)."""
    with TorvaFile(path) as f:
        return f.verify(threads)


def decode_wav(path, threads=1):
    """The WAV file that the .torva file restores, as bytes. A file whose
    header announces more (or less) than its records and trailer hold is
    damaged: it raises TorvaError (ERROR_DAMAGED) before anything of the
    announced size is allocated."""
    with TorvaFile(path) as f:
        if not _holds_what_it_announces(f.info):
            raise TorvaError(_native.ERROR_DAMAGED, path,
                             "its header's sizes disagree with what it holds")
        image = ctypes.create_string_buffer(f.info.wav_bytes)
        status = _lib.torva_decode_wav(f._live(), image, len(image), threads,
                                       _native.DAMAGE_FN(0), None)
        _check(status, path)
        return image.raw


def _holds_what_it_announces(info):
    """Whether the records give the data size the header announces (every
    record is there: frame_count follows from the data size) and the WAV
    size is the WAV header, the data and the trailer the file holds."""
    return (info.readable_frames == info.frame_count and
            info.wav_bytes == info.wav_header_bytes + info.data_bytes + info.trailer_bytes)


_MAX_RATE = 0xFFFFFFFF // 4  # the WAV header's byte rate (4 bytes a sample frame) is 32 bits
_MAX_DATA_BYTES = 0xFFFFFFFF - 36  # the RIFF size counts 36 bytes of header besides the data
_FLOAT_TYPES = "float32 and float64"


def _out_of_range(index, value):
    return ValueError(f"samples[{index}] is {value}, which does not fit in 16 bits "
                      "(-32768 to 32767)")


def _first_index(flags):
    """The index of the first true value of a NumPy array of flags."""
    return tuple(int(i) for i in _numpy.argwhere(flags)[0])


def _pcm_of_floats(values):
    """int16 samples for float values: libsndfile's rule, and so soundfile's
    for PCM_16 files. The value times 2**31 is rounded to the nearest whole
    number (a half to the even one) and clipped to 32 bits, and the sample
    is its top 16 bits: in all, the value times 32768 rounded to a multiple
    of 1/65536 and then rounded down. So 1.0 gives 32767, -1.0 gives
    -32768, 0.5/32768 gives 0, -0.5/32768 gives -1, and values beyond -1
    and 1 are clipped."""
    missing = _numpy.isnan(values)
    if missing.any():
        index = _first_index(missing)
        raise ValueError(f"samples[{', '.join(map(str, index))}] is not a number (NaN)")
    scaled = values.astype(_numpy.float64)  # exact, as is every step below
    scaled *= 2.0 ** 31
    _numpy.rint(scaled, out=scaled)
    _numpy.clip(scaled, -2.0 ** 31, 2.0 ** 31 - 1, out=scaled)
    return _numpy.floor_divide(scaled, 65536, out=scaled).astype(_numpy.int16)


def _pcm_of_array(samples):
    """int16 samples of shape (frames, 2) for a NumPy array (or what NumPy
    makes one of)."""
    values = _numpy.asarray(samples)
    if values.ndim != 2 or values.shape[1] != 2:
        raise ValueError("samples must have two channels: an array of shape (frames, 2), "
                         f"not {values.shape}")
    kind, size = values.dtype.kind, values.dtype.itemsize
    if kind == "f" and size in (4, 8):
        return _pcm_of_floats(values)
    if kind != "i" or size not in (2, 4, 8):
        raise TypeError(f"samples must be int16, int32, int64, {_FLOAT_TYPES}, "
                        f"not {values.dtype}")
    if size > 2:
        outside = (values < -32768) | (values > 32767)
        if outside.any():
            index = _first_index(outside)
            raise _out_of_range(", ".join(map(str, index)), values[index])
    return values


def _pcm_bytes(samples):
    """Interleaved little-endian int16 bytes of the samples (see write)."""
    if isinstance(samples, array.array):
        values = samples
        if values.typecode not in "bBhHiIlLqQ":
            raise TypeError("an array.array of samples must hold integers, not typecode "
                            f"{values.typecode!r} ({_FLOAT_TYPES} samples go in NumPy arrays)")
        if values.typecode != "h":
            try:
                values = array.array("h", values)
            except OverflowError:
                index = next(i for i, v in enumerate(values) if not -32768 <= v <= 32767)
                raise _out_of_range(index, values[index]) from None
        if len(values) % 2:
            raise ValueError("samples must have two channels: an even count of "
                             "interleaved left/right values")
        if struct.pack("=h", 1) != struct.pack("<h", 1):
            values = array.array("h", values)
            values.byteswap()
        return values.tobytes()
    if _numpy is None:
        raise TypeError("without NumPy, samples must be an array('h') of interleaved "
                        f"left/right values, not {type(samples).__name__}")
    return _numpy.ascontiguousarray(_pcm_of_array(samples), dtype="<i2").tobytes()


def _checked_rate(rate):
    """rate as an int: a whole number of sample frames per second (44100.0
    is 44100), from 1 to what the WAV header can hold."""
    if isinstance(rate, bool) or not isinstance(rate, numbers.Real):
        raise TypeError("rate must be a number of sample frames per second, "
                        f"not {type(rate).__name__}")
    if not (math.isfinite(rate) and rate == int(rate) and 1 <= rate <= _MAX_RATE):
        raise ValueError("rate must be a whole number of sample frames per second from 1 to "
                         f"{_MAX_RATE}, not {rate!r}")
    return int(rate)


def _wav_bytes(samples, rate):
    rate = _checked_rate(rate)
    pcm = _pcm_bytes(samples)
    if len(pcm) > _MAX_DATA_BYTES:
        raise ValueError(f"too many samples for one file: at most {_MAX_DATA_BYTES // 4} "
                         "sample frames")
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(pcm), b"WAVE", b"fmt ", 16, 1,
                         2, rate, rate * 4, 4, 16, b"data", len(pcm))
    return header + pcm


def write(path, samples, rate, mode="normal", threads=1, replace=True):
    """Encodes stereo samples at `rate` sample frames per second into a
    .torva file at path.

    samples is a NumPy array of shape (frames, 2), or what NumPy makes one
    of (a list of [left, right] pairs), or an array.array of interleaved
    left/right values (the form without NumPy). Anything else, one channel
    or more than two included, raises ValueError or TypeError. int16
    values are stored as they are; int32 and int64 ones (and the integers
    of an array.array) only when every one fits in 16 bits, else ValueError
    names the first that does not. float32 and float64 values from -1 to 1
    are mapped as libsndfile (and so soundfile) maps them onto 16 bits:
    value * 32768 rounded down, after a rounding to 1/65536 (1.0 gives
    32767, -1.0 gives -32768), values beyond -1 and 1 clipped; NaN raises
    ValueError. rate is a whole number (44100.0 is 44100).

    mode is "normal", "fast", or "best"/"best2", which search the encoder's
    choices for a smaller Normal-mode file (about 3 and 8 times Normal's
    encoding time). Fewer than 246 sample frames make a WAV below 1 KiB,
    which the encoder refuses.

    The file appears whole or not at all: libtorva writes it under a
    temporary name in the same folder and renames it into place when it is
    complete. A file that stands under the name is replaced (keeping its
    permission bits) unless replace is false, which raises TorvaError
    (ERROR_EXISTS) instead. On any failure, Ctrl-C included (the encode
    stops at the end of the frame it codes, and the KeyboardInterrupt is
    raised), nothing is left behind and the old file stays as it was."""
    if mode not in _LEVELS:
        raise ValueError(f"mode must be one of {', '.join(_LEVELS)}")
    wav = _wav_bytes(samples, rate)
    options = _native.EncodeOptions()
    # Told the size of the record, the library fills exactly that much.
    _lib.torva_encode_options_init_size(ctypes.byref(options), ctypes.sizeof(options))
    options.level = _LEVELS[mode]
    options.threads = threads
    options.replace = 1 if replace else 0
    target = os.fsencode(path)

    def call(failures):
        # The progress callback only tells the encode to stop once a
        # failure is kept (see _guarded).
        options.progress = _native.PROGRESS_FN(
            _guarded(lambda context, done, total: 0, failures, 1))
        return _lib.torva_encode_memory_to_file(wav, len(wav), target, ctypes.byref(options))

    _check(_call_with_callbacks(call), path)

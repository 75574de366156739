"""Read, seek, verify and write .torva files (lossless 16-bit stereo audio),
with soundfile's calls and names.

    import torva
    data, samplerate = torva.read("song.torva")            # float64, shape (frames, 2)
    part, samplerate = torva.read("song.torva", frames=4410, start=44100, dtype="int16")
    torva.write("copy.torva", data, samplerate, mode="fast")
    for block in torva.blocks("song.torva", blocksize=4096, overlap=512):
        ...
    with torva.SoundFile("song.torva") as f:
        f.seek(f.frames // 2)
        middle = f.read(1024, dtype="float32")
    damage = torva.verify("song.torva")                    # [] when intact

A file is a path (str, bytes or os.PathLike) or a binary file object
(io.BytesIO, a file opened "rb" or "wb", a pipe): one that can seek is read
like a file, one that cannot is read forward only. Samples are NumPy arrays
of shape (frames, 2) when NumPy is installed, else array.array of
interleaved left/right values. Failures of libtorva raise torva.TorvaError,
whose `code` is one of its status codes (torva.ERROR_*); a read that meets
a damaged frame raises it too, unless given strict=False.
"""

import array
import ctypes
import io
import math
import numbers
import operator
import os
import struct
import sys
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
except ImportError:  # samples come as array.array
    _numpy = None

__version__ = "0.2.7"
__all__ = ["TorvaError", "Info", "Damage", "SoundFile", "info", "read", "write", "blocks",
           "verify", "open", "decode_wav", "decode_to_file", "encode_wav", "library_path",
           "SEEK_SET", "SEEK_CUR", "SEEK_END"]

_lib, _library_path = _native.load()

FRAME_SAMPLE_FRAMES = 262144  # sample frames of every coded frame but the last
SEEK_SET, SEEK_CUR, SEEK_END = io.SEEK_SET, io.SEEK_CUR, io.SEEK_END
_LEVELS = {"normal": _native.MODE_NORMAL, "fast": _native.MODE_FAST,
           "best": _native.MODE_BEST, "best2": _native.MODE_BEST2}
# What soundfile calls a file's format, subtype and endianness, for every .torva file.
FORMAT, SUBTYPE, ENDIAN = "TORVA", "PCM_16", "FILE"
_FORMAT_INFO, _SUBTYPE_INFO = "TORVA (lossless 16-bit stereo)", "Signed 16 bit PCM"
# The dtypes of samples read, and their array.array typecodes without NumPy.
_TYPECODES = {"float64": "d", "float32": "f", "int32": "i", "int16": "h"}


class TorvaError(RuntimeError):
    """A libtorva call failed; `code` is its status, `path` the file (its
    name for a file object that has one, else None)."""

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
    """What a .torva file holds: soundfile's names (samplerate, channels,
    frames, duration, format, ...) and TORVA's own (see torva_info in
    torva.h)."""
    name: object  # the file as given: a path or a file object
    samplerate: int
    channels: int
    frames: int  # sample frames (left/right pairs) the header announces
    mode: str  # "normal" or "fast"
    bits_per_sample: int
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
        return self.frames / self.samplerate if self.samplerate else 0.0

    format = property(lambda self: FORMAT)
    subtype = property(lambda self: SUBTYPE)
    endian = property(lambda self: ENDIAN)
    format_info = property(lambda self: _FORMAT_INFO)
    subtype_info = property(lambda self: _SUBTYPE_INFO)
    sections = property(lambda self: 1)

    def __str__(self):
        return (f"{self.name}\nsamplerate: {self.samplerate} Hz\nchannels: {self.channels}\n"
                f"duration: {self.duration:.3f} s ({self.frames} sample frames)\n"
                f"format: {self.format_info} [{self.format}]\n"
                f"subtype: {self.subtype_info} [{self.subtype}]\nmode: {self.mode}")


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


def _damage_of(raw):
    line = ctypes.create_string_buffer(256)
    _lib.torva_damage_line(ctypes.byref(raw), line, len(line))
    return Damage(_native.DAMAGE_KINDS.get(raw.kind, str(raw.kind)), raw.frame, raw.frame_bytes,
                  raw.data_offset, raw.file_offset, raw.count, line.value.decode())


# ----- Calls that call back into Python ---------------------------------------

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


def _call_with_callbacks(call, failures=None):
    """Returns call(failures), a libtorva call whose callbacks are made
    with _guarded(..., failures), run on a worker thread; then raises the
    first exception in failures, if any. failures is a new list, or the
    one given (emptied first), which callbacks made beforehand hold.

    Python runs a signal's handler (Ctrl-C's KeyboardInterrupt) on the main
    thread, at the next Python instruction it runs. During a libtorva call
    on that thread, that is the first one of a ctypes callback, before any
    try in it: the exception would be printed there and lost. So the call
    and its callbacks run on a worker, and the calling thread waits: an
    exception raised on it meanwhile goes into failures too, where the
    callbacks see it (an encode then stops after the frame it codes,
    removing its temporary file). The call is always waited for, so
    nothing of it outlives this function."""
    failures = [] if failures is None else failures
    failures.clear()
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


# ----- Files: paths and file objects --------------------------------------------

def _is_path(file):
    return isinstance(file, (str, bytes, os.PathLike))


def _label(file):
    """What error messages call the file: its path, or a file object's name."""
    if _is_path(file):
        return file
    name = getattr(file, "name", None)
    return name if isinstance(name, (str, bytes)) else None


def _binary(file, needs):
    """file, checked to be a binary file object with the method `needs`."""
    if isinstance(file, io.TextIOBase) or not callable(getattr(file, needs, None)):
        raise TypeError("file must be a path (str, bytes, os.PathLike) or a binary file object "
                        f"with {needs}(), not {type(file).__name__}")
    return file


def _can_seek(file):
    seekable = getattr(file, "seekable", None)
    if seekable is not None:
        return bool(seekable())
    return callable(getattr(file, "seek", None)) and callable(getattr(file, "tell", None))


class _Source:
    """A binary file object as libtorva's stream (torva_io): seekable when
    the object is. Its callbacks keep their exceptions in failures."""

    def __init__(self, file, failures):
        self.file = _binary(file, "read")
        self.io = _native.Io(ctypes.sizeof(_native.Io),
                             _native.IO_READ_FN(_guarded(self._read, failures, -1)))
        self.seekable = _can_seek(file)
        if self.seekable:
            self.io.seek = _native.IO_SEEK_FN(_guarded(self._seek, failures, -1))
            self.io.tell = _native.IO_TELL_FN(_guarded(self._tell, failures, -1))
            self.io.size = _native.IO_SIZE_FN(_guarded(self._size, failures, -1))

    def _read(self, context, buffer, count):
        # Short reads (a pipe's) are read on: fewer than count only at the end.
        view = memoryview((ctypes.c_char * count).from_address(buffer)).cast("B")
        done = 0
        while done < count:
            if hasattr(self.file, "readinto"):
                got = self.file.readinto(view[done:])
            else:
                data = self.file.read(count - done)
                got = None if data is None else len(data)
                if got is not None:
                    view[done:done + got] = data
            if got is None:
                raise BlockingIOError("the file object has no bytes ready (non-blocking)")
            if got == 0:
                break
            done += got
        return done

    def _seek(self, context, offset):
        self.file.seek(offset)
        return 0

    def _tell(self, context):
        return self.file.tell()

    def _size(self, context):
        here = self.file.tell()
        self.file.seek(0, io.SEEK_END)
        size = self.file.tell()
        self.file.seek(here)
        return size


class _Sink:
    """A binary file object as libtorva's output (torva_output, and the
    write function of torva_encode_memory): offsets count from where the
    object stood; it can patch the header when the object can seek."""

    def __init__(self, file, failures):
        self.file = _binary(file, "write")
        self.seekable = _can_seek(file)
        self.base = file.tell() if self.seekable else 0
        self.at = self.end = 0
        self.write_fn = _native.OUTPUT_WRITE_FN(_guarded(self._write, failures, -1))
        self.output = _native.Output(ctypes.sizeof(_native.Output), self.write_fn)
        if self.seekable:
            self.output.seek = _native.OUTPUT_SEEK_FN(_guarded(self._seek, failures, -1))

    def _write(self, context, data, count):
        data = ctypes.string_at(data, count)  # a copy: the object may keep what it is given
        done = 0
        while done < count:
            wrote = self.file.write(data[done:] if done else data)
            if wrote is None:  # a raw stream without room, or an object that returns nothing
                if isinstance(self.file, io.RawIOBase):
                    raise BlockingIOError("the file object takes no bytes now (non-blocking)")
                wrote = count - done
            done += wrote
        self.at += count
        self.end = max(self.end, self.at)
        return 0

    def _seek(self, context, offset):
        self.file.seek(self.base + offset)
        self.at = offset
        return 0

    def to_end(self):
        """Leaves the object after the last byte written (a patched header
        leaves it after the header)."""
        if self.at != self.end:
            self.file.seek(self.base + self.end)
            self.at = self.end


# ----- Samples ---------------------------------------------------------------

def _dtype_name(dtype):
    """The name of one of the four dtypes samples are read as."""
    try:
        name = dtype if _numpy is None else _numpy.dtype(dtype).name
    except TypeError:
        name = None
    if name not in _TYPECODES:
        raise ValueError(f"dtype must be one of {', '.join(_TYPECODES)}, not {dtype!r}")
    return name


def _checked_out(out):
    """out, checked to take samples: a C-contiguous NumPy array of shape
    (frames, 2) of one of the four dtypes, in the host's byte order."""
    if _numpy is None or not isinstance(out, _numpy.ndarray):
        raise TypeError(f"out must be a NumPy array, not {type(out).__name__}")
    if out.ndim != 2 or out.shape[1] != 2:
        raise ValueError(f"out must have shape (frames, 2), not {out.shape}")
    _dtype_name(out.dtype)
    if not (out.dtype.isnative and out.flags.c_contiguous and out.flags.writeable):
        raise ValueError("out must be a writeable C-contiguous array in the host's byte order")
    return out


class _Target:
    """Where a read's samples go: an array of the read's dtype (or the
    caller's out), filled with int16 samples as they are decoded: straight
    into an int16 array, else through a frame's worth of int16 samples
    converted piece by piece (int16 / 32768 for floats, << 16 for int32, as
    soundfile converts 16-bit files). An array of its own grows as frames
    arrive, by a quarter at a time (at least a frame's worth), in place: its
    size follows what the records give, not the count a header announces,
    which damage can make huge."""

    def __init__(self, dtype, out=None):
        self.dtype = dtype
        self.out = out
        self.count = 0
        if _numpy is None:
            self.samples = array.array(_TYPECODES[dtype])
            self.piece = array.array("h", bytes(4 * FRAME_SAMPLE_FRAMES))
        else:
            self.samples = out if out is not None else _numpy.zeros((0, 2), dtype)
            self.piece = (None if dtype == "int16" else
                          _numpy.empty((FRAME_SAMPLE_FRAMES, 2), _numpy.int16))

    def room(self, wanted):
        """(address, frames): where up to `frames` (1 to wanted) sample
        frames of int16 samples go next."""
        if _numpy is None:
            return self.piece.buffer_info()[0], min(wanted, FRAME_SAMPLE_FRAMES)
        if self.out is None and self.count + wanted > len(self.samples):
            grown = max(self.count + FRAME_SAMPLE_FRAMES, self.count * 5 // 4)
            self.samples.resize((min(self.count + wanted, grown), 2), refcheck=False)
        room = min(wanted, len(self.samples) - self.count)
        if self.piece is None:
            return self.samples.ctypes.data + 4 * self.count, room
        return self.piece.ctypes.data, min(room, FRAME_SAMPLE_FRAMES)

    def took(self, frames):
        """frames sample frames arrived where room said."""
        if _numpy is None:
            piece = self.piece[:2 * frames]
            if self.dtype == "int16":
                self.samples.extend(piece)
            elif self.dtype == "int32":
                self.samples.extend(value << 16 for value in piece)
            else:
                self.samples.extend(value / 32768 for value in piece)
        elif self.piece is not None and frames:
            into = self.samples[self.count:self.count + frames]
            into[...] = self.piece[:frames]  # exact: 16 bits fit in each dtype
            if self.dtype == "int32":
                into <<= 16
            else:
                into *= 2.0 ** -15
        self.count += frames

    def result(self, fill_value=None, frames=0):
        """The samples that arrived; with fill_value, followed by as many
        frames of it as make `frames` (all of out, when given)."""
        if self.out is not None:
            if fill_value is not None:
                self.out[self.count:] = fill_value
                return self.out
            return self.out if self.count == len(self.out) else self.out[:self.count]
        if _numpy is not None:
            self.samples.resize((self.count, 2), refcheck=False)
        if fill_value is None or frames <= self.count:
            return self.samples
        return _filled(self.samples, frames, fill_value)


class _Skipped:
    """A target that keeps nothing: samples decoded to move forward in a
    stream that cannot seek."""

    def __init__(self):
        self.piece = ctypes.create_string_buffer(4 * FRAME_SAMPLE_FRAMES)

    def room(self, wanted):
        return ctypes.addressof(self.piece), min(wanted, FRAME_SAMPLE_FRAMES)

    def took(self, frames):
        pass


def _frames_of(samples):
    return len(samples) // 2 if isinstance(samples, array.array) else len(samples)


def _joined(first, second):
    if isinstance(first, array.array):
        return first + second
    return _numpy.concatenate((first, second))


def _filled(samples, frames, fill_value):
    """samples followed by sample frames of fill_value, `frames` in all."""
    missing = frames - _frames_of(samples)
    if isinstance(samples, array.array):
        value = float(fill_value) if samples.typecode in "fd" else int(fill_value)
        return samples + array.array(samples.typecode, [value] * (2 * missing))
    return _numpy.concatenate((samples, _numpy.full((missing, 2), fill_value, samples.dtype)))


def _tail(samples, frames):
    """The last `frames` sample frames of samples."""
    if isinstance(samples, array.array):
        return samples[len(samples) - 2 * frames:]
    return samples[len(samples) - frames:]


# The statuses of a WAV file that cannot be encoded: its fault, not the output's.
_WAV_REFUSALS = (ERROR_NOT_WAV, ERROR_WAV_TOO_SMALL, ERROR_WAV_INCOMPLETE, ERROR_WAV_FORMAT,
                 ERROR_WAV_LAYOUT)
_MAX_RATE = 0xFFFFFFFF // 4  # the WAV header's byte rate (4 bytes a sample frame) is 32 bits
_MAX_DATA_BYTES = 0xFFFFFFFF - 36  # the RIFF size counts 36 bytes of header besides the data
_FLOAT_TYPES = "float32 and float64"


def _out_of_range(index, value):
    return ValueError(f"samples[{index}] is {value}, which does not fit in 16 bits "
                      "(-32768 to 32767)")


def _not_full_scale(index, value):
    return ValueError(f"samples[{index}] is {value}, whose low 16 bits are not 0: int32 samples "
                      "are 32-bit full scale (as read with dtype='int32'), and a .torva file "
                      "keeps their top 16 bits only (give 16-bit values as int16 or int64)")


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
    """int16 samples of shape (frames, 2), C-contiguous in the host's byte
    order, for a NumPy array (or what NumPy makes one of)."""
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
    if size == 4:
        low = (values & 0xFFFF) != 0
        if low.any():
            index = _first_index(low)
            raise _not_full_scale(", ".join(map(str, index)), values[index])
        values = values >> 16
    elif size == 8:
        outside = (values < -32768) | (values > 32767)
        if outside.any():
            index = _first_index(outside)
            raise _out_of_range(", ".join(map(str, index)), values[index])
    return _numpy.ascontiguousarray(values, dtype=_numpy.int16)


def _pcm_of_integers(values):
    """array('h') of interleaved samples for an array.array of integers:
    typecode "i" (int32, as read gives dtype='int32' without NumPy) holds
    32-bit full-scale samples, the others 16-bit values."""
    if values.typecode not in "bBhHiIlLqQ":
        raise TypeError("an array.array of samples must hold integers, not typecode "
                        f"{values.typecode!r} ({_FLOAT_TYPES} samples go in NumPy arrays)")
    if len(values) % 2:
        raise ValueError("samples must have two channels: an even count of "
                         "interleaved left/right values")
    if values.typecode == "i":
        index = next((i for i, v in enumerate(values) if v & 0xFFFF), None)
        if index is not None:
            raise _not_full_scale(index, values[index])
        return array.array("h", (v >> 16 for v in values))
    try:
        return values if values.typecode == "h" else array.array("h", values)
    except OverflowError:
        index = next(i for i, v in enumerate(values) if not -32768 <= v <= 32767)
        raise _out_of_range(index, values[index]) from None


def _pcm(samples):
    """int16 samples in the host's byte order (see write): a NumPy array of
    shape (frames, 2), or an array('h') of interleaved values."""
    if isinstance(samples, array.array):
        return _pcm_of_integers(samples)
    if _numpy is None:
        raise TypeError("without NumPy, samples must be an array.array of interleaved "
                        f"left/right integers, not {type(samples).__name__}")
    return _pcm_of_array(samples)


def _little_endian_bytes(pcm):
    if not isinstance(pcm, array.array):
        return pcm.astype("<i2", copy=False).tobytes()
    if sys.byteorder == "big":
        pcm = array.array("h", pcm)
        pcm.byteswap()
    return pcm.tobytes()


def _checked_rate(rate):
    """rate as an int: a whole number of sample frames per second (44100.0
    is 44100), from 1 to what the WAV header can hold."""
    if isinstance(rate, bool) or not isinstance(rate, numbers.Real):
        raise TypeError("samplerate must be a number of sample frames per second, "
                        f"not {type(rate).__name__}")
    if not (math.isfinite(rate) and rate == int(rate) and 1 <= rate <= _MAX_RATE):
        raise ValueError("samplerate must be a whole number of sample frames per second from "
                         f"1 to {_MAX_RATE}, not {rate!r}")
    return int(rate)


def _wav_bytes(samples, rate):
    rate = _checked_rate(rate)
    pcm = _little_endian_bytes(_pcm(samples))
    if len(pcm) > _MAX_DATA_BYTES:
        raise ValueError(f"too many samples for one file: at most {_MAX_DATA_BYTES // 4} "
                         "sample frames")
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(pcm), b"WAVE", b"fmt ", 16, 1,
                         2, rate, rate * 4, 4, 16, b"data", len(pcm))
    return header + pcm


def _encode_options(level, threads, replace, failures):
    """The options of an encode. The progress callback only tells the
    encode to stop once a failure is kept (see _guarded)."""
    if level not in _LEVELS:
        raise ValueError(f"mode must be one of {', '.join(_LEVELS)}, not {level!r}")
    options = _native.EncodeOptions()
    # Told the size of the record, the library fills exactly that much.
    _lib.torva_encode_options_init_size(ctypes.byref(options), ctypes.sizeof(options))
    options.level = _LEVELS[level]
    options.threads = threads
    options.replace = 1 if replace else 0
    options.progress = _native.PROGRESS_FN(_guarded(lambda context, done, total: 0, failures, 1))
    return options


# ----- SoundFile -----------------------------------------------------------------

def _open_mode(mode):
    """"r", "w" or "x" for soundfile's mode letters (a "b" may be added)."""
    if not isinstance(mode, str) or set(mode) - set("rwxb+") or len(set(mode)) != len(mode):
        raise ValueError(f"invalid mode: {mode!r}")
    if "+" in mode:
        raise ValueError("a .torva file is read or written, not both: mode 'r', 'w' or 'x'")
    kinds = set(mode) & set("rwx")
    if len(kinds) != 1:
        raise ValueError(f"mode must hold exactly one of 'r', 'w' and 'x', not {mode!r}")
    return kinds.pop()


class SoundFile:
    """A .torva file open for reading (mode "r") or writing ("w"; "x"
    refuses a path that is taken), with soundfile's attributes and calls:
    samplerate, channels, frames, format, subtype, format_info, ...;
    read, blocks, seek, tell in "r" mode, write in "w" mode, close, and a
    context manager. Also `info` (an Info, "r" mode) and verify.

    Writing codes the samples as they come (write may be called any number
    of times) into the .torva file of the plain WAV file that holds them. A
    path is written through libtorva's output files: nothing appears under
    its name until close has made the file complete, and a with block left
    by an exception leaves nothing there (any old file stays). A file
    object that can seek gets the header's sizes patched at the end; one
    that cannot (a pipe) needs the count of sample frames up front, as
    frames=. level is one of write's modes; threads code that many frames
    at once."""

    def __init__(self, file, mode="r", samplerate=None, channels=None, frames=None, level=None,
                 threads=1):
        self.name = file
        self.mode = mode
        self._kind = _open_mode(mode)
        self._label = _label(file)
        self._failures = []  # what the callbacks of the current call raised
        self._handle = ctypes.c_void_p()
        self._encoder = ctypes.c_void_p()
        self._source = self._sink = None
        self.info = None
        if self._kind == "r":
            if (samplerate, channels, frames, level) != (None, None, None, None):
                raise TypeError("samplerate, channels, frames and level are for writing: a "
                                "file read tells its own")
            self._open_for_reading(file)
        else:
            self._open_for_writing(file, samplerate, channels, frames, level or "normal",
                                   threads)

    def _open_for_reading(self, file):
        if _is_path(file):
            _check(_lib.torva_open_file(os.fsencode(file), ctypes.byref(self._handle)), file)
        else:
            self._source = _Source(file, self._failures)
            status = self._call(lambda: _lib.torva_open_io(
                ctypes.byref(self._source.io), None, ctypes.byref(self._handle)))
            _check(status, self._label)
        raw = _native.Info()
        _lib.torva_get_info(self._handle, ctypes.byref(raw))
        self.info = Info(self.name, raw.sample_rate, raw.channels, raw.sample_frames,
                         "fast" if raw.mode == _native.MODE_FAST else "normal",
                         raw.bits_per_sample, raw.frame_count, raw.readable_frames,
                         raw.wav_header_bytes, raw.trailer_bytes, raw.data_bytes,
                         raw.wav_bytes, raw.file_bytes)
        self._samplerate, self._frames = self.info.samplerate, self.info.frames

    def _open_for_writing(self, file, samplerate, channels, frames, level, threads):
        if samplerate is None:
            raise TypeError("samplerate must be given for writing")
        self._samplerate = _checked_rate(samplerate)
        if channels not in (None, 2):
            raise ValueError(f"a .torva file holds 2 channels, not {channels!r}")
        total = _native.UNKNOWN_LENGTH if frames is None else operator.index(frames)
        if total < 0:
            raise ValueError(f"frames must be 0 or more, not {frames}")
        self._frames = 0  # written so far
        self._options = _encode_options(level, threads, self._kind == "w", self._failures)
        if _is_path(file):
            status = self._call(lambda: _lib.torva_encoder_create_file(
                os.fsencode(file), self._samplerate, total, ctypes.byref(self._options),
                ctypes.byref(self._encoder)))
        else:
            self._sink = _Sink(file, self._failures)
            status = self._call(lambda: _lib.torva_encoder_create(
                self._samplerate, total, ctypes.byref(self._options),
                ctypes.byref(self._sink.output), None, ctypes.byref(self._encoder)))
        _check(status, self._label)

    # What soundfile's SoundFile tells.
    samplerate = property(lambda self: self._samplerate)
    channels = property(lambda self: 2)
    frames = property(lambda self: self._frames, doc="sample frames: of the file, or written")
    format = property(lambda self: FORMAT)
    subtype = property(lambda self: SUBTYPE)
    endian = property(lambda self: ENDIAN)
    format_info = property(lambda self: _FORMAT_INFO)
    subtype_info = property(lambda self: _SUBTYPE_INFO)
    sections = property(lambda self: 1)
    closed = property(lambda self: not (self._handle or self._encoder))

    def __len__(self):
        return self._frames

    def __bool__(self):  # an empty file is an open file all the same
        return True

    def __repr__(self):
        return (f"SoundFile({self.name!r}, mode={self.mode!r}, samplerate={self._samplerate}, "
                f"channels=2, format={FORMAT!r}, subtype={SUBTYPE!r}, endian={ENDIAN!r})")

    def _call(self, function, calls_back=False):
        """function(), a libtorva call on this file: on a worker thread (see
        _call_with_callbacks) when it may call back into Python: a file
        object's stream, an encoder's progress, or calls_back."""
        if calls_back or self._source is not None or self._kind != "r":
            return _call_with_callbacks(lambda failures: function(), self._failures)
        return function()

    def _damage_collector(self, found):
        """A damage callback for libtorva that appends each damage to found
        (an exception in it is kept for after the call, see _guarded)."""
        return _native.DAMAGE_FN(_guarded(
            lambda context, damage: found.append(_damage_of(damage.contents)), self._failures))

    def _reading(self):
        if self.closed:
            raise ValueError("I/O operation on a closed torva file")
        if self._kind != "r":
            raise io.UnsupportedOperation(f"not readable: opened with mode {self.mode!r}")
        return self._handle

    def _writing(self):
        if self.closed:
            raise ValueError("I/O operation on a closed torva file")
        if self._kind == "r":
            raise io.UnsupportedOperation(f"not writable: opened with mode {self.mode!r}")
        return self._encoder

    def seekable(self):
        """Whether seek reaches any position (a stream that cannot seek is
        read forward only: seek then decodes its way forward)."""
        self._reading()
        return self._source is None or self._source.seekable

    def tell(self):
        """The position in sample frames (in "w" mode, the frames written)."""
        if self._kind != "r":
            self._writing()
            return self._frames
        position = ctypes.c_uint64()
        _check(_lib.torva_tell(self._reading(), ctypes.byref(position)), self._label)
        return position.value

    def seek(self, frames, whence=SEEK_SET):
        """Moves to sample frame `frames` from the start (whence SEEK_SET),
        the position (SEEK_CUR) or the end (SEEK_END); returns the new
        position. A stream that cannot seek only goes forward, by decoding."""
        handle = self._reading()
        if whence not in (SEEK_SET, SEEK_CUR, SEEK_END):
            raise ValueError(f"whence must be SEEK_SET, SEEK_CUR or SEEK_END, not {whence!r}")
        here = self.tell()
        position = (0, here, self._frames)[whence] + operator.index(frames)
        if not 0 <= position <= self._frames:
            raise TorvaError(_native.ERROR_RANGE, self._label)
        if not self.seekable() and position > here:
            skipped = self._decode(position - here, False, _Skipped())
            if skipped < position - here:
                raise TorvaError(_native.ERROR_UNREACHABLE, self._label)
            return position
        _check(_lib.torva_seek(handle, position), self._label)
        return position

    def _decode(self, frames, strict, target):
        """Decodes up to `frames` sample frames from the position into
        target; returns the count delivered. strict as read takes it; a
        damaged frame leaves the position after the samples read."""
        handle = self._reading()
        delivered = 0
        got = ctypes.c_size_t()
        while delivered < frames:
            address, room = target.room(frames - delivered)
            status = self._call(lambda: _lib.torva_read(handle, address, room,
                                                        ctypes.byref(got)))
            target.took(got.value)
            delivered += got.value
            if status == _native.ERROR_DAMAGED and not strict:
                if got.value == 0:
                    break  # a damaged frame that decoded short has nothing more
                continue
            if status == _native.ERROR_UNREACHABLE and not strict:
                break
            if status == _native.ERROR_DAMAGED:
                frame = min((self.tell() - 1) // FRAME_SAMPLE_FRAMES, self.info.frame_count - 1)
                raise TorvaError(status, self._label, f"frame {frame}")
            _check(status, self._label)
            if got.value == 0:
                break
        return delivered

    def read(self, frames=-1, dtype="float64", always_2d=False, fill_value=None, out=None,
             strict=True):
        """Reads up to `frames` sample frames from the position (all that
        are left when negative) as an array of shape (frames, 2) of dtype
        ("float64", "float32", "int32" or "int16"): int16 / 32768 for
        floats, int16 << 16 for int32, as soundfile reads 16-bit files.

        always_2d is soundfile's: every read is two-dimensional already.
        With fill_value, a read that ends early is filled up with it to
        `frames` (to all of out). out, an array of shape (n, 2) of one of
        the dtypes, takes the samples instead of a new array (dtype is then
        out's; frames defaults to n): it is returned whole when filled,
        else its first rows. With strict (the default), samples from a
        frame that fails its check value raise TorvaError (ERROR_DAMAGED),
        and a read past the end of records that stop early (a file cut
        short) raises ERROR_UNREACHABLE; without it, they come as decoded
        and the samples end where the records do."""
        self._reading()
        frames = operator.index(frames)
        if out is not None:
            _checked_out(out)
            dtype = out.dtype
            if frames < 0:
                frames = len(out)
            elif frames > len(out):
                raise ValueError(f"frames ({frames}) is more than out holds ({len(out)})")
        target = _Target(_dtype_name(dtype), out)
        left = max(self._frames - self.tell(), 0)
        wanted = left if frames < 0 else frames
        self._decode(min(wanted, left), strict, target)
        return target.result(fill_value, wanted)

    def blocks(self, blocksize=None, overlap=0, frames=-1, dtype="float64", always_2d=False,
               fill_value=None, out=None, strict=True):
        """A generator of blocks of `blocksize` sample frames read from the
        position on, each block starting `overlap` frames before the
        previous one ended, up to `frames` sample frames in all (all that
        are left when negative). The last block is shorter unless
        fill_value fills it up. With out, an array of shape (blocksize, 2),
        every block is read into it and it is yielded each time (the last,
        short one as its first rows). dtype, always_2d, strict: see read.
        The blocks are read forward only: a stream that cannot seek is
        read in blocks too."""
        self._reading()
        if (blocksize is None) == (out is None):
            raise TypeError("give one of blocksize and out")
        if out is not None:
            blocksize = len(_checked_out(out))
            dtype = out.dtype
        blocksize, overlap, frames = map(operator.index, (blocksize, overlap, frames))
        if blocksize < 1 or not 0 <= overlap < blocksize:
            raise ValueError(f"blocksize must be 1 or more and overlap from 0 to blocksize - 1, "
                             f"not {blocksize} and {overlap}")
        dtype = _dtype_name(dtype)
        left = max(self._frames - self.tell(), 0) if frames < 0 else frames
        return self._blocks(blocksize, overlap, left, dtype, fill_value, out, strict)

    def _blocks(self, blocksize, overlap, left, dtype, fill_value, out, strict):
        block = None
        while left > 0:
            kept = 0 if block is None else overlap
            new = min(blocksize - kept, left)
            if out is not None:
                out[:kept] = out[blocksize - kept:]  # the block before was whole
                got = len(self.read(new, out=out[kept:kept + new], strict=strict))
                block = out if kept + got == blocksize else out[:kept + got]
            else:
                piece = self.read(new, dtype, strict=strict)
                got = _frames_of(piece)
                block = _joined(_tail(block, kept), piece) if kept else piece
            if got == 0:
                return
            left = left - got if got == new else 0
            if fill_value is not None and _frames_of(block) < blocksize:
                if out is not None:
                    out[kept + got:] = fill_value
                    block = out
                else:
                    block = _filled(block, blocksize, fill_value)
            yield block

    def write(self, data):
        """Codes sample frames: data as write takes it (see write), in any
        number of pieces of any size."""
        encoder = self._writing()
        pcm = _pcm(data)
        frames = _frames_of(pcm)
        address = pcm.buffer_info()[0] if isinstance(pcm, array.array) else pcm.ctypes.data
        _check(self._call(lambda: _lib.torva_encoder_write(encoder, address, frames)),
               self._label)
        self._frames += frames

    def verify(self, threads=1):
        """The damage found in the whole file ([] when it is intact), every
        frame checked against its check value on `threads` threads. A
        stream that cannot seek is checked only before the first read."""
        handle = self._reading()
        found = []

        def call():
            return _lib.torva_verify(handle, threads, self._damage_collector(found), None)

        status = self._call(call, calls_back=True)
        if status not in (_native.OK, _native.ERROR_DAMAGED):
            raise TorvaError(status, self._label)
        return found

    def decode_to_file(self, wav_path, threads=1, replace=True, strict=True):
        """Writes the WAV file the .torva file restores to wav_path, whole or
        not at all (libtorva's output files: see write), on `threads`
        threads. replace=False raises TorvaError (ERROR_EXISTS) when a file
        stands there. A damaged file is written only where no file stood,
        never in place of one; with strict (the default) its damage raises
        TorvaError (ERROR_DAMAGED), else the damage found is returned
        ([] when the file is intact)."""
        handle = self._reading()
        found = []

        def call():
            return _lib.torva_decode_to_file(handle, os.fsencode(wav_path), 1 if replace else 0,
                                             threads, self._damage_collector(found), None)

        status = self._call(call, calls_back=True)
        if status == _native.ERROR_DAMAGED and strict:
            raise TorvaError(status, self._label, "; ".join(d.line for d in found))
        if status not in (_native.OK, _native.ERROR_DAMAGED):
            raise TorvaError(status, os.fsencode(wav_path) if status in (
                _native.ERROR_EXISTS, _native.ERROR_CREATE, _native.ERROR_WRITE) else self._label)
        return found

    def _wav_image(self, threads):
        """The WAV file the .torva file restores (see decode_wav)."""
        handle = self._reading()
        if not _holds_what_it_announces(self.info):
            raise TorvaError(_native.ERROR_DAMAGED, self._label,
                             "its header's sizes disagree with what it holds")
        image = ctypes.create_string_buffer(self.info.wav_bytes)
        status = self._call(lambda: _lib.torva_decode_wav(handle, image, len(image), threads,
                                                          _native.DAMAGE_FN(0), None))
        _check(status, self._label)
        return image.raw

    def close(self):
        """Closes the file; in "w" mode, first makes it complete (a file
        object that can seek is left after its last byte). Raises
        TorvaError when that fails: a path then has no file (any old file
        stays), a file object an incomplete stream. Closing a closed file
        does nothing."""
        if self._handle:
            _lib.torva_close(self._handle)
            self._handle = ctypes.c_void_p()
        if self._encoder:
            encoder, self._encoder = self._encoder, ctypes.c_void_p()
            try:
                status = _call_with_callbacks(lambda failures: _lib.torva_encoder_finish(encoder),
                                              self._failures)
                if status == _native.OK and self._sink is not None:
                    self._sink.to_end()
            finally:
                _lib.torva_encoder_free(encoder)
            _check(status, self._label)

    def _discard(self):
        """Closes the file; in "w" mode without making it complete: a path
        gets no file, a file object keeps an incomplete stream."""
        if self._encoder:
            _lib.torva_encoder_free(self._encoder)
            self._encoder = ctypes.c_void_p()
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, kind, error, trace):
        if kind is None:
            self.close()
        else:
            self._discard()

    def __del__(self):
        if hasattr(self, "_encoder"):  # not when __init__ failed before it
            self._discard()


def open(file, mode="r", samplerate=None, channels=None, frames=None,  # noqa: A001
         level=None, threads=1):
    """SoundFile(file, mode, ...): the module's own open, as in wave."""
    return SoundFile(file, mode, samplerate, channels, frames, level, threads)


def _span(f, frames, start, stop):
    """(start, frames) of a read of f: soundfile's start and stop (counted
    from the end when negative, kept within the file) or frames (-1: the
    rest of the file)."""
    frames = operator.index(frames)
    if stop is not None and frames >= 0:
        raise TypeError("give frames or stop, not both")
    start, end, _ = slice(start, stop).indices(f.frames)
    return start, (max(end - start, 0) if stop is not None else frames)


def info(file):
    """What the .torva file holds, as an Info."""
    with SoundFile(file) as f:
        return f.info


def read(file, frames=-1, start=0, stop=None, dtype="float64", always_2d=False,
         fill_value=None, out=None, strict=True):
    """Returns (data, samplerate): `frames` sample frames from `start` on
    (the rest of the file when negative), or from start to stop (counted
    from the end when negative), as SoundFile.read gives them (dtype,
    always_2d, fill_value, out, strict)."""
    with SoundFile(file) as f:
        start, frames = _span(f, frames, start, stop)
        f.seek(start)
        return f.read(frames, dtype, always_2d, fill_value, out, strict), f.samplerate


def blocks(file, blocksize=None, overlap=0, frames=-1, start=0, stop=None, dtype="float64",
           always_2d=False, fill_value=None, out=None, strict=True):
    """A generator of blocks of the file (see SoundFile.blocks; start, stop
    and frames as read takes them). The file is closed when the generator
    ends or is closed."""
    with SoundFile(file) as f:
        start, frames = _span(f, frames, start, stop)
        f.seek(start)
        yield from f.blocks(blocksize, overlap, frames, dtype, always_2d, fill_value, out,
                            strict)


def verify(file, threads=1):
    """Checks every frame of the file against its check value, writing
    nothing; returns the damage found ([] when the file is intact)."""
    with SoundFile(file) as f:
        return f.verify(threads)


def decode_wav(file, threads=1):
    """The WAV file that the .torva file restores, as bytes. A damaged file
    raises TorvaError (ERROR_DAMAGED); one whose header announces more (or
    less) than its records and trailer hold does so before anything of the
    announced size is allocated. A stream that cannot seek is read to its
    end first, so that what it holds is known."""
    if not _is_path(file) and not _can_seek(_binary(file, "read")):
        file = io.BytesIO(file.read())
    with SoundFile(file) as f:
        return f._wav_image(threads)


def decode_to_file(file, wav_path, threads=1, replace=True, strict=True):
    """Writes the WAV file that the .torva file restores to wav_path, whole
    or not at all; see SoundFile.decode_to_file."""
    with SoundFile(file) as f:
        return f.decode_to_file(wav_path, threads, replace, strict)


def _holds_what_it_announces(info):
    """Whether the records give the data size the header announces (every
    record is there: frame_count follows from the data size) and the WAV
    size is the WAV header, the data and the trailer the file holds."""
    return (info.readable_frames == info.frame_count and
            info.wav_bytes == info.wav_header_bytes + info.data_bytes + info.trailer_bytes)


def _encode_image(wav, file, mode, threads, replace):
    """Encodes the WAV file held in the bytes wav into file (a path: through
    libtorva's output files; a file object: written in order, no seek)."""
    def call(failures):
        options = _encode_options(mode, threads, replace, failures)
        if _is_path(file):
            return _lib.torva_encode_memory_to_file(wav, len(wav), os.fsencode(file),
                                                    ctypes.byref(options))
        sink = _Sink(file, failures)
        return _lib.torva_encode_memory(wav, len(wav), sink.write_fn, None,
                                        ctypes.byref(options))

    _check(_call_with_callbacks(call), _label(file))


def encode_wav(wav, file, mode="normal", threads=1, replace=True):
    """Encodes a WAV file, byte for byte (its header, LIST chunk and any
    bytes after the audio are restored as they are), into the .torva file
    `file` (a path or a binary file object). wav is a path, or a binary
    file object read to its end. mode, threads and replace: see write. The
    WAV file must be one a .torva file restores whole: 16-bit stereo PCM,
    1 KiB or more (TorvaError, ERROR_WAV_*, otherwise; nothing is then
    written)."""
    if _is_path(wav) and _is_path(file):
        def call(failures):
            options = _encode_options(mode, threads, replace, failures)
            return _lib.torva_encode_file(os.fsencode(wav), os.fsencode(file),
                                          ctypes.byref(options))

        status = _call_with_callbacks(call)
        _check(status, wav if status in _WAV_REFUSALS else file)
        return
    if _is_path(wav):
        with io.open(wav, "rb") as f:
            image = f.read()
    else:
        image = _binary(wav, "read").read()
    _encode_image(image, file, mode, threads, replace)


def write(file, data, samplerate, mode="normal", threads=1, replace=True):
    """Encodes stereo samples at `samplerate` sample frames per second into
    the .torva file `file` (a path or a binary file object).

    data is a NumPy array of shape (frames, 2), or what NumPy makes one of
    (a list of [left, right] pairs), or an array.array of interleaved
    left/right values (the form without NumPy). Anything else, one channel
    or more than two included, raises ValueError or TypeError. int16 and
    int64 values (and the integers of an array.array) are the samples
    themselves, stored only when every one fits in 16 bits. int32 values
    (and array typecode "i") are 32-bit full scale, as soundfile and read
    give them for dtype="int32": stored as their top 16 bits, only when
    their low 16 bits are 0 (nothing is dropped). Otherwise ValueError
    names the first value that does not fit. float32 and float64 values
    from -1 to 1 are mapped as libsndfile (and so soundfile) maps them onto
    16 bits: value * 32768 rounded down, after a rounding to 1/65536 (1.0
    gives 32767, -1.0 gives -32768), values beyond -1 and 1 clipped; NaN
    raises ValueError. samplerate is a whole number (44100.0 is 44100).

    mode is "normal", "fast", or "best"/"best2", which search the encoder's
    choices for a smaller Normal-mode file (about 3 and 8 times Normal's
    encoding time). The samples are coded as the WAV file that holds them,
    as the encoder program codes it: fewer than 246 sample frames make a
    WAV below 1 KiB, which it refuses (SoundFile in "w" mode takes any
    count).

    A path's file appears whole or not at all: libtorva writes it under a
    temporary name in the same folder and renames it into place when it is
    complete. A file that stands under the name is replaced (keeping its
    permission bits) unless replace is false, which raises TorvaError
    (ERROR_EXISTS) instead. On any failure, Ctrl-C included (the encode
    stops at the end of the frame it codes, and the KeyboardInterrupt is
    raised), nothing is left behind and the old file stays as it was. A
    file object is written in order, from where it stands."""
    _encode_image(_wav_bytes(data, samplerate), file, mode, threads, replace)

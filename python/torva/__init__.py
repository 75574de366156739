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
import os
import struct
import tempfile
from typing import NamedTuple

from . import _native
from ._native import (ERROR_ARGUMENT, ERROR_BUFFER, ERROR_CREATE, ERROR_DAMAGED,  # noqa: F401
                      ERROR_HEADER, ERROR_INCOMPLETE, ERROR_MEMORY, ERROR_NOT_SUPPORTED,
                      ERROR_NOT_TORVA, ERROR_NOT_WAV, ERROR_OPEN, ERROR_RANGE, ERROR_READ,
                      ERROR_THREAD, ERROR_UNREACHABLE, ERROR_WAV_FORMAT, ERROR_WAV_INCOMPLETE,
                      ERROR_WAV_LAYOUT, ERROR_WAV_TOO_SMALL, ERROR_WRITE, MAX_THREADS)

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


def _new_samples(frames):
    """A zeroed buffer of `frames` sample frames, and its address."""
    if _numpy is not None:
        samples = _numpy.zeros((frames, 2), dtype=_numpy.int16)
        return samples, samples.ctypes.data
    samples = array.array("h", bytes(4 * frames))
    return samples, samples.buffer_info()[0] if frames else 0


def _first_samples(samples, frames):
    if _numpy is not None:
        return samples[:frames]
    del samples[2 * frames:]
    return samples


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
        samples, address = _new_samples(frames)
        delivered = 0
        got = ctypes.c_size_t()
        while delivered < frames:
            status = _lib.torva_read(handle, address + 4 * delivered, frames - delivered,
                                     ctypes.byref(got))
            delivered += got.value
            if status == _native.ERROR_DAMAGED and not strict:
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
        return _first_samples(samples, delivered)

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
        callback = _native.DAMAGE_FN(lambda context, damage: found.append(
            _damage_of(damage.contents)))
        status = _lib.torva_verify(self._live(), threads, callback, None)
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
    """The WAV file that the .torva file restores, as bytes."""
    with TorvaFile(path) as f:
        image = ctypes.create_string_buffer(f.info.wav_bytes)
        status = _lib.torva_decode_wav(f._live(), image, len(image), threads,
                                       _native.DAMAGE_FN(0), None)
        _check(status, path)
        return image.raw


def _pcm_bytes(samples):
    """Interleaved little-endian int16 bytes of the samples: an (n, 2) array,
    an array('h') or a flat sequence of left/right values."""
    if _numpy is not None and not isinstance(samples, array.array):
        values = _numpy.asarray(samples)
        if values.ndim == 2 and values.shape[1] != 2:
            raise ValueError("samples must have two channels")
        return _numpy.ascontiguousarray(values, dtype="<i2").tobytes()
    values = samples if isinstance(samples, array.array) else array.array("h", samples)
    if values.typecode != "h":
        values = array.array("h", values)
    if len(values) % 2:
        raise ValueError("samples must have two channels: an even count of values")
    if struct.pack("=h", 1) != struct.pack("<h", 1):
        values = array.array("h", values)
        values.byteswap()
    return values.tobytes()


def _wav_bytes(samples, rate):
    pcm = _pcm_bytes(samples)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(pcm), b"WAVE", b"fmt ", 16, 1,
                         2, rate, rate * 4, 4, 16, b"data", len(pcm))
    return header + pcm


def write(path, samples, rate, mode="normal", threads=1):
    """Encodes 16-bit stereo samples at `rate` sample frames per second into
    a new .torva file at path. mode is "normal", "fast", or "best"/"best2",
    which search the encoder's choices for a smaller Normal-mode file (about
    3 and 8 times Normal's encoding time). Fewer than 246
    sample frames make a WAV below 1 KiB, which the encoder refuses."""
    if mode not in _LEVELS:
        raise ValueError(f"mode must be one of {', '.join(_LEVELS)}")
    wav = _wav_bytes(samples, rate)
    options = _native.EncodeOptions()
    _lib.torva_encode_options_init(ctypes.byref(options))
    options.level = _LEVELS[mode]
    options.threads = threads
    # The file appears under its name only once it is complete.
    folder = os.path.dirname(os.path.abspath(path))
    with tempfile.NamedTemporaryFile(dir=folder, prefix=".torva-", suffix=".part",
                                     delete=False) as out:
        failure = []

        def store(context, bytes_address, count):
            try:
                out.write(ctypes.string_at(bytes_address, count))
                return 0
            except OSError as error:
                failure.append(error)
                return 1

        status = _lib.torva_encode_memory(wav, len(wav), _native.WRITE_FN(store), None,
                                          ctypes.byref(options))
    if status != _native.OK:
        os.remove(out.name)
        if failure:
            raise failure[0]
        raise TorvaError(status, path)
    os.chmod(out.name, 0o666 & ~_umask())
    os.replace(out.name, path)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask

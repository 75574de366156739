"""The libtorva functions and records, as ctypes sees them (torva.h)."""

import ctypes
import ctypes.util
import os
import sys
import sysconfig

MAX_THREADS = 1024

# Status codes.
OK = 0
ERROR_ARGUMENT = -1
ERROR_OPEN = -2
ERROR_NOT_TORVA = -3
ERROR_INCOMPLETE = -4
ERROR_HEADER = -5
ERROR_READ = -6
ERROR_DAMAGED = -7
ERROR_UNREACHABLE = -8
ERROR_RANGE = -9
ERROR_MEMORY = -10
ERROR_THREAD = -11
ERROR_BUFFER = -12
ERROR_NOT_WAV = -13
ERROR_WAV_TOO_SMALL = -14
ERROR_WAV_INCOMPLETE = -15
ERROR_WAV_FORMAT = -16
ERROR_WAV_LAYOUT = -17
ERROR_CREATE = -18
ERROR_WRITE = -19
ERROR_NOT_SUPPORTED = -20
ERROR_EXISTS = -21
ERROR_CANCELLED = -22
ERROR_NOT_SEEKABLE = -23
ERROR_LENGTH = -24

# Modes of a file and levels of the encoder.
MODE_NORMAL = 0
MODE_FAST = 1
MODE_BEST = 2
MODE_BEST2 = 3

DAMAGE_KINDS = {1: "frame", 2: "record", 3: "cut_short", 4: "trailer", 5: "partial_pair",
                6: "overrun"}


class Info(ctypes.Structure):
    _fields_ = [
        ("sample_rate", ctypes.c_uint32),
        ("channels", ctypes.c_uint16),
        ("bits_per_sample", ctypes.c_uint16),
        ("sample_frames", ctypes.c_uint64),
        ("mode", ctypes.c_int),
        ("frame_count", ctypes.c_uint32),
        ("readable_frames", ctypes.c_uint32),
        ("wav_header_bytes", ctypes.c_uint32),
        ("trailer_bytes", ctypes.c_uint64),
        ("data_bytes", ctypes.c_uint32),
        ("wav_bytes", ctypes.c_uint64),
        ("file_bytes", ctypes.c_uint64),
    ]


class Damage(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("frame", ctypes.c_uint32),
        ("frame_bytes", ctypes.c_uint32),
        ("data_offset", ctypes.c_uint64),
        ("file_offset", ctypes.c_uint64),
        ("count", ctypes.c_uint64),
    ]


PROGRESS_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)


class EncodeOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("level", ctypes.c_int),
        ("threads", ctypes.c_int),
        ("replace", ctypes.c_int),
        ("progress", PROGRESS_FN),
        ("progress_context", ctypes.c_void_p),
        ("context", ctypes.c_void_p),
    ]


# A host's stream (torva_open_io) and output (torva_encoder_create).
IO_READ_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
IO_SEEK_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64)
IO_TELL_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p)
IO_SIZE_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p)


class Io(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("read", IO_READ_FN),
        ("seek", IO_SEEK_FN),
        ("tell", IO_TELL_FN),
        ("size", IO_SIZE_FN),
    ]


OUTPUT_WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p,
                                   ctypes.c_size_t)
OUTPUT_SEEK_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64)


class Output(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("write", OUTPUT_WRITE_FN),
        ("seek", OUTPUT_SEEK_FN),
    ]


UNKNOWN_LENGTH = 2**64 - 1


DAMAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(Damage))
WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)

_handle_out = ctypes.POINTER(ctypes.c_void_p)
_SIGNATURES = {
    "torva_error_string": (ctypes.c_char_p, [ctypes.c_int]),
    "torva_open_file": (ctypes.c_int, [ctypes.c_char_p, _handle_out]),
    "torva_open_memory": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, _handle_out]),
    "torva_close": (None, [ctypes.c_void_p]),
    "torva_get_info": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(Info)]),
    "torva_read": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                  ctypes.POINTER(ctypes.c_size_t)]),
    "torva_seek": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_uint64]),
    "torva_read_damage": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(Damage)]),
    "torva_tell": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint64)]),
    "torva_damage_line": (ctypes.c_size_t, [ctypes.POINTER(Damage), ctypes.c_char_p,
                                            ctypes.c_size_t]),
    "torva_verify": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, DAMAGE_FN, ctypes.c_void_p]),
    "torva_decode_wav": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                        ctypes.c_int, DAMAGE_FN, ctypes.c_void_p]),
    "torva_wav_size_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint64)]),
    "torva_decode_to_file": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                            ctypes.c_int, DAMAGE_FN, ctypes.c_void_p]),
    "torva_encode_options_init": (None, [ctypes.POINTER(EncodeOptions)]),
    "torva_encode_options_init_size": (None, [ctypes.POINTER(EncodeOptions), ctypes.c_size_t]),
    "torva_encode_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p,
                                         ctypes.POINTER(EncodeOptions)]),
    "torva_encode_memory_to_file": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                                   ctypes.c_char_p,
                                                   ctypes.POINTER(EncodeOptions)]),
    "torva_encode_memory": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, WRITE_FN,
                                           ctypes.c_void_p, ctypes.POINTER(EncodeOptions)]),
    "torva_version": (ctypes.c_char_p, []),
    "torva_get_wav_header": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                            ctypes.POINTER(ctypes.c_size_t)]),
    "torva_open_io": (ctypes.c_int, [ctypes.POINTER(Io), ctypes.c_void_p, _handle_out]),
    "torva_encoder_create": (ctypes.c_int, [ctypes.c_uint32, ctypes.c_uint64,
                                            ctypes.POINTER(EncodeOptions), ctypes.POINTER(Output),
                                            ctypes.c_void_p, _handle_out]),
    "torva_encoder_create_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_uint32,
                                                 ctypes.c_uint64, ctypes.POINTER(EncodeOptions),
                                                 _handle_out]),
    "torva_encoder_write": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
    "torva_encoder_finish": (ctypes.c_int, [ctypes.c_void_p]),
    "torva_encoder_free": (None, [ctypes.c_void_p]),
    "torva_context_create": (ctypes.c_int, [ctypes.c_int, _handle_out]),
    "torva_context_free": (None, [ctypes.c_void_p]),
    "torva_verify_with": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, DAMAGE_FN,
                                         ctypes.c_void_p]),
    "torva_decode_wav_with": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                             ctypes.c_size_t, DAMAGE_FN, ctypes.c_void_p]),
}


# Written into the built package by setup.py: the libtorva that TORVA_LIBRARY
# or pkg-config named when the package was installed.
RECORDED = "libtorva.path"


def _installed_prefix(folder):
    """PREFIX for a package folder PREFIX/lib/python3.X/site-packages/torva
    (or lib64, dist-packages, ...), else None."""
    parts = folder.split(os.sep)
    for i in range(len(parts) - 1, 0, -1):
        if parts[i] in ("lib", "lib64"):
            return os.sep.join(parts[:i]) or os.sep
    return None


def _prefix_libraries():
    """libtorva in the library folders of the prefixes the package may share
    with it: the prefix it is installed in, the running Python's (a virtual
    environment's) and /usr/local, where `cmake --install` puts it by
    default (not on the loader's path until ldconfig has run)."""
    installed = _installed_prefix(os.path.dirname(os.path.abspath(__file__)))
    prefixes = ([installed] if installed else []) + [sys.prefix, "/usr/local"]
    folders = ["lib", "lib64"]
    if sysconfig.get_config_var("MULTIARCH"):
        folders.append(os.path.join("lib", sysconfig.get_config_var("MULTIARCH")))
    for prefix in dict.fromkeys(prefixes):
        for folder in folders:
            yield os.path.join(prefix, folder, "libtorva.so.0")


def _candidates():
    """Where the library may be, in the order they are tried. TORVA_LIBRARY,
    when set, is the only one."""
    named = os.environ.get("TORVA_LIBRARY")
    if named:
        yield named
        return
    here = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(here, name) for name in ("libtorva.so", "libtorva.so.0")]
    recorded = os.path.join(here, RECORDED)
    if os.path.exists(recorded):
        with open(recorded, encoding="utf-8") as f:
            found.append(f.read().strip())
    found += _prefix_libraries()
    yield from (path for path in dict.fromkeys(found) if os.path.exists(path))
    # The dynamic loader's own search: LD_LIBRARY_PATH, ld.so.cache, ...
    yield "libtorva.so.0"
    named = ctypes.util.find_library("torva")
    if named:
        yield named


def load():
    """Loads libtorva and declares its functions; returns (library, path)."""
    reasons = []
    for path in _candidates():
        try:
            library = ctypes.CDLL(path)
        except OSError as error:
            reasons.append(str(error))
            continue
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(library, name)
            function.restype = restype
            function.argtypes = argtypes
        return library, path
    raise ImportError("libtorva could not be loaded (install it in the package's prefix, or "
                      "set TORVA_LIBRARY to its path): " + "; ".join(reasons))

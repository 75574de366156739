"""The Python package over libtorva: info, read, write, verify, open."""
import array
import os
import random
import shutil
import subprocess
import sys

import pytest

import torva

numpy = pytest.importorskip("numpy")

FRAME = torva.FRAME_SAMPLE_FRAMES
RATE = 48000


def music(frames, seed):
    """A tone under a little noise on each channel, as int16 (frames, 2)."""
    generator = numpy.random.default_rng(seed)
    t = numpy.arange(frames)
    left = 8000 * numpy.sin(t * 0.01) + generator.normal(0, 200, frames)
    right = 6000 * numpy.cos(t * 0.013) + generator.normal(0, 200, frames)
    return numpy.stack([left, right], axis=1).astype(numpy.int16)


@pytest.fixture(scope="module")
def samples():
    # Three frames, the last holding a remainder of more than half a frame.
    return music(2 * FRAME + 150000, 1)


@pytest.fixture(scope="module", params=["normal", "fast"])
def written(request, samples, tmp_path_factory):
    path = str(tmp_path_factory.mktemp("torva") / f"{request.param}.torva")
    torva.write(path, samples, RATE, mode=request.param, threads=2)
    return path, request.param


def test_info_tells_the_file(written, samples):
    path, mode = written
    info = torva.info(path)
    assert info.samplerate == RATE
    assert (info.channels, info.bits_per_sample) == (2, 16)
    assert info.frames == len(samples)
    assert info.mode == mode
    assert info.frame_count == info.readable_frames == 3
    assert info.wav_header_bytes == 44 and info.trailer_bytes == 0
    assert info.wav_bytes == 44 + 4 * len(samples)
    assert info.file_bytes == os.path.getsize(path)
    assert info.duration == pytest.approx(len(samples) / RATE)


def test_read_gives_the_samples_written(written, samples):
    path, _ = written
    back, rate = torva.read(path, dtype="int16")
    assert rate == RATE
    assert back.dtype == numpy.int16 and back.shape == samples.shape
    assert numpy.array_equal(back, samples)
    for start, frames in [(0, 1), (FRAME - 3, 10), (2 * FRAME, -1), (len(samples) - 1, 5)]:
        part, _ = torva.read(path, frames, start, dtype="int16")
        end = len(samples) if frames < 0 else start + frames
        assert numpy.array_equal(part, samples[start:end])


def test_open_seeks_anywhere(written, samples):
    path, _ = written
    chooser = random.Random(5)
    with torva.open(path) as f:
        assert f.samplerate == RATE
        for _ in range(20):
            start = chooser.randrange(len(samples))
            count = chooser.randrange(1, 70000)
            assert f.seek(start) == start
            assert numpy.array_equal(f.read(count, "int16"), samples[start:start + count])
            assert f.tell() == min(start + count, len(samples))
        f.seek(-10, 2)
        assert numpy.array_equal(f.read(dtype="int16"), samples[-10:])
        assert len(f.read(5)) == 0
        with pytest.raises(torva.TorvaError) as error:
            f.seek(1, 2)
        assert error.value.code == torva.ERROR_RANGE
    with pytest.raises(ValueError):
        f.read(1)


def test_verify_finds_the_damaged_frame(written, tmp_path, samples):
    path, _ = written
    assert torva.verify(path) == []
    data = bytearray(open(path, "rb").read())
    first = int.from_bytes(data[52:56], "little")
    second = int.from_bytes(data[52 + first:56 + first], "little")
    data[52 + first + second // 2] ^= 0x5A  # inside frame 1's coding
    damaged = str(tmp_path / "damaged.torva")
    open(damaged, "wb").write(data)
    for threads in (1, 3):
        found = torva.verify(damaged, threads=threads)
        assert [(d.kind, d.frame, d.data_offset, d.file_offset) for d in found] == \
            [("frame", 1, 4 * FRAME, 52 + first)]
        assert found[0].line == ("The decoded file has a corruption in the frame 1! "
                                 "(around byte 1048576)")
    with pytest.raises(torva.TorvaError) as error:
        torva.read(damaged)
    assert error.value.code == torva.ERROR_DAMAGED
    back, _ = torva.read(damaged, dtype="int16", strict=False)
    assert len(back) == len(samples)
    assert numpy.array_equal(back[:FRAME], samples[:FRAME])
    assert numpy.array_equal(back[2 * FRAME:], samples[2 * FRAME:])


def test_decode_wav_is_the_wav_file(written, samples):
    path, _ = written
    wav = torva.decode_wav(path, threads=2)
    assert wav[:4] == b"RIFF" and len(wav) == 44 + 4 * len(samples)
    assert wav[44:] == samples.astype("<i2").tobytes()


def test_errors_raise_with_their_code(tmp_path, samples):
    with pytest.raises(torva.TorvaError) as error:
        torva.info(str(tmp_path / "missing.torva"))
    assert error.value.code == torva.ERROR_OPEN
    not_torva = tmp_path / "x.torva"
    not_torva.write_bytes(b"RIFF" + bytes(100))
    with pytest.raises(torva.TorvaError) as error:
        torva.read(str(not_torva))
    assert error.value.code == torva.ERROR_NOT_TORVA
    out = str(tmp_path / "slow.torva")
    with pytest.raises(ValueError):
        torva.write(out, samples[:5000], RATE, mode="slow")
    with pytest.raises(torva.TorvaError) as error:
        torva.write(out, samples[:100], RATE)  # a WAV below 1 KiB
    assert error.value.code == torva.ERROR_WAV_TOO_SMALL
    assert os.listdir(tmp_path) == ["x.torva"]  # nothing left behind


def test_best_modes_write_smaller_normal_files(tmp_path, samples):
    part = samples[:FRAME + 70000]
    sizes = {}
    for mode in ("normal", "best", "best2"):
        path = str(tmp_path / f"{mode}.torva")
        torva.write(path, part, RATE, mode=mode, threads=2)
        assert torva.info(path).mode == "normal"
        back, _ = torva.read(path, dtype="int16")
        assert numpy.array_equal(back, part)
        sizes[mode] = os.path.getsize(path)
    assert max(sizes["best"], sizes["best2"]) < sizes["normal"]


def test_without_numpy_samples_are_arrays(written, samples, monkeypatch):
    path, _ = written
    monkeypatch.setattr(torva, "_numpy", None)
    back, rate = torva.read(path, 4, FRAME - 2, dtype="int16")
    assert isinstance(back, array.array) and back.typecode == "h"
    assert list(back) == samples[FRAME - 2:FRAME + 2].reshape(-1).tolist()


def test_arrays_and_numpy_write_the_same_file(tmp_path, samples, monkeypatch):
    first = str(tmp_path / "numpy.torva")
    torva.write(first, samples[:100000], RATE)
    monkeypatch.setattr(torva, "_numpy", None)
    second = str(tmp_path / "array.torva")
    torva.write(second, array.array("h", samples[:100000].reshape(-1).tolist()), RATE)
    assert open(first, "rb").read() == open(second, "rb").read()


def beside(tmp_path, library):
    """The package with the library copied beside its modules."""
    shutil.copy(library, tmp_path / "site" / "torva" / "libtorva.so")
    return tmp_path / "site", tmp_path / "site" / "torva" / "libtorva.so"


def in_the_prefix(tmp_path, library):
    """The package installed in PREFIX/lib/python3/dist-packages, the
    library in PREFIX/lib."""
    lib = tmp_path / "prefix" / "lib"
    (lib / "python3").mkdir(parents=True)
    shutil.move(str(tmp_path / "site"), lib / "python3" / "dist-packages")
    shutil.copy(library, lib / "libtorva.so.0")
    return lib / "python3" / "dist-packages", lib / "libtorva.so.0"


def recorded(tmp_path, library):
    """The path setup.py records at install."""
    (tmp_path / "elsewhere").mkdir()
    shutil.copy(library, tmp_path / "elsewhere" / "libtorva.so.0")
    path = tmp_path / "elsewhere" / "libtorva.so.0"
    (tmp_path / "site" / "torva" / "libtorva.path").write_text(f"{path}\n")
    return tmp_path / "site", path


@pytest.mark.parametrize("place", [beside, in_the_prefix, recorded])
def test_the_installed_library_is_found(tmp_path, place):
    os.makedirs(tmp_path / "site")
    shutil.copytree(os.path.dirname(torva.__file__), tmp_path / "site" / "torva",
                    ignore=shutil.ignore_patterns("__pycache__", "libtorva*"))
    site, expected = place(tmp_path, torva.library_path())
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("TORVA_LIBRARY", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(site)
    script = "import torva; print(torva.library_path())"
    found = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=environment,
                           capture_output=True, text=True, check=True).stdout.strip()
    assert found == str(expected)
    # TORVA_LIBRARY, when set, is the only library tried.
    environment["TORVA_LIBRARY"] = str(tmp_path / "missing.so")
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=environment,
                          capture_output=True, text=True)
    assert done.returncode != 0 and "missing.so" in done.stderr
